import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeWorld, harness, memoryStorage, OWNER } from '../../test/recordingsWorld';
import type { InterruptionRecord } from '../updates/recordingManager';
import { InterruptionNotices } from '../updates/publishInterruption';
import { saveHandovers } from './handovers';
import { sameOwner } from './owner';
import { CLASSIC_FLAGS } from './service';

beforeEach(() => vi.useFakeTimers({ now: Date.UTC(2026, 2, 4, 1, 30) }));
afterEach(() => vi.useRealTimers());

const OTHER = JSON.stringify(['dep-1', 'u2']);

describe('comparing owners', () => {
  it.each([
    ['the same text', OWNER, OWNER, true],
    ['the same owner written with spaces', OWNER, '[ "dep-1" , "u1" ]', true],
    ['another user', OWNER, OTHER, false],
    ['another deployment', OWNER, JSON.stringify(['dep-2', 'u1']), false],
    ['the legacy root and a deployment', JSON.stringify(['legacy-root', 'u1']), OWNER, false],
    ['the signed-in identity of four parts', OWNER, JSON.stringify(['dep-1', 'acme', 'u1', 'u1']), false],
    ['nobody', OWNER, null, false],
    ['nobody on both sides', null, null, false],
    ['not JSON', 'u1', 'u1', false],
    ['empty parts', '["",""]', '["",""]', false],
  ])('%s', (_name, a, b, same) => {
    expect(sameOwner(a, b)).toBe(same);
    expect(sameOwner(b, a)).toBe(same);
  });
});

/** The page's notices over a service, with publishing held until `publishing.release()`. */
function withNotices(h: ReturnType<typeof harness>) {
  const held: Array<{ record: InterruptionRecord; done: (text: string) => void }> = [];
  const notices = new InterruptionNotices(h.service, (record) => new Promise((done) => held.push({ record, done })));
  return { notices, held };
}

/** A's recording the last run left behind: the core reports its finished file. */
function leftBehind(owner: string, path: string) {
  const storage = memoryStorage();
  saveHandovers(storage, owner, { context: { originSessionId: null, autoCreated: false, templateId: 'brief' }, pending: [], done: [] });
  const world = fakeWorld();
  Object.assign(world.w, { endedPath: path, seconds: 6, owner });
  return { storage, world };
}

describe('what the page shows about recordings belongs to one owner', () => {
  it('a notice shown to one account is gone when another signs in, and the new account\'s own notice stays', async () => {
    const { storage, world } = leftBehind(OWNER, '/u/sources/raw/a.m4a');
    saveHandovers(storage, OTHER, { context: { originSessionId: null, autoCreated: false, templateId: 'brief' }, pending: [], done: [] });
    const h = harness({ storage, world, flags: CLASSIC_FLAGS });
    const { notices, held } = withNotices(h);
    await h.service.settleAtSignIn();
    held.shift()!.done('已保存前 0 分 6 秒，可在会议纪要中查看');
    await vi.advanceTimersByTimeAsync(0);
    expect(notices.getState().text).toBe('已保存前 0 分 6 秒，可在会议纪要中查看');

    h.service.setOwner(null);
    expect(notices.getState().text).toBeNull();
    expect(h.service.interruption).toBeNull();

    // The other account recorded too when Quor last ended; its own outcome is reported to it.
    Object.assign(world.w, { endedPath: '/v/sources/raw/b.m4a', seconds: 9, owner: OTHER });
    h.service.setOwner(OTHER);
    await h.service.settleAtSignIn();
    expect(held.map((x) => [x.record.outcome, x.record.seconds])).toEqual([['published', 9]]);
    held.shift()!.done('已保存前 0 分 9 秒，可在会议纪要中查看');
    await vi.advanceTimersByTimeAsync(0);
    expect(notices.getState().text).toBe('已保存前 0 分 9 秒，可在会议纪要中查看');
  });

  it('a notice still being published when the account changes is dropped', async () => {
    const { storage, world } = leftBehind(OWNER, '/u/sources/raw/a.m4a');
    const h = harness({ storage, world, flags: CLASSIC_FLAGS });
    const { notices, held } = withNotices(h);
    await h.service.settleAtSignIn();
    expect(held).toHaveLength(1);
    h.service.setOwner(null);
    held[0].done('已保存前 0 分 6 秒，可在会议纪要中查看');
    await vi.advanceTimersByTimeAsync(0);
    expect(notices.getState().text).toBeNull();
  });

  it('a recording one account left running is not reported to the next account as unsaved', async () => {
    const h = harness({ flags: CLASSIC_FLAGS });
    await h.service.start();
    expect(h.service.isRecordingActive()).toBe(true);
    // The account changes without a stop; the core no longer records for anyone the page knows.
    Object.assign(h.w, { recording: false, endedPath: null, owner: null });
    h.service.setOwner(OTHER);
    await h.service.refresh();
    await h.service.refresh();
    expect(h.interruptions).toEqual([]);
  });
});

describe('the owner the core names', () => {
  // The core names a recording's owner itself, in the drafts' form, whatever
  // the page sends with the start.

  it('a recording stopped by its own account is handed over, and no notice says it was lost', async () => {
    const h = harness({ flags: CLASSIC_FLAGS });
    await h.service.start();
    h.w.seconds = 30;
    expect(await h.service.stop()).toEqual({ ok: true });
    expect(h.w.ingested.map((x) => x.file_path)).toEqual(['/u/sources/raw/rec-1.m4a']);
    expect(h.interruptions).toEqual([]);
  });

  it('a recording the last run left behind is reported to its own account', async () => {
    const { storage, world } = leftBehind(OWNER, '/u/sources/raw/a.m4a');
    const h = harness({ storage, world, flags: CLASSIC_FLAGS });
    await h.service.settleAtSignIn();
    expect(h.interruptions).toEqual([expect.objectContaining({ outcome: 'published', seconds: 6 })]);
    expect(h.w.ingested.map((x) => x.file_path)).toEqual(['/u/sources/raw/a.m4a']);
  });
});

describe('a recording context whose recording is gone', () => {
  // The last run left a context behind; the core no longer has that recording.
  it.each([
    ['the core reports another account\'s finished file', { endedPath: '/v/sources/raw/b.m4a', owner: OTHER }],
    ['the core reports nothing', { endedPath: null, owner: null }],
  ])('%s: the context goes, and the 模板 choice sets the default', async (_name, core) => {
    const { storage, world } = leftBehind(OWNER, '/u/sources/raw/a.m4a');
    Object.assign(world.w, core);
    const h = harness({ storage, world, flags: CLASSIC_FLAGS });
    h.api.recordingsTemplates.mockImplementation(async (r?: { set_default?: boolean }) => (r?.set_default
      ? { template: { id: 'brief', name: '简报', isDefault: true, content: '# 简报' } }
      : { templates: [{ id: 'brief', name: '简报' }, { id: 'meeting-notes', name: '会议纪要', isDefault: true }] }) as never);
    await h.service.settleAtSignIn();
    expect(h.service.getState().context).toBeNull();
    expect(storage.data.get('quor.recording-handovers.v1') ?? '').not.toContain('"context":{');
    expect(await h.service.chooseTemplate('brief')).toEqual({ ok: true });
    expect(h.api.recordingsTemplates).toHaveBeenCalledWith({ template_id: 'brief', set_default: true });
    expect(h.w.ingested).toEqual([]);
  });
});
