import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { OWNER, fakeWorld, harness, memoryStorage } from '../../test/recordingsWorld';
import { HANDOVER_KEY, saveHandovers } from './handovers';
import { CLASSIC_FLAGS, recordingConversations } from './service';
import { interruptionNotice } from '../updates/interruption';
import type { InterruptionRecord } from '../updates/recordingManager';

beforeEach(() => vi.useFakeTimers({ now: Date.UTC(2026, 2, 4, 1, 30) }));
afterEach(() => vi.useRealTimers());

describe('recording in a conversation', () => {
  it('starts in a new conversation with the default template and a live start at offset 0', async () => {
    const h = harness();
    expect(await h.service.start()).toEqual({ ok: true });
    expect(h.port.created).toEqual(['录音 · 3月4日 09:30']);
    expect(h.api.recordingStart).toHaveBeenCalledWith('/u/sources/raw', OWNER);
    expect(h.w.live).toEqual([{ op: 'start', hotwords: ['Quor'], start_offset_ms: 0 }]);
    expect(h.service.getState().context).toEqual({ originSessionId: 's-1', autoCreated: true, templateId: 'meeting-notes' });
    expect(h.service.conversationLock('s-1')).toBe('recording');
    expect(h.service.conversationLock('other')).toBeNull();
    expect(recordingConversations(h.service.getState())).toBe('s-1');
  });

  it('resumes the live transcript at the elapsed offset and stops it twice around the core stop', async () => {
    const h = harness();
    await h.service.start();
    h.w.seconds = 42;
    await h.service.pause();
    expect(h.service.conversationLock('s-1')).toBe('paused');
    await h.service.resume();
    await h.service.stop();
    expect(h.w.live.map((x) => x.op)).toEqual(['start', 'pause', 'resume', 'stop', 'stop']);
    expect(h.w.live[2]).toEqual({ op: 'resume', hotwords: ['Quor'], start_offset_ms: 42_000 });
  });

  it('keeps recording when live transcription fails', async () => {
    const h = harness();
    h.api.recordingsLiveCommand.mockRejectedValue(new Error('asr down'));
    expect(await h.service.start()).toEqual({ ok: true });
    expect(h.service.isRecordingActive()).toBe(true);
    expect(h.api.recordingStop).not.toHaveBeenCalled();
  });

  it.each([
    // [case, arrange, the result, the line on the card, conversations left]
    ['no conversation could be made', (h: ReturnType<typeof harness>) => { h.port.createOrigin = vi.fn(async () => null); },
      { ok: false, message: '录音未能开始：没有可用对话。' }, '录音未能开始：没有可用对话。', []],
    ['no template exists', (h: ReturnType<typeof harness>) => { h.api.recordingsTemplates.mockResolvedValue({ templates: [] }); },
      { ok: false, message: '暂时没有可用模板' }, '暂时没有可用模板', []],
    ['the snapshot has no folder', (h: ReturnType<typeof harness>) => { h.api.recordingsSnapshot.mockResolvedValue({ jobs: [] } as never); },
      { ok: false, message: '录音目录不可用' }, '录音目录不可用', []],
    ['the microphone is missing', (h: ReturnType<typeof harness>) => { h.api.recordingStart.mockRejectedValue(new Error('No microphone found. Check the input device in System Settings.')); },
      { ok: false, message: '没有找到麦克风，请在系统设置中检查输入设备' }, '没有找到麦克风，请在系统设置中检查输入设备', []],
    // Without a text of its own the page shows its fallback ("录音操作未完成，请重试。" here, the classic page its own).
    ['the core refuses without a message', (h: ReturnType<typeof harness>) => { h.api.recordingStart.mockRejectedValue(new Error('')); },
      { ok: false }, '录音操作未完成，请重试。', []],
    ['the core answers a code', (h: ReturnType<typeof harness>) => { h.api.recordingStart.mockRejectedValue(new Error('recording_start_refused')); },
      { ok: false }, '录音操作未完成，请重试。', []],
    ['the core answers the recorder\'s English', (h: ReturnType<typeof harness>) => { h.api.recordingStart.mockRejectedValue(new Error('recording command in progress')); },
      { ok: false, message: '上一个录音操作还没有完成，请稍后再试' }, '上一个录音操作还没有完成，请稍后再试', []],
  ])('start fails when %s, and the conversation it made is deleted', async (_name, arrange, result, line, left) => {
    const h = harness();
    arrange(h);
    expect(await h.service.start()).toEqual(result);
    expect(h.service.getState().actionError).toBe(line);
    expect(h.service.isRecordingActive()).toBe(false);
    expect(h.service.getState().context).toBeNull();
    // Every conversation the start made is gone again.
    expect(h.port.created.map((_t, i) => `s-${i + 1}`).filter((id) => !h.port.deleted.includes(id))).toEqual(left);
  });

  it.each([
    ['pause', 'recordingPause'],
    ['resume', 'recordingResume'],
    ['stop', 'recordingStop'],
  ] as const)('%s: the core\'s "not recording" reads as a sentence, and the card goes with the recording', async (action, command) => {
    const h = harness();
    await h.service.start();
    if (action === 'resume') await h.service.pause();
    // The recording ended without a file before the press came.
    h.w.recording = false;
    h.api[command].mockRejectedValue(new Error('not recording'));
    expect(await h.service[action]()).toEqual({ ok: false, message: '当前没有进行中的录音' });
    expect(h.service.getState().actionError).toBe('当前没有进行中的录音');
    expect(h.service.getState().recording).toBeNull();
    expect(h.service.getState().context).toBeNull();
  });

  it.each([
    { action: 'pause', before: null, paused: false },
    { action: 'resume', before: 'pause', paused: true },
  ] as const)('$action refused while the core knows nobody signed in: the card keeps the recording the core still runs, and no line says none runs', async (c) => {
    const h = harness();
    await h.service.start();
    if (c.before) await h.service[c.before]();
    h.w.coreSignedIn = false;
    h.w.seconds = 30;
    expect(await h.service[c.action]()).toEqual({ ok: false });
    expect(h.service.getState().actionError).toBe('录音操作未完成，请重试。');
    expect(h.service.getState().recording).toEqual({ elapsedSeconds: 30, paused: c.paused });
    expect(h.service.getState().context?.originSessionId).toBe('s-1');
    expect(h.interruptions).toEqual([]);
  });

  // A status read answered before a command, but whose reply arrives after the
  // command's own status, must not put the old state back: neither a read sent
  // earlier nor one sent in the same moment as the command.
  it.each([
    { name: 'a resume overtakes a slow refresh', before: 'pause', during: 'resume', read: 'refresh', sent: 'earlier', shows: 'recording' },
    { name: 'a pause overtakes a slow refresh', before: null, during: 'pause', read: 'refresh', sent: 'earlier', shows: 'paused' },
    { name: 'a resume overtakes the status follow-up', before: 'pause', during: 'resume', read: 'status', sent: 'earlier', shows: 'recording' },
    { name: 'a pause overtakes the status follow-up', before: null, during: 'pause', read: 'status', sent: 'earlier', shows: 'paused' },
    { name: 'a pause sent with a refresh', before: null, during: 'pause', read: 'refresh', sent: 'together', shows: 'paused' },
    { name: 'a resume sent with a refresh', before: 'pause', during: 'resume', read: 'refresh', sent: 'together', shows: 'recording' },
    { name: 'a pause sent with the status follow-up', before: null, during: 'pause', read: 'status', sent: 'together', shows: 'paused' },
    { name: 'a stop sent with a refresh', before: null, during: 'stop', read: 'refresh', sent: 'together', shows: 'stopped' },
    { name: 'a stop sent with the status follow-up', before: null, during: 'stop', read: 'status', sent: 'together', shows: 'stopped' },
    { name: 'a cancel sent with a refresh', before: null, during: 'cancel', read: 'refresh', sent: 'together', shows: 'stopped' },
    { name: 'a cancel sent with the status follow-up', before: 'pause', during: 'cancel', read: 'status', sent: 'together', shows: 'stopped' },
  ] as const)('$name: the bar keeps the state the user chose', async (c) => {
    const h = harness({ flags: CLASSIC_FLAGS });
    const shown = () => {
      const r = h.service.getState().recording;
      return !r ? 'stopped' : r.paused ? 'paused' : 'recording';
    };
    await h.service.start();
    if (c.before) await h.service[c.before]();
    const unwatch = c.read === 'status' ? h.service.watch() : null;
    await vi.advanceTimersByTimeAsync(0);
    let release!: () => void;
    const gate = new Promise<void>((r) => { release = r; });
    // The status is read as things stand now; its reply is held back.
    const status = { recording: true, paused: h.w.paused, seconds: h.w.seconds, path: null, retained_path: null, owner: OWNER, dir: '/u/sources/raw' };
    h.api.recordingStatus.mockImplementationOnce(async () => { await gate; return status; });
    const calls = h.api.recordingStatus.mock.calls.length;
    let reading: Promise<unknown> = Promise.resolve();
    if (c.read === 'refresh') reading = h.service.refresh();
    else if (c.sent === 'together') vi.advanceTimersByTime(1000);
    else await vi.advanceTimersByTimeAsync(1000);
    if (c.sent === 'earlier') {
      await vi.advanceTimersByTimeAsync(0);
      expect(h.api.recordingStatus.mock.calls.length).toBe(calls + 1);
    }
    const acting = h.service[c.during]();
    await vi.advanceTimersByTimeAsync(0);
    expect(h.api.recordingStatus.mock.calls.length).toBeGreaterThan(calls);
    expect(shown()).toBe(c.shows);
    release();
    expect(await acting).toEqual({ ok: true });
    await reading;
    await vi.advanceTimersByTimeAsync(0);
    expect(shown()).toBe(c.shows);
    expect(h.interruptions).toEqual([]);
    unwatch?.();
  });

  it('a refresh sent in the same moment as the start does not take the new recording back', async () => {
    const h = harness({ flags: CLASSIC_FLAGS });
    await h.service.templates.load();
    let release!: () => void;
    const gate = new Promise<void>((r) => { release = r; });
    let reading: Promise<unknown> = Promise.resolve();
    // The start joins a refresh under way; its caller refreshes again at once,
    // so that read goes out with the start command and sees no recording yet.
    void h.service.refresh().then(() => {
      const idle = { recording: false, paused: false, seconds: 0, path: null, retained_path: null, owner: OWNER, dir: '/u/sources/raw' };
      h.api.recordingStatus.mockImplementationOnce(async () => { await gate; return idle; });
      reading = h.service.refresh();
    });
    const starting = h.service.start();
    await vi.advanceTimersByTimeAsync(0);
    expect(h.api.recordingStart).toHaveBeenCalledTimes(1);
    expect(h.service.isRecordingActive()).toBe(true);
    release();
    expect(await starting).toEqual({ ok: true });
    await reading;
    await vi.advanceTimersByTimeAsync(0);
    expect(h.service.isRecordingActive()).toBe(true);
    expect(h.service.getState().context).toEqual({ originSessionId: null, autoCreated: false, templateId: 'meeting-notes' });
    expect(h.interruptions).toEqual([]);
  });

  it('a second press while a command runs is ignored, not failed', async () => {
    const h = harness();
    const first = h.service.start();
    expect(await h.service.start()).toEqual({ ok: false, ignored: true });
    await first;
  });

  it('refuses an update install while recording and a recording while installing', async () => {
    const h = harness();
    await h.service.start();
    expect(await h.service.beginUpdateInstall()).toBe(false);
    await h.service.stop();
    expect(await h.service.beginUpdateInstall()).toBe(true);
    expect(await h.service.start()).toEqual({ ok: false, message: '正在安装更新，暂时不能开始录音' });
    expect(h.api.recordingStart).toHaveBeenCalledTimes(1);
    h.service.endUpdateInstall();
    expect((await h.service.start()).ok).toBe(true);
  });

  it('reads the status inside the command queue when an install begins', async () => {
    const h = harness();
    let release!: () => void;
    h.api.recordingStart.mockImplementationOnce(() => new Promise((resolve) => {
      release = () => { h.w.recording = true; resolve({ recording: true, seconds: 0 } as never); };
    }));
    const starting = h.service.start();
    await vi.advanceTimersByTimeAsync(0);
    const install = h.service.beginUpdateInstall();
    release();
    expect(await install).toBe(false);
    await starting;
  });
});

describe('a recording the last run ended, at sign-in', () => {
  // The signed-in user recorded into a conversation when Quor last ended; the
  // recorder reports a finished file and names who recorded it.
  // A file outside the user's recordings folder is never handed over, even when
  // the status names them (the notice still tells them how their recording ended).
  it.each([
    ['recorded by the signed-in identity', OWNER, '/u/sources/raw/local 1.m4a', true, true],
    ['recorded by another account', JSON.stringify(['dep-1', 'u2']), '/u/sources/raw/local 1.m4a', false, false],
    ['kept from before recordings named their owner', null, '/u/sources/raw/local 1.m4a', false, false],
    ['named for this identity but outside its recordings folder', OWNER, '/home/a/sources/raw/local 1.m4a', false, true],
    ['named for this identity but leading out of its folder', OWNER, '/u/sources/raw/../../a/local 1.m4a', false, true],
  ])('%s', async (_name, owner, path, handed, reported) => {
    const storage = memoryStorage();
    saveHandovers(storage, OWNER, { context: { originSessionId: 's-9', autoCreated: true, templateId: 'brief' }, pending: [], done: [] });
    const world = fakeWorld();
    world.w.endedPath = path;
    world.w.seconds = 65;
    world.w.owner = owner;
    const h = harness({ storage, world, flags: CLASSIC_FLAGS });
    expect(await h.service.settleAtSignIn()).toBe(true);
    await h.service.refresh();
    expect(h.w.ingested.map((x) => [x.file_path, x.template_id, x.origin_session_id])).toEqual(handed ? [[path, 'brief', 's-9']] : []);
    expect(h.interruptions).toHaveLength(reported ? 1 : 0);
    expect(h.w.calls).not.toContain('stop');
    const stored = JSON.parse(storage.data.get(HANDOVER_KEY) ?? '{"entries":[]}').entries[0];
    expect(stored?.pending ?? []).toEqual([]);
    expect(stored?.done ?? []).toEqual(handed ? [path] : []);
  });

  // The core reports the folder it recorded into; the runtime's snapshot may
  // have been read for another account (before a switch) or name no folder yet.
  it.each([
    ['the runtime names another account\'s folder: a file in the core\'s folder goes', '/a/sources/raw', '/u/sources/raw/local 1.m4a', true],
    ['the runtime names another account\'s folder: a file in that folder stays', '/a/sources/raw', '/a/sources/raw/local 1.m4a', false],
    ['the runtime names no folder yet', '', '/u/sources/raw/local 1.m4a', true],
  ])('%s', async (_name, rawFolder, path, handed) => {
    const storage = memoryStorage();
    saveHandovers(storage, OWNER, { context: { originSessionId: null, autoCreated: false, templateId: 'brief' }, pending: [], done: [] });
    const world = fakeWorld();
    Object.assign(world.w, { endedPath: path, seconds: 65, owner: OWNER, rawFolder });
    const h = harness({ storage, world, flags: CLASSIC_FLAGS });
    await h.service.settleAtSignIn();
    await h.service.refresh();
    expect(h.w.ingested.map((x) => x.file_path)).toEqual(handed ? [path] : []);
    expect(h.interruptions).toHaveLength(1);
  });

  it('a recording that crashed before its first frame reads as not saved, without a path, and its warning goes once shown', async () => {
    const storage = memoryStorage();
    saveHandovers(storage, OWNER, { context: { originSessionId: 's-9', autoCreated: true, templateId: 'brief' }, pending: [], done: [] });
    const world = fakeWorld();
    // The core removed the empty temporary file: no path, no kept file, only its reason.
    Object.assign(world.w, { endedPath: null, retainedPath: null, seconds: 0, owner: OWNER, endedWarning: 'the recording file holds no audio' });
    const h = harness({ storage, world, flags: CLASSIC_FLAGS });
    await h.service.settleAtSignIn();
    // The page's other watchers (the 录音 button, the dock) watch all along.
    const others = [h.service.watch(), h.service.watch()];
    const library = h.service.watch({ showsWarning: true });
    await vi.advanceTimersByTimeAsync(0);
    expect(h.interruptions).toHaveLength(1);
    expect(interruptionNotice(h.interruptions[0] as InterruptionRecord)).toBe('录音未能保存');
    expect(h.service.getState().snapshot?.recordingWarning).toBe('录音没有录到声音，未能保存');
    expect(JSON.stringify(h.service.getState())).not.toContain('.recording-');
    // Another watcher going changes nothing: the library has not been closed.
    others.pop()!();
    expect(h.service.getState().snapshot?.recordingWarning).toBe('录音没有录到声音，未能保存');
    library();
    // The core still reports it until the next recording; shown once, it is gone, at once and after a read.
    expect(h.service.getState().snapshot?.recordingWarning).toBeUndefined();
    const again = h.service.watch({ showsWarning: true });
    await h.service.refresh(true);
    expect(h.service.getState().snapshot).not.toBeNull();
    expect(h.service.getState().snapshot?.recordingWarning).toBeUndefined();
    expect(h.interruptions).toHaveLength(1);
    again();
    others.forEach((stop) => stop());
  });

  it('takes nothing in once the app is closing, so the next start still reports it', async () => {
    const storage = memoryStorage();
    const context = { originSessionId: 's-9', autoCreated: true, templateId: 'brief' };
    saveHandovers(storage, OWNER, { context, pending: [], done: [] });
    const world = fakeWorld();
    world.w.endedPath = '/u/sources/raw/local 1.m4a';
    world.w.seconds = 65;
    world.w.owner = OWNER;
    const h = harness({ storage, world, flags: CLASSIC_FLAGS });
    h.service.freezeForExit();
    await h.service.settleAtSignIn();
    await h.service.refresh();
    expect(h.interruptions).toEqual([]);
    expect(h.w.ingested).toEqual([]);
    const stored = JSON.parse(storage.data.get(HANDOVER_KEY) ?? '{"entries":[]}').entries[0];
    expect([stored?.context, stored?.pending]).toEqual([context, []]);
  });

  it('does nothing before anyone signs in', async () => {
    const h = harness();
    h.service.setOwner(null);
    expect(await h.service.settleAtSignIn()).toBe(false);
    expect(h.api.recordingStatus).not.toHaveBeenCalled();
  });
});

describe('handing finished files over', () => {
  it('hands the stopped file over once, with the template chosen on the card and the conversation', async () => {
    const h = harness();
    await h.service.start();
    h.service.chooseTemplate('brief');
    await h.service.stop();
    await h.service.refresh();
    await h.service.refresh();
    expect(h.w.ingested).toEqual([{
      file_path: '/u/sources/raw/rec-1.m4a', template_id: 'brief', profile_id: 'microphone',
      origin_name: null, origin_size_bytes: null, origin_session_id: 's-1',
    }]);
    expect(h.interruptions).toEqual([]);
    expect(h.service.getState().context).toBeNull();
  });

  it('keeps a file the runtime could not take and hands it over exactly once later, also after a reload', async () => {
    const storage = memoryStorage();
    const world = fakeWorld();
    const first = harness({ storage, world });
    await first.service.start();
    world.w.runtimeUp = false;
    expect((await first.service.stop()).ok).toBe(true);
    expect(world.api.recordingStop).toHaveBeenCalledTimes(1);
    expect(world.w.ingested).toEqual([]);
    expect(first.service.conversationLock('s-1')).toBe('processing');
    expect(storage.data.get(HANDOVER_KEY)).toContain('rec-1.m4a');

    // The page reloads before the runtime is back: a new service finds the file in storage.
    const second = harness({ storage, world });
    world.w.runtimeUp = true;
    await second.service.refresh();
    await second.service.refresh();
    expect(world.w.ingested.map((x) => [x.file_path, x.origin_session_id])).toEqual([['/u/sources/raw/rec-1.m4a', 's-1']]);
    expect(JSON.parse(storage.data.get(HANDOVER_KEY)!).entries[0].pending).toEqual([]);
  });

  it('keeps the conversation locked while its job is processed, and frees it once the job is done', async () => {
    const h = harness();
    await h.service.start();
    await h.service.stop();
    expect(h.w.ingested).toHaveLength(1);
    const locks: Array<string | null> = [];
    h.service.subscribe(() => locks.push(h.service.conversationLock('s-1')));
    // The file is with the runtime, the job still uploading.
    expect(h.service.conversationLock('s-1')).toBe('processing');
    const statuses = ['uploading', 'transcribing', 'completed'];
    h.api.recordingsOriginSessionJob.mockImplementation(async () => ({ job: { id: 'job-1', status: statuses.shift() ?? 'completed' } }) as never);
    const stop = h.service.conversationJob('s-1').start();
    await vi.advanceTimersByTimeAsync(0);
    expect(h.service.conversationLock('s-1')).toBe('processing');
    await vi.advanceTimersByTimeAsync(1500);
    expect(h.service.conversationLock('s-1')).toBe('processing');
    await vi.advanceTimersByTimeAsync(1500);
    expect(h.service.conversationLock('s-1')).toBeNull();
    expect(locks.slice(0, -1).every((l) => l === 'processing')).toBe(true);
    stop();
  });

  it('rejects an ingest reply that is not a job and tries again on the next refresh', async () => {
    const h = harness();
    await h.service.start();
    h.api.recordingsIngestFile.mockResolvedValueOnce({ ok: true } as never);
    await h.service.stop();
    expect(h.service.getState().pendingOrigins).toEqual(['s-1']);
    await h.service.refresh();
    expect(h.api.recordingsIngestFile).toHaveBeenCalledTimes(2);
    expect(h.service.getState().pendingOrigins).toEqual([]);
  });

  it('restores the running recording\'s conversation and template after a reload and never sends another owner\'s files', async () => {
    const storage = memoryStorage();
    storage.setItem(HANDOVER_KEY, JSON.stringify({ entries: [
      { owner: JSON.stringify(['dep-1', 'other']), context: null, pending: [{ path: '/o/theirs.m4a', templateId: null, originSessionId: 'x' }], done: [] },
      { owner: OWNER, context: { originSessionId: 's-9', autoCreated: true, templateId: 'brief' }, pending: [], done: [] },
    ] }));
    const world = fakeWorld();
    world.w.recording = true;
    world.w.seconds = 30;
    const h = harness({ storage, world, flags: CLASSIC_FLAGS });
    await h.service.refresh();
    expect(h.service.getState().context).toEqual({ originSessionId: 's-9', autoCreated: true, templateId: 'brief' });
    await h.service.stop();
    expect(world.w.ingested.map((x) => [x.file_path, x.template_id, x.origin_session_id])).toEqual([['/u/sources/raw/rec-1.m4a', 'brief', 's-9']]);
    expect(storage.data.get(HANDOVER_KEY)).toContain('/o/theirs.m4a');
  });
});

describe('interruptions', () => {
  it('reports a recording that ends on its own once, and hands its file over once', async () => {
    const h = harness();
    await h.service.start();
    h.w.seconds = 75;
    h.w.recording = false;
    h.w.endedPath = '/u/sources/raw/rec-auto.m4a';
    await h.service.refresh();
    await h.service.refresh();
    await h.service.refresh();
    expect(h.interruptions).toEqual([expect.objectContaining({ outcome: 'published', seconds: 75, originSessionId: 's-1' })]);
    expect(h.w.ingested.map((x) => x.file_path)).toEqual(['/u/sources/raw/rec-auto.m4a']);
  });

  it('reports once how a recording the last run left behind ended, and hands a finished file over with its conversation', async () => {
    const cases = [
      { path: '/u/sources/raw/rec-exit.m4a', retained: null, outcome: 'published', ingested: [['/u/sources/raw/rec-exit.m4a', 'brief', 's-9']], deleted: [] },
      { path: null, retained: '/u/sources/raw/.recording-1-1.m4a.tmp', outcome: 'retained', ingested: [], deleted: [] },
      // Nothing was saved: the conversation made for the recording goes with it.
      { path: null, retained: null, outcome: 'unsaved', ingested: [], deleted: ['s-9'] },
    ];
    for (const c of cases) {
      const storage = memoryStorage();
      storage.setItem(HANDOVER_KEY, JSON.stringify({ entries: [
        { owner: OWNER, context: { originSessionId: 's-9', autoCreated: true, templateId: 'brief' }, pending: [], done: [] },
      ] }));
      const world = fakeWorld();
      Object.assign(world.w, { seconds: 12, endedPath: c.path, retainedPath: c.retained });
      const h = harness({ storage, world });
      await h.service.refresh();
      await h.service.refresh();
      expect(h.interruptions, c.outcome).toEqual([expect.objectContaining({ outcome: c.outcome, seconds: 12, originSessionId: 's-9' })]);
      expect(world.w.ingested.map((x) => [x.file_path, x.template_id, x.origin_session_id]), c.outcome).toEqual(c.ingested);
      expect(h.port.deleted, c.outcome).toEqual(c.deleted);
      expect(h.service.getState().context).toBeNull();
    }
  });

  it('a refresh whose status was read before the user stopped reports no interruption', async () => {
    const h = harness();
    await h.service.start();
    let answer!: (v: unknown) => void;
    // The snapshot is slow: the refresh holds a status read while recording until after the stop.
    h.api.recordingsSnapshot.mockImplementationOnce(() => new Promise((r) => { answer = r; }) as never);
    const refresh = h.service.refresh();
    await vi.advanceTimersByTimeAsync(0);
    const stopped = h.service.stop();
    await vi.advanceTimersByTimeAsync(0);
    expect(h.api.recordingStop).toHaveBeenCalledTimes(1);
    answer({ raw_folder_path: '/u/sources/raw', jobs: [] });
    await refresh;
    expect(await stopped).toEqual({ ok: true });
    await h.service.refresh();
    await h.service.refresh();
    expect(h.interruptions).toEqual([]);
    expect(h.service.getState().recording).toBeNull();
    expect(h.w.ingested).toHaveLength(1);
  });

  it.each([
    { name: 'signed in', signedIn: true, ingested: [['/u/sources/raw/rec-1.m4a', 'brief', 's-1']], kept: null },
    { name: 'while the core knows nobody', signedIn: false, ingested: [],
      kept: { originSessionId: 's-1', autoCreated: true, templateId: 'brief', outcomeKept: true } },
  ])('a status the core answers after it began the user\'s stop, before the stop\'s own answer, keeps the recording\'s conversation ($name)', async (c) => {
    const h = harness();
    await h.service.start();
    h.service.chooseTemplate('brief');
    h.w.coreSignedIn = c.signedIn;
    const status = h.api.recordingStatus.getMockImplementation()!;
    const stop = h.api.recordingStop.getMockImplementation()!;
    let began!: () => void;
    const stopBegan = new Promise<void>((r) => { began = r; });
    let finish!: () => void;
    const stopAnswers = new Promise<void>((r) => { finish = r; });
    // The status read is sent first; the core reads its recorder once the stop has taken the recording.
    h.api.recordingStatus.mockImplementationOnce(async () => { await stopBegan; return status(); });
    h.api.recordingStop.mockImplementationOnce(async () => {
      const answer = await stop();
      began();
      await stopAnswers;
      return answer;
    });
    const reading = h.service.refresh();
    await vi.advanceTimersByTimeAsync(0);
    const stopping = h.service.stop();
    await reading;
    finish();
    expect(await stopping).toEqual({ ok: true });
    await h.service.refresh();
    expect(h.interruptions).toEqual([]);
    expect(h.w.ingested.map((x) => [x.file_path, x.template_id, x.origin_session_id])).toEqual(c.ingested);
    expect(JSON.parse(h.storage.data.get(HANDOVER_KEY) ?? '{"entries":[]}').entries[0]?.context ?? null).toEqual(c.kept);
    expect(h.service.conversationLock('s-1')).toBe('processing');
  });

  it('publishes the record when a user stop ends without a file', async () => {
    const h = harness();
    await h.service.start();
    h.w.stopPath = null;
    await h.service.stop();
    expect(h.interruptions).toEqual([expect.objectContaining({ outcome: 'unsaved', originSessionId: 's-1' })]);
    expect(h.service.getState().context).toBeNull();
  });
});

describe('a stop whose outcome the core keeps for the recording\'s owner', () => {
  // The runtime lost its signed-in user while recording: the core ends the
  // recording at the stop, saves it, and keeps how it ended for its owner
  // until it knows that owner again.
  // The user asked for the stop: a saved recording is not reported, one that
  // could not be saved is, as after any stop of theirs.
  const outcomes = [
    { outcome: 'published', arrange: {}, ingested: [['/u/sources/raw/rec-1.m4a', 'brief', 's-1']], reported: [] },
    { outcome: 'retained', arrange: { stopPath: null, retainedPath: '/u/sources/raw/.recording-1-1.m4a.tmp', endedWarning: '录音已保留在 /u/sources/raw/.recording-1-1.m4a.tmp：disk full' }, ingested: [],
      reported: [expect.objectContaining({ outcome: 'retained', seconds: 75, originSessionId: 's-1' })] },
    { outcome: 'unsaved', arrange: { stopPath: null, endedWarning: 'The recorder stopped unexpectedly and the recording was lost.' }, ingested: [],
      reported: [expect.objectContaining({ outcome: 'unsaved', seconds: 75, originSessionId: 's-1' })] },
  ];
  const storedContext = (storage: ReturnType<typeof memoryStorage>) =>
    JSON.parse(storage.data.get(HANDOVER_KEY) ?? '{"entries":[]}').entries[0]?.context ?? null;
  const stoppedWithoutUser = async (arrange: object, storage = memoryStorage()) => {
    const world = fakeWorld();
    const h = harness({ storage, world });
    await h.service.start();
    h.service.chooseTemplate('brief');
    Object.assign(h.w, { seconds: 75, coreSignedIn: false }, arrange);
    expect(await h.service.stop()).toEqual({ ok: true });
    await h.service.refresh();
    return h;
  };

  it('is not reported unsaved, and the recording keeps its conversation while the core knows nobody', async () => {
    const h = await stoppedWithoutUser({});
    expect(h.interruptions).toEqual([]);
    expect(h.service.getState().actionError).toBeNull();
    expect(storedContext(h.storage))
      .toEqual({ originSessionId: 's-1', autoCreated: true, templateId: 'brief', outcomeKept: true });
    // For the views the recording is over (no card, no dock); its conversation waits for the hand-over.
    expect(h.service.getState().context).toBeNull();
    expect(h.service.isRecordingActive()).toBe(false);
    expect(h.service.conversationLock('s-1')).toBe('processing');
    expect(h.service.conversationLock('other')).toBeNull();
    expect(h.w.ingested).toEqual([]);
    // Meanwhile the 模板 choice is the default's again, and a new recording starts with it.
    h.api.recordingsTemplates.mockImplementation(async (r?: { set_default?: boolean }) => (r?.set_default
      ? { template: { id: 'meeting-notes', name: '会议纪要', isDefault: true, content: '' } }
      : { templates: [{ id: 'brief', name: '简报' }, { id: 'meeting-notes', name: '会议纪要', isDefault: true }] }) as never);
    expect(await h.service.chooseTemplate('meeting-notes')).toEqual({ ok: true });
    expect(h.api.recordingsTemplates).toHaveBeenCalledWith({ template_id: 'meeting-notes', set_default: true });
  });

  it.each(outcomes)('once the core knows the owner again, a $outcome recording goes to its conversation', async ({ arrange, ingested, reported }) => {
    const h = await stoppedWithoutUser(arrange);
    h.w.coreSignedIn = true;
    await h.service.refresh();
    await h.service.refresh();
    expect(h.interruptions).toEqual(reported);
    expect(h.w.ingested.map((x) => [x.file_path, x.template_id, x.origin_session_id])).toEqual(ingested);
    expect(storedContext(h.storage)).toBeNull();
  });

  it.each(outcomes)('at the owner\'s next sign-in, a $outcome recording goes to its conversation', async ({ arrange, ingested, reported }) => {
    const storage = memoryStorage();
    const first = await stoppedWithoutUser(arrange, storage);
    first.service.setOwner(null);
    // Signed in again: a page of the same storage, the core's record of the outcome.
    const world = fakeWorld();
    Object.assign(world.w, { seconds: 75, endedPath: first.w.endedPath, retainedPath: first.w.retainedPath, endedWarning: first.w.endedWarning });
    const h = harness({ storage, world });
    // Until then the conversation waits for its recording.
    expect(h.service.conversationLock('s-1')).toBe('processing');
    await h.service.settleAtSignIn();
    await h.service.refresh();
    expect(h.interruptions).toEqual(reported);
    expect(world.w.ingested.map((x) => [x.file_path, x.template_id, x.origin_session_id])).toEqual(ingested);
    expect(storedContext(storage)).toBeNull();
    expect(h.service.conversationLock('s-1')).toBe(ingested.length ? 'processing' : null);
  });

  it('its conversation says the recording is kept until the hand-over, then shows the job', async () => {
    const h = await stoppedWithoutUser({});
    // The runtime, which lost its user, answers no conversation's job.
    h.api.recordingsOriginSessionJob.mockRejectedValue(new Error('not signed in'));
    const own = h.service.conversationJob('s-1');
    const other = h.service.conversationJob('s-2');
    const stops = [own.start(), other.start()];
    await vi.advanceTimersByTimeAsync(0);
    expect(own.getState()).toMatchObject({ job: null, error: null, note: '录音已保存，重新登录后会继续整理' });
    expect(other.getState()).toMatchObject({ job: null, error: '录音处理状态暂时无法读取，已保留上一次状态。', note: null });
    h.w.coreSignedIn = true;
    h.api.recordingsOriginSessionJob.mockImplementation(async (r?: { session_id?: string }) =>
      ({ job: r?.session_id === 's-1' && h.w.ingested.length ? { id: 'job-1', status: 'queued' } : null }) as never);
    await h.service.refresh();
    await vi.advanceTimersByTimeAsync(1500);
    expect(own.getState()).toMatchObject({ job: { id: 'job-1', status: 'queued' }, error: null, note: null });
    expect(h.service.conversationLock('s-1')).toBe('processing');
    stops.forEach((stop) => stop());
  });
});

describe('cancel', () => {
  it('deletes the conversation made for the recording and shows the start page', async () => {
    const h = harness();
    await h.service.start();
    expect(await h.service.cancel()).toEqual({ ok: true });
    expect(h.port.deleted).toEqual(['s-1']);
    expect(h.port.starts).toBe(1);
    expect(h.w.live.map((x) => x.op)).toEqual(['start', 'cancel', 'cancel']);
    expect(h.interruptions).toEqual([]);
  });

  it('keeps the conversation and shows the message when the cancel failed', async () => {
    const h = harness();
    await h.service.start();
    h.w.cancelFails = true;
    expect(await h.service.cancel()).toEqual({ ok: false, message: '录音停止失败' });
    expect(h.port.deleted).toEqual([]);
    expect(h.service.getState().context?.originSessionId).toBe('s-1');
    expect(h.service.isRecordingActive()).toBe(true);
  });

  it('keeps a conversation the recording did not create', async () => {
    const storage = memoryStorage();
    storage.setItem(HANDOVER_KEY, JSON.stringify({ entries: [
      { owner: OWNER, context: { originSessionId: 's-7', autoCreated: false, templateId: 'brief' }, pending: [], done: [] },
    ] }));
    const world = fakeWorld();
    world.w.recording = true;
    const h = harness({ storage, world });
    await h.service.cancel();
    expect(h.port.deleted).toEqual([]);
  });

  it('restarts a refresh that a cancel overtook', async () => {
    const h = harness();
    await h.service.start();
    let answer!: (v: unknown) => void;
    h.api.recordingsSnapshot.mockImplementationOnce(() => new Promise((r) => { answer = r; }) as never);
    const refresh = h.service.refresh();
    await vi.advanceTimersByTimeAsync(0);
    const cancelled = h.service.cancel();
    await vi.advanceTimersByTimeAsync(0);
    answer({ raw_folder_path: '/stale', jobs: [] });
    await refresh;
    await cancelled;
    // The stale reply (read while recording) was dropped; the restarted read sees no recording.
    expect(h.service.getState().snapshot?.rawFolderPath).toBe('/u/sources/raw');
    expect(h.service.getState().recording).toBeNull();
  });
});

describe('the classic page', () => {
  it('a template chosen before recording becomes the default and the start uses it', async () => {
    const h = harness({ flags: CLASSIC_FLAGS });
    let defaultId = 'meeting-notes';
    h.api.recordingsTemplates.mockImplementation(async (r?: { template_id?: string; set_default?: boolean }) => {
      if (r?.set_default && r.template_id) {
        defaultId = r.template_id;
        return { template: { id: r.template_id, name: '简报', isDefault: true, content: '# 简报' } } as never;
      }
      return { templates: [{ id: 'brief', name: '简报', isDefault: defaultId === 'brief' }, { id: 'meeting-notes', name: '会议纪要', isDefault: defaultId === 'meeting-notes' }] };
    });
    await h.service.templates.load();
    expect(await h.service.chooseTemplate('brief')).toEqual({ ok: true });
    expect(h.api.recordingsTemplates).toHaveBeenCalledWith({ template_id: 'brief', set_default: true });
    expect(h.service.templates.defaultId()).toBe('brief');
    await h.service.start();
    expect(h.service.getState().context?.templateId).toBe('brief');
    await h.service.stop();
    expect(h.w.ingested[0].template_id).toBe('brief');
  });

  it('sends no live command and makes no conversation', async () => {
    const h = harness({ flags: CLASSIC_FLAGS });
    await h.service.start();
    await h.service.pause();
    await h.service.resume();
    await h.service.stop();
    await h.service.liveTranscript.retry();
    const unwatch = h.service.liveTranscript.watch();
    await vi.advanceTimersByTimeAsync(1000);
    unwatch();
    expect(h.api.recordingsLiveCommand).not.toHaveBeenCalled();
    expect(h.api.recordingsLiveSnapshot).not.toHaveBeenCalled();
    expect(h.port.created).toEqual([]);
    expect(h.w.ingested[0].origin_session_id).toBeNull();
  });
});

describe('refresh cadence', () => {
  it('scans at once and every 30 s, follows up every second while a job runs, and stops with the last watcher', async () => {
    const h = harness();
    h.w.jobs = [{ id: 'j1', title: 'a', status: 'transcribing' }];
    const unwatch = h.service.watch();
    await vi.advanceTimersByTimeAsync(0);
    expect(h.api.recordingsSnapshot.mock.calls[0][0]).toEqual({ force_scan: true });
    await vi.advanceTimersByTimeAsync(3000);
    expect(h.api.recordingsSnapshot.mock.calls.length).toBe(4);
    h.w.jobs = [{ id: 'j1', title: 'a', status: 'completed' }];
    await vi.advanceTimersByTimeAsync(1000);
    const settled = h.api.recordingsSnapshot.mock.calls.length;
    await vi.advanceTimersByTimeAsync(25_000);
    expect(h.api.recordingsSnapshot.mock.calls.length).toBe(settled);
    await vi.advanceTimersByTimeAsync(5000);
    expect(h.api.recordingsSnapshot.mock.calls.at(-1)![0]).toEqual({ force_scan: true });
    unwatch();
    const count = h.api.recordingsSnapshot.mock.calls.length + h.api.recordingStatus.mock.calls.length;
    await vi.advanceTimersByTimeAsync(120_000);
    expect(h.api.recordingsSnapshot.mock.calls.length + h.api.recordingStatus.mock.calls.length).toBe(count);
  });

  it('reads only the status each second while a recording runs and no job does', async () => {
    const h = harness();
    await h.service.start();
    const unwatch = h.service.watch();
    await vi.advanceTimersByTimeAsync(0);
    const snapshots = h.api.recordingsSnapshot.mock.calls.length;
    h.w.seconds = 3;
    await vi.advanceTimersByTimeAsync(3000);
    expect(h.api.recordingsSnapshot.mock.calls.length).toBe(snapshots);
    expect(h.service.getState().recording).toEqual({ elapsedSeconds: 3, paused: false });
    unwatch();
  });

  it('the clock goes on while the runtime refuses requests (the exit dialog is open) and a job is being processed', async () => {
    const h = harness();
    h.w.jobs = [{ id: 'j1', title: 'a', status: 'transcribing' }];
    await h.service.start();
    const unwatch = h.service.watch();
    await vi.advanceTimersByTimeAsync(0);
    h.w.runtimeUp = false;
    for (const seconds of [4, 5, 6]) {
      h.w.seconds = seconds;
      await vi.advanceTimersByTimeAsync(1000);
      expect(h.service.getState().recording).toEqual({ elapsedSeconds: seconds, paused: false });
    }
    unwatch();
  });

  it('shows the refresh error only after three failures when nothing was shown yet, and at once after', async () => {
    const h = harness();
    h.w.runtimeUp = false;
    const unwatch = h.service.watch();
    await vi.advanceTimersByTimeAsync(0);
    await vi.advanceTimersByTimeAsync(1000);
    expect(h.service.getState().error).toBeNull();
    await vi.advanceTimersByTimeAsync(1000);
    expect(h.service.getState().error).toBe('会议纪要正在恢复，请稍候。已保存的纪要不会丢失。');
    h.w.runtimeUp = true;
    await vi.advanceTimersByTimeAsync(1000);
    expect(h.service.getState().error).toBeNull();
    h.w.runtimeUp = false;
    await h.service.refresh();
    expect(h.service.getState().error).not.toBeNull();
    unwatch();
  });

  it('does not tell subscribers about elapsed seconds through the snapshot', async () => {
    const h = harness();
    await h.service.start();
    const before = h.service.getState().snapshot;
    h.w.seconds = 9;
    await h.service.refresh();
    expect(h.service.getState().snapshot).toBe(before);
    expect(h.service.getState().recording?.elapsedSeconds).toBe(9);
  });
});

describe('recorder file decoding', () => {
  const waiting = { id: 'tq', title: 'TQ', status: 'waiting_decode', decodeSourcePath: '/u/.state/a.opus', decodeDestPath: '/u/sources/raw/a.wav' };

  it('tries five times with waits of 5, 10, 20 and 40 s, then stops until 解码导入', async () => {
    const h = harness();
    h.w.jobs = [waiting];
    h.api.importTq19File.mockRejectedValue(new Error('TQ19 录音笔文件头无效'));
    await h.service.refresh();
    await vi.advanceTimersByTimeAsync(0);
    const times: number[] = [Date.now()];
    h.api.importTq19File.mockImplementation(async () => { times.push(Date.now()); throw new Error('TQ19 文件头无效'); });
    await vi.advanceTimersByTimeAsync(200_000);
    expect(times.slice(1).map((t, i) => t - times[i])).toEqual([5000, 10_000, 20_000, 40_000]);
    expect(h.service.getState().snapshot?.jobs[0].statusLine).toBe('自动解码失败：录音设备 文件头无效。已停止自动重试，可手动重试。');
    await h.service.refresh();
    expect(h.api.importTq19File).toHaveBeenCalledTimes(5);
    h.api.importTq19File.mockResolvedValue({ path: '/u/sources/raw/a.wav' });
    expect(await h.service.decodeNow('tq')).toEqual({ ok: true });
    expect(h.api.recordingsDecodeComplete).toHaveBeenCalledWith('tq', '/u/sources/raw/a.wav');
    // A snapshot that still lists the job as waiting does not start it again.
    await h.service.refresh();
    await vi.advanceTimersByTimeAsync(0);
    expect(h.api.importTq19File).toHaveBeenCalledTimes(6);
  });

  it.each([
    ['the core\'s English reads as a sentence', 'TQ19 data is 41 bytes, not a non-empty multiple of 40.', '自动解码失败：录音文件不完整或已损坏（长度不对），无法解码'],
    ['an Ogg file instead of a raw one', 'The selected .opus file is an Ogg container, not TQ19 raw Opus.', '自动解码失败：这个文件不是录音设备的原始录音格式'],
    ['English the page does not know is kept inside a sentence', 'TQ19 decoder went away', '自动解码失败：操作没有完成（录音设备 decoder went away），请稍后重试'],
    ['a failure without a message', '', '自动解码失败：未知错误'],
  ])('a failed decode names its reason: %s', async (_name, reason, line) => {
    const h = harness();
    h.w.jobs = [waiting];
    h.api.importTq19File.mockRejectedValue(new Error(reason));
    await h.service.refresh();
    await vi.advanceTimersByTimeAsync(0);
    expect(h.service.getState().snapshot?.jobs[0].statusLine).toBe(line);
  });

  it('counts a decode whose completion does not queue the same job as failed', async () => {
    const h = harness();
    h.w.jobs = [waiting];
    h.api.recordingsDecodeComplete.mockResolvedValue({ job_id: 'other', source_id: 's', created: false, state: 'queued' });
    await h.service.refresh();
    await vi.advanceTimersByTimeAsync(0);
    expect(h.service.getState().snapshot?.jobs[0].statusLine).toBe('自动解码失败：录音设备解码完成后，录音未进入转写队列');
  });
});

describe('the conversations a recording holds', () => {
  const base = { context: null, recording: null, busy: null, pendingOrigins: [], processingOrigins: [] };
  const ctx = { originSessionId: 's-1', autoCreated: true, templateId: 't' };
  it.each([
    ['nothing recorded', base, ''],
    ['a recording that runs', { ...base, context: ctx, recording: { paused: false } }, 's-1'],
    ['a paused recording', { ...base, context: ctx, recording: { paused: true } }, 's-1'],
    ['a stop under way', { ...base, context: ctx, busy: 'stop' }, 's-1'],
    ['a recording kept after it ended', { ...base, context: ctx }, ''],
    ['hand-overs still under way', { ...base, pendingOrigins: ['s-2'], processingOrigins: ['s-3', 's-2'] }, 's-2\ns-3'],
  ])('%s', (_, state, key) => {
    expect(recordingConversations(state as unknown as Parameters<typeof recordingConversations>[0])).toBe(key);
  });
});
