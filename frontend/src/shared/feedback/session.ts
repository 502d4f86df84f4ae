// The feedback data of the open conversation: recorded decisions, the
// answers that can no longer take feedback, and submission. Reloaded when the
// conversation changes; replies for another conversation are dropped.
import { Observable } from '../store';
import { decisionsByTrace, NOT_READY, staleTraceIds, submitFeedback, type FeedbackInput, type FeedbackOutcome, type RecordedDecision } from './model';

/** The commands the feedback widget uses. */
export interface FeedbackApi {
  listAdjudications(sessionId: string): Promise<unknown>;
  /** The session's known trace ids: an array of strings. */
  listSessionTraceIds(sessionId: string): Promise<unknown>;
  logAnswerFeedback(input: Record<string, unknown>): Promise<unknown>;
  adjudicateAnswer(input: Record<string, unknown>): Promise<unknown>;
  getAttribution(input: { session_id: string; trace_id: string }): Promise<unknown>;
}

export interface SessionFeedbackState {
  sessionId: string | null;
  decisions: ReadonlyMap<string, RecordedDecision>;
  /** Trace ids whose answers show the "old data" note instead of the widget. */
  stale: ReadonlySet<string>;
}

const EMPTY: SessionFeedbackState = { sessionId: null, decisions: new Map(), stale: new Set() };

export class SessionFeedback extends Observable<SessionFeedbackState> {
  private seq = 0;

  constructor(readonly api: FeedbackApi) {
    super(EMPTY);
  }

  /**
   * Loads the session's adjudications and trace ids. `presentTraceIds` are
   * the answers shown at this moment: when the trace list cannot be read,
   * all of them are stale; answers arriving later never are.
   */
  async load(sessionId: string | null, presentTraceIds: readonly string[], options: { traceIds?: boolean } = {}): Promise<void> {
    const seq = ++this.seq;
    this.setState({ sessionId, decisions: new Map(), stale: new Set() });
    if (!sessionId) return;
    // The classic UI never reads the trace ids, so none of its answers is stale.
    const readTraces = options.traceIds !== false;
    const [records, known] = await Promise.all([
      this.api.listAdjudications(sessionId).catch(() => null),
      readTraces ? this.api.listSessionTraceIds(sessionId).then((v) => (Array.isArray(v) ? v : null), () => null) : Promise.resolve(null),
    ]);
    if (seq !== this.seq) return;
    this.setState({ decisions: decisionsByTrace(records), stale: readTraces ? staleTraceIds(known, presentTraceIds) : new Set() });
  }

  async submit(input: FeedbackInput, options: { staleOnNotReady?: boolean } = {}): Promise<FeedbackOutcome> {
    const sessionId = this.getState().sessionId;
    const outcome = await submitFeedback({
      log: (entry) => this.api.logAnswerFeedback({ level: entry.level, message: entry.message, fields: entry.fields }),
      adjudicate: (payload) => this.api.adjudicateAnswer(payload),
    }, input);
    if (this.getState().sessionId !== sessionId) return outcome;
    if (outcome.ok) {
      const decisions = new Map(this.getState().decisions);
      decisions.set(input.traceId, {
        decision: input.decision,
        scene: input.decision === 'bad' ? 'core' : input.scene ?? '',
        badTypes: input.decision === 'bad' && input.badType ? [input.badType] : [],
      });
      this.setState({ decisions });
    } else if (outcome.code === NOT_READY && options.staleOnNotReady !== false) {
      this.setState({ stale: new Set([...this.getState().stale, input.traceId]) });
    }
    return outcome;
  }
}

/** One adjudication as `list-adjudications` lists it. */
export interface AdjudicationRecord {
  trace_id?: unknown;
  state?: unknown;
  decision?: unknown;
  scene?: unknown;
  answer_bad_types?: unknown;
}

declare module '../desktopApi' {
  interface ApiResults {
    listAdjudications: AdjudicationRecord[] | null;
    /** The session's trace ids; anything but an array counts as unreadable. */
    listSessionTraceIds: unknown;
    adjudicateAnswer: { case_id?: unknown; status?: unknown; target_path?: unknown; attribution_triggered?: unknown } | null;
    /** `{result}` when the report exists, else `{task: {state, last_error, attempts}}`. */
    getAttribution: { result?: unknown; task?: unknown } | null;
    logAnswerFeedback: unknown;
  }
}
