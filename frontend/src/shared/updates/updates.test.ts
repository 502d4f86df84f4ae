import { describe, expect, it, vi } from 'vitest';
import type { UpdaterClient, UpdaterProgress } from '../plugins/shellPlugins';
import { UPDATE_TEXT } from '../strings/updates';
import { classifyCheckFailure, classifyInstallFailure } from './classify';
import { InterruptionTracker, interruptionLogLine, interruptionNotice } from './interruption';
import { isTrustedPlanUrl, openPlanLink } from './planLink';
import { IdleRecordingManager } from './recordingManager';
import { UpdateController, updateOwner } from './updateController';
import { compareVersions, normalizeNotes, readPolicy } from './version';
import { WAIT_CEILING_MS } from '../../test/setup';

describe('versions and manifests', () => {
  it.each([
    ['0.2.45', '0.2.46', -1], ['0.2.45', '0.3', -1], ['0.2.45', '0.2.45.0', 0], ['0.2.45-beta', '0.2.45', 0],
    ['1.0', '0.9.9', 1], ['0.2.x', '0.2.0', 0], ['10.0', '9.0', 1],
  ])('%s vs %s → %d', (a, b, want) => expect(compareVersions(a, b)).toBe(want));

  it('normalises literal escapes in notes and drops empty ones', () => {
    expect(normalizeNotes('  a\\r\\nb\\nc\\rd ')).toBe('a\nb\nc\nd');
    expect(normalizeNotes(' \\n ')).toBeUndefined();
  });

  it.each([
    [{ force_update: true, min_supported_version: ' 0.2.46 ' }, { forceUpdate: true, minSupportedVersion: '0.2.46' }],
    [{ force_update: true }, null],
    [{ force_update: false, min_supported_version: '0.2.46' }, { forceUpdate: false, minSupportedVersion: '0.2.46' }],
    [{ force_update: 'true', min_supported_version: '' }, null],
  ])('policy of %j', (raw, want) => {
    const policy = readPolicy(raw);
    if (want === null) expect(policy).toBeNull();
    else expect(policy).toMatchObject(want);
  });
});

describe('failure classifiers', () => {
  it.each([
    ['updater is not available in this build', 'unsupported', UPDATE_TEXT.unsupported],
    ['Could not fetch a valid release JSON from the remote (status: 404)', 'latest', UPDATE_TEXT.noRelease],
    ['network error: connection refused', 'unsupported', UPDATE_TEXT.checkNetwork],
    ['updater check timed out', 'unsupported', UPDATE_TEXT.checkNetwork],
    ['invalid manifest json', 'unsupported', UPDATE_TEXT.badManifest],
    ['platform linux-x86_64 was not found', 'unsupported', UPDATE_TEXT.badManifest],
    ['something odd', 'unsupported', UPDATE_TEXT.checkFailed],
  ])('check failure %j', (text, kind, message) => {
    expect(classifyCheckFailure(new Error(text))).toEqual({ kind, message });
  });

  it.each([
    ['Download request failed with status: 404', UPDATE_TEXT.packageMissing],
    ['release json not found', UPDATE_TEXT.nothingToInstall],
    ['certificate verify failed', UPDATE_TEXT.installNetwork],
    ['signature verification failed', UPDATE_TEXT.signature],
    ['disk full', UPDATE_TEXT.installFailed],
  ])('install failure %j', (text, message) => {
    expect(classifyInstallFailure(text)).toBe(message);
  });
});

function fakeUpdater(check: () => Promise<any>, progress: UpdaterProgress[] = []): UpdaterClient & { restarted: number } {
  const u = {
    restarted: 0,
    check: vi.fn(check),
    downloadAndInstall: vi.fn(async (_u: unknown, on: (p: UpdaterProgress) => void) => progress.forEach(on)),
    restart: vi.fn(async () => { u.restarted++; }),
  };
  return u;
}

const bound = { status: 'bound', deployment_id: 'dep_a', app_updater_enabled: true };
const update = (raw: Record<string, unknown> = {}) => ({ currentVersion: '0.2.45', version: '0.2.46', body: 'n', rawJson: { version: '0.2.46', ...raw } });

describe('update controller', () => {
  it('owner: only with app_updater_enabled exactly true', () => {
    expect(updateOwner({ status: 'bound', deployment_id: 'd', app_updater_enabled: 'true' as unknown as boolean })).toBeNull();
    expect(updateOwner(bound)).toBe('bound:dep_a');
    expect(updateOwner({ status: 'legacy-root', app_updater_enabled: true })).toBe('legacy-root');
  });

  it('without an owner: no check, and a user check says updates are off', async () => {
    const u = fakeUpdater(async () => null);
    const c = new UpdateController(u, new IdleRecordingManager(), () => {});
    c.onBindingOrRuntime({ status: 'bound' }, 'ready');
    await Promise.resolve();
    expect(c.getState().firstCheckDone).toBe(true);
    await c.check(true);
    expect(u.check).not.toHaveBeenCalled();
    expect(c.getState()).toMatchObject({ status: 'idle', message: UPDATE_TEXT.disabled });
  });

  it.each([
    [{ force_update: true, min_supported_version: '0.2.46' }, 'required'],
    [{ force_update: false, min_supported_version: '0.2.46' }, 'available'],
    [{ force_update: true }, 'available'],
  ])('manifest %j → %s', async (raw, status) => {
    const c = new UpdateController(fakeUpdater(async () => update(raw)), new IdleRecordingManager(), () => {});
    c.onBindingOrRuntime(bound, 'ready');
    await vi.waitFor(() => expect(c.getState().firstCheckDone).toBe(true), { timeout: WAIT_CEILING_MS });
    expect(c.getState().status).toBe(status);
    expect(c.gateBlocks(false)).toBe(status === 'required');
    expect(c.gateBlocks(true)).toBe(false);
  });

  it('a 404 manifest at start is "latest" without a message', async () => {
    const c = new UpdateController(fakeUpdater(async () => { throw 'Could not fetch a valid release JSON from the remote (status: 404)'; }), new IdleRecordingManager(), () => {});
    c.onBindingOrRuntime(bound, 'ready');
    await vi.waitFor(() => expect(c.getState().firstCheckDone).toBe(true), { timeout: WAIT_CEILING_MS });
    expect(c.getState()).toMatchObject({ status: 'latest', message: null });
  });

  it('drops a check answered after the owner changed, and checks for the new owner', async () => {
    const answers: Array<(v: unknown) => void> = [];
    const c = new UpdateController(fakeUpdater(() => new Promise((r) => { answers.push(r); })), new IdleRecordingManager(), () => {});
    c.onBindingOrRuntime(bound, 'ready');
    c.onBindingOrRuntime({ ...bound, deployment_id: 'dep_b' }, 'ready');
    expect(answers.length).toBe(2);
    answers[0](update());
    await Promise.resolve();
    await Promise.resolve();
    expect(c.getState()).toMatchObject({ status: 'checking', update: null });
    answers[1](null);
    await vi.waitFor(() => expect(c.getState().status).toBe('latest'), { timeout: WAIT_CEILING_MS });
  });

  it('installs with progress, unknown size showing as null, then restarts', async () => {
    const seen: Array<number | null> = [];
    const u = fakeUpdater(async () => update(), [
      { event: 'Started', data: { contentLength: 0 } }, { event: 'Progress', data: { chunkLength: 5 } }, { event: 'Finished' },
    ]);
    const c = new UpdateController(u, new IdleRecordingManager(), () => {});
    c.subscribe(() => seen.push(c.getState().progress));
    c.onBindingOrRuntime(bound, 'ready');
    await vi.waitFor(() => expect(c.getState().status).toBe('available'), { timeout: WAIT_CEILING_MS });
    await c.install(false);
    expect(seen).toContain(null);
    expect(u.restarted).toBe(1);
    expect(c.getState()).toMatchObject({ status: 'installed', progress: 1 });
  });

  it('refuses while a task runs unless required, and while recording', async () => {
    const c = new UpdateController(fakeUpdater(async () => update()), new IdleRecordingManager(), () => {});
    c.onBindingOrRuntime(bound, 'ready');
    await vi.waitFor(() => expect(c.getState().status).toBe('available'), { timeout: WAIT_CEILING_MS });
    await c.install(true);
    expect(c.getState()).toMatchObject({ status: 'error', message: UPDATE_TEXT.taskRunning });
    const recording = new IdleRecordingManager();
    recording.beginUpdateInstall = async () => false;
    const r = new UpdateController(fakeUpdater(async () => update()), recording, () => {});
    r.onBindingOrRuntime(bound, 'ready');
    await vi.waitFor(() => expect(r.getState().status).toBe('available'), { timeout: WAIT_CEILING_MS });
    await r.install(false);
    expect(r.getState()).toMatchObject({ status: 'error', message: UPDATE_TEXT.recording });
  });

  it('a failed signature check ends in the signature message and leaves install mode', async () => {
    const manager = new IdleRecordingManager();
    const u = fakeUpdater(async () => update({ force_update: true, min_supported_version: '0.2.46' }));
    u.downloadAndInstall = vi.fn(async () => { throw 'signature verification failed'; });
    const c = new UpdateController(u, manager, () => {});
    c.onBindingOrRuntime(bound, 'ready');
    await vi.waitFor(() => expect(c.getState().status).toBe('required'), { timeout: WAIT_CEILING_MS });
    await c.install(true);
    expect(c.getState()).toMatchObject({ status: 'required', message: UPDATE_TEXT.signature });
    expect(manager.isInstallingUpdate()).toBe(false);
  });
});

describe('recording interruptions', () => {
  it('reports an unasked end once, and nothing when the user stopped', () => {
    const t = new InterruptionTracker(() => 42);
    expect(t.observe({ recording: true })).toBeNull();
    const record = t.observe({ recording: false, seconds: 125.4, path: '/r.m4a' }, 'sess');
    expect(record).toMatchObject({ outcome: 'published', seconds: 125.4, observedAt: 42 });
    expect(t.observe({ recording: false })).toBeNull();
    t.observe({ recording: true });
    t.userIntendsToEnd();
    expect(t.observe({ recording: false, path: '/x' })).toBeNull();
  });

  it.each([
    [{ outcome: 'published', seconds: 125.4, originSessionId: 's' }, '已保存前 2 分 5 秒，可在原对话查看'],
    [{ outcome: 'published', seconds: 59.6 }, '已保存前 1 分 0 秒，可在会议纪要中查看'],
    [{ outcome: 'retained', seconds: 3 }, '已保存前 0 分 3 秒；录音已保留在本机，暂时无法自动处理'],
    [{ outcome: 'unsaved', seconds: 3 }, '录音未能保存'],
  ] as const)('notice for %j', (record, text) => {
    expect(interruptionNotice({ observedAt: 1, ...record })).toBe(text);
  });

  it('writes the log line', () => {
    expect(interruptionLogLine({ outcome: 'retained', seconds: 9.5, observedAt: 7, warning: 'w' }))
      .toBe('recording interrupted: observed_at=7 warning_present=true outcome=retained seconds=10');
  });
});

describe('plan links', () => {
  const hosts = { production: 'plan.example.com', development: 'plan-dev.example.com' };
  it.each([
    ['https://plan.example.com/matrix/agent/plans/1', true],
    ['http://plan.example.com/matrix/agent/plans/1', false],
    ['https://plan.example.com/other/1', false],
    ['http://plan-dev.example.com/matrix/agent/plans/1', true],
    ['https://evil.example.com/matrix/agent/plans/1', false],
    ['not a url', false],
  ])('%s trusted: %s', (url, want) => expect(isTrustedPlanUrl(url, hosts)).toBe(want));

  const plan = 'https://plan.example.com/matrix/agent/plans/1';
  it.each<[string, string, () => Promise<void>, string | null]>([
    ['an untrusted host', 'https://evil.example.com/matrix/agent/plans/1', async () => {}, '打开失败：链接不受信任'],
    ['an unparsable address', 'not a url', async () => {}, '打开失败：无法打开计划详情'],
    ['an address with a bad port', 'https://plan.example.com:99999/matrix/agent/plans/1', async () => {}, '打开失败：无法打开计划详情'],
    ['an open that fails without a message', plan, async () => { throw new Error(''); }, '打开失败：无法打开计划详情'],
    ['an open rejected with the shell\'s text', plan, () => Promise.reject('系统没能打开这个链接'), '打开失败：系统没能打开这个链接'],
    ['an open that fails in English gives the card\'s own text', plan, async () => { throw new Error('denied'); }, '打开失败：无法打开计划详情'],
    ['an open refused by the link scope', plan, () => Promise.reject('url not allowed on the configured scope: https://x'), '打开失败：这个链接不能交给系统打开'],
    ['a trusted address that opens', plan, async () => {}, null],
  ])('%s', async (_, url, open, want) => {
    expect(await openPlanLink(url, open, hosts)).toBe(want);
  });

  it('never opens an address it does not trust', async () => {
    const open = vi.fn(async () => {});
    await openPlanLink('https://evil.example.com/matrix/agent/plans/1', open, hosts);
    await openPlanLink('not a url', open, hosts);
    expect(open).not.toHaveBeenCalled();
  });
});
