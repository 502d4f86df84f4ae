// Answer feedback: what is sent, what is logged on the way, and which
// answers can no longer take feedback.
import type { Message } from '../reducer';
import { errorMessage as readError } from '../errors';
import { FEEDBACK_TEXT } from './strings';

export type Decision = 'good' | 'bad';

export const NOT_READY = 'adjudication_not_ready';

export interface FeedbackLogEntry {
  level: 'info' | 'error';
  message: string;
  fields: Record<string, unknown>;
}

/** The two commands submission needs, passed in by the caller. */
export interface FeedbackPort {
  log(entry: FeedbackLogEntry): Promise<unknown> | unknown;
  adjudicate(input: Record<string, unknown>): Promise<unknown>;
}

export interface FeedbackInput {
  session: { session_id?: unknown; status?: unknown } | null;
  conversation: readonly Pick<Message, 'id' | 'role'>[];
  traceId: string;
  messageId: string;
  decision: Decision;
  /** The chosen scene (good answers). */
  scene?: string;
  /** The one chosen failure type (bad answers). */
  badType?: string;
}

export type FeedbackOutcome =
  | { ok: true; caseId: unknown; status: unknown; attributionTriggered: boolean }
  /** `thrown`: the failure was an error object (or the store's own refusal), not some other rejected value. */
  | { ok: false; code: string; message: string; thrown: boolean };

export const LOG = {
  submitted: 'The user submitted answer feedback from the Quor UI',
  notReady: 'The Quor UI rejected answer feedback because the session was unavailable or still running',
  noMessage: 'The Quor UI could not associate answer feedback with a conversation message',
  noTurn: 'The Quor UI could not calculate the assistant turn for answer feedback',
  invoking: 'The Quor UI resolved the target answer and is invoking the desktop feedback event',
  succeeded: 'The Quor UI received a successful answer feedback result',
  failed: 'The Quor UI received a failed answer feedback result',
} as const;

/** Good answers carry their scene and no types; bad ones scene "core" and their one type. */
export function feedbackPayload(input: Pick<FeedbackInput, 'decision' | 'scene' | 'badType'>): { scene: string; answer_bad_types: string[] } {
  return input.decision === 'bad'
    ? { scene: 'core', answer_bad_types: input.badType ? [input.badType] : [] }
    : { scene: input.scene ?? '', answer_bad_types: [] };
}

export function canSubmit(decision: Decision, scene: string | null, badType: string | null): boolean {
  return decision === 'good' ? !!scene : !!badType;
}

/** The assistant turn an answer closes: assistant messages up to and including it, minus one. */
export function turnEnd(conversation: readonly Pick<Message, 'role'>[], index: number): number {
  let n = 0;
  for (let i = 0; i <= index && i < conversation.length; i++) if (conversation[i].role === 'assistant') n++;
  return n - 1;
}

function errorCode(error: unknown): string {
  if (error && typeof error === 'object') {
    const e = error as { code?: unknown; message?: unknown };
    if (typeof e.code === 'string' && e.code) return e.code;
    if (typeof e.message === 'string' && e.message) return e.message;
  }
  if (typeof error === 'string' && error) return error;
  return 'unknown_error';
}

/** The failure as the panel shows it: never a raw `{…}` text or code. */
function errorMessage(error: unknown): string {
  return readError(error);
}

export async function submitFeedback(port: FeedbackPort, input: FeedbackInput): Promise<FeedbackOutcome> {
  const log = async (entry: FeedbackLogEntry) => {
    try { await port.log(entry); } catch { /* a lost log line never blocks feedback */ }
  };
  const { scene, answer_bad_types } = feedbackPayload(input);
  const sessionId = input.session?.session_id;
  await log({
    level: 'info', message: LOG.submitted,
    fields: { session_id: sessionId ?? null, trace_id: input.traceId, message_id: input.messageId, decision: input.decision, scene, answer_bad_types },
  });
  if (!input.session || typeof sessionId !== 'string' || !sessionId || input.session.status === 'running') {
    await log({ level: 'error', message: LOG.notReady, fields: { error_code: NOT_READY, session_status: input.session?.status ?? null } });
    return { ok: false, code: NOT_READY, message: NOT_READY, thrown: true };
  }
  const index = input.conversation.findIndex((m) => m.id === input.messageId);
  if (index < 0) {
    await log({ level: 'info', message: LOG.noMessage, fields: { conversation_message_count: input.conversation.length } });
  }
  const turn = turnEnd(input.conversation, index);
  if (turn < 0) await log({ level: 'info', message: LOG.noTurn, fields: { message_index: index, turn_end: turn } });
  await log({ level: 'info', message: LOG.invoking, fields: { session_id: sessionId, trace_id: input.traceId, turn_end: turn } });
  try {
    const reply = (await port.adjudicate({
      session_id: sessionId, trace_id: input.traceId, turn_end: turn, decision: input.decision,
      bm_caseset_type: input.decision === 'bad' ? 'failure' : 'good', scene, answer_bad_types,
    })) as Record<string, unknown> | null;
    const r = reply && typeof reply === 'object' ? reply : {};
    await log({ level: 'info', message: LOG.succeeded, fields: { case_id: r.case_id ?? null, status: r.status ?? null, target_path: r.target_path ?? null } });
    return { ok: true, caseId: r.case_id, status: r.status, attributionTriggered: r.attribution_triggered === true };
  } catch (error) {
    const code = errorCode(error);
    await log({ level: 'error', message: LOG.failed, fields: { error_code: code } });
    const thrown = error instanceof Error || (!!error && typeof error === 'object' && typeof (error as { message?: unknown }).message === 'string');
    return { ok: false, code, message: errorMessage(error), thrown };
  }
}

/**
 * Answers that can no longer take feedback: those whose trace id the session
 * does not know. When the list could not be read, every answer present then
 * is stale. Computed once on opening; answers arriving later are not in it.
 */
export function staleTraceIds(known: readonly unknown[] | null, presentTraceIds: readonly string[]): Set<string> {
  if (!known) return new Set(presentTraceIds);
  const ids = new Set(known.filter((x): x is string => typeof x === 'string'));
  return new Set(presentTraceIds.filter((id) => !ids.has(id)));
}

export interface RecordedDecision {
  decision: Decision;
  scene: string;
  badTypes: string[];
}

/** The finished adjudications by trace id; others are not decided yet. */
export function decisionsByTrace(records: unknown): Map<string, RecordedDecision> {
  const out = new Map<string, RecordedDecision>();
  if (!Array.isArray(records)) return out;
  for (const r of records) {
    if (!r || typeof r !== 'object') continue;
    const rec = r as Record<string, unknown>;
    if (rec.state !== 'finished' || typeof rec.trace_id !== 'string') continue;
    if (rec.decision !== 'good' && rec.decision !== 'bad') continue;
    out.set(rec.trace_id, {
      decision: rec.decision,
      scene: typeof rec.scene === 'string' ? rec.scene : '',
      badTypes: Array.isArray(rec.answer_bad_types) ? rec.answer_bad_types.filter((t): t is string => typeof t === 'string') : [],
    });
  }
  return out;
}

/**
 * The panel's line for a failed submission, or null for none. The upgrade UI
 * shows no line for the store's own refusal (the answer turns stale). The
 * classic UI shows an error's message — "adjudication_not_ready" for the
 * refusal — and "提交失败，请重试" for any other rejected value.
 */
export function failureText(outcome: Extract<FeedbackOutcome, { ok: false }>, variant: 'upgrade' | 'classic'): string | null {
  if (variant === 'classic') {
    if (outcome.code === NOT_READY) return FEEDBACK_TEXT.notReady;
    return outcome.thrown && outcome.message ? outcome.message : FEEDBACK_TEXT.submitFailedRetry;
  }
  return outcome.code === NOT_READY ? null : FEEDBACK_TEXT.submitFailed(outcome.message);
}
