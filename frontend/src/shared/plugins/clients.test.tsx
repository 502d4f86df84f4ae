// @vitest-environment jsdom
import { cleanup, render } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { ErrorBoundary } from '../../boot/ErrorBoundary';
import { publishInterruption } from '../updates/publishInterruption';
import { isPermissionGranted } from './notification/index';
import { WAIT_CEILING_MS } from '../../test/setup';

const record = { outcome: 'unsaved' as const, seconds: 0, observedAt: 9 };

function installBridge(invoke: (cmd: string, args?: unknown) => Promise<unknown>) {
  Object.defineProperty(window, '__QUOR_IPC__', { value: { invoke, convertFileSrc: () => '', Channel: class {} }, configurable: true });
}

function installNotification(permission: NotificationPermission, request: NotificationPermission = permission) {
  const shown: unknown[] = [];
  class FakeNotification {
    static permission = permission;
    static requestPermission = vi.fn(async () => request);
    constructor(title: string, options?: unknown) {
      shown.push([title, options]);
    }
  }
  (globalThis as any).Notification = FakeNotification;
  return shown;
}

afterEach(() => {
  cleanup();
  delete (window as any).__QUOR_IPC__;
  delete (globalThis as any).Notification;
});

describe('notification client', () => {
  it('uses the page permission once decided and asks the shell only while undecided', async () => {
    const invoke = vi.fn(async () => true);
    installBridge(invoke);
    installNotification('denied');
    expect(await isPermissionGranted()).toBe(false);
    expect(invoke).not.toHaveBeenCalled();
    installNotification('default');
    expect(await isPermissionGranted()).toBe(true);
    expect(invoke).toHaveBeenCalledWith('plugin:notification|is_permission_granted');
  });

  it('publishes an interruption as a notification and log lines, or logs the refusal', async () => {
    const invoke = vi.fn(async (_cmd: string, _args?: unknown): Promise<unknown> => null);
    installBridge(invoke);
    const shown = installNotification('granted');
    expect(await publishInterruption(record)).toBe('录音未能保存');
    expect(shown).toEqual([['录音已中断', { body: '录音未能保存' }]]);
    installNotification('default', 'denied');
    invoke.mockImplementation(async (cmd: string): Promise<unknown> => (cmd === 'plugin:notification|is_permission_granted' ? false : null));
    await publishInterruption(record);
    await vi.waitFor(() => expect(invoke).toHaveBeenCalledWith('plugin:log|log', expect.objectContaining({
      level: 4, message: 'recording interruption notification permission denied: observed_at=9',
    })), { timeout: WAIT_CEILING_MS });
    expect(invoke).toHaveBeenCalledWith('plugin:log|log', expect.objectContaining({
      level: 3, message: 'recording interrupted: observed_at=9 warning_present=false outcome=unsaved seconds=0',
    }));
  });
});

describe('render failures', () => {
  it('replace the UI with the render diagnostic', () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    function Broken(): JSX.Element {
      throw new Error('bad render');
    }
    const { container } = render(<ErrorBoundary><Broken /></ErrorBoundary>);
    expect(container.querySelector('h1')!.textContent).toBe('Quor 前端渲染失败');
    expect(container.querySelector('pre')!.textContent).toContain('Error: bad render');
    expect(error).toHaveBeenCalledWith('[Quor] frontend render failed', expect.any(Error), expect.any(String));
    error.mockRestore();
  });
});

describe('interruption notice', () => {
  it('shows the latest interruption until closed, then dismisses it in the manager', async () => {
    const { InterruptionNotices } = await import('../updates/publishInterruption');
    let emit: (r: typeof record) => void = () => {};
    const manager = {
      subscribeInterruptions: (l: (r: typeof record) => void) => { emit = l; return () => {}; },
      dismissInterruption: vi.fn(),
      onOwnerChange: () => () => {},
    };
    const notices = new InterruptionNotices(manager as never, async () => '录音未能保存');
    emit(record);
    await vi.waitFor(() => expect(notices.getState().text).toBe('录音未能保存'), { timeout: WAIT_CEILING_MS });
    notices.close();
    expect(notices.getState().text).toBeNull();
    expect(manager.dismissInterruption).toHaveBeenCalledTimes(1);
  });
});
