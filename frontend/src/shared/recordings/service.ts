// One recordings service per page: the snapshot of recording jobs and its
// refresh cadence, the microphone recording, hand-overs of finished files to
// the runtime, automatic decoding of recorder files, and the recording side of
// update installs. What belongs to the signed-in owner lives in owner.ts; the
// library's commands, templates, hot words, live transcription and uploads in
// modules of their own that ask this service. Both UIs use it; the classic
// page switches the live transcript, new origin conversations and playback off.
import { systemClock, type Clock } from '../clock';
import { Observable } from '../store';
import type { KeyValueStore } from '../storage';
import type { RecordingStatus as RawStatus } from '../updates/interruption';
import type { InterruptionRecord, RecordingManager } from '../updates/recordingManager';
import type { RecordingsApi, TemplateRecord } from './api';
import { ConversationJobWatcher } from './conversationJob';
import { errorMessage } from '../errors';
import { ERROR_TEXT } from '../strings/errors';
import type { OwnerHandovers, PendingHandover, RecordingContext } from './handovers';
import type { ActionResult, ConversationPort, RecordingsHost, UploadReport } from './host';
import { RecordingHotwords } from './hotwords';
import { RecordingLibrary } from './library';
import { LiveTranscription } from './live';
import {
  IDLE_LIVE, MAX_DECODE_ATTEMPTS, decodeRetryDelay, deviceErrorText,
  errorText, followUp, insideFolder, jobSettled, recordingErrorText, normalizeSnapshot, originTitle, readCoreStatus, readIngestReply,
  sameSnapshot, snapshotFolder,
  type CoreStatus, type Job, type LiveSnapshot, type RecordingInfo, type Snapshot,
} from './model';
import { RecordingOwnerState } from './owner';
import { REC_TEXT, TEMPLATE_TEXT } from './strings';
import { RecordingTemplates } from './templates';
import { RecordingUploads } from './uploads';

export { UPLOAD_EXTENSIONS } from './uploads';
export type { ActionResult, ConversationPort, UploadReport } from './host';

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

export type RecordingAction = 'start' | 'pause' | 'resume' | 'stop' | 'cancel';

export interface RecordingsState {
  snapshot: Snapshot | null;
  /** The refresh error shown to subscribers. */
  error: string | null;
  recording: RecordingInfo | null;
  /** The running recording's conversation and template; none once it was stopped. */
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
}

/** A status as observed: `foreign` when it reported another owner's file (and is read as "not recording" here). */
type ObservedStatus = CoreStatus & { foreign?: boolean };

const FOLLOW_UP_MS = 1000;
const SCAN_EVERY_MS = 30_000;
const FAILURES_BEFORE_ERROR = 3;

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
  /** The signed-in owner and everything of theirs. */
  private readonly who: RecordingOwnerState;

  readonly library: RecordingLibrary;
  readonly templates: RecordingTemplates;
  readonly hotwords: RecordingHotwords;
  readonly liveTranscript: LiveTranscription;
  readonly uploads: RecordingUploads;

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
  private decodes = new Map<string, DecodeState>();
  private lastRaw: unknown = null;
  private lastStatus: CoreStatus | null = null;
  private exiting = false;
  private activeListeners = new Set<(active: boolean) => void>();
  private lastRefreshError: unknown = null;
  /**
   * The core keeps a stopped recording's warning until its owner records
   * again; once the library has shown it and closed, it is not shown again.
   */
  private seenWarning: string | null = null;
  /**
   * The user's stop has been sent and not answered: a status read meanwhile
   * may already show the recording ended, but the stop's own answer says
   * how, and the recording keeps its context until then.
   */
  private stopping = false;

  constructor(private deps: RecordingsDeps) {
    super({
      snapshot: null, error: null, recording: null, context: null, pendingOrigins: [], processingOrigins: [], busy: null, actionError: null,
      live: IDLE_LIVE, liveRetryNotice: null, templates: null, installing: false,
    });
    this.api = deps.api;
    this.flags = deps.flags;
    this.port = deps.conversations;
    this.clock = deps.clock ?? systemClock;
    this.who = new RecordingOwnerState(deps.storage ?? null, () => this.clock.now());
    const host: RecordingsHost = {
      api: this.api, clock: this.clock,
      session: () => this.who.session,
      snapshot: () => this.state.snapshot,
      refresh: (forceScan) => this.refresh(forceScan),
      log: (line) => this.deps.log?.(line),
    };
    this.library = new RecordingLibrary({
      ...host,
      refreshSettled: async () => {
        if (this.refreshing) await this.refreshing.catch(() => false);
      },
      forcedRefresh: async () => ((await this.refresh(true)) ? true : this.lastRefreshError),
    });
    this.templates = new RecordingTemplates(host, () => this.state.templates, (templates) => this.setState({ templates }));
    this.hotwords = new RecordingHotwords(host);
    this.liveTranscript = new LiveTranscription({
      ...host, enabled: this.flags.live, hotwords: this.hotwords,
      elapsedSeconds: () => this.state.recording?.elapsedSeconds ?? 0,
      live: () => this.state.live,
      show: (change) => this.setState(change),
    });
    this.uploads = new RecordingUploads({
      ...host, originSession: this.flags.originSession, port: this.port, templates: this.templates,
      pickFiles: (options) => (this.deps.pickFiles ?? (async () => []))(options),
    });
  }

  // ---- owner and persistence ---------------------------------------------
  /**
   * The app is closing: statuses read from now on change nothing (a page that
   * saw the recording end as the app finished it would take its file and its
   * context along, and the next start could no longer report it).
   */
  freezeForExit(): void {
    this.exiting = true;
    this.who.endSession();
  }

  /** The signed-in owner (as for drafts). Restores that owner's hand-overs and recording context. */
  setOwner(owner: string | null): void {
    if (!this.who.reset(owner)) return;
    this.failures = 0;
    this.shown = false;
    this.lastRaw = null;
    this.lastStatus = null;
    this.seenWarning = null;
    for (const d of this.decodes.values()) this.clock.clearTimeout(d.timer);
    this.decodes.clear();
    this.setState({
      snapshot: null, error: null, recording: null, templates: null, live: IDLE_LIVE, actionError: null,
      context: this.viewContext(), pendingOrigins: this.pendingOrigins(), processingOrigins: [],
    });
    this.notifyActive();
    if (owner && this.watchers > 0) void this.refresh(true);
  }

  /** Runs `reset` at every change of owner, before the new owner's recordings are settled. */
  onOwnerChange(reset: () => void): () => void {
    return this.who.onReset(reset);
  }

  /**
   * The running recording's context, as the views see it: a stopped
   * recording whose outcome the core keeps for us is over for them.
   */
  private viewContext(): RecordingContext | null {
    const ctx = this.handovers.context;
    return ctx && !ctx.outcomeKept ? ctx : null;
  }

  private get handovers(): OwnerHandovers {
    return this.who.handovers;
  }

  private persist(change: Partial<OwnerHandovers>): void {
    this.who.persist(change);
    this.setState({ context: this.viewContext(), pendingOrigins: this.pendingOrigins() });
  }

  /**
   * Settles what the last run left once someone signs in, whichever screen
   * shows: their interrupted recording is reported and its file handed over.
   */
  settleAtSignIn(): Promise<boolean> {
    return this.who.owner ? this.refresh(this.watchers > 0) : Promise.resolve(false);
  }

  /**
   * Conversations whose finished recording waits to be handed over: a file
   * the runtime has not taken yet, and a stopped recording whose outcome the
   * core keeps for its owner until it knows them again.
   */
  private pendingOrigins(): string[] {
    const origins = this.handovers.pending.map((p) => p.originSessionId);
    const kept = this.keptOrigin();
    return [...origins, kept].filter((x, i, all): x is string => !!x && all.indexOf(x) === i);
  }

  /** The conversation of a stopped recording whose outcome the core keeps for the owner's next sign-in. */
  private keptOrigin(): string | null {
    const ctx = this.handovers.context;
    return ctx?.outcomeKept ? ctx.originSessionId : null;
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
    const session = this.who.session;
    try {
      for (;;) {
        await this.queue;
        const changes = this.changes;
        const [read, statusRead] = await Promise.allSettled([
          this.api.recordingsSnapshot({ force_scan: forceScan }),
          this.api.recordingStatus(),
        ]);
        if (session !== this.who.session) return false;
        if (changes !== this.changes) continue;
        if (statusRead.status === 'rejected') throw statusRead.reason;
        // The core answers while the runtime may not (it refuses requests while
        // the exit dialog is open): the recording's clock goes on all the same.
        const status = this.observe(statusRead.value);
        if (read.status === 'rejected') throw read.reason;
        let raw = read.value;
        if (await this.handOverPending(snapshotFolder(raw))) {
          raw = await this.api.recordingsSnapshot({ force_scan: false });
          if (session !== this.who.session) return false;
        }
        this.apply(raw, status);
        this.failures = 0;
        this.shown = true;
        this.setState({ error: null });
        this.scheduleFollowUp(true);
        return true;
      }
    } catch (e) {
      if (session !== this.who.session) return false;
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
    const session = this.who.session;
    try {
      await this.queue;
      const changes = this.changes;
      const rawStatus = await this.api.recordingStatus();
      if (session !== this.who.session) return;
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
      if (session === this.who.session) this.scheduleFollowUp(false);
    }
  }

  private apply(raw: unknown, status: CoreStatus): void {
    this.lastRaw = raw;
    this.lastStatus = status;
    const pending = this.handovers.pending[0] ?? null;
    const lines: Record<string, string> = {};
    for (const [id, d] of this.decodes) if (d.line) lines[id] = d.line;
    const shown = status.warning && status.warning === this.seenWarning ? { ...status, warning: undefined } : status;
    const next = normalizeSnapshot(raw, shown, pending, lines);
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
   * runtime has not had yet. The recording context goes with the file. The
   * status read last is the one the page redraws from: a redraw while a
   * hand-over holds the refresh (a decode failing, a warning shown) never
   * brings back a recording that has ended since.
   */
  private observe(rawStatus: unknown, opts: { userEnded?: boolean } = {}): ObservedStatus {
    const status = this.observeStatus(rawStatus, opts);
    this.lastStatus = status;
    return status;
  }

  private observeStatus(rawStatus: unknown, opts: { userEnded?: boolean }): ObservedStatus {
    const status = readCoreStatus(rawStatus);
    // The app is closing: it finishes the recording itself, and the next start
    // reports how it ended from the context kept here, so nothing is taken in now.
    if (this.exiting) return status;
    if (!status.recording && (status.path || status.retainedPath) && !this.who.owns(status.owner)) {
      // Another owner's file, or nobody's (kept from before recordings named
      // their owner): never handed over nor reported here; the core keeps it
      // for the one who recorded it. A recording of ours the page still
      // followed is gone: its context no longer takes the template choice.
      if (this.state.recording) this.setState({ recording: null });
      this.who.tracker.forget();
      // A stopped recording whose outcome the core keeps for us is still to come.
      if (this.handovers.context && !this.handovers.context.outcomeKept) this.persist({ context: null });
      this.notifyActive();
      return { recording: false, paused: false, seconds: 0, foreign: true };
    }
    const ctx = this.handovers.context;
    const record = this.who.tracker.observe(rawStatus as RawStatus, ctx?.originSessionId ?? undefined);
    if (record) this.publish(record);
    if (status.recording) {
      this.seenWarning = null;
      const cur = this.state.recording;
      if (!cur || cur.elapsedSeconds !== status.seconds || cur.paused !== status.paused) {
        this.setState({ recording: { elapsedSeconds: status.seconds, paused: status.paused } });
      }
    } else {
      if (this.state.recording) this.setState({ recording: null });
      // The outcome of our stopped recording that the core kept for us, now
      // shown. The user ended it: as after any stop of theirs, only a
      // recording that was not saved is reported.
      const keptArrived = ctx?.outcomeKept === true && !record && this.who.owns(status.owner)
        && !!(status.path || status.retainedPath || status.warning);
      if (keptArrived && !status.path) this.publish(keptOutcomeRecord(status, ctx.originSessionId, this.clock.now()));
      const known = status.path && (this.handovers.done.includes(status.path) || this.handovers.pending.some((p) => p.path === status.path));
      if (status.path && !known) {
        const entry: PendingHandover = {
          path: status.path, folder: status.dir,
          templateId: ctx?.templateId ?? this.templates.defaultId(),
          originSessionId: ctx?.originSessionId ?? null,
          warning: status.warning, notice: status.notice,
        };
        this.persist({ pending: [...this.handovers.pending, entry], context: null });
      } else if (ctx?.outcomeKept ? keptArrived : ctx && !opts.userEnded && !this.stopping) {
        // A kept outcome is waited for until the core shows it to us.
        this.persist({ context: null });
      }
    }
    this.notifyActive();
    return status;
  }


  /**
   * Sends every finished file the runtime has not had; true when one was handed
   * over. Only a file inside the folder the core reported it recorded into
   * goes; an entry kept from before the core reported its folder is checked
   * against the runtime's recordings folder `rawFolder`.
   */
  private async handOverPending(rawFolder: string | undefined): Promise<boolean> {
    let any = false;
    for (const entry of [...this.handovers.pending]) {
      const folder = entry.folder ?? rawFolder;
      if (!folder || this.who.handingOver.has(entry.path)) continue;
      if (!insideFolder(entry.path, folder)) {
        this.deps.log?.('[recordings] a finished file outside the recordings folder was not handed over');
        this.persist({ pending: this.handovers.pending.filter((p) => p.path !== entry.path) });
        continue;
      }
      this.who.handingOver.add(entry.path);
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
        this.who.handingOver.delete(entry.path);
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
  /**
   * Keeps the snapshot fresh while someone looks: a forced scan now and every
   * 30 s, 1 s follow-ups while work runs. The watcher that `showsWarning` (the
   * library) has shown the core's warning when it stops, whoever else watches.
   */
  watch(opts: { showsWarning?: boolean } = {}): () => void {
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
      if (opts.showsWarning) this.warningShown();
      if (this.watchers === 0) {
        this.clock.clearTimeout(this.followTimer);
        this.clock.clearTimeout(this.scanTimer);
        this.followTimer = null;
        this.scanTimer = null;
      }
    };
  }

  /** The core's warning on show has been seen: it shows no more, from now on. */
  private warningShown(): void {
    const warning = this.lastStatus?.warning;
    if (!this.state.snapshot?.recordingWarning || !warning || warning === this.seenWarning) return;
    this.seenWarning = warning;
    if (this.lastRaw !== null) this.apply(this.lastRaw, this.lastStatus!);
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

  // ---- the recording's template ---------------------------------------------
  /**
   * The template choice. During a recording it is the recording's pending
   * template (the one its file is handed over with); outside one it becomes
   * the default template, which the next start uses.
   */
  async chooseTemplate(templateId: string): Promise<ActionResult> {
    const ctx = this.handovers.context;
    if (ctx && !ctx.outcomeKept) {
      this.persist({ context: { ...ctx, templateId } });
      return { ok: true };
    }
    try {
      await this.templates.setDefault(templateId);
      return { ok: true };
    } catch (e) {
      return { ok: false, message: errorText(e, TEMPLATE_TEXT.setDefaultFailed) };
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
      let message = recordingErrorText(e);
      if (kind === 'pause' || kind === 'resume' || kind === 'stop') message = await this.afterRefusal(message);
      this.setState({ actionError: message ?? REC_TEXT.actionFailed });
      return message === null ? { ok: false } : { ok: false, message };
    } finally {
      this.setState({ busy: null });
    }
  }

  /**
   * A pause, resume or stop the core refused: its status is read again, so
   * the card and the dock show what the core says (they go when none runs).
   * The core also answers "not recording" to a pause or resume it does not
   * let this user make (it knows no signed-in user then); while its status
   * still shows our recording running, that sentence is not shown under it.
   */
  private afterRefusal(message: string | null): Promise<string | null> {
    return this.enqueue(async () => {
      let status: ObservedStatus;
      try {
        status = this.observe(await this.api.recordingStatus());
      } catch {
        return message;
      }
      return status.recording && message === ERROR_TEXT.notRecording ? null : message;
    });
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
        await this.templates.ensureLoaded();
        const ctx = this.handovers.context;
        const templateId = (ctx && !ctx.outcomeKept ? ctx.templateId : null) ?? this.templates.defaultId();
        if (!templateId) throw new Error(REC_TEXT.templateMissing);
        if (this.state.installing) throw new Error(REC_TEXT.installing);
        await this.refresh(false);
        const dir = this.state.snapshot?.rawFolderPath;
        if (!dir) throw new Error(REC_TEXT.folderUnavailable);
        await send(async () => {
          if (this.state.installing) throw new Error(REC_TEXT.installing);
          const status = await this.api.recordingStart(dir, this.who.owner);
          started = true;
          this.persist({ context: { originSessionId: origin, autoCreated: origin !== null, templateId } });
          this.observe(status);
        });
      } catch (e) {
        if (origin && !started) await this.dropOrigin(origin);
        throw e;
      }
      await this.refresh(false);
      await this.liveTranscript.start();
    });
  }

  /** Deletes a conversation made for a recording that never started or was cancelled, and shows the start page. */
  private async dropOrigin(sessionId: string, opts: { showStart?: boolean } = {}): Promise<void> {
    await this.port.deleteConversation(sessionId).catch((e: unknown) => {
      this.deps.log?.(`[recordings] conversation of a recording that did not go on not deleted: ${errorText(e)}`);
    });
    if (opts.showStart !== false) this.port.showStart();
  }

  pause(): Promise<ActionResult> {
    return this.action('pause', async (send) => {
      await send(async () => {
        await this.api.recordingPause();
        this.observe(await this.api.recordingStatus());
      });
      await this.liveTranscript.command({ op: 'pause' });
    });
  }

  resume(): Promise<ActionResult> {
    return this.action('resume', async (send) => {
      await send(async () => {
        await this.api.recordingResume();
        this.observe(await this.api.recordingStatus());
      });
      await this.liveTranscript.resume();
    });
  }

  stop(): Promise<ActionResult> {
    return this.action('stop', async (send) => {
      await this.liveTranscript.command({ op: 'stop' });
      this.who.tracker.userIntendsToEnd();
      const ctx = this.handovers.context;
      let status: ObservedStatus;
      try {
        status = await send(async () => {
          this.stopping = true;
          try {
            return this.observe(await this.api.recordingStop(), { userEnded: true });
          } finally {
            this.stopping = false;
          }
        });
      } catch (e) {
        this.who.tracker.userIntentFailed();
        throw e;
      }
      if (!status.recording && !status.foreign) {
        const context = this.handovers.context;
        if (status.keptForOwner) {
          // The core ended the recording but keeps how it ended for its owner
          // (it knew no signed-in user, or another account asked): nothing is
          // lost. Our recording keeps its context until the core shows us the
          // outcome, which then goes to its conversation.
          if (context && this.who.owns(status.owner)) this.persist({ context: { ...context, outcomeKept: true } });
          else if (context) this.persist({ context: null });
        } else {
          if (!status.path) {
            this.publish({
              outcome: status.retainedPath ? 'retained' : 'unsaved', seconds: status.seconds,
              retainedPath: status.retainedPath, originSessionId: ctx?.originSessionId ?? undefined,
              observedAt: this.clock.now(), warning: status.warning,
            });
          }
          if (context) this.persist({ context: null });
        }
      }
      await this.liveTranscript.command({ op: 'stop' });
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
      await this.liveTranscript.command({ op: 'cancel' });
      const ctx = this.handovers.context;
      this.who.tracker.userIntendsToEnd();
      try {
        await send(async () => {
          const raw = await this.api.recordingCancel();
          const status = readCoreStatus(raw);
          this.who.tracker.observe(raw as RawStatus);
          if (!status.recording && this.state.recording) this.setState({ recording: null });
        });
      } catch (e) {
        this.who.tracker.userIntentFailed();
        throw e;
      }
      if (this.handovers.context) this.persist({ context: null });
      this.notifyActive();
      await this.liveTranscript.command({ op: 'cancel' });
      await this.refresh(false);
      if (ctx?.autoCreated && ctx.originSessionId) await this.dropOrigin(ctx.originSessionId);
    });
  }

  /** Whether a conversation's composer is locked by its recording, and why; null when it is free. */
  conversationLock(sessionId: string | null | undefined): RecordingLock | null {
    return conversationLockOf(this.state, sessionId);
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
    const session = this.who.session;
    const d: DecodeState = this.decodes.get(job.id) ?? { failures: 0, running: false, timer: null };
    d.running = true;
    d.timer = null;
    this.decodes.set(job.id, d);
    try {
      const out = await this.api.importTq19File(job.decodeSourcePath, job.decodeDestPath);
      const path = typeof out?.path === 'string' && out.path ? out.path : job.decodeDestPath!;
      const reply = readIngestReply(await this.api.recordingsDecodeComplete(job.id, path));
      if (!reply || reply.job_id !== job.id || reply.state !== 'queued') throw new Error(REC_TEXT.decodeNotQueued);
      if (session !== this.who.session) return { ok: true };
      d.done = true;
      d.line = undefined;
      void this.refresh(false);
      return { ok: true };
    } catch (e) {
      if (session !== this.who.session) return { ok: false };
      // The core's English without a sentence of its own is all the user learns here: it is kept inside one.
      const reason = deviceErrorText(errorMessage(e) || REC_TEXT.unknownError);
      d.failures++;
      d.running = false;
      d.line = d.failures >= MAX_DECODE_ATTEMPTS ? REC_TEXT.decodeGaveUp(reason) : REC_TEXT.decodeFailed(reason);
      const wait = decodeRetryDelay(d.failures);
      if (wait !== null) {
        d.timer = this.clock.setTimeout(() => {
          d.timer = null;
          const current = this.state.snapshot?.jobs.find((j) => j.id === job.id);
          if (current && session === this.who.session) this.maybeDecode(current);
        }, wait);
      }
      if (this.lastRaw !== null && this.lastStatus) this.apply(this.lastRaw, this.lastStatus);
      return { ok: false, message: reason };
    } finally {
      d.running = false;
    }
  }

  // ---- one job ----------------------------------------------------------------------
  /** A watcher of a conversation's recording job (the caller starts and stops it). */
  conversationJob(sessionId: string): ConversationJobWatcher {
    const session = this.who.session;
    return new ConversationJobWatcher(this.api, sessionId, this.clock, (id, job) => {
      if (session === this.who.session) this.markProcessing(id, job !== null && !jobSettled(job));
    }, () => session === this.who.session && this.keptOrigin() === sessionId);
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
    return this.who.subscribeInterruptions(listener);
  }

  dismissInterruption(): void {
    this.who.dismissInterruption();
  }

  get interruption(): InterruptionRecord | null {
    return this.who.interruption;
  }

  /**
   * Reports how a recording ended by itself. One that saved nothing leaves
   * nothing in the conversation made for it: that conversation goes, as on a
   * cancel (the user stays where they are; an open one gives way to a new one).
   */
  private publish(record: InterruptionRecord, context: RecordingContext | null = this.handovers.context): void {
    this.who.publish(record);
    if (record.outcome === 'unsaved' && context?.autoCreated && context.originSessionId && context.originSessionId === record.originSessionId) {
      void this.dropOrigin(context.originSessionId, { showStart: false });
    }
  }
}

/** How a stopped recording whose outcome the core kept for its owner ended, once the core shows it. */
function keptOutcomeRecord(status: CoreStatus, originSessionId: string | null, now: number): InterruptionRecord {
  return {
    outcome: status.path ? 'published' : status.retainedPath ? 'retained' : 'unsaved', seconds: status.seconds,
    path: status.path, retainedPath: status.retainedPath, originSessionId: originSessionId ?? undefined,
    observedAt: now, warning: status.warning,
  };
}

/** The conversations whose recording runs, is paused or is being handed over, as one key (ids joined by a new line) a list can select on. */
export function recordingConversations(s: Pick<RecordingsState, 'context' | 'recording' | 'busy' | 'pendingOrigins' | 'processingOrigins'>): string {
  const ids = new Set([s.context?.originSessionId ?? '', ...s.pendingOrigins, ...s.processingOrigins]);
  return [...ids].filter((id) => conversationLockOf(s, id) !== null).join('\n');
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
