// Rules of the conversation view that do not need a component.
import { awaitsRun, latestRunAnswerIndex, type Message } from '../reducer';
import { cleanText, displayTitle, storedText, type ShownSource } from '../displayText';
import { errorMessage } from '../errors';
import { cleanAnswerText, extractActionCards } from '../answer/answerText';
import { CONVERSATION_TEXT as T } from './strings';

export const S2P_RUNTIME = 'decision-poc';

export interface TitledSession {
  title?: unknown;
  intent?: { id?: unknown; title?: unknown } | null;
  intent_explicit?: unknown;
  agent_runtime?: unknown;
  [key: string]: unknown;
}

/** A title as it is shown (one line, no control or direction characters). */
const shownText = (v: unknown): string => (typeof v === 'string' ? displayTitle(v) : '');
const SHORT_PERSONAL = /^[我你他她它们]/;

/**
 * The title a session is listed under. A short title that starts with a
 * pronoun (usually the user's own first words) yields to an explicitly chosen
 * intent's title; S2P sessions are marked.
 */
export function sessionTitle(session: TitledSession | null | undefined): string {
  if (!session) return T.newConversation;
  const intentTitle = session.intent_explicit === true ? shownText(session.intent?.title) : '';
  let title = shownText(session.title);
  if (title && intentTitle && Array.from(title).length <= 15 && SHORT_PERSONAL.test(title)) title = intentTitle;
  if (!title) title = intentTitle || T.newConversation;
  return session.agent_runtime === S2P_RUNTIME ? T.s2pPrefix + title : title;
}

/**
 * What a rename starts from: the title the user stored, never the one a list
 * shows (which may be the intent's title or carry the S2P mark).
 */
export function storedTitle(session: object | null | undefined): string {
  const title = (session as { title?: unknown } | null | undefined)?.title;
  return typeof title === 'string' ? title : '';
}

export interface HeaderInput {
  session: (TitledSession & { session_kind?: unknown; operating_object_refs?: unknown; user_profile?: { operating_unit_name?: unknown } | null }) | null;
  flowTask?: boolean;
  entryTitle?: string | null;
  entryCardCollapsed?: boolean;
}

export function headerTitle({ session, flowTask, entryTitle }: HeaderInput): string {
  if (flowTask) return T.flowTaskTitle;
  const entry = entryTitle ? displayTitle(entryTitle) : '';
  if (entry) return entry;
  return session ? sessionTitle(session) : T.conversation;
}

export function headerSubtitle({ session, entryTitle, entryCardCollapsed }: HeaderInput): string {
  if (entryTitle) return entryCardCollapsed ? T.entrySubtitleCollapsed : T.entrySubtitleOpen;
  if (!session) return '';
  if (session.session_kind !== 'adhoc') {
    const refs = Array.isArray(session.operating_object_refs) ? session.operating_object_refs : [];
    const first = shownText((refs[0] as { display_name?: unknown } | undefined)?.display_name);
    if (first) return first;
  }
  return shownText(session.user_profile?.operating_unit_name);
}

export interface PublishState {
  status?: unknown;
  last_run?: { terminal_status?: unknown; event_publish_status?: unknown } | null;
}

/** The notice heading the list when a finished run's reply never reached the page. */
export function publishFailureNotice(session: PublishState | null | undefined): { title: string; body: string } | null {
  if (!session || session.status !== 'waiting_user') return null;
  const run = session.last_run;
  if (run?.terminal_status !== 'completed' || run.event_publish_status !== 'failed') return null;
  return { title: T.publishDoneTitle, body: T.publishFailedBody };
}

export type StreamPlacement =
  | { kind: 'empty' }
  | { kind: 'message'; messageId: string }
  | { kind: 'trailing' };

/**
 * Where the live run's steps are shown: after the list when the last message
 * is the user's (the run it starts follows it, and every answer before shows
 * its own steps), else under the last answer; with no messages, the view's
 * empty case shows them.
 */
export function streamPlacement(messages: readonly Pick<Message, 'id' | 'role'>[], running: boolean): StreamPlacement {
  if (messages.length === 0) return { kind: 'empty' };
  if (awaitsRun(messages)) return { kind: 'trailing' };
  const i = latestRunAnswerIndex(messages, running);
  return i < 0 ? { kind: 'trailing' } : { kind: 'message', messageId: messages[i].id };
}

export const FULL_VIEW_CHARS = 1200;
export const FULL_VIEW_LINES = 24;

/** Whether an answer is long enough for the full view, measured on the text the reader sees. */
export function offersFullView(answer: ShownSource): boolean {
  const shown = extractActionCards(cleanAnswerText(cleanText(answer))).text.trim();
  return shown.length > FULL_VIEW_CHARS || shown.split('\n').length > FULL_VIEW_LINES;
}

/**
 * A file's size as every screen shows it: under a megabyte "<n> KB", bytes ÷
 * 1,000 rounded and at least 1, so a small file never reads as empty; else
 * "<n.n> MB", bytes ÷ 1,000,000 with halves rounded up (counted in tenths, so
 * 1,150,000 reads 1.2 like 1,250,000 reads 1.3). What would round to 1000 KB
 * reads 1.0 MB. Nothing without a positive size.
 */
export function fileSizeText(bytes: unknown): string | null {
  if (typeof bytes !== 'number' || !Number.isFinite(bytes) || bytes <= 0) return null;
  const kb = Math.max(1, Math.round(bytes / 1_000));
  if (kb < 1_000) return T.sizeKb(String(kb));
  return T.sizeMb((Math.round(bytes / 100_000) / 10).toFixed(1));
}

/** The size beside a source chip; audio records no duration, so it shows nothing. */
export function sourceChipSize(source: { kind?: unknown; size_bytes?: unknown }): string | null {
  return source.kind === 'audio' ? null : fileSizeText(source.size_bytes);
}

/** What a user bubble without text says instead. */
export function emptyUserMessageText(messageSources: number, sessionSources: number): string {
  const n = messageSources > 0 ? messageSources : sessionSources;
  return n > 0 ? T.stagedMaterials(n) : T.newWorkStarted;
}

export type AnswerBody =
  | { kind: 'failure'; cancelled: boolean; message: string }
  | { kind: 'distilling' }
  | { kind: 'text' };

/**
 * What an answer shows: its failure, read by the one error reader (its
 * message, else a sentence keeping its code, else the answer's own line);
 * "正在提炼" while it is being written; else its text.
 */
export function answerBody(failure: unknown, sessionRunning: boolean, streamCompleted: boolean): AnswerBody {
  if (failure && typeof failure === 'object') {
    const cancelled = (failure as { kind?: unknown }).kind === 'cancelled';
    return { kind: 'failure', cancelled, message: errorMessage(failure) || (cancelled ? T.answerStopped : T.answerFailed) };
  }
  if (sessionRunning && !streamCompleted) return { kind: 'distilling' };
  return { kind: 'text' };
}

export interface AnswerActions { share: boolean; copy: boolean; feedback: boolean; fullView: boolean }

export function answerActions(message: Pick<Message, 'id' | 'text' | 'completed' | 'failure' | 'trace_id'>, sessionId: string | null): AnswerActions {
  const ready = message.completed === true && !message.failure;
  return {
    share: ready && !!sessionId && !!message.id && storedText(message.text) !== '',
    // A copy writes the answer's text; an answer with none to write offers none.
    copy: ready && storedText(message.text) !== '',
    feedback: ready && typeof message.trace_id === 'string' && message.trace_id !== '',
    fullView: ready && offersFullView(message.text),
  };
}

export function senderName(agentRuntime: unknown): string {
  return agentRuntime === S2P_RUNTIME ? T.s2pSender : T.sender;
}

export const TRIPLE_CLICK_MS = 500;

/** Click times kept for the sender name; three within 500 ms toggle the trace id. */
export function registerClick(times: readonly number[], now: number): { times: number[]; toggled: boolean } {
  const recent = [...times.filter((t) => now - t <= TRIPLE_CLICK_MS), now];
  if (recent.length >= 3) return { times: [], toggled: true };
  return { times: recent, toggled: false };
}
