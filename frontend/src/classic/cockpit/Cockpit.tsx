// The classic right panel: the work panel's data in the classic arrangement.
// Home: the brief row, suggestions, the material inbox and the follow-ups.
// A conversation or an entry: its outputs, to-dos with "全部待办", and for an
// entry its related conversations; then the source materials. The preview
// opens over the panel.
import { PanelRightClose } from 'lucide-react';
import { useEffect, useMemo, useRef, useState } from 'react';
import { systemClock, type Clock } from '../../shared/clock';
import { cleanText, displayTitle } from '../../shared/displayText';
import { NoteMarkdown } from '../../shared/answer/NoteMarkdown';
import { S2mSection } from '../../shared/s2m/S2mSection';
import type { S2mService } from '../../shared/s2m/service';
import { useObservable } from '../../shared/store';
import type { ActionItem } from '../../shared/todo/model';
import { Dialog } from '../../shared/ui/Dialog';
import { CollapsibleHead } from '../../shared/ui/Collapsible';
import { inboxKey, isPreviewable, outputTitle, sourceName, panelItems, sharedMaterialPath, sourceIdOf, toOutput, type InboxItem, type LookedAtLine, type PanelActionItem, type Output, type PanelContext, type Plan, type SourceEnvelope } from '../../shared/workpanel/model';
import { outputTime } from '../../shared/time/format';
import { openPlanLink } from '../../shared/updates/planLink';
import { PlanRows } from '../../shared/workpanel/PlanRows';
import { previewFailure, PreviewSheet, type PreviewContent, type PreviewStatus } from '../../shared/workpanel/PreviewSheet';
import { useOpenFlash } from '../../shared/workpanel/openFlash';
import { panelPlace, useLeavePlace } from '../../shared/workpanel/previewPlace';
import { WorkPanelService } from '../../shared/workpanel/service';
import { SourceRows } from '../../shared/workpanel/SourceRows';
import { HistoryParts } from '../../shared/workpanel/HistoryParts';
import { OutputRow, TodoRows, useRowDialogs, type PanelApi, type PanelHooks } from '../../shared/workpanel/WorkPanel';
import type { ShareLinks } from '../../shared/share/links';
import { WORKPANEL_TEXT } from '../../shared/workpanel/strings';
import { MaterialInbox } from './MaterialInbox';
import { cockpitMode, cockpitSubtitle, cockpitTitle, homeIsEmpty, inboxOpen, lastMessageOf, sectionTexts, unreadCount } from './model';
import type { ShareApi } from '../../shared/share/ShareDialogView';
import { COCKPIT_TEXT as T } from './strings';
import { LookedAtRows } from '../../shared/workpanel/LookedAtRows';
import { EmptyState, ErrorState } from '../../shared/ui/States';

/** Related conversations listed before the rest go to the history. */
const RELATED_SHOWN = 4;
const str = (v: unknown) => (typeof v === 'string' ? v : typeof v === 'number' ? String(v) : '');
type Target = { title: string; key: string; local?: string; output?: Output };

export interface CockpitHooks extends PanelHooks {
  /** "回到对话" of the all-pending dialog (which has closed). */
  jumpToTodo(item: ActionItem): void;
  /** Opens a plan's address outside the app. */
  openUrl(url: string): Promise<void>;
  /** The preview another screen asked for was closed. */
  closePreview?(): void;
}

export function Cockpit({ api, conversationId, entry, conversationArtifacts, plans = [], sources = [], lookedAt = [], s2m, revision, runState, hooks, requested = null, shareApi, shareLinks, clock = systemClock }: {
  api: PanelApi;
  /** The share commands; without them outputs offer no share link. */
  shareApi?: ShareApi;
  /** The page's share links, which outlive the panel. */
  shareLinks?: ShareLinks;
  /** The open conversation's plans and source envelopes. */
  plans?: readonly Plan[];
  sources?: readonly SourceEnvelope[];
  /** The tools the conversation and its live run looked at. */
  lookedAt?: readonly LookedAtLine[];
  /** An output another screen asked to show (an answer's path). */
  requested?: { artifact: Record<string, unknown> } | null;
  conversationId: string | null;
  entry: PanelContext['entry'];
  conversationArtifacts: Array<Record<string, unknown>>;
  s2m: S2mService;
  revision: number;
  runState: string;
  hooks: CockpitHooks;
  clock?: Clock;
}) {
  const service = useMemo(() => new WorkPanelService(api), [api]);
  const s = useObservable(s2m);
  const w = useObservable(service);
  const mode = cockpitMode({ entryActive: !!entry, conversationOpen: !!conversationId });
  const context = useMemo<PanelContext>(
    () => ({ conversationId, entry, home: mode === 'home', outputOnly: false }),
    [conversationId, entry, mode],
  );
  const [target, setTarget] = useState<Target | null>(null);
  const [preview, setPreview] = useState<PreviewStatus>({ status: 'loading' });
  const [briefOpen, setBriefOpen] = useState(false);
  const [outputsFolded, setOutputsFolded] = useState(false);
  const opens = useOpenFlash();
  const flash = opens.flash;
  const request = useRef(0);
  const now = clock.now();

  useEffect(() => {
    void service.load(context);
    void s2m.load(mode === 'home');
  }, [service, s2m, context, mode, revision, runState]);
  useEffect(() => {
    const synced = () => { service.synced(); void s2m.load(); };
    window.addEventListener('quor:workspace-synced', synced);
    return () => window.removeEventListener('quor:workspace-synced', synced);
  }, [service, s2m]);

  /** Shows a preview; true when it was read and is still the one asked for. */
  const show = async (t: Target, read: () => Promise<unknown>, message?: string): Promise<boolean> => {
    const ticket = ++request.current;
    setTarget(t);
    setPreview({ status: 'loading', message });
    try {
      const content = (await read()) as PreviewContent;
      if (ticket !== request.current) return false;
      setPreview({ status: 'ready', content });
      return true;
    } catch (e) {
      if (ticket === request.current) setPreview({ status: 'failed', error: previewFailure(e) });
      return false;
    }
  };

  const closePreview = () => {
    request.current++;
    setTarget(null);
    opens.closed();
    hooks.closePreview?.();
  };

  /** Opens an output in the preview (a second click on the one shown closes it), flashing the row. */
  const openOutput = async (o: Output, fromRow = true) => {
    const key = str(o.id) || str(o.filePath);
    if (fromRow && target?.key === key) {
      closePreview();
      return;
    }
    if (!isPreviewable(o)) {
      if (o.filePath) hooks.openWithSystem(str(o.filePath));
      return;
    }
    const sessionId = str(o.session_id) || str(o.origin_conversation_id) || conversationId || '';
    opens.opening(key);
    const ok = await show({ title: outputTitle(o), key, local: str(o.filePath), output: o },
      () => (o.id ? api.getArtifactContent(sessionId, str(o.id)) : api.getSessionFileContent(sessionId, str(o.filePath))));
    // A file read is not yet a file shown: the preview tells which it was.
    if (!ok) opens.readFailed(key);
  };

  const rows = useRowDialogs({ shareApi, shareLinks, hooks, conversationId, onRenamed: () => void service.load(context) });

  // A preview goes when the panel leaves its place. (Before the request
  // below, which opens what was asked for in the new place.)
  useLeavePlace(panelPlace(mode, conversationId, entry?.id), () => {
    request.current++;
    setTarget(null);
    opens.closed();
  });

  useEffect(() => {
    if (requested) void openOutput(toOutput(requested.artifact, conversationId), false);
    // Only a new request opens; the panel's own state does not.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [requested]);

  const openSource = (src: SourceEnvelope) => {
    const sessionId = conversationId ?? '';
    const local = str(src.local_path);
    const title = sourceName(src) || displayTitle(local);
    const key = `source:${str(src.source_id) || local}`;
    if (local) {
      void show({ title, key, local }, () => api.getSessionFileContent(sessionId, local));
      return;
    }
    const sourceId = sourceIdOf(src);
    if (!sourceId) return;
    void show({ title, key }, async () => {
      const path = await sharedMaterialPath(api, sourceId, sourceId, str(src.source_ref) || null);
      setTarget((t) => (t && t.key === key ? { ...t, local: path } : t));
      return api.getSessionFileContent(sessionId, path);
    }, WORKPANEL_TEXT.downloading);
  };

  const openInbox = (item: InboxItem) => {
    const how = inboxOpen(item);
    if (how.kind === 'file') hooks.openWithSystem(how.path);
    else if (how.kind === 'source') {
      const key = inboxKey(item);
      void show({ title: displayTitle(item.title ?? ''), key }, async () => {
        const path = await sharedMaterialPath(api, key, str(item.source_id) || null, str(item.source_ref) || null);
        setTarget((t) => (t && t.key === key ? { ...t, local: path } : t));
        return api.getSessionFileContent('inbox', path);
      });
    }
    void service.markRead(item);
  };

  const { pending, history } = panelItems(w.items, context);
  const texts = sectionTexts(mode);
  const outputs = service.outputs(conversationArtifacts, conversationId);
  const unread = unreadCount(w.inbox);
  const subtitle = cockpitSubtitle(mode, unread);

  const briefRow = w.brief && w.brief.has_summary === true ? (
    <button type="button" className="c-brief-row" data-unread={w.brief.unread === true} onClick={() => { setBriefOpen(true); service.briefOpened(); }}>
      <strong>{displayTitle(w.brief.title ?? '')}</strong>
      {/* The unread mark goes with the date: never on a line of its own. */}
      <small className="c-brief-date"><span className="c-muted">{displayTitle(str(w.brief.updated_date))}</span>
        {w.brief.unread === true ? <span className="c-unread-dot" aria-hidden="true" /> : null}</small>
      <span className="c-muted">{displayTitle(w.brief.summary_line ?? '')}</span>
    </button>
  ) : null;

  let content;
  if (mode === 'home') {
    content = homeIsEmpty(pending.length, w.inbox, s.inbox.items.length) ? (
      <>{briefRow}<EmptyState>{T.homeEmpty}</EmptyState></>
    ) : (
      <>
        {briefRow}
        <S2mSection service={s2m} relativeTime={(v) => outputTime(v, now)} />
        <MaterialInbox items={w.inbox} now={now} archiveFailed={w.archiveFailed} onOpen={openInbox} onArchive={(item) => void service.archive(item)} />
        <FollowUps count={pending.length}>
          <TodoRows items={pending} api={api} hooks={hooks} conversationId={null} />
        </FollowUps>
      </>
    );
  } else {
    content = (
      <>
        {plans.length > 0 ? <Plans plans={plans} openUrl={hooks.openUrl} /> : null}
        <section className="c-cockpit-section">
          <header className="c-cockpit-section-head">
            <h4>{texts.outputs}</h4>
            {outputs.current.length > 0 ? (
              <button type="button" className="q-link" onClick={() => setOutputsFolded((f) => !f)}>
                {outputsFolded ? WORKPANEL_TEXT.unfoldOutputs : WORKPANEL_TEXT.foldOutputs}
              </button>
            ) : null}
          </header>
          {outputs.current.length === 0 ? <EmptyState>{texts.outputsEmpty}</EmptyState>
            : outputsFolded ? <p className="c-muted">{WORKPANEL_TEXT.folded(outputs.current.length)}</p> : (
              <ul className="q-wp-rows" data-testid="output-rows">
                {outputs.current.map((o) => {
                  const key = str(o.id) || str(o.filePath);
                  return (
                    <OutputRow key={key} output={o} now={now} active={target?.key === key} flash={flash[key]} onOpen={(x) => void openOutput(x)}
                      api={api} hooks={hooks} onShare={rows.openShare} shareLink={rows.shareLink(o)} />
                  );
                })}
              </ul>
            )}
        </section>
        <section className="c-cockpit-section">
          <header className="c-cockpit-section-head">
            <h4>{texts.todos}</h4>
            <button type="button" className="q-link" onClick={hooks.showTodo}>{T.allTodos}</button>
          </header>
          {pending.length === 0 ? <EmptyState>{texts.todosEmpty}</EmptyState> : <TodoRows items={pending} api={api} hooks={hooks} conversationId={conversationId} />}
        </section>
        {mode === 'entry' && w.entrySessions.length > 0 ? (
          <section className="c-cockpit-section">
            <h4>{WORKPANEL_TEXT.related}</h4>
            <ul className="q-wp-rows">
              {w.entrySessions.slice(0, RELATED_SHOWN).map((x) => (
                <li key={str(x.session_id)} className="q-wp-row q-wp-related q-reveal-row" data-key={str(x.session_id)}>
                  <button type="button" className="q-link q-wp-title" onClick={() => hooks.openConversation(str(x.session_id))}>
                    {str(x.session_id) === conversationId ? WORKPANEL_TEXT.current : ''}{str(x.title)}
                  </button>
                  <span className="c-muted">{outputTime(x.updatedAt ?? x.updated_at, now)}</span>
                  {lastMessageOf(x) ? <span className="c-muted q-wp-last">{lastMessageOf(x)}</span> : null}
                  {hooks.renameSession ? (
                    <button type="button" className="q-row-action" onClick={() => rows.rename({ id: str(x.session_id), title: str(x.stored_title) })}>{WORKPANEL_TEXT.rename}</button>
                  ) : null}
                </li>
              ))}
            </ul>
          </section>
        ) : null}
        {mode === 'entry' ? <EntryHistory old={outputs.old} closed={history} older={w.entrySessions.slice(RELATED_SHOWN)} /> : null}
        {sources.length > 0 ? (
          <section className="c-cockpit-section">
            <h4>{WORKPANEL_TEXT.sources} <small className="c-muted">{sources.length}</small></h4>
            <SourceRows sources={sources} onOpen={openSource} />
          </section>
        ) : null}
        {lookedAt.length > 0 ? (
          <section className="c-cockpit-section">
            <h4>{WORKPANEL_TEXT.lookedAt} <small className="c-muted">{lookedAt.length}</small></h4>
            <LookedAtRows lines={lookedAt} />
          </section>
        ) : null}
      </>
    );
  }

  return (
    <aside className="c-right c-cockpit" aria-label="驾驶舱" data-testid="right-panel" data-mode={mode}>
      <header className="c-right-head">
        <div>
          <h3>{cockpitTitle(mode)}</h3>
          {subtitle ? <small className="c-muted">{subtitle}</small> : null}
        </div>
        {w.loading || runState === 'running' ? <span className="q-spinner" aria-hidden="true" /> : null}
        <button type="button" className="q-icon" title={WORKPANEL_TEXT.collapse} aria-label={WORKPANEL_TEXT.collapse} onClick={hooks.collapse}>
          <PanelRightClose size={16} />
        </button>
      </header>
      {w.error !== null ? <ErrorState>{T.loadFailed(w.error)}</ErrorState> : null}
      <div className="c-cockpit-body">{content}</div>
      {target ? (
        <PreviewSheet title={target.title} preview={preview} allowSystemOpen={!!target.local}
          onSystemOpen={() => target.local && hooks.openWithSystem(target.local)}
          onShare={rows.openShare && target.output && rows.canShare(target.output) ? () => rows.openShare!(target.output!) : undefined}
          onClose={closePreview} onShown={(outcome) => opens.shown(target.key, outcome)} />
      ) : null}
      {rows.dialogs}
      {briefOpen && w.brief ? (
        <Dialog title={displayTitle(w.brief.title ?? '')} onClose={() => setBriefOpen(false)} testId="home-brief" closeLabel={WORKPANEL_TEXT.closeBrief}>
          <small className="c-muted">{displayTitle(str(w.brief.updated_date))}</small>
          <NoteMarkdown text={cleanText(w.brief.content ?? '')} title={displayTitle(w.brief.title ?? '')} />
        </Dialog>
      ) : null}
    </aside>
  );
}

/** An entry's history, collapsed at first: old outputs, closed to-dos and the conversations after the first four. */
function EntryHistory({ old, closed, older }: { old: readonly Output[]; closed: readonly PanelActionItem[]; older: ReadonlyArray<Record<string, unknown>> }) {
  const [open, setOpen] = useState(false);
  return (
    <section className="q-wp-section c-cockpit-section" data-testid="entry-history">
      <CollapsibleHead className="q-wp-section-head" open={open} onToggle={() => setOpen((o) => !o)}>
        {WORKPANEL_TEXT.history} <small className="c-muted">{WORKPANEL_TEXT.historyCount(old.length + closed.length + older.length)}</small>
      </CollapsibleHead>
      {open ? <HistoryParts old={old} closed={closed} older={older} /> : null}
    </section>
  );
}

function FollowUps({ count, children }: { count: number; children: React.ReactNode }) {
  const [open, setOpen] = useState(false);
  return (
    <section className="q-wp-section c-cockpit-section">
      <CollapsibleHead className="q-wp-section-head" open={open} onToggle={() => setOpen((o) => !o)}>{T.followUps}</CollapsibleHead>
      {open ? (count === 0 ? <EmptyState>{T.followUpsEmpty}</EmptyState> : (
        <>
          <p className="c-muted">{T.followUpsNote(count)}</p>
          {children}
        </>
      )) : null}
    </section>
  );
}

function Plans({ plans, openUrl }: { plans: readonly Plan[]; openUrl(url: string): Promise<void> }) {
  const [open, setOpen] = useState(false);
  return (
    <section className="q-wp-section c-cockpit-section">
      <CollapsibleHead className="q-wp-section-head" open={open} onToggle={() => setOpen((o) => !o)}>{WORKPANEL_TEXT.plans(plans.length)}</CollapsibleHead>
      {open ? <PlanRows plans={plans} openPlan={(url) => openPlanLink(url, openUrl)} /> : null}
    </section>
  );
}
