// A recordings service over a fake core recorder and runtime, for the tests
// of the service and of the modules that ask it.
import { vi } from 'vitest';
import type { KeyValueStore } from '../shared/storage';
import type { RecordingsApi } from '../shared/recordings/api';
import { RecordingsService, UPGRADE_FLAGS, type ConversationPort, type RecordingsFlags } from '../shared/recordings/service';

/** The core's status record as the fake recorder answers it. */
interface FakeStatus {
  recording: boolean;
  paused: boolean;
  seconds: number;
  path: string | null;
  retained_path?: string | null;
  warning?: string | null;
  owner: string | null;
  dir?: string | null;
}

export function memoryStorage(): KeyValueStore & { data: Map<string, string> } {
  const data = new Map<string, string>();
  return { data, getItem: (k) => data.get(k) ?? null, setItem: (k, v) => void data.set(k, v), removeItem: (k) => void data.delete(k) };
}

/**
 * A core recorder and a runtime in one: the recorder answers the status, stop
 * answers the file's path once; the runtime can be made unreachable.
 */
export function fakeWorld() {
  const w = {
    recording: false, paused: false, seconds: 0, stopPath: '/u/sources/raw/rec-1.m4a' as string | null,
    /** A recording that ended on its own keeps reporting its path until a stop. */
    endedPath: null as string | null,
    /** A finished recording kept under its temporary name. */
    retainedPath: null as string | null,
    /** The warning of a recording that ended. */
    endedWarning: null as string | null,
    runtimeUp: true, cancelFails: false,
    /** Who the recorder names as the recording's owner. */
    owner: OWNER as string | null,
    /** The core's signed-in user, as it names owners; a start records for them whatever the page sends. */
    coreUser: OWNER as string | null,
    /**
     * The core knows who is signed in. Without that it shows nobody a finished
     * recording, and a stop keeps the recording's outcome for its owner.
     */
    coreSignedIn: true,
    /** The folder the core records into, as it reports it beside a recording or a finished one. */
    dir: '/u/sources/raw',
    /** The recordings folder the runtime's snapshot names. */
    rawFolder: '/u/sources/raw',
    ingested: [] as Array<Record<string, unknown>>,
    live: [] as Array<Record<string, unknown>>,
    jobs: [] as Array<Record<string, unknown>>,
    calls: [] as string[],
  };
  const runtime = <T>(name: string, value: () => T) => async (): Promise<T> => {
    w.calls.push(name);
    if (!w.runtimeUp) throw new Error('运行时无法连接');
    return value();
  };
  const status = (): FakeStatus => (!w.recording && !w.coreSignedIn ? { recording: false, paused: false, seconds: 0, path: null, owner: null } : {
    recording: w.recording, paused: w.paused, seconds: w.seconds, path: w.endedPath, retained_path: w.retainedPath, warning: w.endedWarning, owner: w.owner,
    dir: w.recording || w.endedPath || w.retainedPath ? w.dir : null,
  });
  const api = {
    recordingsSnapshot: vi.fn(async (_r?: unknown) => runtime('snapshot', () => ({ raw_folder_path: w.rawFolder, jobs: w.jobs, device: {} }))()),
    recordingStatus: vi.fn(async () => status()),
    recordingStart: vi.fn(async (_dir?: unknown, _owner?: unknown) => {
      w.calls.push('start'); w.recording = true; w.seconds = 0; w.owner = w.coreUser;
      return status();
    }),
    // Only the recording's owner, as the core knows who is signed in, pauses or resumes it.
    recordingPause: vi.fn(async () => {
      if (!w.recording || !w.coreSignedIn) throw new Error('not recording');
      w.paused = true;
    }),
    recordingResume: vi.fn(async () => {
      if (!w.recording || !w.coreSignedIn) throw new Error('not recording');
      w.paused = false;
    }),
    recordingStop: vi.fn(async () => {
      w.calls.push('stop');
      if (w.recording && !w.coreSignedIn) {
        w.recording = false;
        if (!w.retainedPath) w.endedPath = w.stopPath;
        return { recording: false, seconds: 0, path: null, owner: w.owner, dir: w.dir, kept_for_owner: true };
      }
      const path = w.endedPath ?? (w.recording ? w.stopPath : null);
      w.recording = false;
      w.endedPath = null;
      return { recording: false, seconds: w.seconds, path, owner: w.owner, dir: path ? w.dir : null };
    }),
    recordingCancel: vi.fn(async () => {
      w.calls.push('cancel');
      if (w.cancelFails) throw new Error('录音停止失败');
      w.recording = false;
      return { recording: false, seconds: 0, path: null };
    }),
    recordingsIngestFile: vi.fn(async (r: Record<string, unknown>) => runtime('ingest', () => {
      w.ingested.push(r);
      return { job_id: `job-${w.ingested.length}`, source_id: 'src', created: true, state: 'queued', origin_session_id: r.origin_session_id ?? null };
    })()),
    recordingsTemplates: vi.fn(async () => ({ templates: [{ id: 'brief', name: '简报' }, { id: 'meeting-notes', name: '会议纪要', isDefault: true }] })),
    recordingsHotwords: vi.fn(async () => ({ hotwords: ['Quor'] })),
    recordingsLiveCommand: vi.fn(async (input: Record<string, unknown>): Promise<{ ok: boolean; code?: string }> => { w.live.push(input); return { ok: true }; }),
    recordingsLiveSnapshot: vi.fn(async () => ({ state: w.recording ? 'live' : 'idle', revision: 1, segments: [] })),
    importTq19File: vi.fn(async () => ({ path: '/u/sources/raw/a.wav' })),
    recordingsDecodeComplete: vi.fn(async (jobId: string) => ({ job_id: jobId, source_id: 's', created: false, state: 'queued' })),
    recordingsOriginSessionJob: vi.fn(async () => ({ job: null })),
  };
  return { w, api };
}

export function fakePort(): ConversationPort & { created: string[]; deleted: string[]; opened: string[]; starts: number } {
  const port = {
    created: [] as string[], deleted: [] as string[], opened: [] as string[], starts: 0,
    createOrigin: vi.fn(async (title: string) => { port.created.push(title); return `s-${port.created.length}`; }),
    deleteConversation: vi.fn(async (id: string) => { port.deleted.push(id); }),
    openConversation: vi.fn((id: string) => { port.opened.push(id); }),
    showStart: vi.fn(() => { port.starts++; }),
  };
  return port;
}

export const OWNER = JSON.stringify(['dep-1', 'u1']);

export function harness(opts: { flags?: RecordingsFlags; storage?: ReturnType<typeof memoryStorage>; world?: ReturnType<typeof fakeWorld> } = {}) {
  const world = opts.world ?? fakeWorld();
  const port = fakePort();
  const storage = opts.storage ?? memoryStorage();
  const service = new RecordingsService({
    api: world.api as unknown as RecordingsApi, flags: opts.flags ?? UPGRADE_FLAGS, conversations: port, storage,
  });
  service.setOwner(OWNER);
  const interruptions: unknown[] = [];
  service.subscribeInterruptions((r) => interruptions.push(r));
  return { service, port, storage, interruptions, ...world };
}
