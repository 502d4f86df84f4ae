// Feedback on one finished answer: good (with a scene) or bad (with one
// failure type), the decided label afterwards, and for a bad answer the
// error attribution that follows.
import { memo, useEffect, useMemo, useRef, useState } from 'react';
import { attributionMarkdown } from '../attribution';
import { AnswerRenderer } from '../answer/AnswerRenderer';
import { withoutLeadingTitle } from '../answer/answerText';
import { AnswerBoundary } from '../ui/SlotBoundary';
import { copyText } from '../ui/copy';
import { useInView } from '../ui/useInView';
import type { Message } from '../reducer';
import { useStoreSelector } from '../store';
import { AttributionPoll, attributionFailureText, type AttributionState } from './attributionPoll';
import { canSubmit, failureText, NOT_READY, type Decision, type RecordedDecision } from './model';
import type { SessionFeedback } from './session';
import { BAD_TYPE_PIECES, BAD_TYPE_ROWS, badTypeLabel, FEEDBACK_TEXT as T, SCENES, sceneLabel } from './strings';
import { Dialog } from '../ui/Dialog';

export interface FeedbackWidgetProps {
  feedback: SessionFeedback;
  session: { session_id?: unknown; status?: unknown } | null;
  /** The conversation as it is when feedback is submitted. */
  conversation: () => readonly Pick<Message, 'id' | 'role'>[];
  messageId: string;
  traceId: string;
  userId?: string;
  /** The classic UI shows a refusal in the panel rather than turning the widget into the stale note. */
  variant?: 'upgrade' | 'classic';
}

function decidedText(d: RecordedDecision): string {
  if (d.decision === 'good') return T.decided(T.good, sceneLabel(d.scene));
  return T.decided(T.bad, d.badTypes.map(badTypeLabel).join('、'));
}

function Guide({ parts }: { parts: readonly [string, string, string] | readonly [string, string] }) {
  return parts.length === 3
    ? <p>{parts[0]}<strong>{parts[1]}</strong>{parts[2]}</p>
    : <p><strong>{parts[0]}</strong>{parts[1]}</p>;
}

function AttributionDialog({ markdown, onClose }: { markdown: string; onClose: () => void }) {
  const [copied, setCopied] = useState(false);
  // The header shows the title; the copied Markdown keeps its own.
  const body = withoutLeadingTitle(markdown, T.attributionDialogTitle);
  useEffect(() => {
    if (!copied) return undefined;
    const t = setTimeout(() => setCopied(false), 2_000);
    return () => clearTimeout(t);
  }, [copied]);
  return (
    <Dialog title={T.attributionDialogTitle} className="q-dialog q-attribution-dialog" onClose={onClose} closeLabel={T.close}
      footer={(
        <button type="button" onClick={() => void copyText(markdown).then((ok) => setCopied(ok))}>
          {copied ? T.copied : T.copyMarkdown}
        </button>
      )}>
        <div className="q-dialog-body"><AnswerBoundary text={body}><AnswerRenderer text={body} answer={false} className="q-answer" /></AnswerBoundary></div>
    </Dialog>
  );
}

function Attribution({ state, markdown }: { state: AttributionState; markdown: (r: Extract<AttributionState, { kind: 'ready' }>) => string }) {
  const [open, setOpen] = useState(false);
  if (state.kind === 'polling') return <span className="q-feedback-attribution" role="status"><span className="q-spinner" />{T.attributionRunning}</span>;
  if (state.kind === 'failed') {
    return <span className="q-feedback-attribution q-feedback-error"><strong>{T.attributionFailed}</strong> {attributionFailureText(state)}</span>;
  }
  if (state.kind !== 'ready') return null;
  return (
    <>
      <button type="button" className="q-feedback-attribution-open" onClick={() => setOpen(true)}>{T.attributionButton}</button>
      {open && <AttributionDialog markdown={markdown(state)} onClose={() => setOpen(false)} />}
    </>
  );
}

export const FeedbackWidget = memo(function FeedbackWidget({ feedback, session, conversation, messageId, traceId, userId, variant = 'upgrade' }: FeedbackWidgetProps) {
  const decided = useStoreSelector(feedback, (s) => s.decisions.get(traceId));
  const stale = useStoreSelector(feedback, (s) => s.stale.has(traceId));
  const [panel, setPanel] = useState<Decision | null>(null);
  const [scene, setScene] = useState<string | null>(null);
  const [badType, setBadType] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  // The refusal while the answer was still running holds only until the run ends.
  const untilRunEnds = useRef(false);
  const [attribution, setAttribution] = useState<AttributionState>({ kind: 'none' });
  const poll = useMemo(() => new AttributionPoll((input) => feedback.api.getAttribution(input), setAttribution), [feedback]);
  const lookedUp = useRef(false);
  const submitButton = useRef<HTMLButtonElement>(null);
  const errorLine = useRef<HTMLDivElement>(null);
  const sessionId = typeof session?.session_id === 'string' ? session.session_id : '';
  const running = session?.status === 'running';

  useEffect(() => () => poll.stop(), [poll]);
  useEffect(() => {
    if (running || !untilRunEnds.current) return;
    untilRunEnds.current = false;
    setError(null);
  }, [running]);
  // A panel opened on the last answer would end under the composer: the list scrolls it into view.
  useEffect(() => {
    if (panel) submitButton.current?.scrollIntoView?.({ block: 'nearest' });
  }, [panel]);
  // A failed submit answers the click under the button: on an answer higher up the list that line may lie past
  // the list's edge.
  useInView(errorLine, error);
  // An answer already decided bad is looked up once when it is shown.
  useEffect(() => {
    if (decided?.decision === 'bad' && sessionId && !lookedUp.current && attribution.kind === 'none') {
      lookedUp.current = true;
      void poll.lookUpOnce(sessionId, traceId);
    }
  }, [decided, sessionId, traceId, poll, attribution.kind]);

  if (stale) return <div className="q-feedback q-feedback-stale" data-testid="feedback-stale">{T.staleNote}</div>;

  const submit = async () => {
    if (!panel || busy || !canSubmit(panel, scene, badType)) return;
    setBusy(true);
    setError(null);
    const outcome = await feedback.submit({
      session, conversation: conversation(), traceId, messageId, decision: panel,
      scene: panel === 'good' ? scene ?? undefined : undefined,
      badType: panel === 'bad' ? badType ?? undefined : undefined,
    }, { staleOnNotReady: variant === 'upgrade' });
    setBusy(false);
    if (outcome.ok) {
      setPanel(null);
      if (panel === 'bad' && outcome.attributionTriggered && sessionId) {
        lookedUp.current = true;
        poll.start(sessionId, traceId);
      }
    } else {
      const line = failureText(outcome, variant);
      if (line !== null) {
        setError(line);
        untilRunEnds.current = outcome.code === NOT_READY;
      }
    }
  };

  const markdown = (s: Extract<AttributionState, { kind: 'ready' }>) => attributionMarkdown(s.result, userId, traceId);

  if (decided) {
    return (
      <div className="q-feedback q-feedback-decided" data-testid="feedback" data-decision={decided.decision}>
        <span className="q-feedback-label">{decidedText(decided)}</span>
        <Attribution state={attribution} markdown={markdown} />
      </div>
    );
  }

  const choose = (d: Decision) => {
    setPanel(panel === d ? null : d);
    setError(null);
  };
  return (
    <div className="q-feedback" data-testid="feedback">
      <div className="q-feedback-buttons">
        <button type="button" aria-pressed={panel === 'good'} disabled={running} onClick={() => choose('good')}>{T.good}</button>
        <button type="button" aria-pressed={panel === 'bad'} disabled={running} onClick={() => choose('bad')}>{T.bad}</button>
      </div>
      {panel === 'good' && (
        <div className="q-feedback-panel">
          <div className="q-feedback-options" role="radiogroup">
            {SCENES.map((s) => (
              <button type="button" role="radio" key={s} aria-checked={scene === s} onClick={() => setScene(s)}>{sceneLabel(s)}</button>
            ))}
          </div>
          <div className="q-feedback-guide"><Guide parts={T.goodGuide} /><p>{T.seriously}</p></div>
        </div>
      )}
      {panel === 'bad' && (
        <div className="q-feedback-panel">
          {BAD_TYPE_ROWS.map((row, i) => (
            <div className="q-feedback-options" role="radiogroup" key={i}>
              {row.map(([code, label]) => {
                const pieces = BAD_TYPE_PIECES.get(code);
                return (
                  <button type="button" role="radio" key={code} aria-checked={badType === code} onClick={() => setBadType(code)}>
                    {pieces ? <>{pieces[0]}<strong>{pieces[1]}</strong>{pieces[2]}</> : label}
                  </button>
                );
              })}
            </div>
          ))}
          <div className="q-feedback-guide"><Guide parts={T.badGuideTypes} /><Guide parts={T.badGuideMain} /><p>{T.seriously}</p></div>
        </div>
      )}
      {panel && (
        <button ref={submitButton} type="button" className="q-primary q-feedback-submit" disabled={busy || !canSubmit(panel, scene, badType)} onClick={() => void submit()}>
          {T.submit}
        </button>
      )}
      {error && <div ref={errorLine} className="q-feedback-error" role="alert">{error}</div>}
    </div>
  );
});
