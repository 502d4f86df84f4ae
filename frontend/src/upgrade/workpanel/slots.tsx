// The work panel, the 待办 view, the flow task, the entry card and the
// 正在经营 rail group as the workbench's slots.
import { shareLinksFor } from '../../shared/share/links';
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { displayTitle } from '../../shared/displayText';
import { openSessionId } from '../../shared/conversation/model';
import { relativeTime } from '../../shared/time/format';
import { openLocalFile } from '../../shared/localFiles';
import { openPlanLink } from '../../shared/updates/planLink';
import { openUrl } from '../../shared/plugins/shellPlugins';
import { EntryCard } from '../../shared/overview/EntryCard';
import { cardEntry, entryRef, type Entry } from '../../shared/overview/model';
import { OVERVIEW_TEXT } from '../../shared/overview/strings';
import { FoldMark } from '../../shared/ui/Collapsible';
import { useObservable, useStoreSelector } from '../../shared/store';
import { FlowTaskView } from '../../shared/todo/FlowTaskView';
import { PendingDrawer } from '../../shared/todo/PendingDrawer';
import type { FlowTaskApi } from '../../shared/todo/flowTask';
import type { ActionItem } from '../../shared/todo/model';
import type { TodoApi } from '../../shared/todo/page';
import { TodoPage } from '../../shared/todo/TodoPage';
import { continueFromOutput } from '../../shared/workpanel/continueEdit';
import { lookedAtLines, outputTitle, type LookedAtLine, type PanelContext } from '../../shared/workpanel/model';
import type { Message, ToolCall } from '../../shared/reducer';
import type { ShareApi } from '../../shared/share/ShareDialogView';
import { meetingNotesFor } from './meetingNotes';
import { WORKPANEL_TEXT } from '../../shared/workpanel/strings';
import type { PanelApi, PanelHooks } from '../../shared/workpanel/WorkPanel';
import { WorkPanel } from './WorkPanel';
import type { SlotProps, WorkMode } from '../shell/slots';
import { openEntry, openRelatedUnderEntry, openTodoConversation, resolveEntry } from './entries';
import { panelServices } from './services';
import { errorMessage } from '../../shared/errors';

const NO_ARTIFACTS: Array<Record<string, unknown>> = [];
const NO_MESSAGES: Message[] = [];
const NO_TOOLS: ToolCall[] = [];
const NO_LINES: LookedAtLine[] = [];

function useServices(props: SlotProps) {
  const identity = useStoreSelector(props.shell, (s) => s.identityKey);
  return panelServices(props.runtime, identity);
}

function useActiveEntry(props: SlotProps): Entry | null {
  const { overview } = useServices(props);
  const active = useStoreSelector(props.shell, (s) => s.activeEntry);
  const entries = useStoreSelector(overview, (s) => s.overview?.entries ?? null);
  return useMemo(() => resolveEntry(active, entries ?? []), [active, entries]);
}

/** The active entry while the memo lists it: its card goes once a read memo no longer does. */
function useCardEntry(props: SlotProps): Entry | null {
  const { overview } = useServices(props);
  const entry = useActiveEntry(props);
  const entries = useStoreSelector(overview, (s) => s.overview?.entries ?? null);
  return useMemo(() => cardEntry(entry, entries), [entry, entries]);
}

const SETTLED = new Set(['done', 'failed', 'waiting_user']);
const IDLE_MS = 3000;

/** The overview is read again when a run settles, on a workspace sync, and on focus after 3 s without input. */
function useOverviewFollowers(props: SlotProps, reload: () => void): void {
  const status = useStoreSelector(props.runtime.store, (s) => String(s.activeSnapshot?.session?.status ?? ''));
  const last = useRef(status);
  useEffect(() => {
    if (status !== last.current && SETTLED.has(status)) reload();
    last.current = status;
  }, [status, reload]);
  useEffect(() => {
    let lastInput = Date.now();
    const input = () => { lastInput = Date.now(); };
    const focus = () => { if (Date.now() - lastInput >= IDLE_MS) reload(); };
    window.addEventListener('quor:workspace-synced', reload);
    window.addEventListener('focus', focus);
    window.addEventListener('keydown', input, true);
    window.addEventListener('pointerdown', input, true);
    return () => {
      window.removeEventListener('quor:workspace-synced', reload);
      window.removeEventListener('focus', focus);
      window.removeEventListener('keydown', input, true);
      window.removeEventListener('pointerdown', input, true);
    };
  }, [reload]);
}

export function WorkPanelSlot(props: SlotProps & { mode: WorkMode }) {
  const { runtime, shell, actions, mode } = props;
  const { s2m } = useServices(props);
  // On the start page and the to-do view nothing of the conversation behind them shows.
  const onTodo = useStoreSelector(shell, (s) => s.activeView === 'todo');
  const openConversation = useStoreSelector(runtime.store, openSessionId);
  const conversationId = onTodo ? null : openConversation;
  const openArtifacts = useStoreSelector(runtime.store, (s) => s.activeSnapshot?.artifacts ?? NO_ARTIFACTS);
  const artifacts = onTodo ? NO_ARTIFACTS : openArtifacts;
  const runState = useStoreSelector(runtime.store, (s) => String(s.activeSnapshot?.session?.status ?? ''));
  const revision = useStoreSelector(shell, (s) => s.actionRevision);
  const requested = useStoreSelector(shell, (s) => s.preview);
  const requestedPath = useStoreSelector(shell, (s) => s.answerPath);
  // The panel's own effects took them (a child's effects run first): a panel mounted later does not show them again.
  useEffect(() => { if (requested) shell.previewTaken(requested.seq); }, [shell, requested]);
  useEffect(() => { if (requestedPath) shell.answerPathTaken(requestedPath.seq); }, [shell, requestedPath]);
  const entry = useActiveEntry(props);
  const plans = useStoreSelector(runtime.store, (s) => s.activeSnapshot?.plans ?? NO_ARTIFACTS);
  const sources = useStoreSelector(runtime.store, (s) => {
    const list = (s.activeSnapshot?.session as { source_envelopes?: unknown } | undefined)?.source_envelopes;
    return Array.isArray(list) ? (list as Array<Record<string, unknown>>) : NO_ARTIFACTS;
  });
  const entryNow = useRef<Entry | null>(null);
  entryNow.current = mode === 'entry' ? entry : null;
  const context: PanelContext = useMemo(() => ({
    conversationId: mode === 'home' ? null : conversationId,
    entry: mode === 'entry' ? entry : null,
    home: mode === 'home',
    outputOnly: mode === 'output-only' || mode === 'object',
    objectMode: mode === 'object',
  }), [mode, conversationId, entry]);
  const hooks: PanelHooks = useMemo(() => ({
    collapse: () => shell.collapseRight(),
    showTodo: () => actions.showTodo(),
    openConversation: (id) => void actions.openSession(id),
    // A to-do row opens as on the to-do page; one listed under an entry keeps that entry.
    openTodo: (item) => openTodoConversation({ runtime, shell }, actions.openSession, item, entryNow.current),
    // In the output's own conversation; an entry's output keeps the entry around it.
    continueEdit: (o) => void continueFromOutput({
      shownSession: () => (runtime.store.getState().screen === 'run' ? openSessionId(runtime.store.getState()) : null),
      open: async (id) => {
        const under = entryNow.current;
        const opened = await actions.openSession(id);
        if (opened && under) shell.update({ activeEntry: under, entryCardCollapsed: true });
        return opened;
      },
      prefill: (text, target, sessionId) => actions.prefill(text, target, sessionId),
    }, o, conversationId, WORKPANEL_TEXT.continuePrefill(outputTitle(o))),
    openWithSystem: (path) => void openLocalFile(path).catch((e) => actions.toast(errorMessage(e))),
    revision: () => shell.bumpActionRevision(),
    toast: (text) => actions.toast(text),
    // A related conversation takes the entry's reference and opens under it, card collapsed.
    openRelated: (id) => {
      const current = entryNow.current;
      if (!current) return void actions.openSession(id);
      void openRelatedUnderEntry({ runtime, shell }, actions.openSession, id, current);
    },
    renameSession: (id, title) => runtime.store.renameSession(id, title),
    prefill: (text) => actions.prefill(text),
    onShared: (url) => actions.onShared(url),
  }), [shell, actions, runtime]);
  const messages = useStoreSelector(runtime.store, (s) => s.activeSnapshot?.conversation ?? NO_MESSAGES);
  const liveTools = useStoreSelector(runtime.store, (s) => s.activeSnapshot?.agentStream?.tools ?? NO_TOOLS);
  const lookedAt = useMemo(() => lookedAtLines(messages, liveTools), [messages, liveTools]);
  const meetingNotes = useMemo(() => meetingNotesFor(runtime), [runtime]);
  return (
    <WorkPanel
      api={runtime.store.api as unknown as PanelApi} context={context} conversationArtifacts={artifacts} s2m={s2m}
      revision={revision} runState={runState} hooks={hooks} requested={requested} requestedPath={requestedPath}
      plans={mode === 'home' ? NO_ARTIFACTS : plans} sources={mode === 'home' ? NO_ARTIFACTS : sources}
      lookedAt={mode === 'home' || mode === 'entry' && !conversationId ? NO_LINES : lookedAt}
      meetingNotes={meetingNotes} shareApi={runtime.store.api as ShareApi} shareLinks={shareLinksFor(runtime)}
      openPlan={(url) => openPlanLink(url, openUrl)}
    />
  );
}

export function TodoSlot(props: SlotProps) {
  const { runtime, shell } = props;
  const revision = useStoreSelector(shell, (s) => s.actionRevision);
  const bump = useCallback(() => shell.bumpActionRevision(), [shell]);
  return (
    <TodoPage
      api={runtime.store.api as unknown as TodoApi} revision={revision} onRevision={bump}
      onOpenConversation={(item: ActionItem) => openTodoConversation({ runtime, shell }, props.actions.openSession, item)}
      onOpenFlow={(taskId) => shell.update({ activeView: 'home', flowTaskId: taskId, activeEntry: null })}
    />
  );
}

/** Above the conversation: the business-flow task when one is chosen, else the active entry's state card. */
export function CentreTopSlot(props: SlotProps) {
  const { runtime, shell } = props;
  const { overview } = useServices(props);
  const flowTaskId = useStoreSelector(shell, (s) => s.flowTaskId);
  const collapsed = useStoreSelector(shell, (s) => s.entryCardCollapsed);
  const mtime = useStoreSelector(overview, (s) => s.overview?.mtimeMs ?? null);
  const sessionId = useStoreSelector(runtime.store, openSessionId);
  const entry = useCardEntry(props);
  const bump = useCallback(() => shell.bumpActionRevision(), [shell]);
  // A conversation created under the entry after it was opened belongs to it;
  // the one that was open when the entry was chosen, or one opened later, does not.
  useEffect(() => {
    if (!entry || !sessionId) return;
    if (overview.conversationCreated(entry.id, sessionId)) {
      void runtime.store.api.updateSessionEntry(sessionId, entryRef(entry)).catch(() => undefined);
    }
  }, [entry, sessionId, overview, runtime]);
  if (flowTaskId) {
    return (
      <FlowTaskView
        key={flowTaskId} api={runtime.store.api as unknown as FlowTaskApi} taskId={flowTaskId} onRevision={bump}
        onClose={() => shell.update({ flowTaskId: null })}
      />
    );
  }
  if (!entry) return null;
  return (
    <EntryCard
      entry={entry} collapsed={collapsed} mtimeMs={mtime} now={Date.now()}
      onCollapse={() => shell.update({ entryCardCollapsed: true })} onExpand={() => shell.update({ entryCardCollapsed: false })}
    />
  );
}

export function OperatingGroupSlot(props: SlotProps & { narrow: boolean }) {
  const { overview } = useServices(props);
  const st = useObservable(overview);
  const reload = useCallback(() => { void overview.reload(); }, [overview]);
  useEffect(reload, [reload]);
  useOverviewFollowers(props, reload);
  const entries = st.overview?.entries ?? [];
  const activeId = useActiveEntry(props)?.id ?? null;
  const [open, setOpen] = useState(true);
  return (
    <div className="u-operating-group" data-testid="operating-group" onPointerEnter={() => void overview.reload()}>
      <div className="u-operating-head">
        <button type="button" className="q-link u-operating-toggle" aria-expanded={open} onClick={() => setOpen(!open)}><FoldMark />{OVERVIEW_TEXT.railGroup}</button>
        <span className="q-count">{entries.length}</span>
        {st.loading ? <span className="q-spinner" aria-hidden="true" /> : null}
        {st.overview?.mtimeMs ? <span className="q-muted">{relativeTime(st.overview.mtimeMs, Date.now())}</span> : null}
      </div>
      {open ? (
        <>
          {st.overview?.parseFailed ? <p className="q-muted">{OVERVIEW_TEXT.parseFailed}</p> : null}
          {entries.length === 0 && st.loading ? <p className="q-muted">{OVERVIEW_TEXT.generating}</p> : null}
          <ul>
            {entries.map((e) => (
              <li key={e.id} data-key={e.id}>
                <button type="button" className="q-link u-operating-entry" title={displayTitle(e.title)} aria-current={e.id === activeId || undefined}
                  onClick={() => openEntry(props, e)}>{displayTitle(e.title)}</button>
              </li>
            ))}
          </ul>
        </>
      ) : null}
    </div>
  );
}

/** The pending-items drawer ("全部待办") over the workbench, while the shell has it open. */
export function PendingDrawerHost(props: SlotProps) {
  const { runtime, shell } = props;
  const open = useStoreSelector(shell, (s) => s.pendingDrawer);
  const revision = useStoreSelector(shell, (s) => s.actionRevision);
  const conversationId = useStoreSelector(runtime.store, openSessionId);
  const bump = useCallback(() => shell.bumpActionRevision(), [shell]);
  const close = useCallback(() => shell.closePendingDrawer(), [shell]);
  if (!open) return null;
  return (
    <PendingDrawer
      api={runtime.store.api as unknown as TodoApi} revision={revision} conversationId={conversationId} onRevision={bump}
      onBack={(item) => {
        close();
        openTodoConversation({ runtime, shell: props.shell }, props.actions.openSession, item);
      }}
      onClose={close}
    />
  );
}
