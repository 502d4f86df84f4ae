// The upgrade UI's work panel: the start page's brief, suggestions, inbox and
// follow-ups; a conversation's or entry's outputs, to-dos, plans, sources,
// the tools Quor looked at, related conversations and history; the preview,
// a meeting note's 详情, and the share and rename dialogs over them.
import { ArrowLeft } from 'lucide-react';
import { useEffect, useMemo, useRef, useState, useSyncExternalStore } from 'react';
import { systemClock, type Clock } from '../../shared/clock';
import { cleanText, displayTitle } from '../../shared/displayText';
import { NoteMarkdown } from '../../shared/answer/NoteMarkdown';
import { S2mSection } from '../../shared/s2m/S2mSection';
import type { S2mService } from '../../shared/s2m/service';
import type { ShareApi } from '../../shared/share/ShareDialogView';
import { useObservable } from '../../shared/store';
import { CentreDetailSheet } from '../../shared/ui/CentreDetailSheet';
import { Icon } from '../../shared/ui/Icon';
import { isMeetingNote, meetingNoteJobId, NO_MEETING_NOTES, type MeetingNoteAction, type MeetingNotesPort } from '../../shared/workpanel/meetingNotes';
import {
  emptyOutputsText, emptyTodosText, inboxIcon, inboxKey, isPreviewable, isShareable, outputTitle,
  panelItems, panelMode, panelTitle, resolveAnswerPath, sharedMaterialPath, sourceIdOf, sourceName, type InboxItem, type LookedAtLine,
  type SourceEnvelope, type Output, type PanelContext,
} from '../../shared/workpanel/model';
import { outputTime } from '../../shared/time/format';
import { previewFailure, PreviewSheet, type PreviewContent, type PreviewStatus } from '../../shared/workpanel/PreviewSheet';
import { useOpenFlash } from '../../shared/workpanel/openFlash';
import { panelPlace, useLeavePlace } from '../../shared/workpanel/previewPlace';
import { WorkPanelService } from '../../shared/workpanel/service';
import { SourceRows } from '../../shared/workpanel/SourceRows';
import { WORKPANEL_TEXT as T } from '../../shared/workpanel/strings';
import { KindIcon } from '../../shared/workpanel/KindIcon';
import { PlanRows } from '../../shared/workpanel/PlanRows';
import { OutputRow, TodoRows, useRowDialogs, type PanelApi, type PanelHooks } from '../../shared/workpanel/WorkPanel';
import type { ShareLinks } from '../../shared/share/links';
import { LookedAtRows } from '../../shared/workpanel/LookedAtRows';
import { HistoryParts } from '../../shared/workpanel/HistoryParts';
import { CollapsibleHead } from '../../shared/ui/Collapsible';

type Target = { title: string; sessionId: string; artifactId?: string; path?: string; key: string; local?: string; output?: Output };

const NO_ROWS: readonly Output[] = [];
const str = (v: unknown) => (typeof v === 'string' ? v : typeof v === 'number' ? String(v) : '');

function Section({ title, count, action, initiallyOpen = true, children }: {
  title: string; count?: React.ReactNode; action?: React.ReactNode; initiallyOpen?: boolean; children: React.ReactNode;
}) {
  const [open, setOpen] = useState(initiallyOpen);
  const head = <CollapsibleHead className="q-wp-section-head" open={open} onToggle={() => setOpen(!open)}>{title}{count !== undefined ? <span className="q-count">{count}</span> : null}</CollapsibleHead>;
  return (
    <section className="q-wp-section">
      {action ? <div className="q-wp-section-bar">{head}{action}</div> : head}
      {open ? children : null}
    </section>
  );
}

export function WorkPanel({
  api, context, conversationArtifacts, s2m, revision, runState, hooks, requested, requestedPath, plans = [], sources = [], lookedAt = [], openPlan,
  meetingNotes = NO_MEETING_NOTES, shareApi, shareLinks, clock = systemClock,
}: {
  api: PanelApi;
  context: PanelContext;
  conversationArtifacts: Array<Record<string, unknown>>;
  s2m: S2mService;
  revision: number;
  runState: string;
  hooks: PanelHooks;
  /** An output another screen asked to show. */
  requested?: { sessionId: string | null; artifact: Record<string, unknown> } | null;
  /** A path named in an answer that was clicked. */
  requestedPath?: { path: string; seq: number } | null;
  /** The open conversation's plans and source envelopes. */
  plans?: Array<Record<string, unknown>>;
  sources?: SourceEnvelope[];
  /** "Quor 这次看了什么": one line per tool of the conversation and its live run. */
  lookedAt?: readonly LookedAtLine[];
  /** Opens a plan's page; the text to show when it did not open. */
  openPlan?: (url: string) => Promise<string | null>;
  /** The conversation's meeting notes, from the recordings side. */
  meetingNotes?: MeetingNotesPort;
  /** The share commands; without them outputs offer no share link. */
  shareApi?: ShareApi;
  /** The page's share links, which outlive the panel. */
  shareLinks?: ShareLinks;
  clock?: Clock;
}) {
  const service = useMemo(() => new WorkPanelService(api), [api]);
  const s = useObservable(service);
  const [target, setTarget] = useState<Target | null>(null);
  const [preview, setPreview] = useState<PreviewStatus>({ status: 'loading' });
  const opens = useOpenFlash();
  const flash = opens.flash;
  const [briefOpen, setBriefOpen] = useState(false);
  const [more, setMore] = useState(false);
  const [folded, setFolded] = useState(false);
  const [detail, setDetail] = useState<Output | null>(null);
  const noteRows = useSyncExternalStore(
    meetingNotes.subscribe,
    () => (context.conversationId && !context.entry ? meetingNotes.rows(context.conversationId) : NO_ROWS),
    () => NO_ROWS,
  );
  const request = useRef(0);
  const mode = panelMode(context);
  const now = clock.now();

  useEffect(() => {
    void service.load(context);
    if (mode !== 'outputOnly') void s2m.load(mode === 'home');
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [service, s2m, context.conversationId, context.entry?.id, context.entry?.legacyId, context.entry?.title, context.home, context.outputOnly, revision, runState]);

  useEffect(() => {
    const synced = () => {
      service.synced();
      if (mode !== 'outputOnly') void s2m.load();
    };
    window.addEventListener('quor:workspace-synced', synced);
    return () => window.removeEventListener('quor:workspace-synced', synced);
  }, [service, s2m, mode]);


  const show = async (t: Target, read: () => Promise<unknown>, loadingMessage?: string): Promise<boolean> => {
    const ticket = ++request.current;
    setTarget(t);
    setPreview({ status: 'loading', message: loadingMessage });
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

  const openOutput = async (o: Output) => {
    const key = str(o.id) || str(o.filePath);
    if (isMeetingNote(o)) {
      if (meetingNotes.Detail) setDetail(o);
      return;
    }
    if (target?.key === key) {
      request.current++;
      setTarget(null);
      opens.closed();
      return;
    }
    if (!isPreviewable(o)) {
      if (o.filePath) hooks.openWithSystem(str(o.filePath));
      return;
    }
    const sessionId = str(o.session_id) || str(o.origin_conversation_id) || context.conversationId || '';
    opens.opening(key);
    const ok = await show({ title: outputTitle(o), sessionId, artifactId: str(o.id), key, local: str(o.filePath), output: o },
      () => (o.id ? api.getArtifactContent(sessionId, str(o.id)) : api.getSessionFileContent(sessionId, str(o.filePath))));
    // A file read is not yet a file shown: the preview tells which it was.
    if (!ok) opens.readFailed(key);
  };

  // A preview and a detail go when the panel leaves their place. (Before the
  // requests below, which open what was asked for in the new place.)
  useLeavePlace(panelPlace(mode, context.conversationId, context.entry?.id), () => {
    request.current++;
    setTarget(null);
    setDetail(null);
    opens.closed();
  });

  useEffect(() => {
    if (requested) void openOutput({ ...requested.artifact, session_id: requested.sessionId ?? requested.artifact.session_id });
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [requested]);

  useEffect(() => {
    if (!requestedPath) return;
    const action = resolveAnswerPath(requestedPath.path, context.conversationId, service.outputs(conversationArtifacts, context.conversationId).current);
    if (action.kind === 'output') void openOutput(action.output);
    else if (action.kind === 'sessionFile') {
      void show({ title: action.path.split('/').pop() ?? action.path, sessionId: action.sessionId, path: action.path, key: `path:${action.path}` },
        () => api.getSessionFileContent(action.sessionId, action.path));
    } else if (action.kind === 'system') hooks.openWithSystem(action.path);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [requestedPath]);

  const openInbox = async (item: InboxItem) => {
    const key = inboxKey(item);
    await show({ title: displayTitle(item.title ?? ''), sessionId: 'inbox', key }, async () => {
      const path = await sharedMaterialPath(api, key, str(item.source_id) || null, str(item.source_ref) || null);
      setTarget((t) => (t && t.key === key ? { ...t, local: path } : t));
      return api.getSessionFileContent('inbox', path);
    });
    void service.markRead(item);
  };

  const openSource = async (src: SourceEnvelope) => {
    const sessionId = context.conversationId ?? '';
    const local = str(src.local_path);
    const name = sourceName(src) || displayTitle(local);
    const key = `source:${str(src.source_id) || local}`;
    if (local) {
      await show({ title: name, sessionId, path: local, key, local }, () => api.getSessionFileContent(sessionId, local));
      return;
    }
    const sourceId = sourceIdOf(src);
    if (!sourceId) return;
    await show({ title: name, sessionId, key }, async () => {
      const path = await sharedMaterialPath(api, sourceId, sourceId, str(src.source_ref) || null);
      setTarget((t) => (t && t.key === key ? { ...t, local: path } : t));
      return api.getSessionFileContent(sessionId, path);
    }, T.downloading);
  };

  const noteAction = (o: Output, action: MeetingNoteAction) => {
    void meetingNotes.act(o, action).then((text) => { if (text) hooks.toast(text); });
  };
  const rows = useRowDialogs({ shareApi, shareLinks, hooks, conversationId: context.conversationId, onRenamed: () => void service.load(context) });

  const { pending, history } = panelItems(s.items, context);
  const fromPanel = service.outputs(conversationArtifacts, context.conversationId);
  const outputs = noteRows.length ? { ...fromPanel, current: [...fromPanel.current, ...noteRows] } : fromPanel;
  const unread = s.inbox.filter((i) => i.unread === true).length;

  let content: React.ReactNode;
  if (mode === 'home') {
    const rows = more ? s.inbox : s.inbox.slice(0, 10);
    content = (
      <>
        {s.brief && s.brief.has_summary === true ? (
          <Section title={T.brief} initiallyOpen={false}>
            <button type="button" className="q-wp-row q-link" data-unread={s.brief.unread === true} onClick={() => { setBriefOpen(true); service.briefOpened(); }}>
              <strong className="q-wp-title">{displayTitle(s.brief.title ?? '')}</strong> <span className="q-muted">{displayTitle(str(s.brief.updated_date))}</span>
              <span>{displayTitle(s.brief.summary_line ?? '')}</span>
            </button>
          </Section>
        ) : null}
        <S2mSection service={s2m} relativeTime={(v) => outputTime(v, now)} />
        <Section title={T.inboxHeading} count={unread} initiallyOpen={false}>
          <ul className="q-wp-rows" data-testid="inbox-rows">
            {rows.map((item) => {
              const key = inboxKey(item);
              return (
                <li key={key} className="q-wp-row q-inbox-row q-reveal-row" data-reveal="overlay" data-key={key} data-icon={inboxIcon(item)} data-unread={item.unread === true}>
                  <KindIcon kind={inboxIcon(item)} />
                  <button type="button" className="q-link" title={displayTitle(item.title ?? '')} onClick={() => void openInbox(item)}>{displayTitle(item.title ?? '')}</button>
                  <span className="q-muted">{outputTime(item.received_at, now)}</span>
                  <button type="button" className="q-row-action" onClick={() => void service.archive(item)}>{T.archive}</button>
                  {s.archiveFailed === key ? <span className="q-error">{T.archiveFailed}</span> : null}
                </li>
              );
            })}
          </ul>
          {s.inbox.length > 10 ? <button type="button" onClick={() => setMore(!more)}>{more ? T.less : T.more}</button> : null}
        </Section>
        <Section title={T.followUps} count={s.itemsRead ? pending.length : undefined} initiallyOpen={false}>
          {s.itemsRead ? <p className="q-muted">{T.followUpsNote(pending.length)}</p> : null}
          <TodoRows items={pending} api={api} hooks={hooks} conversationId={null} />
        </Section>
      </>
    );
  } else {
    content = (
      <>
        <section className="q-wp-section">
          <div className="q-wp-section-head">
            <span>{T.outputs}</span><span className="q-count">{outputs.current.length}</span>
            {outputs.current.length > 0 ? (
              <button type="button" className="q-link q-wp-fold" onClick={() => setFolded(!folded)}>{folded ? T.unfoldOutputs : T.foldOutputs}</button>
            ) : null}
          </div>
          {outputs.current.length === 0 ? <p className="q-muted">{emptyOutputsText(context)}</p>
            : folded ? <p className="q-muted">{T.folded(outputs.current.length)}</p> : (
              <ul className="q-wp-rows" data-testid="output-rows">
                {outputs.current.map((o) => {
                  const key = str(o.id) || str(o.filePath);
                  return (
                    <OutputRow
                      key={key} output={o} now={now} active={target?.key === key} flash={flash[key]} onOpen={(x) => void openOutput(x)}
                      api={api} hooks={hooks} onShare={rows.openShare} shareLink={rows.shareLink(o)} onNoteAction={noteAction}
                    />
                  );
                })}
              </ul>
            )}
        </section>
        {mode !== 'outputOnly' ? (
          <Section title={T.todos} action={<button type="button" className="q-link q-wp-head-link" onClick={hooks.showTodo}>{T.allTodos}</button>}>
            {pending.length === 0 ? <p className="q-muted">{emptyTodosText(context)}</p> : <TodoRows items={pending} api={api} hooks={hooks} conversationId={context.conversationId} />}
          </Section>
        ) : null}
        {mode !== 'outputOnly' && plans.length ? (
          <Section title={T.plans(plans.length)} initiallyOpen={false}>
            <PlanRows plans={plans} openPlan={openPlan} />
          </Section>
        ) : null}
        {mode !== 'outputOnly' && sources.length ? (
          <Section title={T.sources} count={sources.length}>
            <SourceRows sources={sources} onOpen={(src) => void openSource(src)} />
          </Section>
        ) : null}
        {mode !== 'outputOnly' && lookedAt.length ? (
          <Section title={T.lookedAt} count={lookedAt.length}>
            <LookedAtRows lines={lookedAt} />
          </Section>
        ) : null}
        {mode === 'entry' ? (
          <>
            <Section title={T.related}>
              <ul className="q-wp-rows">
                {s.entrySessions.slice(0, 4).map((x) => (
                  <li key={str(x.session_id)} className="q-wp-row q-wp-related q-reveal-row" data-key={str(x.session_id)}>
                    <button type="button" className="q-link q-wp-title" onClick={() => (hooks.openRelated ?? hooks.openConversation)(str(x.session_id))}>
                      {str(x.session_id) === context.conversationId ? T.current : ''}{str(x.title)}
                    </button>
                    <span className="q-muted">{outputTime(x.updatedAt ?? x.updated_at, now)}</span>
                    {str(x.last_message_text) ? <span className="q-muted q-wp-last">{str(x.last_message_text)}</span> : null}
                    {hooks.renameSession ? (
                      <button type="button" className="q-row-action" onClick={() => rows.rename({ id: str(x.session_id), title: str(x.stored_title) })}>{T.rename}</button>
                    ) : null}
                  </li>
                ))}
              </ul>
            </Section>
            <Section title={T.history} count={T.historyCount(outputs.old.length + history.length + Math.max(0, s.entrySessions.length - 4))} initiallyOpen={false}>
              <HistoryParts old={outputs.old} closed={history} older={s.entrySessions.slice(4)} />
            </Section>
          </>
        ) : null}
      </>
    );
  }

  return (
    <div className="q-work-panel" data-testid="work-panel" data-mode={mode}>
      <header className="q-wp-head">
        {detail ? (
          <button type="button" className="q-icon" aria-label={T.closeDetail} title={T.closeDetail} onClick={() => setDetail(null)}>
            <Icon icon={ArrowLeft} />
          </button>
        ) : null}
        <h3>{detail ? T.detail : panelTitle(context)}</h3>
        {mode === 'home' ? <span className="q-muted">{T.inboxSub(unread)}</span> : null}
        {s.loading || runState === 'running' ? <span className="q-spinner" aria-hidden="true" /> : null}
        <button type="button" onClick={hooks.collapse}>{T.collapse}</button>
      </header>
      {s.error !== null ? <p className="q-error">{T.loadFailed(s.error)}</p> : null}
      <div className="q-wp-body">
        {detail && meetingNotes.Detail && context.conversationId ? (
          <meetingNotes.Detail
            conversationId={context.conversationId} note={detail} onClose={() => setDetail(null)}
            onContinue={(text) => { setDetail(null); hooks.prefill?.(text); }}
          />
        ) : content}
      </div>
      {target ? (
        <PreviewSheet
          title={target.title} preview={preview} allowSystemOpen={!!target.local}
          onSystemOpen={() => target.local && hooks.openWithSystem(target.local)}
          onShare={rows.openShare && target.output && rows.canShare(target.output) ? () => rows.openShare!(target.output!) : undefined}
          onClose={() => { request.current++; setTarget(null); opens.closed(); }}
          onShown={(outcome) => opens.shown(target.key, outcome)}
        />
      ) : null}
      {rows.dialogs}
      {briefOpen && s.brief ? (
        <CentreDetailSheet title={displayTitle(s.brief.title ?? '')} closeLabel={T.closeBrief} onClose={() => setBriefOpen(false)}>
          <NoteMarkdown text={cleanText(s.brief.content ?? '')} title={displayTitle(s.brief.title ?? '')} />
        </CentreDetailSheet>
      ) : null}
    </div>
  );
}
