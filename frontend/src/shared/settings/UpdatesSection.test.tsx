// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { Observable } from '../store';
import { IdleRecordingManager } from '../updates/recordingManager';
import { UpdateController } from '../updates/updateController';
import type { UiRuntime } from '../uiRuntime';
import { UpdatesSection } from './SettingsFrame';

afterEach(cleanup);

/** A recording manager whose recording can be switched on. */
class Recording extends IdleRecordingManager {
  constructor(private readonly active: boolean) { super(); }
  isRecordingActive() { return this.active; }
}

async function section(opts: { running?: boolean; recording?: boolean; manifest?: Record<string, unknown> }) {
  const updater = {
    check: vi.fn(async () => ({ currentVersion: '0.2.45', version: '0.2.46', body: '- 修复登录\\n- 更快的搜索', rawJson: opts.manifest ?? { version: '0.2.46' } })),
    downloadAndInstall: vi.fn(async () => undefined),
    restart: vi.fn(async () => undefined),
  };
  const updates = new UpdateController(updater, new Recording(!!opts.recording), () => {});
  updates.onBindingOrRuntime({ status: 'bound', deployment_id: 'd', app_updater_enabled: true }, 'ready');
  await vi.waitFor(() => expect(updates.getState().status).not.toBe('checking'));
  const store = new Observable({ sessions: opts.running ? [{ session_id: 's', status: 'running' }] : [] });
  const runtime = { updates, store, recordings: new Recording(!!opts.recording) } as unknown as UiRuntime;
  await act(async () => { render(<UpdatesSection runtime={runtime} />); });
  return { updater };
}

describe('the settings update section', () => {
  it.each([
    ['offered', { version: '0.2.46' }, '发现 Quor 新版本：当前版本 0.2.45， 可更新到 0.2.46。'],
    ['required', { version: '0.2.46', force_update: true, min_supported_version: '0.2.46' }, '需要先更新 Quor：当前版本 0.2.45，最低支持 0.2.46， 可更新到 0.2.46。'],
    ['offered, with a minimum the version meets', { version: '0.2.46', force_update: true, min_supported_version: '0.2.40' }, '发现 Quor 新版本：当前版本 0.2.45， 可更新到 0.2.46。'],
  ])('an update %s: the version line as the prompt writes it', async (_, manifest, line) => {
    await section({ manifest });
    expect(screen.getByText(/^(需要先更新 Quor|发现 Quor 新版本)：/).textContent).toBe(line);
  });


  it('shows the release notes of the known update', async () => {
    await section({});
    expect(screen.getByText('修复登录')).toBeTruthy();
    expect(screen.getByText('更快的搜索')).toBeTruthy();
  });

  it.each([
    ['a conversation runs', { running: true }, true],
    ['a recording is active', { recording: true }, true],
    ['nothing runs', {}, false],
  ])('while %s the install button is disabled: %s', async (_, opts, disabled) => {
    const { updater } = await section(opts);
    const install = screen.getByRole('button', { name: '立即更新' }) as HTMLButtonElement;
    // Turned off with its reason as the tip, so a pointer or keyboard focus can still find out why.
    expect(install.getAttribute('aria-disabled') === 'true').toBe(disabled);
    expect(install.title).toBe(disabled ? 'Quor 正在执行任务，请结束后再更新' : '');
    expect(updater.downloadAndInstall).not.toHaveBeenCalled();
    if (disabled) {
      fireEvent.click(install);
      await act(async () => {});
      expect(updater.downloadAndInstall).not.toHaveBeenCalled();
    }
  });
});
