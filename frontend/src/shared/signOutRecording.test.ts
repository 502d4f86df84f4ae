import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { DesktopApi } from './desktopApi';
import type { KeyValueStore } from './storage';
import type { RecordingsApi } from './recordings/api';
import { HANDOVER_KEY } from './recordings/handovers';
import { RecordingsService, UPGRADE_FLAGS } from './recordings/service';
import { WorkspaceStore } from './workspaceStore';

beforeEach(() => vi.useFakeTimers({ now: Date.UTC(2026, 2, 4, 1, 30) }));
afterEach(() => vi.useRealTimers());

const OWNER = JSON.stringify(['dep-1', 'u1']);

/**
 * The signed-in workspace and its recorder wired as the UI runtime wires them:
 * one call log, so what ran before the credential went is plain.
 */
function world() {
  const w = {
    recording: false, endedPath: null as string | null, retainedPath: null as string | null,
    stop: 'publishes' as 'publishes' | 'retains' | 'fails' | 'fails-after-ending',
    ingestUp: true, signedIn: true,
    /** Who the recorder names as the recording's owner: the page's identity at the start. */
    owner: null as unknown,
    calls: [] as string[], ingested: [] as Array<Record<string, unknown>>,
  };
  const status = () => ({
    recording: w.recording, paused: false, seconds: 600, path: w.endedPath, retained_path: w.retainedPath, owner: w.owner,
  });
  const rec = {
    recordingsSnapshot: vi.fn(async () => ({ raw_folder_path: '/u/sources/raw', jobs: [], device: {} })),
    recordingStatus: vi.fn(async () => status()),
    recordingStart: vi.fn(async (_dir?: unknown, owner?: unknown) => { w.recording = true; w.owner = owner; return status(); }),
    recordingStop: vi.fn(async () => {
      w.calls.push('stop');
      if (w.stop === 'fails') throw new Error('录音停止失败');
      if (w.stop === 'fails-after-ending') {
        w.recording = false;
        w.endedPath = '/u/sources/raw/rec-1.m4a';
        throw new Error('not recording');
      }
      w.recording = false;
      if (w.stop === 'retains') return { recording: false, seconds: 600, path: null, retained_path: '/u/sources/raw/.rec-1.m4a.part', owner: w.owner };
      return { recording: false, seconds: 600, path: '/u/sources/raw/rec-1.m4a', owner: w.owner };
    }),
    recordingsIngestFile: vi.fn(async (r: Record<string, unknown>) => {
      w.calls.push(`ingest as ${w.signedIn ? 'u1' : 'nobody'}`);
      if (!w.ingestUp) throw new Error('runtime unreachable');
      w.ingested.push(r);
      return { job_id: 'job-1', source_id: 'src', created: true, state: 'queued', origin_session_id: r.origin_session_id ?? null };
    }),
    recordingsTemplates: vi.fn(async () => ({ templates: [{ id: 'meeting-notes', name: '会议纪要', isDefault: true }] })),
    recordingsHotwords: vi.fn(async () => ({ hotwords: [] })),
    recordingsLiveCommand: vi.fn(async () => ({ ok: true })),
    recordingsLiveSnapshot: vi.fn(async () => ({ state: 'idle', revision: 1, segments: [] })),
    recordingsOriginSessionJob: vi.fn(async () => ({ job: null })),
  };
  const api = {
    subscribeSession: () => () => {},
    getDeploymentBinding: async () => ({ status: 'bound', has_login_selection: true, deployment_id: 'dep-1' }),
    bootstrap: async () => ({ setupState: { status: 'ready', service_authenticated: true }, profile: { user_id: 'u1' }, intents: [], sessions: [] }),
    logout: vi.fn(async () => { w.calls.push('logout'); w.signedIn = false; }),
    syncNow: async () => ({ ok: true }),
    listSessions: async () => [],
    listSessionGroups: async () => ({ version: 1, groups: [] }),
    validateServiceAuth: async () => ({ authenticated: true }),
    getSetupState: async () => ({ service_authenticated: true }),
  };
  const data = new Map<string, string>();
  const storage: KeyValueStore = { getItem: (k) => data.get(k) ?? null, setItem: (k, v) => void data.set(k, v), removeItem: (k) => void data.delete(k) };
  let recordings: RecordingsService | null = null;
  const store = new WorkspaceStore({
    api: api as unknown as DesktopApi, variant: 'upgrade', log: () => undefined,
    beforeLogout: () => recordings!.finishBeforeSignOut(),
  });
  recordings = new RecordingsService({
    api: rec as unknown as RecordingsApi, flags: UPGRADE_FLAGS, storage,
    conversations: {
      createOrigin: async () => 's-rec', deleteConversation: async () => undefined, openConversation: () => undefined, showStart: () => undefined,
    },
  });
  recordings.setOwner(OWNER);
  const interruptions: Array<{ outcome: string }> = [];
  recordings.subscribeInterruptions((r) => interruptions.push(r));
  return { w, store, recordings, data, interruptions };
}

const pendingOf = (data: Map<string, string>) => JSON.stringify(JSON.parse(data.get(HANDOVER_KEY) ?? '[]'));

describe('signing out during a recording', () => {
  it.each([
    {
      name: 'a running recording is stopped and becomes its conversation\'s job before the credential goes',
      stop: 'publishes', calls: ['stop', 'ingest as u1', 'logout'], signedOut: true, job: true,
    },
    {
      name: 'a recording that ended on its own as the stop came is handed over all the same',
      stop: 'fails-after-ending', calls: ['stop', 'ingest as u1', 'logout'], signedOut: true, job: true,
    },
    {
      name: 'a recording the recorder kept under its temporary name is reported as kept, and the sign-out goes on',
      stop: 'retains', calls: ['stop', 'logout'], signedOut: true, job: false, outcome: 'retained',
    },
    {
      name: 'a stop that fails keeps the user signed in with the recording running, and says why',
      stop: 'fails', calls: ['stop'], signedOut: false, job: false, error: '录音停止失败',
    },
  ] as const)('$name', async (c) => {
    const h = world();
    await h.store.boot();
    expect(await h.recordings.start()).toEqual({ ok: true });
    h.w.stop = c.stop;
    const out = h.store.logout().then(() => null, (e: unknown) => (e instanceof Error ? e.message : String(e)));
    expect(await out).toBe('error' in c ? c.error : null);
    expect(h.w.calls).toEqual(c.calls);
    expect(h.store.getState().screen).toBe(c.signedOut ? 'login' : 'intake');
    expect(h.w.ingested).toEqual(c.job ? [expect.objectContaining({ file_path: '/u/sources/raw/rec-1.m4a', origin_session_id: 's-rec' })] : []);
    if ('outcome' in c) expect(h.interruptions.map((r) => r.outcome)).toEqual([c.outcome]);
    if (!c.signedOut) {
      expect(h.w.recording).toBe(true);
      expect(h.recordings.getState().context).toMatchObject({ originSessionId: 's-rec' });
      // Stopped by hand, the sign-out goes through.
      h.w.stop = 'publishes';
      await h.store.logout();
      expect(h.w.calls).toEqual(['stop', 'stop', 'ingest as u1', 'logout']);
    }
  });

  it('without a recording nothing but the sign-out runs', async () => {
    const h = world();
    await h.store.boot();
    await h.store.logout();
    expect(h.w.calls).toEqual(['logout']);
    expect(h.store.getState().screen).toBe('login');
  });

  it('a file the runtime could not take stays with its user for their next sign-in, and the sign-out goes on', async () => {
    const h = world();
    await h.store.boot();
    await h.recordings.start();
    h.w.ingestUp = false;
    await h.store.logout();
    // The stop's hand-over, then one more try before the credential goes.
    expect(h.w.calls).toEqual(['stop', 'ingest as u1', 'ingest as u1', 'logout']);
    expect(h.store.getState().screen).toBe('login');
    expect(pendingOf(h.data)).toContain('"path":"/u/sources/raw/rec-1.m4a"');
    expect(pendingOf(h.data)).toContain(`"owner":${JSON.stringify(OWNER)}`);
  });

  it('a stop already under way is waited for, not raced', async () => {
    const h = world();
    await h.store.boot();
    await h.recordings.start();
    const byHand = h.recordings.stop();
    await h.store.logout();
    expect(await byHand).toEqual({ ok: true });
    expect(h.w.calls).toEqual(['stop', 'ingest as u1', 'logout']);
  });
});
