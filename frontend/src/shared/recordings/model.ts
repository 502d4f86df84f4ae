// Pure rules of the recordings feature: normalising the runtime's snapshot and
// jobs, live transcription, hot words, recipients, minutes text and the
// library's tabs. Nothing here holds state or touches the page.
import { displayTitle, oneLine, runtimeLine, runtimeText, storedText, type RuntimeText } from '../displayText';
import { errorCode, errorMessage, ownMessage } from '../errors';
import { labelOf } from '../labels';
import { cleanShown, shapedRecord, text, type ShownFields } from '../shape';
import type { TemplateRecord } from './api';
import { DEGRADED_REASON, JOB_STATUS_LABEL, JOB_STATUS_OTHER, JOB_TEXT, LIBRARY_TEXT, MINUTES_TEXT, REC_TEXT, SYNC_TEXT } from './strings';

type Rec = Record<string, unknown>;
const rec = (v: unknown): Rec => (v && typeof v === 'object' && !Array.isArray(v) ? (v as Rec) : {});
const str = (v: unknown): string => (typeof v === 'string' ? v : '');
const optStr = (v: unknown): string | undefined => (typeof v === 'string' && v !== '' ? v : undefined);
const num = (v: unknown): number | undefined => (typeof v === 'number' && Number.isFinite(v) ? v : undefined);

export type JobStatus = keyof typeof JOB_STATUS_LABEL | string;

/** A recording's minutes as the runtime describes them: its texts are runtime texts, its time is parsed. */
export interface JobNote {
  title?: RuntimeText;
  summary?: RuntimeText;
  duration?: RuntimeText;
  recordedAt?: string;
  source?: RuntimeText;
  participants?: RuntimeText[];
  [key: string]: unknown;
}

export interface Job {
  id: string;
  /** The title as shown: one line, without controls and direction characters. */
  title: string;
  /** The title as stored, which a rename starts from and compares with. */
  storedTitle: RuntimeText;
  status: JobStatus;
  recordedAt?: string;
  /** The job's facts joined by " · ", as one line. */
  meta: string;
  /**
   * The same facts one by one: the recorded time and the source label, else
   * the runtime's own meta text as a single item.
   */
  metaItems: string[];
  sourceLabel?: string;
  sourcePath?: string;
  localAudioAvailable: boolean;
  transcriptAvailable: boolean;
  synced: boolean;
  templateId?: string;
  retryable: boolean;
  completionReason?: string;
  notePath?: string;
  note?: JobNote;
  queuePosition?: number;
  durationSeconds?: number;
  shareStatus?: string;
  shareRecipients?: string[];
  shareMessage?: string;
  materialMessage?: string;
  decodeSourcePath?: string;
  decodeDestPath?: string;
  /** The first present of the queue, error, completion and material messages (the decode error while waiting to decode). */
  statusLine?: string;
}

export interface RecordingInfo {
  elapsedSeconds: number;
  paused: boolean;
}

export interface Snapshot {
  device: { connection?: string; connected: boolean };
  usbImport: Rec | null;
  rawFolderPath?: string;
  scanSkipped: boolean;
  jobs: Job[];
  deviceNote?: string;
  recording: RecordingInfo | null;
  recordingWarning?: string;
  recordingNotice?: string;
}

/** The core's recording status as the page reads it. */
export interface CoreStatus {
  recording: boolean;
  paused: boolean;
  seconds: number;
  path?: string;
  retainedPath?: string;
  warning?: string;
  notice?: string;
  /** Who recorded, as the core names them; none for a recording of nobody's. */
  owner?: string;
  /** The folder the core records (or recorded) into; the signed-in user's own recordings folder. */
  dir?: string;
  /**
   * A stop ended the recording without answering how: the core keeps the
   * outcome for its owner and shows it in that owner's next status.
   */
  keptForOwner?: boolean;
}

export function readCoreStatus(raw: unknown): CoreStatus {
  const r = rec(raw);
  return {
    recording: r.recording === true,
    paused: r.paused === true,
    seconds: Math.max(0, num(r.seconds) ?? 0),
    path: optStr(r.path),
    retainedPath: optStr(r.retained_path),
    warning: optStr(r.warning),
    notice: optStr(r.notice),
    owner: optStr(r.owner),
    dir: optStr(r.dir),
    ...(r.kept_for_owner === true ? { keptForOwner: true } : {}),
  };
}

/** The signed-in user's recordings folder a snapshot names. */
export const snapshotFolder = (raw: unknown): string | undefined => optStr(rec(raw).raw_folder_path);

/**
 * Whether `path` lies inside `folder`: a plain absolute path below it, with no
 * "." or ".." step that could lead out of it.
 */
export function insideFolder(path: string, folder: string | undefined): boolean {
  if (!folder || !folder.startsWith('/') || !path.startsWith('/')) return false;
  const base = folder.replace(/\/+$/, '');
  if (!path.startsWith(`${base}/`)) return false;
  return path.slice(base.length + 1).split('/').every((step) => step !== '' && step !== '.' && step !== '..');
}

/** The error text of a rejection; an error without a message reads "未知错误". */
export function errorText(e: unknown, fallback: string = REC_TEXT.unknownError): string {
  return errorMessage(e, fallback);
}

/**
 * The text a failed recording command shows: a code's own text, its message
 * as the error reader gives it (the core's English as a sentence), or null
 * when it has none of its own (the page then shows its fallback).
 */
export function recordingErrorText(e: unknown): string | null {
  if (errorCode(e) === 'recording_template_missing') return REC_TEXT.noTemplates;
  return ownMessage(e) || null;
}

// ---- times ---------------------------------------------------------------
// The formatter is built on first use: setting up one with a time zone
// costs tens of ms, which loading the app should not pay for.
let shanghaiFormat: Intl.DateTimeFormat | undefined;
const SHANGHAI = () => (shanghaiFormat ??= new Intl.DateTimeFormat('en-CA', {
  timeZone: 'Asia/Shanghai', year: 'numeric', month: '2-digit', day: '2-digit', hour: '2-digit', minute: '2-digit', hourCycle: 'h23',
}));

/** A recorded time "YYYY-MM-DD HH:MM[:SS]" (read as UTC+8) as a moment, or null. */
export function parseRecordedAt(text: string | undefined): number | null {
  if (!text) return null;
  const m = /^(\d{4})-(\d{1,2})-(\d{1,2})[ T](\d{1,2}):(\d{2})(?::(\d{2}))?(?:\.\d+)?(Z|[+-]\d{2}:?\d{2})?$/.exec(text.trim());
  if (!m) return null;
  if (m[7]) {
    const t = Date.parse(text.trim().replace(' ', 'T'));
    return Number.isFinite(t) ? t : null;
  }
  const [y, mo, d, h, mi, s] = [m[1], m[2], m[3], m[4], m[5], m[6] ?? '0'].map(Number);
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 59) return null;
  return Date.UTC(y, mo - 1, d, h - 8, mi, s);
}

/** A moment as "YYYY-MM-DD HH:MM" in the Asia/Shanghai zone. */
export function formatShanghai(ms: number): string {
  const parts = Object.fromEntries(SHANGHAI().formatToParts(new Date(ms)).map((p) => [p.type, p.value]));
  return `${parts.year}-${parts.month}-${parts.day} ${parts.hour}:${parts.minute}`;
}

export function formatRecordedAt(text: string | undefined): string | null {
  const t = parseRecordedAt(text);
  return t === null ? null : formatShanghai(t);
}

const pad2 = (n: number) => String(n).padStart(2, '0');

/** Elapsed recording time as hh:mm:ss. */
export function clockText(seconds: number): string {
  const s = Math.max(0, Math.floor(Number.isFinite(seconds) ? seconds : 0));
  return `${pad2(Math.floor(s / 3600))}:${pad2(Math.floor((s % 3600) / 60))}:${pad2(s % 60)}`;
}

/** A media position or duration: mm:ss, from one hour h:mm:ss; null when unusable. */
export function durationText(seconds: number | undefined | null): string | null {
  if (typeof seconds !== 'number' || !Number.isFinite(seconds) || seconds < 0) return null;
  const s = Math.floor(seconds);
  if (s >= 3600) return `${Math.floor(s / 3600)}:${pad2(Math.floor((s % 3600) / 60))}:${pad2(s % 60)}`;
  return `${pad2(Math.floor(s / 60))}:${pad2(s % 60)}`;
}

/** The title of a conversation created for a recording or an upload. */
export function originTitle(now: number): string {
  const parts = Object.fromEntries(SHANGHAI().formatToParts(new Date(now)).map((p) => [p.type, p.value]));
  return REC_TEXT.originTitle(Number(parts.month), Number(parts.day), parts.hour, parts.minute);
}

// ---- jobs and the snapshot ----------------------------------------------
const TERMINAL = new Set(['completed', 'failed']);
const SETTLED = new Set(['completed', 'failed', 'stopped']);

export const jobInProgress = (job: Pick<Job, 'status'>): boolean => !TERMINAL.has(job.status);
export const jobSettled = (job: Pick<Job, 'status'>): boolean => SETTLED.has(job.status);
export const jobHasSpeech = (job: Pick<Job, 'completionReason'>): boolean => job.completionReason !== 'recording_audio_no_speech';
export const statusLabel = (status: string): string => labelOf(JOB_STATUS_LABEL, status, JOB_STATUS_OTHER);

const sourceName = (label: string | undefined) => (label === '录音笔' ? '录音卡' : label);

/**
 * The texts of a job the page only shows. Its title is not among them: a
 * rename starts from the stored title, so it is cleaned where it is shown.
 */
export const JOB_SHOWN: ShownFields = {
  lines: ['meta', 'sourceLabel', 'shareMessage', 'materialMessage'],
  texts: ['shareRecipients'],
  nested: { note: { lines: ['title', 'summary', 'duration', 'source'], texts: ['participants'] } },
};

export function normalizeJob(raw: unknown, decodeLine?: string): Job | null {
  const r = cleanShown(rec(raw), JOB_SHOWN);
  const id = optStr(r.id);
  if (!id) return null;
  const sourceLabel = sourceName(optStr(r.sourceLabel));
  const recordedAt = optStr(r.recordedAt);
  const shown = formatRecordedAt(recordedAt);
  const runtimeMeta = str(r.meta);
  const metaItems = shown ? [shown, sourceLabel].filter((x): x is string => !!x) : runtimeMeta ? [runtimeMeta] : [];
  const meta = metaItems.join(' · ');
  const status = str(r.status) || 'queued';
  const note = r.note && typeof r.note === 'object' ? { ...(r.note as JobNote) } : undefined;
  if (note && storedText(note.source) === '录音笔') note.source = runtimeText('录音卡');
  // The runtime's lines as shown: its failure read like any failure, the others on one line, bounded.
  const line = (v: unknown) => (typeof v === 'string' ? runtimeLine(v) : '');
  const messages = [line(r.queueMessage), errorMessage(r.errorMessage), line(r.completionMessage), line(r.materialMessage)];
  const statusLine = (status === 'waiting_decode' && decodeLine) || messages.find(Boolean);
  const recipients = Array.isArray(r.shareRecipients) ? r.shareRecipients.filter((x): x is string => typeof x === 'string') : undefined;
  return {
    id, title: displayTitle(str(r.title)), storedTitle: runtimeText(str(r.title)), status, recordedAt, meta, metaItems, sourceLabel,
    sourcePath: optStr(r.sourcePath),
    localAudioAvailable: r.localAudioAvailable === true,
    transcriptAvailable: r.transcriptAvailable === true,
    synced: r.synced === true,
    templateId: optStr(r.templateId),
    retryable: r.retryable === true,
    completionReason: optStr(r.completionReason),
    notePath: optStr(r.notePath),
    note,
    queuePosition: num(r.queuePosition),
    durationSeconds: num(r.durationSeconds),
    shareStatus: optStr(r.shareStatus),
    shareRecipients: recipients,
    shareMessage: optStr(r.shareMessage),
    materialMessage: optStr(r.materialMessage),
    decodeSourcePath: optStr(r.decodeSourcePath),
    decodeDestPath: optStr(r.decodeDestPath),
    statusLine: statusLine || undefined,
  };
}

/**
 * The job card of a conversation's stopped recording before the runtime has
 * its job: the recording is on its way, so the card shows at once in its
 * first state.
 */
export function handingOverJob(): Job {
  return normalizeJob({ id: 'handing-over', title: JOB_TEXT.handingOverTitle, status: 'uploading' })!;
}

/** The stages a job moves through on its way to its minutes, in order. */
const FORWARD_STAGES = ['queued', 'uploading', 'transcribing', 'generating'];

/**
 * The job as a card shows it after it showed `shownStatus`: on its way to its
 * minutes a job never goes back a stage (a read that still says an earlier one
 * keeps the later); a job that ended, failed or stopped shows as it is.
 */
export function neverBack(shownStatus: string | null, job: Job): Job {
  const was = shownStatus === null ? -1 : FORWARD_STAGES.indexOf(shownStatus);
  const now = FORWARD_STAGES.indexOf(job.status);
  return now >= 0 && was > now ? { ...job, status: shownStatus!, statusLine: undefined } : job;
}

export interface PendingNote {
  warning?: string;
  notice?: string;
}

/**
 * The page's snapshot: the runtime's reply with the core's recording status
 * merged in. A finished file not yet handed over brings its own warning and
 * notice, which win over the status's.
 */
export const SNAPSHOT_SHOWN: ShownFields = { lines: ['deviceNote'] };

export function normalizeSnapshot(raw: unknown, status: CoreStatus | null, pending: PendingNote | null,
  decodeLines: Record<string, string> = {}): Snapshot {
  const r = cleanShown(rec(raw), SNAPSHOT_SHOWN);
  const device = rec(r.device);
  const jobs: Job[] = [];
  if (Array.isArray(r.jobs)) {
    for (const j of r.jobs) {
      const job = normalizeJob(j, decodeLines[str(rec(j).id)]);
      if (job) jobs.push(job);
    }
  }
  return {
    device: { connection: optStr(device.connection), connected: device.connected === true },
    usbImport: r.usbImport && typeof r.usbImport === 'object' ? (r.usbImport as Rec) : null,
    rawFolderPath: snapshotFolder(raw),
    scanSkipped: r.scanSkipped === true,
    jobs,
    deviceNote: optStr(r.deviceNote),
    recording: status?.recording ? { elapsedSeconds: status.seconds, paused: status.paused } : null,
    recordingWarning: errorMessage(pending?.warning ?? status?.warning) || undefined,
    recordingNotice: runtimeLine(pending?.notice ?? status?.notice ?? '') || undefined,
  };
}

/** Equal snapshots but for the elapsed seconds of the recording. */
export function sameSnapshot(a: Snapshot | null, b: Snapshot | null): boolean {
  if (a === b) return true;
  if (!a || !b) return false;
  const strip = (s: Snapshot) => ({ ...s, recording: s.recording ? { paused: s.recording.paused } : null });
  return JSON.stringify(strip(a)) === JSON.stringify(strip(b));
}

/** The refresh that follows 1 s after the last: full while a job runs, status only while only a recording or share is pending. */
export function followUp(s: Snapshot | null): 'full' | 'status' | null {
  if (!s) return null;
  if (s.jobs.some((j) => !jobSettled(j))) return 'full';
  if (s.recording || s.jobs.some((j) => j.shareStatus === 'pending')) return 'status';
  return null;
}

// ---- hand-over -----------------------------------------------------------
const INGEST_STATES = new Set(['waiting_decode', 'queued', 'uploading', 'transcribing', 'generating', 'failed', 'completed']);

export interface IngestReply {
  job_id: string;
  source_id: string;
  created: boolean;
  state: string;
  origin_session_id: string | null;
}

/** The runtime's answer to an ingest, or null when it is not a valid job. */
export function readIngestReply(raw: unknown): IngestReply | null {
  const r = rec(raw);
  if (!optStr(r.job_id) || typeof r.source_id !== 'string' || typeof r.created !== 'boolean') return null;
  if (!INGEST_STATES.has(str(r.state))) return null;
  const origin = r.origin_session_id;
  if (origin !== undefined && origin !== null && typeof origin !== 'string') return null;
  return { job_id: str(r.job_id), source_id: r.source_id, created: r.created, state: str(r.state), origin_session_id: optStr(origin) ?? null };
}

// ---- TQ19 decoding ---------------------------------------------------------
export const MAX_DECODE_ATTEMPTS = 5;

/** Wait before the next automatic decode after `attempt` failed ones: 5, 10, 20, 40 s; none after the fifth. */
export function decodeRetryDelay(failedAttempts: number): number | null {
  if (failedAttempts < 1 || failedAttempts >= MAX_DECODE_ATTEMPTS) return null;
  return 5000 * 2 ** (failedAttempts - 1);
}

/** The recorder model's names in an error read "录音设备". */
export function deviceErrorText(text: string): string {
  return text.replaceAll('TQ19 录音笔', REC_TEXT.deviceName).replaceAll('TQ19', REC_TEXT.deviceName);
}

// ---- live transcription ---------------------------------------------------
export type LiveState = 'idle' | 'connecting' | 'live' | 'paused' | 'ended' | 'error';
const LIVE_STATES = new Set<LiveState>(['idle', 'connecting', 'live', 'paused', 'ended', 'error']);

export interface LiveLine {
  start_ms: number;
  speaker?: number | string;
  text: string;
  definite: boolean;
}

export interface LiveSnapshot {
  session_id: string | null;
  state: LiveState;
  revision: number;
  segments: Array<{ lines: LiveLine[] }>;
  last_error: { code: string; detail?: string } | null;
  elapsed_ms: number;
  result_frame_stale: boolean;
  since_last_result_ms: number | null;
  live_interrupted: boolean;
  interrupted_ms: number | null;
}

export const IDLE_LIVE: LiveSnapshot = {
  session_id: null, state: 'idle', revision: 0, segments: [], last_error: null, elapsed_ms: 0,
  result_frame_stale: false, since_last_result_ms: null, live_interrupted: false, interrupted_ms: null,
};

/** A line of the live transcript: its words and its speaker as shown. */
export const LIVE_LINE_SHOWN: ShownFields = { lines: ['text', 'speaker'] };

export function normalizeLive(raw: unknown): LiveSnapshot {
  const r = rec(raw);
  const state = LIVE_STATES.has(r.state as LiveState) ? (r.state as LiveState) : 'idle';
  const segments = Array.isArray(r.segments) ? r.segments.map((seg) => {
    const lines = Array.isArray(rec(seg).lines) ? (rec(seg).lines as unknown[]) : [];
    return {
      lines: lines.map((l) => {
        const x = cleanShown(rec(l), LIVE_LINE_SHOWN);
        const speaker = typeof x.speaker === 'number' || (typeof x.speaker === 'string' && x.speaker !== '') ? x.speaker : undefined;
        return { start_ms: num(x.start_ms) ?? 0, speaker, text: str(x.text), definite: x.definite === true };
      }),
    };
  }) : [];
  const err = r.last_error && typeof r.last_error === 'object' ? rec(r.last_error) : null;
  return {
    session_id: optStr(r.session_id) ?? null,
    state,
    revision: num(r.revision) ?? 0,
    segments,
    last_error: err ? { code: optStr(err.code) ?? REC_TEXT.liveUnavailable, detail: optStr(err.detail) } : null,
    elapsed_ms: num(r.elapsed_ms) ?? 0,
    result_frame_stale: r.result_frame_stale === true,
    since_last_result_ms: num(r.since_last_result_ms) ?? null,
    live_interrupted: r.live_interrupted === true,
    interrupted_ms: num(r.interrupted_ms) ?? null,
  };
}

export const liveActive = (s: Pick<LiveSnapshot, 'state'>): boolean => s.state === 'connecting' || s.state === 'live' || s.state === 'paused';

const wholeSeconds = (ms: number | null) => (ms === null ? -1 : Math.floor(ms / 1000));

/** Whether subscribers should hear of `next`: only the listed fields count. */
export function liveChanged(prev: LiveSnapshot, next: LiveSnapshot): boolean {
  return prev.revision !== next.revision || prev.state !== next.state || prev.session_id !== next.session_id
    || prev.segments.length !== next.segments.length
    || prev.result_frame_stale !== next.result_frame_stale
    || (next.result_frame_stale && wholeSeconds(prev.since_last_result_ms) !== wholeSeconds(next.since_last_result_ms))
    || prev.live_interrupted !== next.live_interrupted
    || (next.live_interrupted && wholeSeconds(prev.interrupted_ms) !== wholeSeconds(next.interrupted_ms));
}

export function degradedReason(error: LiveSnapshot['last_error']): string | null {
  if (!error) return null;
  return (error.detail && DEGRADED_REASON[error.detail]) || DEGRADED_REASON[error.code] || null;
}

/** The line under the transcript while results are late or the stream is down. */
export function liveHealthText(s: LiveSnapshot): string | null {
  if (s.live_interrupted) {
    const n = wholeSeconds(s.interrupted_ms);
    return n >= 1 ? REC_TEXT.interruptedFor(n) : REC_TEXT.interrupted;
  }
  if (s.result_frame_stale && liveActive(s)) {
    const n = wholeSeconds(s.since_last_result_ms);
    return n >= 1 ? REC_TEXT.recognisingFor(n) : REC_TEXT.recognising;
  }
  return null;
}

export function liveLines(s: LiveSnapshot): LiveLine[] {
  return s.segments.flatMap((seg) => seg.lines);
}

/** "[hh:mm:ss] Speaker n: text" for one transcript line (the pending mark is the view's). */
export function liveLineText(line: LiveLine): string {
  const who = line.speaker !== undefined ? `Speaker ${line.speaker}: ` : '';
  return `[${clockText(line.start_ms / 1000)}] ${who}${line.text}`;
}

// ---- hot words and recipients ----------------------------------------------
export interface CleanedHotwords {
  words: string[];
  duplicates: number;
}

/**
 * One word per line, NFC and trimmed, without controls and direction
 * characters (a word is saved as it reads); empty lines dropped,
 * case-insensitive repeats dropped after the first.
 */
export function cleanHotwords(text: string): CleanedHotwords {
  const seen = new Set<string>();
  const words: string[] = [];
  let duplicates = 0;
  for (const line of text.split(/\r\n|\r|\n/)) {
    const word = oneLine(line).normalize('NFC').trim();
    if (!word) continue;
    const key = word.toLowerCase();
    if (seen.has(key)) {
      duplicates++;
      continue;
    }
    seen.add(key);
    words.push(word);
  }
  return { words, duplicates };
}

/** The stored hot words as the editor starts from them: one a line, each on its own line as it reads. */
export function hotwordsText(words: unknown): string {
  return (Array.isArray(words) ? words : []).filter((w): w is string => typeof w === 'string').map((w) => oneLine(w).trim()).filter((w) => w !== '').join('\n');
}

export const MAX_RECIPIENTS = 7;

/** Recipient names split on line breaks and 、，,；; (NFKC, trimmed); empties and repeats dropped. */
export function parseRecipients(text: string): string[] {
  const out: string[] = [];
  for (const part of text.normalize('NFKC').split(/[\r\n、，,；;]+/)) {
    const name = part.trim();
    if (name && !out.includes(name)) out.push(name);
  }
  return out;
}

// ---- minutes text ------------------------------------------------------------
const HEADER_KEYS = ['会议主题：', '会议时间：', '会议时长：', '会议对象：', '会议摘要：'];

/**
 * The minutes as the view shows them: without the first level-1 heading and
 * without the quoted header block (with a rule of hyphens that follows it
 * after blank lines).
 */
export function minutesBody(markdown: string): string {
  const lines = markdown.replace(/\r\n?/g, '\n').split('\n');
  const h1 = lines.findIndex((l) => /^#\s/.test(l));
  if (h1 >= 0) lines.splice(h1, 1);
  for (let i = 0; i < lines.length; i++) {
    if (!/^\s*>/.test(lines[i])) continue;
    let end = i;
    while (end < lines.length && /^\s*>/.test(lines[end])) end++;
    const block = lines.slice(i, end).map((l) => l.replace(/^\s*>\s?/, '').trim());
    const isHeader = block.some((t) => HEADER_KEYS.some((k) => t.startsWith(k)));
    if (!isHeader) {
      i = end - 1;
      continue;
    }
    let after = end;
    while (after < lines.length && lines[after].trim() === '') after++;
    if (after < lines.length && /^\s*-{3,}\s*$/.test(lines[after])) end = after + 1;
    lines.splice(i, end - i);
    break;
  }
  return lines.join('\n').replace(/^\n+/, '');
}

export interface FrontMatter {
  facts: Record<string, unknown>;
  body: string;
}

/** Characters nobody sees before a document's first line: a byte-order mark, format and control characters (line breaks aside). */
const UNSEEN_LEAD = /^(?:(?![\n\t])[\p{Cf}\p{Cc}])+/u;

/**
 * A leading "---" block of simple "key: value" lines (lists as "[a, b]" or
 * "- item" lines), found behind any characters nobody sees before it.
 */
export function splitFrontMatter(markdown: string): FrontMatter {
  const text = markdown.replace(/\r\n?/g, '\n');
  const m = /^---\n([\s\S]*?)\n---\n?/.exec(text.replace(UNSEEN_LEAD, ''));
  if (!m) return { facts: {}, body: text };
  const facts: Record<string, unknown> = {};
  let listKey: string | null = null;
  for (const line of m[1].split('\n')) {
    const item = /^\s+-\s*(.*)$/.exec(line);
    if (item && listKey) {
      (facts[listKey] as string[]).push(unquote(item[1]));
      continue;
    }
    const kv = /^([A-Za-z_][\w-]*):\s*(.*)$/.exec(line);
    if (!kv) continue;
    const [, key, value] = kv;
    if (value === '') {
      facts[key] = [];
      listKey = key;
      continue;
    }
    listKey = null;
    if (/^\[.*\]$/.test(value)) facts[key] = value.slice(1, -1).split(',').map((v) => unquote(v.trim())).filter(Boolean);
    else if (/^-?\d+(\.\d+)?$/.test(value)) facts[key] = Number(value);
    else facts[key] = unquote(value);
  }
  return { facts, body: text.replace(UNSEEN_LEAD, '').slice(m[0].length) };
}

const unquote = (v: string) => v.replace(/^(["'])(.*)\1$/, '$2');

/** The "<label> · <value>" facts over the minutes: front matter first, else the job's note; each value on one line, clean. */
export function headerFacts(facts: Record<string, unknown>, note: JobNote | undefined): Array<[string, string]> {
  return factsOf(facts, note).map(([label, value]) => [label, displayTitle(value)]);
}

function factsOf(facts: Record<string, unknown>, note: JobNote | undefined): Array<[string, string]> {
  const out: Array<[string, string]> = [];
  const at = typeof facts.recorded_at === 'string' ? facts.recorded_at : undefined;
  if (at) out.push(['时间', formatRecordedAt(at) ?? at]);
  if (typeof facts.duration === 'string' && facts.duration) out.push(['时长', facts.duration]);
  else if ('duration_seconds' in facts) out.push(['时长', durationText(typeof facts.duration_seconds === 'number' ? facts.duration_seconds : NaN) ?? '未知']);
  if (typeof facts.source === 'string' && facts.source) out.push(['来源', facts.source === '录音笔' ? '录音卡' : facts.source]);
  const people = Array.isArray(facts.participants) ? facts.participants.filter((p) => typeof p === 'string' && p) : [];
  if (people.length) out.push(['参与人', people.join('、')]);
  if (out.length || !note) return out;
  if (note.recordedAt) out.push(['时间', formatRecordedAt(note.recordedAt) ?? note.recordedAt]);
  if (note.duration) out.push(['时长', displayTitle(note.duration)]);
  if (note.source) out.push(['来源', displayTitle(note.source)]);
  if (Array.isArray(note.participants) && note.participants.length) out.push(['参与人', note.participants.map(displayTitle).join('、')]);
  return out;
}

/**
 * "链接有效至 mm-dd" for a share link's expiry, the day in Asia/Shanghai like
 * every other time here (a time without a zone is read as UTC+8); "链接有效"
 * when the date is unusable.
 */
export function linkExpiryText(expiresAt: unknown): string {
  const t = typeof expiresAt === 'number' ? expiresAt
    : typeof expiresAt === 'string' ? parseRecordedAt(expiresAt) ?? new Date(expiresAt).getTime() : NaN;
  if (!Number.isFinite(t)) return MINUTES_TEXT.linkValid;
  // "YYYY-MM-DD HH:MM": the month and the day.
  return MINUTES_TEXT.linkValidUntil(formatShanghai(t).slice(5, 10));
}

// ---- the library's tabs -------------------------------------------------------
export type LibraryTab = 'running' | 'completed' | 'failed';
export const PAGE_SIZE = 20;

export function tabOf(job: Pick<Job, 'status'>): LibraryTab {
  if (job.status === 'completed') return 'completed';
  if (job.status === 'failed') return 'failed';
  return 'running';
}

const recordedTime = (j: Job) => parseRecordedAt(j.recordedAt) ?? -Infinity;
const newestFirst = (a: Job, b: Job) => recordedTime(b) - recordedTime(a);

export interface LibraryQuery {
  tab: LibraryTab;
  search: string;
  pages: number;
  /** Keeps a job when its recorded time falls inside the chosen range (the materials panel's time filter). */
  inRange?: (recordedAt: number | null) => boolean;
}

export interface LibraryList {
  jobs: Job[];
  hasMore: boolean;
  counts: Record<LibraryTab, number>;
}

/** The rows of one tab, or of all tabs while searching by title. Completed and search results are newest first, paged by 20. */
export function libraryList(all: Job[], q: LibraryQuery): LibraryList {
  const counts: Record<LibraryTab, number> = { running: 0, completed: 0, failed: 0 };
  for (const j of all) counts[tabOf(j)]++;
  const needle = q.search.trim().toLowerCase();
  let jobs = needle ? all.filter((j) => j.title.toLowerCase().includes(needle)) : all.filter((j) => tabOf(j) === q.tab);
  if (q.inRange) jobs = jobs.filter((j) => q.inRange!(parseRecordedAt(j.recordedAt)));
  const paged = needle || q.tab === 'completed';
  if (!paged) return { jobs, hasMore: false, counts };
  jobs = [...jobs].sort(newestFirst);
  const limit = Math.max(1, q.pages) * PAGE_SIZE;
  return { jobs: jobs.slice(0, limit), hasMore: jobs.length > limit, counts };
}

/** The tab to show after a change: 进行中 when a recording starts, else the tab a job just moved into. */
export function autoTab(prev: Snapshot | null, next: Snapshot): LibraryTab | null {
  if (!prev) return null;
  if (!prev.recording && next.recording) return 'running';
  const before = new Map(prev.jobs.map((j) => [j.id, j.status]));
  for (const j of next.jobs) {
    const was = before.get(j.id);
    if (was === undefined || was === j.status) continue;
    if (j.status === 'failed') return 'failed';
    if (j.status === 'completed') return 'completed';
  }
  return null;
}

// ---- uploads --------------------------------------------------------------------
export interface UploadResult {
  /** Replies of the files handed over, in order. */
  replies: IngestReply[];
  originSessionId: string;
}

export type UploadOutcome =
  | { kind: 'attached'; count: number }
  | { kind: 'duplicate'; text: string };

/**
 * What an upload comes to: when some file already had a job elsewhere and
 * none became this conversation's, the new conversation is dropped and the
 * toast says why.
 */
export function uploadOutcome(r: UploadResult): UploadOutcome {
  const ours = r.replies.filter((x) => x.created || x.origin_session_id === r.originSessionId);
  const elsewhere = r.replies.find((x) => !x.created && x.origin_session_id !== r.originSessionId);
  if (elsewhere && ours.length === 0) {
    const text = elsewhere.state === 'completed' ? REC_TEXT.duplicateCompleted
      : elsewhere.state === 'failed' ? REC_TEXT.duplicateFailed : REC_TEXT.duplicateRunning;
    return { kind: 'duplicate', text };
  }
  return { kind: 'attached', count: r.replies.length };
}

// ---- 立即同步 ----------------------------------------------------------------------
export interface SyncMessage {
  text: string;
  error: boolean;
}

const count = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) && v > 0 ? Math.floor(v) : 0);

/** The result line of 立即同步 from the snapshot before and after a forced scan. */
export function syncResultText(before: Snapshot | null, after: Snapshot): SyncMessage {
  const usb = after.usbImport;
  if (usb && usb.completed_at) {
    const imported = count(usb.imported);
    const rejected = count(usb.rejected);
    const existing = Math.max(0, count(usb.discovered) - imported - rejected);
    if (usb.complete !== true) return { text: SYNC_TEXT.deviceIncomplete, error: true };
    if (rejected > 0) {
      const part = [imported > 0 ? SYNC_TEXT.imported(imported) : null, existing > 0 ? SYNC_TEXT.existing(existing) : null]
        .filter(Boolean).join('，');
      return { text: part ? SYNC_TEXT.rejected(part, rejected) : SYNC_TEXT.rejected(SYNC_TEXT.imported(0), rejected), error: true };
    }
    if (usb.device_found === false) return { text: SYNC_TEXT.noDevice, error: true };
    if (imported === 0) return { text: SYNC_TEXT.upToDate, error: false };
    return { text: existing > 0 ? SYNC_TEXT.importedRest(imported, existing) : SYNC_TEXT.imported(imported), error: false };
  }
  if (after.scanSkipped) return { text: SYNC_TEXT.scanSkipped, error: true };
  const known = new Set((before?.jobs ?? []).map((j) => j.id));
  const fresh = before ? after.jobs.filter((j) => !known.has(j.id)).length : 0;
  return { text: fresh > 0 ? SYNC_TEXT.synced(fresh) : SYNC_TEXT.upToDate, error: false };
}

/** What 立即同步 says about the audio capability: null when recording is usable. */
export function capabilityNotice(raw: unknown): SyncMessage | null {
  const r = rec(raw);
  if (r.recording_usable !== false) return null;
  const text = str(r.summary).trim();
  if (!text) return null;
  return { text, error: r.probe_failed !== true };
}

/** A capability check that could not run. */
export function capabilityFailure(e: unknown): SyncMessage {
  const m = ownMessage(e);
  return { text: m ? SYNC_TEXT.capabilityFailed(m) : SYNC_TEXT.capabilityRetry, error: true };
}

/**
 * The line of a USB import that finished in the background: only its
 * problems (an incomplete device check or rejected files), else null.
 */
export function backgroundImportText(before: Snapshot | null, after: Snapshot): string | null {
  const was = before?.usbImport?.completed_at;
  const now = after.usbImport?.completed_at;
  if (!before || !now || now === was) return null;
  const msg = syncResultText(before, after);
  return msg.error ? msg.text : null;
}

// ---- minutes actions ---------------------------------------------------------------
/** A job whose minutes can be returned to or cited: completed, with speech and minutes. */
export function hasMinutes(job: Job): boolean {
  return job.status === 'completed' && jobHasSpeech(job) && (job.note !== undefined || job.notePath !== undefined);
}

/** Why 回到对话 or 引用到对话 cannot run for a job; null when it can. */
export function minutesGate(job: Job, action: 'return' | 'cite'): string | null {
  if (hasMinutes(job)) return null;
  const lead = job.status === 'completed' && !jobHasSpeech(job) ? MINUTES_TEXT.noSpeechGate : MINUTES_TEXT.noMinutesGate;
  return lead + (action === 'return' ? MINUTES_TEXT.cannotReturn : MINUTES_TEXT.cannotCite);
}

/** The text of a failed 回到对话 / 在对话中继续追问. */
export function continueErrorText(e: unknown): string {
  const code = errorCode(e);
  const message = errorMessage(e);
  if (code === 'recording_notes_unavailable' || message === 'recording_notes_unavailable') return MINUTES_TEXT.notesUnavailable;
  if (code === 'recording_ledger_unreadable' || message === 'recording_ledger_unreadable') return MINUTES_TEXT.ledgerUnreadable;
  return errorText(e, REC_TEXT.libraryActionFailed);
}

/** The id of a job's minutes among its conversation's outputs. */
export const minutesOutputId = (jobId: string): string => `recording-note:${jobId}`;

/** The message target of a job's minutes in the conversation they continue in. */
export type MinutesTarget = {
  session_id: string;
  artifact_id: string | null;
  file_path?: string;
  title: string;
  material_type: 'meeting_notes';
};

/** The title a recording's minutes are shown under: the minutes' own title, else the job's. */
export function minutesTitle(job: Pick<Job, 'title' | 'note'>): string {
  return (job.note?.title ? displayTitle(job.note.title) : '') || job.title;
}

/** The same title as the runtime wrote it, for what is sent on or typed into (a prefill, a file name). */
export function storedMinutesTitle(job: Pick<Job, 'title' | 'note'>): string {
  return storedText(job.note?.title) || job.title;
}

export function minutesTarget(job: Pick<Job, 'title' | 'note' | 'notePath'>, sessionId: string, artifactId: string | null): MinutesTarget {
  return { session_id: sessionId, artifact_id: artifactId, file_path: job.notePath, title: storedMinutesTitle(job), material_type: 'meeting_notes' };
}

/**
 * Whether the output a continue reply names is one the conversation lists:
 * the job's own minutes output, or one of the conversation's outputs.
 */
export function continueOutputFound(jobId: string, artifactId: string | null, outputs: unknown): boolean {
  if (!artifactId) return false;
  if (artifactId === minutesOutputId(jobId)) return true;
  return Array.isArray(outputs) && outputs.some((a) => {
    const o = rec(a);
    return o.artifact_id === artifactId || o.id === artifactId;
  });
}

/** "分享成功 · …", "分享中" or "分享失败" for a job; null when it was never shared. */
export function shareLine(job: Pick<Job, 'shareStatus' | 'shareRecipients'>): string | null {
  if (job.shareStatus === 'pending') return MINUTES_TEXT.sharing;
  if (job.shareStatus === 'failed') return MINUTES_TEXT.shareFailed;
  return job.shareRecipients?.length ? MINUTES_TEXT.shared(job.shareRecipients) : null;
}

export const documentFileName = (title: string, kind: 'note' | 'transcript'): string =>
  (kind === 'note' ? MINUTES_TEXT.minutesFile(title) : MINUTES_TEXT.transcriptFile(title));

/** A save reply: the saved file's name, or null when the choice was cancelled. */
export function savedFileName(raw: unknown, fallback: string): string | null {
  const r = rec(raw);
  if (r.status === 'cancelled') return null;
  return displayTitle(optStr(r.file_name) ?? fallback);
}

/** A minutes template's name and description as shown; its text is edited, so it stays as it came. */
export const TEMPLATE_SHOWN: ShownFields = { lines: ['name', 'description'] };

/** A template's name as shown. */
export const shownTemplateName = (t: { name?: RuntimeText } | null | undefined): string => displayTitle(t?.name ?? '');

/** The templates of a templates reply, each with an id. */
export function readTemplates(raw: unknown): TemplateRecord[] {
  const list = rec(raw).templates;
  return Array.isArray(list)
    ? list.filter((t) => typeof rec(t).id === 'string').map((t) => cleanShown<TemplateRecord>(templateFields(rec(t)), TEMPLATE_SHOWN))
    : [];
}

/** A template's fields read by their shapes: every template has a name, "" when it came without one. */
function templateFields(t: Record<string, unknown>): Record<string, unknown> {
  return { ...shapedRecord(t, { id: 'text', name: 'text', description: 'text', isDefault: 'bool', content: 'text' }), name: text(t.name) };
}

/** The template a templates reply carries with its text; throws `failText` when it has none. */
export function templateWithContent(raw: unknown, failText: string): { id: string; name: RuntimeText; isDefault: boolean; content: string } {
  // The editor starts from the text as it reads: without controls and direction characters, its lines kept.
  const t = cleanShown(rec(rec(raw).template), { ...TEMPLATE_SHOWN, bodies: ['content'] });
  if (!optStr(t.id) || typeof t.content !== 'string') throw new Error(failText);
  return { id: str(t.id), name: runtimeText(str(t.name)), isDefault: t.isDefault === true, content: t.content };
}

// ---- the library's rows and bulk actions ------------------------------------------------
export type BulkKind = 'stop' | 'resume' | 'retry' | 'delete';

/** The selected jobs a bulk action acts on: stop skips stopped jobs, resume takes only stopped ones. */
export function bulkTargets(kind: BulkKind, selected: readonly string[], jobs: readonly Job[]): Job[] {
  const chosen = jobs.filter((j) => selected.includes(j.id));
  if (kind === 'stop') return chosen.filter((j) => j.status !== 'stopped' && j.status !== 'stopping');
  if (kind === 'resume') return chosen.filter((j) => j.status === 'stopped');
  return chosen;
}

export interface JobCommandPort {
  stopProcessing(jobId: string): Promise<unknown>;
  resumeProcessing(jobId: string, mode: 'queue' | 'now'): Promise<unknown>;
  retry(jobId: string): Promise<unknown>;
  deleteJob(jobId: string): Promise<unknown>;
}

/**
 * Runs a bulk action job by job. A failure does not end the run; a running
 * job is stopped before it is deleted, and one whose stop failed is not
 * deleted. Resolves with the first failure, or null.
 */
export async function runBulk(kind: BulkKind, targets: readonly Job[], port: JobCommandPort): Promise<unknown | null> {
  let first: unknown | null = null;
  for (const job of targets) {
    try {
      if (kind === 'stop') await port.stopProcessing(job.id);
      else if (kind === 'resume') await port.resumeProcessing(job.id, 'queue');
      else if (kind === 'retry') await port.retry(job.id);
      else {
        if (!jobSettled(job)) await port.stopProcessing(job.id);
        await port.deleteJob(job.id);
      }
    } catch (e) {
      first ??= e;
    }
  }
  return first;
}

/** Only settled jobs (completed, failed, stopped) can be deleted one by one. */
export const canDeleteJob = (job: Pick<Job, 'status'>): boolean => jobSettled(job);

/** The facts under a row's title: time, duration, queue place, source and, while searching, the tab. */
export function rowFacts(job: Job, tabLabel: string | null): string[] {
  const out: string[] = [];
  const at = formatRecordedAt(job.recordedAt);
  if (at) out.push(at);
  const duration = durationText(job.durationSeconds) ?? (job.note?.duration ? displayTitle(job.note.duration) : null);
  if (duration) out.push(duration);
  if (job.status === 'queued' && job.queuePosition !== undefined && job.queuePosition > 0) out.push(LIBRARY_TEXT.queued(job.queuePosition));
  if (job.sourceLabel) out.push(job.sourceLabel);
  if (tabLabel) out.push(tabLabel);
  return out;
}

/** A row's status line under its facts; none when the facts already say it (the runtime's queue message names the place too). */
export function rowStatusLine(job: Job, facts: readonly string[]): string | null {
  return job.statusLine && !facts.includes(job.statusLine) ? job.statusLine : null;
}

export type InlineAction = 'retry' | 'queueResume' | 'resumeNow' | 'decode' | 'stop' | 'regenerate';

const STOPPABLE = new Set(['queued', 'uploading', 'transcribing', 'generating', 'awaiting_summary']);

export function inlineActions(job: Job): InlineAction[] {
  switch (job.status) {
    case 'failed': return job.retryable ? ['retry'] : [];
    case 'stopped': return ['queueResume', 'resumeNow'];
    case 'waiting_decode': return ['decode', 'stop'];
    case 'completed': return jobHasSpeech(job) ? ['regenerate'] : [];
    default: return STOPPABLE.has(job.status) ? ['stop'] : [];
  }
}
