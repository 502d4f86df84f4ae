// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { ActionResult } from '../../shared/recordings/service';
import { RecordingControls } from './RecordingControls';

afterEach(cleanup);

function deferred() {
  let resolve!: (r: ActionResult) => void;
  const promise = new Promise<ActionResult>((r) => { resolve = r; });
  return { promise, resolve };
}

function setup(elapsedSeconds = 65) {
  const cancel = deferred();
  const pause = deferred();
  const commands = {
    pause: vi.fn(() => pause.promise), resume: vi.fn(async () => ({ ok: true })), stop: vi.fn(async () => ({ ok: true })),
    cancel: vi.fn(() => cancel.promise),
  };
  const onCancelled = vi.fn();
  const view = (seconds: number) => <RecordingControls recording={{ paused: false, elapsedSeconds: seconds }} serviceBusy={false} commands={commands} onCancelled={onCancelled} />;
  const r = render(view(elapsedSeconds));
  const openDialog = () => {
    fireEvent.click(screen.getByRole('button', { name: '更多录音操作' }));
    fireEvent.click(screen.getByRole('menuitem', { name: '取消并删除录音' }));
  };
  return { commands, onCancelled, cancel, pause, openDialog, rerender: (s: number) => r.rerender(view(s)) };
}

const escape = () => fireEvent.keyDown(document.activeElement ?? document.body, { key: 'Escape' });

describe('cancelling a recording', () => {
  it('Escape closes the menu first, then the dialog; the dialog keeps the time taken when it opened', () => {
    const t = setup(65);
    fireEvent.click(screen.getByRole('button', { name: '更多录音操作' }));
    escape();
    expect(screen.queryByRole('menu')).toBeNull();

    t.openDialog();
    expect(screen.queryByRole('menu')).toBeNull();
    expect(screen.getByRole('button', { name: '继续录音' })).toBe(document.activeElement);
    t.rerender(70);
    expect(screen.getByText('已录制 00:01:05。取消后，本次录音不会保存，且无法恢复。')).toBeTruthy();
    escape();
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(t.commands.cancel).not.toHaveBeenCalled();
  });

  it('while the cancel runs Escape does nothing and the buttons read busy; success closes with its notice', async () => {
    const t = setup();
    t.openDialog();
    fireEvent.click(screen.getByRole('button', { name: '取消并删除' }));
    fireEvent.click(screen.getByRole('button', { name: '正在取消...' }));
    expect(t.commands.cancel).toHaveBeenCalledTimes(1);
    expect(screen.getByRole('button', { name: '处理中...' })).toHaveProperty('disabled', true);
    escape();
    fireEvent.keyDown(screen.getByRole('dialog'), { key: 'Escape' });
    fireEvent.pointerDown(document.querySelector('.q-modal-backdrop')!);
    expect(screen.getByRole('dialog')).toBeTruthy();
    // The modal dialog hides the page behind it from assistive technology.
    // Off: disabled, or (a trigger with a tip) aria-disabled so its tip still shows.
    const more = screen.getByRole('button', { name: '更多录音操作', hidden: true }) as HTMLButtonElement;
    expect(more.disabled || more.getAttribute('aria-disabled') === 'true').toBe(true);

    await act(async () => t.cancel.resolve({ ok: true }));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(t.onCancelled).toHaveBeenCalledWith('已取消本次录音');
  });

  it('a failed cancel stays in the dialog with its message', async () => {
    const t = setup();
    t.openDialog();
    fireEvent.click(screen.getByRole('button', { name: '取消并删除' }));
    await act(async () => t.cancel.resolve({ ok: false, message: '录音文件被占用' }));
    expect(screen.getByRole('dialog').textContent).toContain('录音文件被占用');
    expect(screen.getByRole('button', { name: '取消并删除' })).toHaveProperty('disabled', false);
    expect(t.onCancelled).not.toHaveBeenCalled();
  });
});

describe('recording commands', () => {
  it('run one at a time, and a failure without a message reads the fallback', async () => {
    const t = setup();
    fireEvent.click(screen.getByRole('button', { name: '暂停录音' }));
    fireEvent.click(screen.getByRole('button', { name: '暂停录音' }));
    fireEvent.click(screen.getByRole('button', { name: '结束录音' }));
    expect(t.commands.pause).toHaveBeenCalledTimes(1);
    expect(t.commands.stop).not.toHaveBeenCalled();
    await act(async () => t.pause.resolve({ ok: false }));
    expect(screen.getByRole('alert').textContent).toBe('录音操作未完成，请稍后重试。');
    expect(screen.getByRole('button', { name: '结束录音' })).toHaveProperty('disabled', false);
  });
});
