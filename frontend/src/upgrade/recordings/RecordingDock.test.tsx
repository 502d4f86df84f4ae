// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { RecordingsApi } from '../../shared/recordings/api';
import { HANDOVER_KEY } from '../../shared/recordings/handovers';
import { RecordingsService, UPGRADE_FLAGS } from '../../shared/recordings/service';
import { Observable } from '../../shared/store';
import type { SlotProps } from '../shell/slots';
import { RecordingDock } from './RecordingCard';

afterEach(cleanup);

const OWNER = JSON.stringify(['dep', 'u1']);

async function dockWhileAnotherConversationShows(openId = 's-other', stop: () => Promise<unknown> = async () => ({ recording: false })) {
  const data = new Map([[HANDOVER_KEY, JSON.stringify({ entries: [
    { owner: OWNER, context: { originSessionId: 's-rec', autoCreated: true, templateId: 'meeting-notes' }, pending: [], done: [] },
  ] })]]);
  const storage = { getItem: (k: string) => data.get(k) ?? null, setItem: (k: string, v: string) => void data.set(k, v), removeItem: () => {} };
  const api = {
    recordingsSnapshot: async () => ({ raw_folder_path: '/r', jobs: [] }),
    recordingStatus: async () => ({ recording: true, paused: false, seconds: 65 }),
    recordingStop: stop,
    recordingsLiveCommand: async () => ({ ok: true }),
    recordingsLiveSnapshot: async () => ({ state: 'idle' }),
  } as unknown as RecordingsApi;
  const recordings = new RecordingsService({
    api, flags: UPGRADE_FLAGS, storage,
    conversations: { createOrigin: async () => null, deleteConversation: async () => {}, openConversation: () => {}, showStart: () => {} },
  });
  recordings.setOwner(OWNER);
  await recordings.refresh();
  const store = new (class extends Observable<{ activeSnapshot: unknown }> {})({ activeSnapshot: { session: { session_id: openId } } });
  const actions = { openSession: vi.fn(async () => {}), lock: vi.fn(), toast: vi.fn() };
  const props = { runtime: { recordings, store }, shell: {}, actions } as unknown as SlotProps;
  render(<RecordingDock {...props} />);
  return actions;
}

describe('recording dock', () => {
  it.each([
    ['a click on its text opens the recording conversation', [2, 3], 1],
    ['a drag of more than 4 px moves it and opens nothing', [30, 12], 0],
  ])('%s', async (_name, [dx, dy], opens) => {
    const actions = await dockWhileAnotherConversationShows();
    const text = screen.getByTestId('recording-dock-text');
    expect(text.textContent).toContain('00:01:05');
    act(() => {
      fireEvent.mouseDown(text, { clientX: 100, clientY: 100 });
      fireEvent.mouseMove(window, { clientX: 100 + dx, clientY: 100 + dy });
      fireEvent.mouseUp(window, { clientX: 100 + dx, clientY: 100 + dy });
      fireEvent.click(text, { clientX: 100 + dx, clientY: 100 + dy });
    });
    expect(actions.openSession).toHaveBeenCalledTimes(opens);
    if (opens) expect(actions.openSession).toHaveBeenCalledWith('s-rec');
    else expect(screen.getByTestId('recording-dock').style.left).toBe(`${dx}px`);
  });

  it.each([
    ['s-rec', 'recording'],
    ['s-other', null],
  ])('with %s open the composer lock is %s', async (openId, lock) => {
    const actions = await dockWhileAnotherConversationShows(openId);
    expect(actions.lock).toHaveBeenLastCalledWith(lock);
    expect(screen.queryByTestId('recording-dock') !== null).toBe(lock === null);
  });
});

describe('a stop that fails from the dock', () => {
  it.each([
    ['with its own text', new Error('录音停止失败'), '录音停止失败'],
    ['without a text', new Error(''), '录音操作未完成，请重试。'],
  ])('%s: the confirmation stays open and says why', async (_name, error, text) => {
    await dockWhileAnotherConversationShows('s-other', async () => { throw error; });
    fireEvent.click(screen.getByRole('button', { name: '结束录音' }));
    const dialog = screen.getByTestId('recording-confirm-stop');
    await act(async () => { fireEvent.click(screen.getByTestId('recording-confirm')); });
    expect(screen.getByTestId('recording-confirm-stop')).toBe(dialog);
    expect(dialog.querySelector('[role=alert]')?.textContent).toBe(text);
  });
});
