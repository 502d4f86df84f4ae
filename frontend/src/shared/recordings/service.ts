// One recordings service per page: the snapshot of recording jobs, the
// microphone recording with its live transcript, hand-overs of finished files
// to the runtime, automatic decoding of recorder files, and the recording
// side of update installs. Both UIs use it; the classic page switches the
// live transcript, new origin conversations and playback off.
import { systemClock, type Clock } from '../clock';
import { Observable } from '../store';
import type { KeyValueStore } from '../storage';
import { InterruptionTracker, type RecordingStatus as RawStatus } from '../updates/interruption';
import type { InterruptionRecord, RecordingManager } from '../updates/recordingManager';
import type { PickedFile, RecordingsApi, TemplateRecord } from './api';
import { ConversationJobWatcher } from './conversationJob';
import { EMPTY_HANDOVERS, loadHandovers, saveHandovers, type OwnerHandovers, type PendingHandover, type RecordingContext } from './handovers';
import {
  IDLE_LIVE, MAX_DECODE_ATTEMPTS, capabilityFailure, capabilityNotice, continueErrorText, decodeRetryDelay, deviceErrorText,
  errorText, followUp, insideFolder, jobSettled, liveActive, recordingErrorText, liveChanged, normalizeLive, normalizeSnapshot, originTitle, readCoreStatus, readIngestReply,
  sameSnapshot, savedFileName, snapshotFolder, syncResultText, templateWithContent, uploadOutcome,
  type CoreStatus, type IngestReply, type Job, type LiveSnapshot, type RecordingInfo, type Snapshot, type SyncMessage,
} from './model';
import { REC_TEXT, SYNC_TEXT, TEMPLATE_TEXT, TITLE_TEXT } from './strings';

export interface RecordingsFlags {
  /** Live transcription commands are sent. */
  live: boolean;
  /** New recordings and uploads get an origin conversation. */
  originSession: boolean;
  /** Jobs can be played in the page. */
  playback: boolean;
}

export const UPGRADE_FLAGS: RecordingsFlags = { live: true, originSession: true, playback: true };
export const CLASSIC_FLAGS: RecordingsFlags = { live: false, originSession: false, playback: false };

/** What the service needs of the conversations. */
export interface ConversationPort {
  /** Creates the hidden conversation a recording or upload belongs to; null when none was made. */
  createOrigin(title: string): Promise<string | null>;
  deleteConversation(id: string): Promise<void>;
  openConversation(id: string): void;
  /** Shows the start page after a cancelled recording's conversation was removed. */
  showStart(): void;
}

export interface ActionResult {
  ok: boolean;
  /** The failure's own text; absent when it has none and the page shows its fallback. */
  message?: string;
  code?: string;
  /** Another recording command was running: nothing was done. */
  ignored?: boolean;
}

export type RecordingAction = 'start' | 'pause' | 'resume' | 'stop' | 'cancel';

export interface RecordingsState {
  snapshot: Snapshot | null;
  /** The refresh error shown to subscribers. */
  error: string | null;
  recording: RecordingInfo | null;
  context: RecordingContext | null;
  /** Conversations whose finished recording waits to be handed over. */
  pendingOrigins: readonly string[];
  /** Conversations whose recording job is being processed (handed over, not yet completed, failed or stopped). */
  processingOrigins: readonly string[];
  busy: RecordingAction | null;
  actionError: string | null;
  live: LiveSnapshot;
  liveRetryNotice: string | null;
  templates: readonly TemplateRecord[] | null;
  installing: boolean;
}

export interface RecordingsDeps {
  api: RecordingsApi;
  flags: RecordingsFlags;
  conversations: ConversationPort;
  clock?: Clock;
  storage?: KeyValueStore | null;
  pickFiles?: (options: { title: string; filterName: string; extensions: string[] }) => Promise<unknown>;
  log?: (line: string) => void;
  /**
   * The signed-in identity (deployment, company and user) that a recording
   * started now belongs to; only a status naming it hands a file to this page.
   * Without it, the owner given to setOwner stands for it.
   */
  identity?: () => string | null;
}

export interface UploadReport {
  ok: boolean;
  message?: string;
  toast?: string;
}

const FOLLOW_UP_MS = 1000;
const SCAN_EVERY_MS = 30_000;
const LIVE_EVERY_MS = 200;
const LIVE_RETRY_COOLDOWN_MS = 5000;
const FAILURES_BEFORE_ERROR = 3;
export const UPLOAD_EXTENSIONS = ['mp3', 'wav', 'm4a', 'wma', 'aac', 'flac'];

interface DecodeState {
  failures: number;
  /** Decoded and queued; not decoded again automatically even if a later snapshot still says waiting_decode. */
  done?: boolean;
  running: boolean;
  timer: unknown;
  line?: string;
}

export class RecordingsService extends Observable<RecordingsState> implements RecordingManager {
  private readonly api: RecordingsApi;
  private readonly flags: RecordingsFlags;
  private readonly port: ConversationPort;
  private readonly clock: Clock;
  private readonly storage: KeyValueStore | null;
  private readonly tracker: InterruptionTracker;

  private owner: string | null = null;
  private handovers: OwnerHandovers = EMPTY_HANDOVERS;
  private epoch = 0;
  private queue: Promise<unknown> = Promise.resolve();
  private refreshing: Promise<boolean> | null = null;
  /**
   * Counts the recording commands whose reply was observed: a status read sent
   * before one and answered after it starts over, so a stale "not recording"
   * never follows the user's start, a stale "still recording" their end, nor a
   * stale "paused" their resume.
   */
  private changes = 0;
  private failures = 0;
  private shown = false;
  private watchers = 0;
  private followTimer: unknown = null;
  private scanTimer: unknown = null;
  private liveWatchers = 0;
  private liveTimer: unknown = null;
  private lastLiveRetry: number | null = null;
  private handingOver = new Set<string>();
  private decodes = new Map<string, DecodeState>();
  private lastRaw: unknown = null;
  private lastStatus: CoreStatus | null = null;
  private interruptionListeners = new Set<(r: InterruptionRecord) => void>();
  private exiting = false;
  private activeListeners = new Set<(active: boolean) => void>();
  private lastInterruption: InterruptionRecord | null = null;
  private lastRefreshError: unknown = null;

  constructor(private deps: RecordingsDeps) {
    super({
      snapshot: null, error: null, recording: null, context: null, pendingOrigins: [], processingOrigins: [], busy: null, actionError: null,
      live: IDLE_LIVE, liveRetryNotice: null, templates: null, installing: false,
    });
    this.api = deps.api;
    this.flags = deps.flags;
    this.port = deps.conversations;
    this.clock = deps.clock ?? systemClock;
    this.storage = deps.storage ?? null;
    this.tracker = new InterruptionTracker(() => this.clock.now());
  }

  // ---- owner and persistence ---------------------------------------------
  /**
   * The app is closing: statuses read from now on change nothing (a page that
   * saw the recording end as the app finished it would take its file and its
   * context along, and the next start could no longer report it).
   */
  freezeForExit(): void {
    this.exiting = true;
    this.epoch++;
  }

  /** The signed-in owner (as for drafts). Restores that owner's hand-overs and recording context. */
  setOwner(owner: string | null): void {
    if (owner === this.owner) return;
    this.owner = owner;
    this.epoch++;
    this.handovers = loadHandovers(this.storage, owner);
    // A recording context that outlived the page (a restart, a reload) means a
    // recording was running when it was last seen: how it ended is reported
    // like any interruption once the status shows it stopped.
    if (this.handovers.context) this.tracker.observe({ recording: true });
    this.failures = 0;
    this.shown = false;
    this.lastRaw = null;
    this.lastStatus = null;
    for (const d of this.decodes.values()) this.clock.clearTimeout(d.timer);
    this.decodes.clear();
    this.setState({
      snapshot: null, error: null, recording: null, templates: null, live: IDLE_LIVE, actionError: null,
      context: this.handovers.context, pendingOrigins: this.pendingOrigins(), processingOrigins: [],
    });
    this.notifyActive();
    if (owner && this.watchers > 0) void this.refresh(true);
  }

  private persist(change: Partial<OwnerHandovers>): void {
    this.handovers = { ...this.handovers, ...change };
    saveHandovers(this.storage, this.owner, this.handovers);
    this.setState({ context: this.handovers.context, pendingOrigins: this.pendingOrigins() });
  }

  /** The identity a recording started now belongs to. */
  private identity(): string | null {
    return this.deps.identity ? this.deps.identity() : this.owner;
  }

  /**
   * Settles what the last run left once someone signs in, whichever screen
   * shows: their interrupted recording is reported and its file handed over.
   */
  settleAtSignIn(): Promise<boolean> {
    return this.owner ? this.refresh(this.watchers > 0) : Promise.resolve(false);
  }

  private pendingOrigins(): string[] {
    return this.handovers.pending.map((p) => p.originSessionId).filter((x): x is string => !!x);
  }

  // ---- the command queue ---------------------------------------------------
  /** Core recording commands run one after another. */
  private enqueue<T>(fn: () => Promise<T>): Promise<T> {
    const run = this.queue.then(fn, fn);
    this.queue = run.catch(() => undefined);
    return run;
  }

  // ---- refresh ----------------------------------------------------------------
  /** Reads the snapshot and the recording status; concurrent callers share one run. Resolves false when it failed. */
  refresh(forceScan = false): Promise<boolean> {
    if (this.refreshing) return this.refreshing;
    const run = this.runRefresh(forceScan).finally(() => {
      if (this.refreshing === run) this.refreshing = null;
    });
    this.refreshing = run;
    return run;
  }

  private async runRefresh(forceScan: boolean): Promise<boolean> {
    const epoch = this.epoch;
    try {
      for (;;) {
        await this.queue;
        const changes = this.changes;
        const [read, statusRead] = await Promise.allSettled([
          this.api.recordingsSnapshot({ force_scan: forceScan }),
          this.api.recordingStatus(),
        ]);
        if (epoch !== this.epoch) return false;
        if (changes !== this.changes) continue;
        if (statusRead.status === 'rejected') throw statusRead.reason;
        // The core answers while the runtime may not (it refuses requests while
        // the exit dialog is open): the recording's clock goes on all the same.
        const status = this.observe(statusRead.value);
        if (read.status === 'rejected') throw read.reason;
        let raw = read.value;
        if (await this.handOverPending(snapshotFolder(raw))) {
          raw = await this.api.recordingsSnapshot({ force_scan: false });
          if (epoch !== this.epoch) return false;
        }
        this.apply(raw, status);
        this.failures = 0;
        this.shown = true;
        this.setState({ error: null });
        this.scheduleFollowUp(true);
        return true;
      }
    } catch (e) {
      if (epoch !== this.epoch) return false;
      this.lastRefreshError = e;
      this.failures++;
      if (this.shown || this.failures >= FAILURES_BEFORE_ERROR) this.setState({ error: REC_TEXT.recovering });
      this.scheduleFollowUp(false);
      this.deps.log?.(`[recordings] refresh failed: ${errorText(e, REC_TEXT.statusUnreadable)}`);
      return false;
    }
  }

  /** Reads only the recording status (no job is being processed). */
  private async refreshStatus(): Promise<void> {
    const epoch = this.epoch;
    try {
      await this.queue;
      const changes = this.changes;
      const rawStatus = await this.api.recordingStatus();
      if (epoch !== this.epoch) return;
      if (changes !== this.changes) {
        // Read across a recording command: the next read tells.
        this.scheduleFollowUp(true);
        return;
      }
      const status = this.observe(rawStatus);
      if (this.handovers.pending.length > 0) {
        await this.refresh(false);
        return;
      }
      if (this.lastRaw !== null) this.apply(this.lastRaw, status);
      this.scheduleFollowUp(true);
    } catch {
      if (epoch === this.epoch) this.scheduleFollowUp(false);
    }
  }

  private apply(raw: unknown, status: CoreStatus): void {
    this.lastRaw = raw;
    this.lastStatus = status;
    const pending = this.handovers.pending[0] ?? null;
    const lines: Record<string, string> = {};
    for (const [id, d] of this.decodes) if (d.line) lines[id] = d.line;
    const next = normalizeSnapshot(raw, status, pending, lines);
    const prev = this.state.snapshot;
    if (!sameSnapshot(prev, next)) this.setState({ snapshot: next });
    const rec = next.recording;
    const cur = this.state.recording;
    if (!rec !== !cur || (rec && cur && (rec.elapsedSeconds !== cur.elapsedSeconds || rec.paused !== cur.paused))) {
      this.setState({ recording: rec });
    }
    this.notifyActive();
    for (const job of next.jobs) this.maybeDecode(job);
  }

  /**
   * Feeds a status to the interruption tracker and notes a finished file the
   * runtime has not had yet. The recording context goes with the file.
   */
  private observe(rawStatus: unknown, opts: { userEnded?: boolean } = {}): CoreStatus {
    const status = readCoreStatus(rawStatus);
    // The app is closing: it finishes the recording itself, and the next start
    // reports how it ended from the context kept here, so nothing is taken in now.
    if (this.exiting) return status;
    if (!status.recording && (status.path || status.retainedPath) && !this.owns(status)) {
      // Another identity's file, or nobody's (kept from before recordings named
      // their owner): never handed over nor reported here; the core keeps it
      // for the one who recorded it.
      if (this.state.recording) this.setState({ recording: null });
      this.notifyActive();
      return { recording: false, paused: false, seconds: 0 };
    }
    const ctx = this.handovers.context;
    const record = this.tracker.observe(rawStatus as RawStatus, ctx?.originSessionId ?? undefined);
    if (record) this.publish(record);
    if (status.recording) {
      const cur = this.state.recording;
      if (!cur || cur.elapsedSeconds !== status.seconds || cur.paused !== status.paused) {
        this.setState({ recording: { elapsedSeconds: status.seconds, paused: status.paused } });
      }
    } else {
      if (this.state.recording) this.setState({ recording: null });
      const known = status.path && (this.handovers.done.includes(status.path) || this.handovers.pending.some((p) => p.path === status.path));
      if (status.path && !known) {
        const entry: PendingHandover = {
          path: status.path,
          templateId: ctx?.templateId ?? this.defaultTemplateId(),
          originSessionId: ctx?.originSessionId ?? null,
          warning: status.warning, notice: status.notice,
        };
        this.persist({ pending: [...this.handovers.pending, entry], context: null });
      } else if (ctx && !opts.userEnded) {
        this.persist({ context: null });
      }
    }
    this.notifyActive();
    return status;
  }

  /** Whether a finished file the status reports was recorded by the signed-in identity. */
  private owns(status: CoreStatus): boolean {
    const who = this.identity();
    return !!who && status.owner === who;
  }

  /**
   * Sends every finished file the runtime has not had; true when one was handed
   * over. Only files inside the signed-in user's recordings folder `folder` go.
   */
  private async handOverPending(folder: string | undefined): Promise<boolean> {
    if (!folder) return false;
    let any = false;
    for (const entry of [...this.handovers.pending]) {
      if (this.handingOver.has(entry.path)) continue;
      if (!insideFolder(entry.path, folder)) {
        this.deps.log?.('[recordings] a finished file outside the recordings folder was not handed over');
        this.persist({ pending: this.handovers.pending.filter((p) => p.path !== entry.path) });
        continue;
      }
      this.handingOver.add(entry.path);
      try {
        const reply = await this.api.recordingsIngestFile({
          file_path: entry.path, template_id: entry.templateId, profile_id: 'microphone',
          origin_name: null, origin_size_bytes: null, origin_session_id: entry.originSessionId,
        });
        const accepted = readIngestReply(reply);
        if (!accepted) {
          this.deps.log?.(`[recordings] hand-over failed: ${REC_TEXT.ingestInvalid}`);
          continue;
        }
        // Marked before the file leaves the pending list, so the composer lock never lapses in between.
        if (entry.originSessionId) this.markProcessing(entry.originSessionId, !jobSettled({ status: accepted.state }));
        this.persist({
          pending: this.handovers.pending.filter((p) => p.path !== entry.path),
          done: [...this.handovers.done.filter((d) => d !== entry.path), entry.path],
        });
        any = true;
      } catch (e) {
        this.deps.log?.(`[recordings] hand-over failed: ${errorText(e)}`);
      } finally {
        this.handingOver.delete(entry.path);
      }
    }
    return any;
  }

  /** Notes whether a conversation's recording job is being processed. */
  private markProcessing(sessionId: string, processing: boolean): void {
    const cur = this.state.processingOrigins;
    if (cur.includes(sessionId) === processing) return;
    this.setState({ processingOrigins: processing ? [...cur, sessionId] : cur.filter((id) => id !== sessionId) });
  }

  // ---- cadence -----------------------------------------------------------------
  /** Keeps the snapshot fresh while someone looks: a forced scan now and every 30 s, 1 s follow-ups while work runs. */
  watch(): () => void {
    this.watchers++;
    if (this.watchers === 1) {
      void this.refresh(true);
      this.scheduleScan();
    }
    let done = false;
    return () => {
      if (done) return;
      done = true;
      this.watchers--;
      if (this.watchers === 0) {
        this.clock.clearTimeout(this.followTimer);
        this.clock.clearTimeout(this.scanTimer);
        this.followTimer = null;
        this.scanTimer = null;
      }
    };
  }

  private scheduleScan(): void {
    this.clock.clearTimeout(this.scanTimer);
    this.scanTimer = this.clock.setTimeout(() => {
      this.scanTimer = null;
      if (this.watchers === 0) return;
      void this.refresh(true);
      this.scheduleScan();
    }, SCAN_EVERY_MS);
  }

  private scheduleFollowUp(ok: boolean): void {
    this.clock.clearTimeout(this.followTimer);
    this.followTimer = null;
    if (this.watchers === 0) return;
    const kind = ok ? followUp(this.currentForCadence()) : 'full';
    if (!kind) return;
    this.followTimer = this.clock.setTimeout(() => {
      this.followTimer = null;
      if (this.watchers === 0) return;
      if (kind === 'full') void this.refresh(false);
      else void this.refreshStatus();
    }, FOLLOW_UP_MS);
  }

  private currentForCadence(): Snapshot | null {
    const s = this.state.snapshot;
    if (!s) return this.state.recording ? { jobs: [], recording: this.state.recording } as unknown as Snapshot : null;
    return { ...s, recording: this.state.recording };
  }

  // ---- templates and hot words --------------------------------------------------
  async loadTemplates(): Promise<readonly TemplateRecord[]> {
    const epoch = this.epoch;
    const reply = await this.api.recordingsTemplates({});
    const list = Array.isArray(reply?.templates) ? reply.templates.filter((t) => t && typeof t.id === 'string') : [];
    if (epoch === this.epoch) this.setState({ templates: list });
    return list;
  }

  /** The template marked default, else the first; null when none is known. */
  defaultTemplateId(): string | null {
    const list = this.state.templates ?? [];
    return (list.find((t) => t.isDefault) ?? list[0])?.id ?? null;
  }

  /**
   * The template choice. During a recording it is the recording's pending
   * template (the one its file is handed over with); outside one it becomes
   * the default template, which the next start uses.
   */
  async chooseTemplate(templateId: string): Promise<ActionResult> {
    const ctx = this.handovers.context;
    if (ctx) {
      this.persist({ context: { ...ctx, templateId } });
      return { ok: true };
    }
    try {
      await this.setDefaultTemplate(templateId);
      return { ok: true };
    } catch (e) {
      return { ok: false, message: errorText(e, TEMPLATE_TEXT.setDefaultFailed) };
    }
  }

  private async hotwords(): Promise<string[]> {
    try {
      const reply = await this.api.recordingsHotwords();
      return Array.isArray(reply?.hotwords) ? reply.hotwords.filter((w): w is string => typeof w === 'string') : [];
    } catch {
      return [];
    }
  }

  // ---- recording ------------------------------------------------------------------
  /**
   * Runs one recording action at a time (a press while one runs is ignored).
   * The action sends its core command through `send`: queued behind the other
   * commands, and counted as a change once its reply has been observed.
   */
  private async action(kind: RecordingAction, fn: (send: <T>(command: () => Promise<T>) => Promise<T>) => Promise<void>): Promise<ActionResult> {
    if (this.state.busy) return { ok: false, ignored: true };
    this.setState({ busy: kind, actionError: null });
    const send = <T>(command: () => Promise<T>): Promise<T> => this.enqueue(async () => {
      try {
        return await command();
      } finally {
        this.changes++;
      }
    });
    try {
      await fn(send);
      return { ok: true };
    } catch (e) {
      const message = recordingErrorText(e);
      this.setState({ actionError: message ?? REC_TEXT.actionFailed });
      return message === null ? { ok: false } : { ok: false, message };
    } finally {
      this.setState({ busy: null });
    }
  }

  /** Starts a microphone recording in a new conversation of its own; a start that fails deletes the conversation it made. */
  start(): Promise<ActionResult> {
    return this.action('start', async (send) => {
      let origin: string | null = null;
      let started = false;
      try {
        if (this.flags.originSession) {
          origin = await this.port.createOrigin(originTitle(this.clock.now()));
          if (!origin) throw new Error(REC_TEXT.noConversation);
        }
        if (!this.state.templates?.length) await this.loadTemplates().catch(() => []);
        const templateId = this.handovers.context?.templateId ?? this.defaultTemplateId();
        if (!templateId) throw new Error(REC_TEXT.templateMissing);
        if (this.state.installing) throw new Error(REC_TEXT.installing);
        await this.refresh(false);
        const dir = this.state.snapshot?.rawFolderPath;
        if (!dir) throw new Error(REC_TEXT.folderUnavailable);
        await send(async () => {
          if (this.state.installing) throw new Error(REC_TEXT.installing);
          const status = await this.api.recordingStart(dir, this.identity());
          started = true;
          this.persist({ context: { originSessionId: origin, autoCreated: origin !== null, templateId } });
          this.observe(status);
        });
      } catch (e) {
        if (origin && !started) await this.dropOrigin(origin);
        throw e;
      }
      await this.refresh(false);
      if (this.flags.live) await this.liveCommand({ op: 'start', hotwords: await this.hotwords(), start_offset_ms: 0 });
    });
  }

  /** Deletes a conversation made for a recording that never started or was cancelled, and shows the start page. */
  private async dropOrigin(sessionId: string): Promise<void> {
    await this.port.deleteConversation(sessionId).catch((e: unknown) => {
      this.deps.log?.(`[recordings] conversation of a recording that did not go on not deleted: ${errorText(e)}`);
    });
    this.port.showStart();
  }

  pause(): Promise<ActionResult> {
    return this.action('pause', async (send) => {
      await send(async () => {
        await this.api.recordingPause();
        this.observe(await this.api.recordingStatus());
      });
      if (this.flags.live) await this.liveCommand({ op: 'pause' });
    });
  }

  resume(): Promise<ActionResult> {
    return this.action('resume', async (send) => {
      await send(async () => {
        await this.api.recordingResume();
        this.observe(await this.api.recordingStatus());
      });
      if (this.flags.live) await this.resumeLive();
    });
  }

  stop(): Promise<ActionResult> {
    return this.action('stop', async (send) => {
      if (this.flags.live) await this.liveCommand({ op: 'stop' });
      this.tracker.userIntendsToEnd();
      const ctx = this.handovers.context;
      let status: CoreStatus;
      try {
        status = await send(async () => this.observe(await this.api.recordingStop(), { userEnded: true }));
      } catch (e) {
        this.tracker.userIntentFailed();
        throw e;
      }
      if (!status.recording) {
        if (!status.path) {
          this.publish({
            outcome: status.retainedPath ? 'retained' : 'unsaved', seconds: status.seconds,
            retainedPath: status.retainedPath, originSessionId: ctx?.originSessionId ?? undefined,
            observedAt: this.clock.now(), warning: status.warning,
          });
        }
        if (this.handovers.context) this.persist({ context: null });
      }
      if (this.flags.live) await this.liveCommand({ op: 'stop' });
      await this.refresh(false);
    });
  }

  /**
   * Before a sign-out, while the user who recorded is still signed in: a
   * running recording is stopped and handed over as the stop button does, so
   * its job is theirs. Rejects with why when it could not be stopped (it then
   * still runs, and the sign-out must not go on). A finished file the runtime
   * did not take stays in that user's hand-overs for their next sign-in.
   */
  async finishBeforeSignOut(): Promise<void> {
    for (;;) {
      await this.idle();
      if (!(await this.readRecording())) break;
      const result = await this.stop();
      if (result.ok) break;
      if (result.ignored) continue;
      // A recording that ended on its own as the stop came needs no stop.
      if (await this.readRecording()) throw new Error(result.message ?? REC_TEXT.actionFailed);
      break;
    }
    if (this.handovers.pending.length > 0) await this.refresh(false);
  }

  /** Whether the recorder records now; the last status read stands when it cannot be read. */
  private readRecording(): Promise<boolean> {
    return this.enqueue(async () => {
      try {
        return this.observe(await this.api.recordingStatus()).recording;
      } catch {
        return this.state.recording !== null;
      }
    });
  }

  /** Resolves once no recording action runs. */
  private idle(): Promise<void> {
    if (!this.state.busy) return Promise.resolve();
    return new Promise((resolve) => {
      const off = this.subscribe(() => {
        if (this.state.busy) return;
        off();
        resolve();
      });
    });
  }

  /** Cancels the recording; its conversation is removed only when it was made for it and the cancel succeeded. */
  cancel(): Promise<ActionResult> {
    return this.action('cancel', async (send) => {
      if (this.flags.live) await this.liveCommand({ op: 'cancel' });
      const ctx = this.handovers.context;
      this.tracker.userIntendsToEnd();
      try {
        await send(async () => {
          const raw = await this.api.recordingCancel();
          const status = readCoreStatus(raw);
          this.tracker.observe(raw as RawStatus);
          if (!status.recording && this.state.recording) this.setState({ recording: null });
        });
      } catch (e) {
        this.tracker.userIntentFailed();
        throw e;
      }
      if (this.handovers.context) this.persist({ context: null });
      this.notifyActive();
      if (this.flags.live) await this.liveCommand({ op: 'cancel' });
      await this.refresh(false);
      if (ctx?.autoCreated && ctx.originSessionId) await this.dropOrigin(ctx.originSessionId);
    });
  }

  /** Whether a conversation's composer is locked by its recording, and why; null when it is free. */
  conversationLock(sessionId: string | null | undefined): RecordingLock | null {
    return conversationLockOf(this.state, sessionId);
  }

  // ---- live transcription ----------------------------------------------------------
  private async liveCommand(input: Record<string, unknown>): Promise<ActionResult> {
    let result: ActionResult;
    try {
      const reply = await this.api.recordingsLiveCommand(input);
      result = reply?.ok === true ? { ok: true } : { ok: false, code: reply?.code || REC_TEXT.liveUnavailable, message: reply?.message };
    } catch (e) {
      result = { ok: false, code: REC_TEXT.liveUnavailable, message: errorText(e) };
    }
    void this.readLive();
    return result;
  }

  private resumeLive(): Promise<ActionResult> {
    return this.hotwords().then((hotwords) => this.liveCommand({
      op: 'resume', hotwords, start_offset_ms: Math.round((this.state.recording?.elapsedSeconds ?? 0) * 1000),
    }));
  }

  /** "重试实时转写": resume with the current offset, at most once per 5 s. */
  async retryLive(): Promise<ActionResult> {
    if (!this.flags.live) return { ok: false, code: REC_TEXT.liveUnavailable };
    const now = this.clock.now();
    if (this.lastLiveRetry !== null && now - this.lastLiveRetry < LIVE_RETRY_COOLDOWN_MS) {
      this.setState({ liveRetryNotice: REC_TEXT.retryCooldown });
      return { ok: false, code: 'live_retry_cooldown', message: REC_TEXT.retryCooldown };
    }
    this.lastLiveRetry = now;
    const result = await this.resumeLive();
    this.setState({ liveRetryNotice: result.ok ? null : REC_TEXT.retryFailed });
    return result.ok ? result : { ...result, message: REC_TEXT.retryFailed };
  }

  /** Follows the live transcript while active: a read every 200 ms. */
  watchLive(): () => void {
    this.liveWatchers++;
    if (this.liveWatchers === 1 && this.flags.live) void this.readLive();
    let done = false;
    return () => {
      if (done) return;
      done = true;
      this.liveWatchers--;
      if (this.liveWatchers === 0) {
        this.clock.clearTimeout(this.liveTimer);
        this.liveTimer = null;
      }
    };
  }

  private async readLive(): Promise<void> {
    if (!this.flags.live) return;
    const epoch = this.epoch;
    try {
      const next = normalizeLive(await this.api.recordingsLiveSnapshot());
      if (epoch !== this.epoch) return;
      if (liveChanged(this.state.live, next)) this.setState({ live: next });
    } catch {
      // a failed read keeps the last transcript; the next read tries again
    }
    this.scheduleLive();
  }

  private scheduleLive(): void {
    if (this.liveTimer !== null || this.liveWatchers === 0 || !liveActive(this.state.live)) return;
    this.liveTimer = this.clock.setTimeout(() => {
      this.liveTimer = null;
      void this.readLive();
    }, LIVE_EVERY_MS);
  }

  // ---- TQ19 decoding ------------------------------------------------------------------
  private maybeDecode(job: Job): void {
    if (job.status !== 'waiting_decode' || !job.decodeSourcePath || !job.decodeDestPath) return;
    const d = this.decodes.get(job.id);
    if (d && (d.done || d.running || d.timer !== null || d.failures >= MAX_DECODE_ATTEMPTS)) return;
    void this.decode(job);
  }

  /** "解码导入": starts counting again and decodes at once. */
  async decodeNow(jobId: string): Promise<ActionResult> {
    const job = this.state.snapshot?.jobs.find((j) => j.id === jobId);
    if (!job?.decodeSourcePath || !job.decodeDestPath) return { ok: false, message: REC_TEXT.decodeSourceMissing };
    const d = this.decodes.get(jobId);
    if (d?.running) return { ok: false };
    if (d) this.clock.clearTimeout(d.timer);
    this.decodes.delete(jobId);
    return this.decode(job);
  }

  private async decode(job: Job): Promise<ActionResult> {
    const epoch = this.epoch;
    const d: DecodeState = this.decodes.get(job.id) ?? { failures: 0, running: false, timer: null };
    d.running = true;
    d.timer = null;
    this.decodes.set(job.id, d);
    try {
      const out = await this.api.importTq19File(job.decodeSourcePath, job.decodeDestPath);
      const path = typeof out?.path === 'string' && out.path ? out.path : job.decodeDestPath!;
      const reply = readIngestReply(await this.api.recordingsDecodeComplete(job.id, path));
      if (!reply || reply.job_id !== job.id || reply.state !== 'queued') throw new Error(REC_TEXT.decodeNotQueued);
      if (epoch !== this.epoch) return { ok: true };
      d.done = true;
      d.line = undefined;
      void this.refresh(false);
      return { ok: true };
    } catch (e) {
      if (epoch !== this.epoch) return { ok: false };
      const reason = deviceErrorText(errorText(e));
      d.failures++;
      d.running = false;
      d.line = d.failures >= MAX_DECODE_ATTEMPTS ? REC_TEXT.decodeGaveUp(reason) : REC_TEXT.decodeFailed(reason);
      const wait = decodeRetryDelay(d.failures);
      if (wait !== null) {
        d.timer = this.clock.setTimeout(() => {
          d.timer = null;
          const current = this.state.snapshot?.jobs.find((j) => j.id === job.id);
          if (current && epoch === this.epoch) this.maybeDecode(current);
        }, wait);
      }
      if (this.lastRaw !== null && this.lastStatus) this.apply(this.lastRaw, this.lastStatus);
      return { ok: false, message: reason };
    } finally {
      d.running = false;
    }
  }

  // ---- uploads ------------------------------------------------------------------------
  /** Picks audio files and hands each to the runtime, in a new conversation when the UI keeps one per upload. */
  async upload(): Promise<UploadReport | null> {
    const picked = await (this.deps.pickFiles ?? (async () => []))({
      title: REC_TEXT.pickTitle, filterName: REC_TEXT.pickFilter, extensions: UPLOAD_EXTENSIONS,
    });
    const files = Array.isArray(picked) ? (picked as PickedFile[]) : [];
    if (files.length === 0) return null;
    let origin: string | null = null;
    if (this.flags.originSession) {
      origin = await this.port.createOrigin(originTitle(this.clock.now())).catch(() => null);
      if (!origin) return { ok: false, message: REC_TEXT.uploadNoConversation };
    }
    if (!this.state.templates?.length) await this.loadTemplates().catch(() => []);
    const templateId = this.defaultTemplateId();
    const replies: IngestReply[] = [];
    try {
      for (const file of files) {
        const path = typeof file.local_path === 'string' ? file.local_path : '';
        if (!path) throw new Error(REC_TEXT.uploadUnreadable(String(file.name ?? '')));
        const reply = readIngestReply(await this.api.recordingsIngestFile({
          file_path: path, template_id: templateId, profile_id: 'inbox', origin_name: file.name ?? null,
          origin_size_bytes: typeof file.size_bytes === 'number' ? file.size_bytes : null, origin_session_id: origin,
        }));
        if (!reply) throw new Error(REC_TEXT.ingestInvalid);
        replies.push(reply);
      }
    } catch (e) {
      const message = errorText(e);
      if (origin && !replies.some((r) => r.origin_session_id === origin) && !(await this.hasOriginJob(origin))) {
        await this.port.deleteConversation(origin).catch(() => undefined);
      }
      void this.refresh(false);
      return { ok: false, message };
    }
    void this.refresh(false);
    if (!origin) return { ok: true, toast: REC_TEXT.uploaded(replies.length) };
    const outcome = uploadOutcome({ replies, originSessionId: origin });
    if (outcome.kind === 'duplicate') {
      try {
        await this.port.deleteConversation(origin);
        return { ok: true, toast: outcome.text };
      } catch {
        return { ok: true, toast: REC_TEXT.duplicateCleanupFailed + outcome.text };
      }
    }
    this.port.openConversation(origin);
    return { ok: true, toast: REC_TEXT.uploaded(outcome.count) };
  }

  /** Whether a conversation has a recording job; an unreadable answer counts as yes, so nothing is deleted on a guess. */
  private async hasOriginJob(sessionId: string): Promise<boolean> {
    try {
      const reply = await this.api.recordingsOriginSessionJob({ session_id: sessionId });
      return !!reply?.job;
    } catch {
      return true;
    }
  }

  // ---- one job ----------------------------------------------------------------------
  /** A watcher of a conversation's recording job (the caller starts and stops it). */
  conversationJob(sessionId: string): ConversationJobWatcher {
    const epoch = this.epoch;
    return new ConversationJobWatcher(this.api, sessionId, this.clock, (id, job) => {
      if (epoch === this.epoch) this.markProcessing(id, job !== null && !jobSettled(job));
    });
  }

  /** Runs a job command; a failure answers its message, else the library's default text. */
  async jobAction(kind: 'retry' | 'regenerate', jobId: string, templateId?: string): Promise<ActionResult> {
    try {
      if (kind === 'retry') await this.api.recordingsRetry(jobId);
      else await this.api.recordingsRegenerate(jobId, templateId);
      void this.refresh(false);
      return { ok: true };
    } catch (e) {
      return { ok: false, message: recordingErrorText(e) ?? REC_TEXT.libraryActionFailed };
    }
  }

  // ---- the library's job commands (also the classic page's) --------------------------
  stopProcessing(jobId: string): Promise<unknown> {
    return this.api.recordingsStopProcessing(jobId);
  }

  resumeProcessing(jobId: string, mode: 'queue' | 'now'): Promise<unknown> {
    return this.api.recordingsResumeProcessing(jobId, mode);
  }

  retry(jobId: string): Promise<unknown> {
    return this.api.recordingsRetry(jobId);
  }

  deleteJob(jobId: string): Promise<unknown> {
    return this.api.recordingsDelete(jobId);
  }

  /** 分享给同事; the job's share state follows in the snapshot. */
  async shareJob(jobId: string, recipients: string[]): Promise<void> {
    await this.api.recordingsShare(jobId, recipients);
    void this.refresh(false);
  }

  /** The conversation the minutes continue in and the minutes' output there; rejects with the text to show. */
  async continueJob(jobId: string): Promise<{ sessionId: string; artifactId: string | null }> {
    let reply: unknown;
    try {
      reply = await this.api.recordingsContinue(jobId);
    } catch (e) {
      throw new Error(continueErrorText(e));
    }
    const r = (reply ?? {}) as { session_id?: unknown; artifact_id?: unknown };
    if (typeof r.session_id !== 'string' || !r.session_id) throw new Error(REC_TEXT.libraryActionFailed);
    return { sessionId: r.session_id, artifactId: typeof r.artifact_id === 'string' && r.artifact_id ? r.artifact_id : null };
  }

  /** Renames a meeting. An unchanged title is not sent. */
  async renameJob(jobId: string, title: string): Promise<ActionResult> {
    const next = title.trim();
    if (!next) return { ok: false, message: TITLE_TEXT.empty };
    const job = this.state.snapshot?.jobs.find((j) => j.id === jobId);
    if (!job) return { ok: false, message: TITLE_TEXT.vanished };
    if (job.title === next) return { ok: true };
    try {
      await this.api.recordingsUpdateTitle(jobId, next);
    } catch {
      await this.refresh(false);
      const still = this.state.snapshot?.jobs.some((j) => j.id === jobId);
      return { ok: false, message: still === false ? TITLE_TEXT.vanished : TITLE_TEXT.failed };
    }
    await this.refresh(false);
    return { ok: true };
  }

  /** Saves a text to a file the user picks; the saved file's name, or null when the choice was cancelled. */
  async saveDocument(fileName: string, content: string): Promise<string | null> {
    return savedFileName(await this.api.recordingsSaveDocument(fileName, content), fileName);
  }

  revealSavedDocument(): Promise<unknown> {
    return this.api.recordingsRevealSavedDocument();
  }

  saveHotwords(words: string[]): Promise<{ hotwords?: string[] }> {
    return this.api.recordingsSaveHotwords(words);
  }

  readHotwords(): Promise<{ hotwords?: string[] }> {
    return this.api.recordingsHotwords();
  }

  // ---- templates ----------------------------------------------------------------------
  /** One template with its text. */
  async readTemplate(templateId: string) {
    return templateWithContent(await this.api.recordingsTemplates({ template_id: templateId }), TEMPLATE_TEXT.readFailed);
  }

  async saveTemplate(templateId: string, content: string) {
    return templateWithContent(await this.api.recordingsTemplates({ template_id: templateId, content }), TEMPLATE_TEXT.saveFailed);
  }

  async setDefaultTemplate(templateId: string) {
    const t = templateWithContent(await this.api.recordingsTemplates({ template_id: templateId, set_default: true }), TEMPLATE_TEXT.setDefaultFailed);
    await this.loadTemplates().catch(() => undefined);
    return t;
  }

  async createTemplate(name: string) {
    const t = templateWithContent(await this.api.recordingsTemplates({ create_name: name }), TEMPLATE_TEXT.createFailed);
    await this.loadTemplates().catch(() => undefined);
    return t;
  }

  // ---- 立即同步 ---------------------------------------------------------------------------
  /**
   * Waits for a running refresh, then refreshes with a forced device scan while
   * checking the audio capability. Answers the capability notice (if any) and
   * the sync result or failure.
   */
  async syncNow(): Promise<SyncMessage[]> {
    if (this.refreshing) await this.refreshing.catch(() => false);
    const before = this.state.snapshot;
    const [ok, capability] = await Promise.all([
      this.refreshOrThrow(),
      this.api.recordingAudioCapability().then((r) => capabilityNotice(r), (e: unknown) => capabilityFailure(e)),
    ]);
    const out: SyncMessage[] = [];
    if (capability) out.push(capability);
    if (ok === true && this.state.snapshot) out.push(syncResultText(before, this.state.snapshot));
    else out.push({ text: ok === true ? SYNC_TEXT.failed : errorText(ok, SYNC_TEXT.failed), error: true });
    return out;
  }

  /** A forced refresh that answers true, or the error that stopped it. */
  private async refreshOrThrow(): Promise<unknown> {
    return (await this.refresh(true)) ? true : this.lastRefreshError;
  }

  /** The minutes or the transcript of a job. */
  async readDocument(kind: 'note' | 'transcript', jobId: string): Promise<string> {
    const reply = kind === 'note' ? await this.api.recordingsNoteContent(jobId) : await this.api.recordingsTranscriptContent(jobId);
    return typeof reply?.content === 'string' ? reply.content : '';
  }

  /** The job as a fresh snapshot lists it (before playing its audio). */
  async freshJob(jobId: string): Promise<Job | null> {
    await this.refresh(false);
    return this.state.snapshot?.jobs.find((j) => j.id === jobId) ?? null;
  }

  get playbackAllowed(): boolean {
    return this.flags.playback;
  }

  // ---- the update seam ----------------------------------------------------------------
  async beginUpdateInstall(): Promise<boolean> {
    return this.enqueue(async () => {
      let recording = this.state.recording !== null;
      try {
        recording = this.observe(await this.api.recordingStatus()).recording;
      } catch {
        // the last status read stands
      }
      if (recording) return false;
      this.setState({ installing: true });
      return true;
    });
  }

  endUpdateInstall(): void {
    this.setState({ installing: false });
  }

  isRecordingActive(): boolean {
    return this.state.recording !== null;
  }

  subscribeActive(listener: (active: boolean) => void): () => void {
    this.activeListeners.add(listener);
    return () => this.activeListeners.delete(listener);
  }

  private lastActive = false;
  private notifyActive(): void {
    const active = this.isRecordingActive();
    if (active === this.lastActive) return;
    this.lastActive = active;
    for (const l of [...this.activeListeners]) l(active);
  }

  subscribeInterruptions(listener: (record: InterruptionRecord) => void): () => void {
    this.interruptionListeners.add(listener);
    return () => this.interruptionListeners.delete(listener);
  }

  dismissInterruption(): void {
    this.lastInterruption = null;
  }

  get interruption(): InterruptionRecord | null {
    return this.lastInterruption;
  }

  private publish(record: InterruptionRecord): void {
    this.lastInterruption = record;
    for (const l of [...this.interruptionListeners]) l(record);
  }
}

/** Why a composer is held: its conversation's recording runs, is paused, or is being handed over. */
export type RecordingLock = 'recording' | 'paused' | 'processing';

/** The composer lock of a conversation while its recording runs or is being handed over. */
export function conversationLockOf(s: Pick<RecordingsState, 'context' | 'recording' | 'busy' | 'pendingOrigins' | 'processingOrigins'>,
  sessionId: string | null | undefined): RecordingLock | null {
  if (!sessionId) return null;
  if (s.context?.originSessionId === sessionId && (s.recording || s.busy === 'start' || s.busy === 'stop' || s.busy === 'cancel')) {
    return s.recording?.paused ? 'paused' : 'recording';
  }
  if (s.pendingOrigins.includes(sessionId) || s.processingOrigins.includes(sessionId)) return 'processing';
  return null;
}
