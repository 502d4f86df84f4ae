import { describe, expect, it, vi } from 'vitest';
import type { DesktopApi } from '../../shared/desktopApi';
import type { Job } from '../../shared/recordings/model';
import type { UiRuntime } from '../../shared/uiRuntime';
import { WorkspaceStore } from '../../shared/workspaceStore';
import { FrameController } from '../frame/controller';
import { continueFromMinutes } from './RecordingsSlot';
import { read } from '../../test/runtimeTexts';
import type { Entry } from '../../shared/overview/model';

const entry = read<Entry>({ id: 'e1', legacyId: '客户__e1', title: '华东', folderSlug: 'e1', group: '客户', meta: '', headline: '', bodyMarkdown: '', contextFiles: [] });
const job = { id: 'j1', title: '周会', note: { title: '周会纪要' }, notePath: '/notes/j1.md' } as unknown as Job;
type Ctx = { store: WorkspaceStore; frame: FrameController };

describe('继续对话 from minutes whose conversation is found after the user left the recordings page', () => {
  function setup() {
    let answer!: () => void;
    const continueJob = vi.fn(() => new Promise<{ sessionId: string; artifactId: string | null }>((ok) => {
      answer = () => ok({ sessionId: 'minutes', artifactId: 'recording-note:j1' });
    }));
    const store = new WorkspaceStore({
      api: {
        subscribeSession: () => () => {},
        getSessionSnapshot: async (id: string) => ({ session: { session_id: id } }),
      } as unknown as DesktopApi,
      variant: 'classic', log: () => {},
    });
    (store as unknown as { setState(p: object): void }).setState({ profile: { user_id: 'u1' }, screen: 'intake' });
    const frame = new FrameController(store, null, 1440);
    const prefill = vi.spyOn(frame.composer, 'prefill');
    frame.openRecordings();
    const runtime = { store, recordings: { library: { continueJob } } } as unknown as UiRuntime;
    return { store, frame, prefill, runtime, answer: () => answer() };
  }

  it.each([
    ['stays on the page', async () => {}, true],
    ['only collapses the cockpit', async ({ frame }: Ctx): Promise<void> => frame.collapse('right', true), true],
    ['opens another conversation', async ({ frame }: Ctx) => frame.openConversation('b'), false],
    ['starts a new conversation', async ({ frame }: Ctx): Promise<void> => frame.newConversation(), false],
    ['chooses an entry', async ({ frame }: Ctx): Promise<void> => frame.chooseEntry(entry), false],
    ['closes the page', async ({ frame }: Ctx): Promise<void> => frame.closeRecordings(), false],
  ] as const)('the user %s', async (_, move, acts) => {
    const ctx = setup();
    const going = continueFromMinutes(ctx.runtime, ctx.frame, job);
    await move(ctx);
    const before = ctx.frame.getState();
    const shown = ctx.store.getState().activeSnapshot?.session.session_id ?? null;
    ctx.answer();
    await going;
    if (acts) {
      expect(ctx.store.getState().activeSnapshot?.session.session_id).toBe('minutes');
      expect(ctx.frame.getState()).toMatchObject({ recordingsOpen: false, artifactTarget: { session_id: 'minutes', artifact_id: 'recording-note:j1' } });
      expect(ctx.prefill).toHaveBeenCalledWith('请基于会议纪要《周会纪要》继续讨论：', expect.objectContaining({ session_id: 'minutes' }), 'minutes');
      return;
    }
    expect(ctx.store.getState().activeSnapshot?.session.session_id ?? null).toBe(shown);
    expect(ctx.frame.getState()).toEqual(before);
    expect(ctx.prefill).not.toHaveBeenCalled();
  });
});
