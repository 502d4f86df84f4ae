// The 经营本体 view: the directory column and the object page in the centre,
// with the upgrade UI's top bar and the cards below the page.
import { ArrowUpToLine, Star, X } from 'lucide-react';
import { memo, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { COMPOSER_TEXT } from '../../shared/composer/strings';
import { openSessionId } from '../../shared/conversation/model';
import { displayTitle, runtimeText, storedText, type RuntimeText } from '../../shared/displayText';
import { ConversationView } from '../../shared/conversation/ConversationView';
import { composeObjectQuestion } from '../../shared/objects/compose';
import {
  aggregateOpen, followOffered, materialsTarget, matchingEntry, questionPlan, relatedEntries, requestFollow, type AggregateOpen, type OverviewEntryLike,
} from '../../shared/objects/model';
import { entryRef, type Entry } from '../../shared/overview/model';
import { conversationLockOf, type RecordingLock } from '../../shared/recordings/service';
import { ObjectPage, type ProjectDetailPort } from '../../shared/objects/ObjectPage';
import { stepName } from '../../shared/objects/session';
import { OBJECT_TEXT as T } from '../../shared/objects/strings';
import type { Brief, Candidate, DirectoryType } from '../../shared/objects/types';
import { DIRECTORY_TYPES } from '../../shared/objects/types';
import { shallowEqual, useStoreSelector } from '../../shared/store';
import { errorMessage, revealReason } from '../../shared/errors';
import type { SlotProps } from '../shell/slots';
import {
  FILTER_OPTIONS, groupItems, INITIAL_SHOWN, listControls, searchControls, searchList, STATUS_KEY, type Bucket, type DirectoryFilters, type DirectoryStore,
} from './directory';
import { OBJECTS_TEXT as O, TONE_LABEL, TONE_TERMINAL, TYPE_SECTION } from './strings';
import { SCOPE as SEARCH_SCOPE } from '../search/strings';
import { openEntry } from '../workpanel/entries';
import { bookmarksOf, isWorkbenchRequest, workbenchHolderFor, type ObjectWorkbench, type WorkbenchHolder } from './workbench';
import { CollapsibleHead } from '../../shared/ui/Collapsible';
import { Dialog } from '../../shared/ui/Dialog';
import { Icon } from '../../shared/ui/Icon';
import { useWidth } from '../../shared/ui/useWidth';

const BACK_TO_TOP_PX = 240;
/** Below this width the directory column starts folded to its strip, leaving the object page its room. */
const NARROW_VIEW_PX = 640;
/** The panel category the aggregate search's registered materials are listed under. */
const SIGNAL_MATERIALS = 'shared';
const refKey = (c: { object_ref: { type: string; id: string } }) => `${c.object_ref.type}:${c.object_ref.id}`;

export function ObjectsView(props: SlotProps) {
  const holder = workbenchHolderFor(props.runtime);
  const wb = useStoreSelector(holder, (s) => s.current);
  if (!wb) return null;
  return <Workbench key={wb.key} wb={wb} holder={holder} {...props} />;
}

/** The operating-overview entry of the current query, and the others that mention it. */
function useEntries(holder: WorkbenchHolder, query: string) {
  const revision = useStoreSelector(holder, (s) => s.entriesRevision);
  return useMemo(() => {
    const entries = holder.currentEntries();
    const matching = matchingEntry(query, entries);
    return { matching, related: relatedEntries(query, entries, matching) };
  }, [holder, query, revision]);
}

/** The overview's own entry behind an entry the workbench matched (entries come from the overview store). */
const asEntry = (e: OverviewEntryLike | null): Entry | null =>
  e && typeof (e as Partial<Entry>).legacyId === 'string' ? (e as Entry) : null;

const LOCK_HINT: Record<RecordingLock, string> = {
  recording: COMPOSER_TEXT.recording, paused: COMPOSER_TEXT.recordingPaused, processing: COMPOSER_TEXT.recordingProcessing,
};

function Workbench(props: SlotProps & { wb: ObjectWorkbench; holder: WorkbenchHolder }) {
  const { wb, holder, runtime, shell, actions } = props;
  const { session, directory } = wb;
  const api = runtime.store.api;
  const request = useStoreSelector(shell, (s) => s.workbench);
  const handled = useRef<unknown>(null);
  useEffect(() => {
    if (request === handled.current || !isWorkbenchRequest(request)) return;
    handled.current = request;
    const ref = request.objectRef;
    if (ref && typeof ref.type === 'string' && typeof ref.id === 'string') {
      session.selectCandidate({ object_ref: { type: ref.type, id: ref.id, binding_digest: ref.binding_digest ?? '' }, display_name: runtimeText(request.query) }, request.trail ?? []);
    } else {
      session.search(request.query, request.trail ?? [], request.destination);
    }
  }, [request, session]);
  // The rail reads the overview while it shows its group; a collapsed rail does not, so the view asks too.
  useEffect(() => holder.reloadEntries(), [holder]);

  const state = useStoreSelector(session, (s) => ({ query: s.query, selected: s.selectedObjectRef, trail: s.trail, brief: s.brief }), shallowEqual);
  const activeType = useStoreSelector(directory, (s) => s.activeType);
  const activeBucket = useStoreSelector(directory, (s) => s.buckets[s.activeType]);
  const columnQuery = useStoreSelector(directory, (s) => s.search.query);
  const overviewUnreadable = useStoreSelector(holder, (s) => s.overviewUnreadable);
  // Whether the operating overview lists anything: the placeholder says there is nothing only then.
  const operating = useStoreSelector(holder, (s) => s.entriesRevision >= 0 && holder.currentEntries().length > 0);

  // With nothing open and no query, the first item of the active list opens, once per item.
  useEffect(() => {
    // Read live: a request handled in this same commit has already set a query.
    const live = session.getState();
    if (live.selectedObjectRef || live.query || columnQuery.trim()) return;
    const first = directory.takeAutoOpen();
    if (first) session.selectCandidate(first);
  }, [state.selected, state.query, columnQuery, activeBucket, directory, session]);

  const entries = useEntries(holder, state.query);
  useEffect(() => {
    shell.update({ objectSelection: { selected: !!state.selected, hasEntry: !!entries.matching } });
  }, [state.selected, entries.matching, shell]);

  const projectDetail = useMemo<ProjectDetailPort>(() => ({ read: (id) => api.readProjectApiOverview(id), cache: wb.projectDetails }), [api, wb]);
  // The conversation the question box started for this query; another query starts afresh.
  const conversation = useStoreSelector(holder, (s) => s.conversation);
  const workbenchSession = conversation && conversation.query === state.query ? conversation.sessionId : null;
  const lock = useStoreSelector(runtime.recordings, (s) => conversationLockOf(s, workbenchSession));

  const ask = async (question: string) => {
    const s = session.getState();
    const composed = composeObjectQuestion({
      query: s.query, question, selectedRef: s.selectedObjectRef, brief: s.brief, judgementView: s.judgement,
      linkedProjectDiagnoses: s.linkedProjectDiagnoses,
      projectOverview: s.brief?.object_header?.id ? wb.projectDetails.get(s.brief.object_header.id) ?? null : null,
    });
    const entry = asEntry(entries.matching);
    const plan = questionPlan(workbenchSession, question, composed, entry);
    try {
      if (plan.kind === 'send') {
        // Another conversation may have been opened meanwhile: the text goes to the workbench's own.
        if (openSessionId(runtime.store.getState()) !== plan.sessionId) await runtime.store.openSession(plan.sessionId);
        if (openSessionId(runtime.store.getState()) === plan.sessionId) await runtime.store.sendCurrentMessage({ text: plan.text });
        return;
      }
      shell.collapseRight();
      if (entry) shell.update({ activeEntry: entry, entryCardCollapsed: true });
      const snapshot = await runtime.store.startRun({ intentId: plan.intent, text: plan.text, entry: entry ? entryRef(entry) : undefined });
      const id = snapshot?.session?.session_id;
      if (typeof id !== 'string') return;
      if (entry) holder.mapEntryConversation(entry.id, id);
      if (session.getState().query === s.query && holder.getState().current === wb) holder.setConversation({ query: s.query, sessionId: id });
    } catch (e) {
      actions.toast(errorMessage(e));
    }
  };

  const openAggregate = (open: AggregateOpen, kind: 'sessions' | 'materials' | 'artifacts' | 'actions') => {
    if (open.kind === 'conversation') void actions.openSession(open.sessionId);
    else if (open.kind === 'drawer') actions.openPendingDrawer();
    else if (open.kind === 'reveal') api.openArtifactFolder(open.path).catch((e) => actions.toast(T.revealFailed(displayTitle(open.title), revealReason(e))));
    else if (kind === 'materials') actions.openMaterials(SIGNAL_MATERIALS);
  };

  const viewRef = useRef<HTMLDivElement>(null);
  const viewWidth = useWidth(viewRef);
  // The unfolded column lies over the page in a narrow view: the page under it is out of reach until it folds.
  const [layered, setLayered] = useState(false);
  const typeLabel = TYPE_SECTION[activeType] ?? '';
  const loading = activeBucket.status === 'loading' || activeBucket.status === 'idle';
  return (
    <div className="u-objects" data-testid="objects-view" ref={viewRef}>
      <Column wb={wb} runtime={runtime} shell={shell} narrow={viewWidth !== null && viewWidth < NARROW_VIEW_PX} onLayer={setLayered} />
      <Centre inert={layered}>
        {state.selected || state.query ? (
          <>
            <TopBar wb={wb} followed={!!entries.matching} onBack={() => session.back()} toast={actions.toast} followApi={api} openRelated={(r) => void session.openRelated(r)}
              onFollowed={() => holder.reloadEntries()} />
            <ObjectPage
              session={session}
              now={() => Date.now()}
              projectDetail={projectDetail}
              onChoose={(c) => session.selectCandidate(c, state.trail)}
              onOpenRelated={(r) => void session.openRelated(r)}
              onOpenSignals={(kind) => {
                // What was counted: the query's conversations in the search; its one material's detail, or the category holding several.
                const st = session.getState();
                if (kind === 'sessions') {
                  actions.openSearch(st.query, SEARCH_SCOPE.session);
                  return;
                }
                const target = materialsTarget(st.result, st.personalSignals, st.query);
                if (target?.kind === 'one') actions.openMaterials(target.category, target.title, target.id);
                else if (target) actions.openMaterials(target.category, target.query || undefined);
              }}
              onOpenAggregate={(list, item) => openAggregate(aggregateOpen(list, item), list)}
              question={{
                entryGroup: entries.matching?.group ?? null, continuing: !!workbenchSession,
                locked: lock !== null, lockHint: lock ? LOCK_HINT[lock] : null, onAsk: (q) => void ask(q),
              }}
              beforeQuestion={(
                <>
                  <BelowPage
                    wb={wb} entries={entries} openEntry={(entry) => { const e = asEntry(entry); if (e) openEntry(props, e); }}
                    openSession={(id) => void actions.openSession(id)}
                  />
                  {workbenchSession ? <CurrentConversation {...props} sessionId={workbenchSession} /> : null}
                </>
              )}
            />
          </>
        ) : (
          <div className="u-objects-placeholder">
            <h2>{O.placeholderTitle(typeLabel)}</h2>
            <p>{O.placeholderHint}</p>
            {loading ? <p className="q-object-muted">{O.directoryLoading}</p>
              : overviewUnreadable ? <p className="q-object-muted">{O.overviewUnreadable}</p>
                : !operating ? <p className="q-object-muted">{O.nothingOperating}</p> : null}
          </div>
        )}
      </Centre>
    </div>
  );
}

/**
 * Scrolls the view so that the conversation's end sits just above the question
 * box stuck at the view's foot: the answer under way is what the user looks for.
 */
function bringAboveQuestion(section: HTMLElement): void {
  const view = section.closest<HTMLElement>('.u-objects-centre');
  if (!view) return;
  const question = view.querySelector<HTMLElement>('.q-object-question');
  const floor = question ? question.getBoundingClientRect().top : view.getBoundingClientRect().bottom;
  const end = section.getBoundingClientRect().bottom;
  const below = end - floor;
  // Hidden under the box, or scrolled away above the view.
  if (below > 1 || end < view.getBoundingClientRect().top) view.scrollTop += below;
}

/** 当前对话: the workbench conversation's messages, while it is the open one. */
function CurrentConversation({ runtime, actions, sessionId }: SlotProps & { sessionId: string }) {
  const open = useStoreSelector(runtime.store, openSessionId) === sessionId;
  // A question or an answer that starts: the conversation comes into view above the question box.
  const turn = useStoreSelector(runtime.store, (s) => `${s.activeSnapshot?.conversation?.length ?? 0}:${String(s.activeSnapshot?.session?.status ?? '')}`);
  const ref = useRef<HTMLElement>(null);
  useLayoutEffect(() => {
    if (open && ref.current) bringAboveQuestion(ref.current);
  }, [open, turn]);
  if (!open) return null;
  return (
    <section className="u-objects-conversation" data-testid="objects-conversation" ref={ref}>
      <h3>{T.currentConversation}</h3>
      <div className="u-objects-conversation-body">
        <ConversationView
          store={runtime.store} variant="upgrade" openAnswerPath={actions.openAnswerPath}
          openPreview={(source) => actions.openPreview({ sessionId, artifact: { ...source } })} onShared={actions.onShared}
        />
      </div>
    </section>
  );
}

function Centre({ children, inert }: { children: React.ReactNode; inert: boolean }) {
  const ref = useRef<HTMLDivElement>(null);
  const [far, setFar] = useState(false);
  useEffect(() => {
    if (ref.current) ref.current.inert = inert;
  }, [inert]);
  return (
    <div className="u-objects-centre" ref={ref} onScroll={(e) => setFar(e.currentTarget.scrollTop > BACK_TO_TOP_PX)}>
      {children}
      {far ? (
        <button type="button" className="u-objects-top" aria-label={T.backToTop} title={T.backToTop} onClick={() => ref.current?.scrollTo({ top: 0 })}>
          <Icon icon={ArrowUpToLine} size="sm" /><span className="u-objects-top-text">{T.backToTop}</span>
        </button>
      ) : null}
    </div>
  );
}

export function TopBar({ wb, followed, onBack, toast, followApi, openRelated, onFollowed }: {
  wb: ObjectWorkbench; followed: boolean; onBack(): void; toast(text: string): void; followApi: { followObject(name: string, follow: boolean): Promise<unknown> };
  openRelated(r: { kind: string; id: string | null; name: string }): void;
  /** The request was sent: the overview is read again, so 已关注 follows the entry as soon as it exists. */
  onFollowed(): void;
}) {
  const s = useStoreSelector(wb.session, (st) => ({ query: st.query, trail: st.trail, brief: st.brief, offered: followOffered(st) }), shallowEqual);
  // The note belongs to the query it was sent for: a reply after the user opened another object shows nothing there.
  const [sent, setSent] = useState<{ query: string; note: string } | null>(null);
  const note = sent && sent.query === s.query ? sent.note : null;
  // 已关注 follows the overview: it shows once an entry matches the query.
  const following = followed;
  useEffect(() => { setSent(null); }, [s.query]);
  const backTo = s.trail.length ? stepName(s.trail[s.trail.length - 1]) : O.back;
  const type = s.brief?.object_header?.type;
  const customer = type === 'order' || type === 'opportunity' ? customerOf(s.brief) : null;
  // Back already leads to the customer: the path does not name it a second time.
  const last = s.trail.at(-1);
  const backIsCustomer = !!customer && !!last && (typeof last === 'string'
    ? displayTitle(last) === displayTitle(customer.name)
    : last.object_ref.type === 'customer' && last.object_ref.id === customer.id);
  // One request at a time: a second press while the first is in flight is ignored.
  const inFlight = useRef(false);
  const follow = () => {
    if (inFlight.current) return;
    inFlight.current = true;
    const query = s.query;
    requestFollow(followApi, query, following).then(
      (text) => {
        setSent({ query, note: text });
        onFollowed();
      },
      (e: unknown) => toast(errorMessage(e)),
    ).finally(() => { inFlight.current = false; });
  };
  return (
    <div className="u-objects-topbar">
      {/* Back is always there: to the last step, or, with none, out of the object. */}
      <button type="button" className="q-link u-objects-back" title={backTo} data-step={s.trail.length ? '' : undefined} onClick={onBack}>‹ {backTo}</button>
      {/* Without a brief (a choice, an object that cannot be opened, still reading) the bar names the query. */}
      {!s.brief && s.query ? <span className="u-objects-crumb">{displayTitle(s.query)}</span> : null}
      {customer ? (
        <span className="u-objects-crumb u-objects-path">
          {backIsCustomer ? null : (
            <>
              <button type="button" className="q-link u-objects-customer" title={displayTitle(customer.name)} onClick={() => openRelated({ kind: 'customer', id: customer.id, name: storedText(customer.name) })}>{displayTitle(customer.name)}</button>
              <span className="u-objects-sep">{` ${T.breadcrumb} `}</span>
            </>
          )}<span className="u-objects-here" title={displayTitle(s.brief?.object_header?.display_name ?? '')}>{displayTitle(s.brief?.object_header?.display_name ?? '')}</span>
        </span>
      ) : null}
      {s.offered ? <button type="button" className="u-objects-follow" aria-pressed={following} onClick={follow}>{following ? T.following : T.follow}</button> : null}
      {note ? <span className="q-object-muted" role="status">{note}</span> : null}
    </div>
  );
}

/** The customer of an order or opportunity: an allowed customer relation, else a fact 客户 / 客户名称. */
function customerOf(brief: Brief | null): { id: string | null; name: RuntimeText } | null {
  if (!brief) return null;
  const section = (brief.relationship_sections ?? []).find((x) => x.key === 'customer' && (x.source?.permission_state ?? 'allowed') === 'allowed');
  const row = section?.items?.[0];
  if (row?.title) return { id: row.id ?? null, name: row.title };
  const fact = (brief.facts ?? []).find((f) => storedText(f.label) === '客户' || storedText(f.label) === '客户名称');
  return fact?.value ? { id: null, name: fact.value } : null;
}

function BelowPage({ wb, entries, openEntry, openSession }: {
  wb: ObjectWorkbench; entries: ReturnType<typeof useEntries>; openEntry(entry: OverviewEntryLike): void; openSession(id: string): void;
}) {
  const s = useStoreSelector(wb.session, (st) => ({ loading: st.loading, error: st.error, result: st.result, query: st.query }), shallowEqual);
  const { matching, related } = entries;
  const sessions = s.result?.sessions ?? [];
  return (
    <div className="u-objects-below">
      {matching ? (
        <button type="button" className="u-objects-card" onClick={() => openEntry(matching)}>
          <small>{T.focusCard(displayTitle(matching.group ?? ''))}</small>
          <b>{displayTitle(matching.title)}</b>
          {matching.headline ? <span>{displayTitle(matching.headline)}</span> : null}
        </button>
      ) : null}
      {related.length ? (
        <section>
          <h3>{T.relatedCards(related.length)}</h3>
          {related.map((e) => <button key={e.id} type="button" className="u-objects-card" onClick={() => openEntry(e)}><b>{displayTitle(e.title)}</b>{e.meta ? <small>{displayTitle(e.meta)}</small> : null}</button>)}
        </section>
      ) : null}
      {s.loading ? <p className="q-object-muted">{T.aggregating}</p> : null}
      {s.error ? <p className="q-object-muted">{T.aggregateFailed(s.error)}</p> : null}
      {sessions.length ? (
        <section className="u-objects-history">
          <h3>{T.history} <small>{T.historyCount(sessions.length)}</small></h3>
          {sessions.map((x, i) => {
            const id = typeof x.session_id === 'string' ? x.session_id : typeof x.id === 'string' ? x.id : null;
            return id ? <button key={`${id}-${i}`} type="button" className="q-link u-objects-history-link" onClick={() => openSession(id)}>{T.continueSession(displayTitle(typeof x.title === 'string' ? x.title : '') || id)}</button> : null;
          })}
        </section>
      ) : null}
    </div>
  );
}

// ---- The column -------------------------------------------------------

/**
 * `narrow`: the view is too narrow for the column beside the page. There the column is the strip, unfolded
 * only to pick an object: the pick folds it again, and a column unfolded while the view was wide folds once
 * the view narrows (the work panel opening beside it), so the page gets its room back.
 */
function Column({ wb, runtime, shell, narrow, onLayer }: Pick<SlotProps, 'runtime' | 'shell'> & { wb: ObjectWorkbench; narrow: boolean; onLayer(over: boolean): void }) {
  const { directory, session } = wb;
  const [chosen, setCollapsed] = useState<boolean | null>(null);
  const collapsed = chosen ?? narrow;
  useEffect(() => {
    if (narrow) setCollapsed((c) => (c === false ? null : c));
  }, [narrow]);
  const over = narrow && !collapsed;
  useEffect(() => {
    onLayer(over);
  }, [over, onLayer]);
  const [filtersOpen, setFiltersOpen] = useState(false);
  const query = useStoreSelector(directory, (s) => s.search.query);
  const bookmarks = bookmarksOf(useStoreSelector(shell, (s) => s.bookmarks));
  const toggleBookmark = (c: Candidate, on: boolean) => {
    runtime.store.api.setObjectBookmark(c.object_ref.type, c.object_ref.id, c.display_name, on).then(
      () => runtime.store.api.listObjectBookmarks().then((list) => shell.update({ bookmarks: bookmarksOf(list) }), () => undefined),
      (e) => runtime.store.showToast(on ? O.bookmarkFailed(errorMessage(e)) : O.unbookmarkFailed(errorMessage(e))),
    );
  };
  // A pick from the column starts afresh: back leaves the object rather than leading to an earlier related step.
  const open = (c: Candidate) => {
    if (narrow) setCollapsed(null);
    session.selectCandidate(c, []);
  };
  if (collapsed) {
    return (
      <nav className="u-objects-strip" aria-label={O.collapsed}>
        <button type="button" onClick={() => setCollapsed(false)} aria-label={O.expand}>»</button>
        {DIRECTORY_TYPES.map((t) => <StripIcon key={t} type={t} directory={directory} onOpen={open} />)}
      </nav>
    );
  }
  const bookmarked = new Set(bookmarks.map((b) => refKey(b)));
  return (
    <>
      {over ? <div className="u-objects-scrim" data-testid="objects-scrim" aria-hidden="true" onClick={() => setCollapsed(true)} /> : null}
      <aside className="u-objects-column" aria-label={O.column} data-over={over || undefined}
        onKeyDown={over ? (e) => { if (e.key === 'Escape') { e.stopPropagation(); setCollapsed(true); } } : undefined}>
        <div className="u-objects-column-head">
          <h2>{O.column}</h2>
          <button type="button" onClick={() => setFiltersOpen(true)}>{O.filter}</button>
          <button type="button" onClick={() => setCollapsed(true)} aria-label={O.collapse}>«</button>
        </div>
        <div className="u-objects-search">
          <input
            type="search" placeholder={O.search} aria-label={O.search} value={query}
            onChange={(e) => directory.searchFor(e.target.value)}
            onKeyDown={(e) => { if (e.key === 'Enter') directory.searchFor(e.currentTarget.value); }}
          />
          {query ? <button type="button" className="q-icon" aria-label={O.clearSearch} title={O.clearSearch} onClick={() => directory.searchFor('')}><Icon icon={X} size="sm" /></button> : null}
        </div>
        <section className="u-objects-bookmarks">
          <h3>{O.bookmarks}</h3>
          {bookmarks.length === 0 ? <p className="q-object-muted">{O.noBookmarks}</p> : (
            [...DIRECTORY_TYPES, 'order'].map((t) => {
              const mine = bookmarks.filter((b) => b.object_ref.type === t);
              return mine.length ? (
                <div key={t}>
                  <h4>{TYPE_SECTION[t] ?? t}</h4>
                  {mine.map((b) => (
                    <button key={refKey(b)} type="button" className="q-link u-objects-bookmark" title={displayTitle(b.display_name)} onClick={() => open({ object_ref: b.object_ref, display_name: b.display_name })}>
                      <span className="q-clamp q-clamp-1">{displayTitle(b.display_name)}</span>
                    </button>
                  ))}
                </div>
              ) : null;
            })
          )}
        </section>
        {DIRECTORY_TYPES.map((t) => (
          <TypeSection key={t} type={t} directory={directory} bookmarked={bookmarked} onOpen={open} onBookmark={toggleBookmark} />
        ))}
        {filtersOpen ? <FilterDialog directory={directory} onClose={() => setFiltersOpen(false)} /> : null}
      </aside>
    </>
  );
}

function StripIcon({ type, directory, onOpen }: { type: DirectoryType; directory: DirectoryStore; onOpen(c: Candidate): void }) {
  const bucket = useStoreSelector(directory, (s) => s.buckets[type]);
  const [hover, setHover] = useState(false);
  if (bucket.items.length === 0) return null;
  return (
    <div className="u-objects-strip-item" onMouseEnter={() => setHover(true)} onMouseLeave={() => setHover(false)}>
      <button type="button" aria-label={TYPE_SECTION[type]}>{TYPE_SECTION[type]?.slice(0, 1)}</button>
      {hover ? <ul className="u-objects-flyout">{bucket.items.map((c) => <li key={refKey(c)}><button type="button" onClick={() => onOpen(c)}>{displayTitle(c.display_name)}</button></li>)}</ul> : null}
    </div>
  );
}

function TypeSection({ type, directory, bookmarked, onOpen, onBookmark }: {
  type: DirectoryType; directory: DirectoryStore; bookmarked: Set<string>; onOpen(c: Candidate): void; onBookmark(c: Candidate, on: boolean): void;
}) {
  const bucket = useStoreSelector(directory, (s) => s.buckets[type]);
  const search = useStoreSelector(directory, (s) => s.search, shallowEqual);
  const [open, setOpen] = useState(true);
  const [shownAll, setShownAll] = useState(false);
  const [expandedMore, setExpandedMore] = useState(false);
  const searching = search.query.trim() !== '';
  const found = searching ? searchList(search, type) : null;
  const items = found ? found.items : bucket.items;
  const shown = shownAll ? items : items.slice(0, INITIAL_SHOWN);
  const controls = searching ? searchControls(shownAll, items.length) : listControls(shownAll, expandedMore, items.length, bucket.hasMore);
  return (
    <section className="u-objects-type" data-type={type}>
      <CollapsibleHead className="u-objects-type-head" open={open} onToggle={() => setOpen(!open)}>
        {TYPE_SECTION[type]} <span className="u-objects-total">{searching ? items.length : bucket.total ?? bucket.items.length}</span>
      </CollapsibleHead>
      {open ? (
        <>
          {found ? <SearchState state={found.state} onRetry={() => directory.retrySearch()} /> : <ListState bucket={bucket} onRetry={() => directory.retry(type)} />}
          <ul>
            {groupItems(shown).map((g, i) => (
              g.label ? (
                <li key={`g-${storedText(g.label)}`} className="u-objects-group"><div className="u-objects-group-label">{displayTitle(g.label ?? '')}</div>
                  <ul>{g.items.map((c) => <Row key={refKey(c)} c={c} marked={bookmarked.has(refKey(c))} onOpen={onOpen} onBookmark={onBookmark} />)}</ul>
                </li>
              ) : <Row key={`${refKey(g.items[0])}-${i}`} c={g.items[0]} marked={bookmarked.has(refKey(g.items[0]))} onOpen={onOpen} onBookmark={onBookmark} />
            ))}
          </ul>
          {controls.map((ctl) => ctl && (
            <button key={ctl.kind} type="button" className="q-link" onClick={() => {
              if (ctl.kind === 'expand-rest') setShownAll(true);
              else if (ctl.kind === 'expand-more') { setShownAll(true); setExpandedMore(true); directory.loadMore(type); }
              else if (ctl.kind === 'load-more') directory.loadMore(type);
              else { setShownAll(false); setExpandedMore(false); }
            }}>
              {ctl.kind === 'expand-rest' ? O.expandRest(ctl.rest) : ctl.kind === 'expand-more' ? O.expandMore : ctl.kind === 'load-more' ? O.loadMore : O.collapseList}
            </button>
          ))}
        </>
      ) : null}
    </section>
  );
}

function SearchState({ state, onRetry }: { state: 'loading' | 'error' | 'empty' | null; onRetry(): void }) {
  if (state === 'loading') return <p className="q-object-muted">{O.loading}</p>;
  if (state === 'error') return <p className="q-object-muted">{O.failed} <button type="button" onClick={onRetry}>{O.retry}</button></p>;
  if (state === 'empty') return <p className="q-object-muted">{O.empty}</p>;
  return null;
}

function ListState({ bucket, onRetry }: { bucket: Bucket; onRetry(): void }) {
  if (bucket.status === 'loading') return <p className="q-object-muted">{O.loading}</p>;
  if (bucket.status === 'error') return <p className="q-object-muted">{O.failed} <button type="button" onClick={onRetry}>{O.retry}</button></p>;
  if (bucket.status === 'unavailable') {
    return bucket.error === 'permission_limited'
      ? <p className="q-object-muted">{O.permissionLimited}</p>
      : <p className="q-object-muted">{O.unavailable} <button type="button" onClick={onRetry}>{O.retry}</button></p>;
  }
  if (bucket.status === 'empty') return <p className="q-object-muted">{O.empty}</p>;
  return null;
}

const Row = memo(function Row({ c, marked, onOpen, onBookmark }: { c: Candidate; marked: boolean; onOpen(c: Candidate): void; onBookmark(c: Candidate, on: boolean): void }) {
  const tone = c.status_tone ?? '';
  return (
    <li className="u-objects-row" data-key={refKey(c)}>
      <span role="img" className={`u-objects-dot u-tone-${tone || 'closed'}`} title={TONE_LABEL[tone] ?? TONE_TERMINAL} />
      <button type="button" className="u-objects-name" title={displayTitle(c.display_name)} onClick={() => onOpen(c)}>
        {displayTitle(c.display_name)}{c.subtitle ? <small>{displayTitle(c.subtitle)}</small> : null}
      </button>
      <button type="button" className="u-objects-mark" aria-pressed={marked} aria-label={marked ? O.unbookmark(displayTitle(c.display_name)) : O.bookmark(displayTitle(c.display_name))} onClick={() => onBookmark(c, !marked)}>
        <Icon icon={Star} size="sm" filled={marked} />
      </button>
    </li>
  );
});

function FilterDialog({ directory, onClose }: { directory: DirectoryStore; onClose(): void }) {
  const filters = useStoreSelector(directory, (s) => s.filters);
  const years = useStoreSelector(directory, (s) => s.buckets.opportunity.availableYears);
  const set = (next: DirectoryFilters) => directory.setFilters(next);
  const group = (title: string, type: 'customer' | 'opportunity' | 'project') => {
    const key = STATUS_KEY[type]!;
    const options = FILTER_OPTIONS[type] as readonly string[];
    const chosen = filters[key];
    const all = options.every((o) => chosen.includes(o));
    return (
      <fieldset key={type}>
        <legend>{title}</legend>
        <label><input type="checkbox" checked={all} onChange={() => set({ ...filters, [key]: all ? [] : [...options] })} />{O.all}</label>
        {options.map((o) => (
          <label key={o}>
            <input type="checkbox" checked={chosen.includes(o)} onChange={() => set({ ...filters, [key]: chosen.includes(o) ? chosen.filter((x) => x !== o) : options.filter((x) => x === o || chosen.includes(x)) })} />{o}
          </label>
        ))}
        {type === 'opportunity' ? (
          <label>{O.yearLabel}
            <select value={filters.opportunity_year ?? ''} onChange={(e) => set({ ...filters, opportunity_year: e.target.value ? Number(e.target.value) : null })}>
              <option value="">{O.latestYear(years.length ? String(Math.max(...years)) : '—')}</option>
              {years.map((y) => <option key={y} value={y}>{O.year(y)}</option>)}
            </select>
          </label>
        ) : null}
      </fieldset>
    );
  };
  return (
    <Dialog title={O.filter} className="u-objects-filters" onClose={onClose} closeLabel={O.close}>
        {group(O.customerFilter, 'customer')}
        {group(O.opportunityFilter, 'opportunity')}
        {group(O.projectFilter, 'project')}
    </Dialog>
  );
}

