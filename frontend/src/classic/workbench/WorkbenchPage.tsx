// The classic business-object workbench: the trail and follow button, the
// object found for the query with the shared object page, the user's local
// traces and entries, and the question box that starts a conversation.
import { useRef, useState } from 'react';
import { bounded, displayTitle, runtimeLine, runtimeText } from '../../shared/displayText';
import { errorMessage, revealReason } from '../../shared/errors';
import { NoteMarkdown } from '../../shared/answer/NoteMarkdown';
import { composeObjectQuestion } from '../../shared/objects/compose';
import { aggregateOpen, followOffered, matchingEntry, quickQuestionsFor, relatedEntries, requestFollow } from '../../shared/objects/model';
import { ObjectPage } from '../../shared/objects/ObjectPage';
import type { WorkbenchSession } from '../../shared/objects/session';
import { OBJECT_TEXT as O, TYPE_NAME } from '../../shared/objects/strings';
import type { AggregateItem, Candidate } from '../../shared/objects/types';
import { cardBody, type Entry } from '../../shared/overview/model';
import { shallowEqual, useStoreSelector } from '../../shared/store';
import { backLabel, evidenceLists, nothingFound, trailParts } from './model';
import { WORKBENCH_TEXT as T } from './strings';

/** A local trace's title as it is shown, else its id. */
const aggregateTitle = (item: AggregateItem): string => displayTitle(item.title ?? '') || displayTitle(item.id ?? '');

export interface WorkbenchPageProps {
  session: WorkbenchSession;
  entries: readonly Entry[];
  api: { followObject(objectName: string, follow: boolean): Promise<unknown>; openArtifactFolder(ref: string): Promise<unknown> };
  toast(text: string): void;
  onClose(): void;
  onOpenEntry(entry: Entry): void;
  onOpenConversation(sessionId: string): void;
  onOpenAllTodos(): void;
  /** A follow request was sent: the overview is read again so the button follows the entry. */
  onFollowed?(): void;
  /** Asks in a new conversation: the composed text and the matching entry. */
  onAsk(text: string, entry: Entry | null): void;
}

// A list box shows its choice on one line it cannot wrap or clamp, and the engine lays the whole choice out
// beside the box: a candidate's name is cut to a few words there.
const OPTION_LIMIT = 40;
const candidateKey = (c: Candidate) => `${c.object_ref.type}:${c.object_ref.id}`;

export function WorkbenchPage(props: WorkbenchPageProps) {
  const { session, entries } = props;
  const s = useStoreSelector(session, (st) => ({
    query: st.query, trail: st.trail, loading: st.loading, error: st.error, result: st.result,
    resolve: st.objectResolve, selected: st.selectedObjectRef, brief: st.brief, offered: followOffered(st),
  }), shallowEqual);
  const entry = matchingEntry(s.query, entries);
  const related = relatedEntries(s.query, entries, entry);

  // The candidates of the last resolve that offered a choice, for the switcher. They belong to
  // that search: a pick among them keeps the trail, while a related object or a trail step moves it.
  const choices = useRef<{ trail: string; list: Candidate[] }>({ trail: '', list: [] });
  const trailKey = JSON.stringify(s.trail);
  if (s.resolve?.status === 'ready' && s.resolve.candidates.length > 1) choices.current = { trail: trailKey, list: s.resolve.candidates };
  else if (!s.selected || choices.current.trail !== trailKey) choices.current = { trail: '', list: [] };

  // The follow note belongs to the query it was sent for; the next query drops it.
  const [sent, setSent] = useState<{ query: string; note: string } | null>(null);
  const note = sent && sent.query === s.query ? sent.note : null;
  const following = useRef(false);
  const follow = async () => {
    if (following.current) return;
    following.current = true;
    const query = s.query;
    try {
      setSent({ query, note: await requestFollow(props.api, query, !!entry) });
      props.onFollowed?.();
    } catch (e) {
      props.toast(errorMessage(e));
    } finally {
      following.current = false;
    }
  };

  const open = (list: 'sessions' | 'materials' | 'artifacts' | 'actions', item: AggregateItem) => {
    const what = aggregateOpen(list, item);
    if (what.kind === 'conversation') props.onOpenConversation(what.sessionId);
    else if (what.kind === 'drawer') props.onOpenAllTodos();
    else if (what.kind === 'reveal') {
      props.api.openArtifactFolder(what.path).catch((e) => props.toast(O.revealFailed(displayTitle(what.title), revealReason(e))));
    }
  };

  const ask = (question: string) => {
    const st = session.getState();
    const text = composeObjectQuestion({
      query: st.query, question, selectedRef: st.selectedObjectRef, brief: st.brief, judgementView: st.judgement,
      linkedProjectDiagnoses: st.linkedProjectDiagnoses,
    });
    props.onAsk(text, entry);
  };

  const local = useRef<HTMLElement>(null);
  // The card shows the meta line and headline on their own; the body is what is left.
  const body = entry ? cardBody(entry) : '';
  const type = s.brief?.object_header?.type ?? s.selected?.type ?? null;
  const lists = evidenceLists(s.result);
  const parts = trailParts(s.trail, s.query);

  return (
    <div className="c-workbench" data-testid="workbench">
      <header className="c-workbench-head">
        <button type="button" className="q-button" onClick={() => (s.trail.length > 0 ? session.back() : props.onClose())}>{backLabel(s.trail)}</button>
        <nav className="c-workbench-trail" aria-label={T.trail}>
          {parts.map((p, i) => (
            <span key={i} className={p.kind === 'ellipsis' ? 'c-trail-fold' : undefined}>
              {i > 0 ? <span className="c-trail-sep"> {O.breadcrumb} </span> : null}
              {p.kind === 'link' ? <button type="button" className="q-link c-trail-text" onClick={() => session.reopen(p.step, p.trail)}>{p.label}</button>
                : p.kind === 'ellipsis' ? <span title={p.tooltip}>{T.ellipsis}</span>
                  : <strong className="c-trail-text">{p.query}</strong>}
            </span>
          ))}
        </nav>
        {s.offered ? <button type="button" className="q-button" aria-pressed={!!entry} onClick={() => void follow()}>{entry ? O.following : O.follow}</button> : null}
      </header>
      {note ? <p className="c-muted" role="status">{note}</p> : null}

      <section className="c-workbench-object">
        <h3>{T.objectArea}</h3>
        {s.selected && choices.current.list.length > 1 ? (
          <label className="c-workbench-switch">
            {T.switchObject}
            <select aria-label={T.switchObjectLabel} value={candidateKey({ object_ref: s.selected, display_name: runtimeText('') })}
              onChange={(e) => {
                const c = choices.current.list.find((x) => candidateKey(x) === e.target.value);
                if (c) session.selectCandidate(c, s.trail);
              }}>
              {choices.current.list.map((c) => (
                <option key={candidateKey(c)} value={candidateKey(c)}>{T.candidateOption(TYPE_NAME[c.object_ref.type] ?? c.object_ref.type, bounded(displayTitle(c.display_name), OPTION_LIMIT))}</option>
              ))}
            </select>
          </label>
        ) : null}
        <ObjectPage
          session={session} now={() => Date.now()} projectDetail={null}
          onChoose={(c) => session.selectCandidate(c, s.trail)}
          onOpenRelated={(r) => void session.openRelated(r)}
          onOpenSignals={(kind) => {
            // What was counted is listed under 本地证据: bring that list into view.
            const lists = local.current?.querySelectorAll<HTMLElement>('.c-workbench-list') ?? [];
            [...lists].find((el) => el.dataset.list === kind)?.scrollIntoView({ block: 'start' });
          }}
          question={null}
        />
      </section>

      <section className="c-workbench-local" ref={local}>
        <h3>{T.localEvidence}</h3>
        {entry ? (
          <div className="c-workbench-entry">
            <small>{O.focusCard(displayTitle(entry.group))}</small>
            <button type="button" className="q-link" onClick={() => props.onOpenEntry(entry)}><strong className="q-clamp">{displayTitle(entry.title)}</strong></button>
            {entry.meta ? <span className="c-muted">{displayTitle(entry.meta)}</span> : null}
            {entry.headline ? <p>{displayTitle(entry.headline)}</p> : null}
            {body ? <NoteMarkdown text={body} /> : null}
          </div>
        ) : null}
        {related.length > 0 ? (
          <div className="c-workbench-related">
            <h4>{O.relatedCards(related.length)}</h4>
            {related.map((e) => <button key={e.id} type="button" className="q-link" onClick={() => props.onOpenEntry(e)}><span className="q-clamp">{displayTitle(e.title)}</span></button>)}
          </div>
        ) : null}
        {s.loading ? <p className="c-muted">{O.aggregating}</p> : null}
        {s.error !== null ? <p role="alert">{O.aggregateFailed(s.error)}</p> : null}
        {lists.map((l) => (
          <div key={l.name} className="c-workbench-list" data-list={l.name}>
            <h4>{l.label} <small>{l.count}</small></h4>
            <ul>
              {s.result![l.name].map((item, i) => (
                <li key={String(item.id ?? item.session_id ?? item.path ?? i)}>
                  {aggregateOpen(l.name, item).kind === 'none' ? <span className="q-clamp">{aggregateTitle(item)}</span>
                    : <button type="button" className="q-link" onClick={() => open(l.name, item)}><span className="q-clamp">{aggregateTitle(item)}</span></button>}
                  {item.summary ? <span className="c-muted q-clamp"> {displayTitle(item.summary)}</span> : null}
                </li>
              ))}
            </ul>
          </div>
        ))}
        {s.result?.actions_error ? <p role="alert">{T.actionsFailed(errorMessage(s.result.actions_error))}</p> : null}
        {nothingFound(s, !!entry) ? <p className="c-muted q-clamp q-clamp-3" title={T.nothingFound(runtimeLine(s.query))}>{T.nothingFound(runtimeLine(s.query))}</p> : null}
      </section>

      <QuestionBox query={s.query} questions={quickQuestionsFor(type, entry?.group ?? null)} onAsk={ask} />
    </div>
  );
}

function QuestionBox({ query, questions, onAsk }: { query: string; questions: readonly string[]; onAsk(text: string): void }) {
  const [text, setText] = useState('');
  const send = (q: string) => {
    const t = q.trim();
    if (t) onAsk(t);
  };
  return (
    <section className="c-workbench-question">
      <div className="c-workbench-quick">
        {questions.map((q) => <button key={q} type="button" className="q-chip" onClick={() => send(q)}>{q}</button>)}
      </div>
      <form onSubmit={(e) => { e.preventDefault(); send(text); }}>
        <input type="text" value={text} onChange={(e) => setText(e.target.value)} placeholder={T.askPlaceholder(query)} aria-label={T.askPlaceholder(query)} />
        <button type="submit" className="q-button">{T.ask}</button>
      </form>
    </section>
  );
}
