// The rail's conversations: the user's groups and 最近会话, with paging, row
// and group menus, their dialogs, and moving rows by drag and drop.
import { displayTitle, quotedSentence, storedText } from '../../shared/displayText';
import { Check, ChevronDown, ChevronRight, FolderPlus, MoreHorizontal } from 'lucide-react';
import { memo, useCallback, useEffect, useMemo, useState, type DragEvent, type ReactNode } from 'react';
import { openSessionId } from '../../shared/conversation/model';
import { fullLocalTime, relativeTime } from '../../shared/time/format';
import { sessionTitle, storedTitle } from '../../shared/conversation/view';
import { errorMessage } from '../../shared/errors';
import type { SessionRecord } from '../../shared/sessionFilter';
import {
  canCreateGroup, clampName, createdGroupId, droppedSessionId, groupNameProblem, groupOf, groupSessions, page,
  recentExpandedByDefault, rowMark, showLoadingRows, type ListedGroup, type SessionListView,
} from '../../shared/sessionList/model';
import { SESSION_LIST_TEXT as T } from '../../shared/sessionList/strings';
import { copyText } from '../../shared/ui/copy';
import { Dialog } from '../../shared/ui/Dialog';
import { NameDialog } from '../../shared/ui/NameDialog';
import { MoveDialog } from '../../shared/ui/MoveDialog';
import { Menu, MenuItem } from '../../shared/ui/Menu';
import { Button } from '../../shared/ui/Button';
import { useStoreSelector } from '../../shared/store';
import { recordingConversations } from '../../shared/recordings/service';
import type { WorkspaceStore } from '../../shared/workspaceStore';
import { COPY_NOTE_MS } from '../shell/model';
import type { ShellStore } from '../shell/shellStore';
import type { SlotProps } from '../shell/slots';
import { deleteConversation } from './deleteConversation';

type DialogState =
  | { kind: 'new-group' }
  | { kind: 'rename-group'; group: ListedGroup }
  | { kind: 'delete-group'; group: ListedGroup }
  | { kind: 'rename-session'; session: SessionRecord }
  | { kind: 'delete-session'; session: SessionRecord }
  | { kind: 'move'; session: SessionRecord };


const DRAG_TYPE = 'text/plain';
const RECENT_KEY = '\u0000recent';

function useListView(store: WorkspaceStore): SessionListView {
  const sessions = useStoreSelector(store, (s) => s.sessions);
  const groups = useStoreSelector(store, (s) => s.sessionGroups.groups);
  return useMemo(() => groupSessions(sessions, groups), [sessions, groups]);
}

type RowChoice = 'copy' | 'rename' | 'move' | 'ungroup' | 'delete';

const SessionRow = memo(function SessionRow({ session, active, recording, grouped, now, note, onOpen, onChoose }: {
  session: SessionRecord;
  active: boolean;
  /** Its recording runs or is being handed over. */
  recording: boolean;
  grouped: boolean;
  now: number;
  note: string | null;
  onOpen: (id: string) => void;
  onChoose: (session: SessionRecord, choice: RowChoice) => void;
}) {
  const title = sessionTitle(session as Parameters<typeof sessionTitle>[0]);
  const mark = rowMark(session.status, recording);
  return (
    <div
      className={active ? 'u-row u-active' : 'u-row'} data-key={session.session_id} data-testid="session-row" draggable
      onDragStart={(e) => {
        e.dataTransfer.setData(DRAG_TYPE, session.session_id);
        e.dataTransfer.effectAllowed = 'move';
      }}
    >
      <button type="button" className="u-row-main" onClick={() => onOpen(session.session_id)} title={title}>
        {mark === 'done' ? <Check className="u-mark u-mark-done" size={12} strokeWidth={3} aria-hidden /> : <span className={`u-mark u-mark-${mark}`} aria-hidden />}
        <span className="u-row-title">{title}</span>
        <span className="u-row-time" title={fullLocalTime(session.updatedAt)}>{note ?? relativeTime(session.updatedAt, now)}</span>
      </button>
      <Menu label={T.rowMenu} trigger={<button type="button" className="q-icon u-row-menu" aria-label={T.rowMenu} title={T.rowMenu}><MoreHorizontal size={14} /></button>}>
        <MenuItem onSelect={() => onChoose(session, 'copy')}>{T.copyTitle}</MenuItem>
        <MenuItem onSelect={() => onChoose(session, 'rename')}>{T.rename}</MenuItem>
        <MenuItem onSelect={() => onChoose(session, 'move')}>{T.moveToGroup}</MenuItem>
        {grouped && <MenuItem onSelect={() => onChoose(session, 'ungroup')}>{T.removeFromGroup}</MenuItem>}
        <MenuItem className="q-danger" onSelect={() => onChoose(session, 'delete')}>{T.deleteSession}</MenuItem>
      </Menu>
    </div>
  );
});

// The groups a user opened outlive the list itself: collapsing the rail and
// opening it again mounts a new list, which starts from what was open.
const openGroups = new WeakMap<object, ReadonlySet<string>>();

export function SessionList({ runtime, shell, actions, lead }: Pick<SlotProps, 'runtime' | 'shell' | 'actions'> & { lead?: ReactNode }) {
  const { store } = runtime;
  const view = useListView(store);
  const activeId = useStoreSelector(store, openSessionId);
  const recordingKey = useStoreSelector(runtime.recordings, recordingConversations);
  const recording = useMemo(() => new Set(recordingKey.split('\n')), [recordingKey]);
  const loading = useStoreSelector(store, (s) => showLoadingRows(s.sessionsLoading, s.sessions, s.sessionGroups.groups));
  const groupRecords = useStoreSelector(store, (s) => s.sessionGroups.groups);
  const [expanded, setExpanded] = useState<ReadonlySet<string>>(() => openGroups.get(store) ?? new Set());
  useEffect(() => { openGroups.set(store, expanded); }, [store, expanded]);
  const [pages, setPages] = useState<ReadonlyMap<string, number>>(() => new Map());
  const [groupPages, setGroupPages] = useState(0);
  const [dragOver, setDragOver] = useState<string | null>(null);
  const [dialog, setDialog] = useState<DialogState | null>(null);
  const [copyNote, setCopyNote] = useState<{ id: string; text: string } | null>(null);
  const now = Date.now();

  // 最近会话 opens by itself when the open session is one of its rows.
  const recentHoldsActive = recentExpandedByDefault(view, activeId);
  useEffect(() => {
    if (recentHoldsActive) setExpanded((e) => (e.has(RECENT_KEY) ? e : new Set(e).add(RECENT_KEY)));
  }, [recentHoldsActive, activeId]);

  useEffect(() => {
    if (!copyNote) return undefined;
    const timer = setTimeout(() => setCopyNote(null), COPY_NOTE_MS);
    return () => clearTimeout(timer);
  }, [copyNote]);

  const toggle = (key: string, open?: boolean) => setExpanded((e) => {
    const want = open ?? !e.has(key);
    if (want === e.has(key)) return e;
    const next = new Set(e);
    if (want) next.add(key); else next.delete(key);
    return next;
  });
  const more = (key: string) => setPages((p) => new Map(p).set(key, (p.get(key) ?? 0) + 1));
  const fail = (e: unknown) => store.showToast(errorMessage(e));

  const open = useCallback((id: string) => void actions.openSession(id), [actions]);
  const choose = useCallback((session: SessionRecord, choice: RowChoice) => {
    if (choice === 'copy') {
      void copyText(sessionTitle(session as Parameters<typeof sessionTitle>[0])).then((ok) =>
        setCopyNote({ id: session.session_id, text: ok ? T.titleCopied : T.titleCopyFailed }));
    } else if (choice === 'rename') setDialog({ kind: 'rename-session', session });
    else if (choice === 'move') setDialog({ kind: 'move', session });
    else if (choice === 'ungroup') store.moveSessionToGroup(session.session_id, null).catch((e) => store.showToast(errorMessage(e)));
    else setDialog({ kind: 'delete-session', session });
  }, [store]);

  const listed = useMemo(() => [...view.recent, ...view.groups.flatMap((g) => g.sessions)], [view]);
  const dropOn = (e: DragEvent, groupId: string | null) => {
    e.preventDefault();
    setDragOver(null);
    const id = droppedSessionId(e.dataTransfer.getData(DRAG_TYPE), listed);
    if (!id) return;
    store.moveSessionToGroup(id, groupId).catch(fail);
  };
  const dragOverTarget = (e: DragEvent, key: string) => {
    e.preventDefault();
    e.dataTransfer.dropEffect = 'move';
    if (dragOver !== key) setDragOver(key);
    if (key !== RECENT_KEY) toggle(key, true);
  };

  const rows = (key: string, sessions: readonly SessionRecord[], grouped: boolean) => {
    const p = page(sessions, pages.get(key) ?? 0);
    return (
      <>
        {p.shown.map((s) => (
          <SessionRow key={s.session_id} session={s} active={s.session_id === activeId} recording={recording.has(s.session_id)} grouped={grouped} now={now}
            note={copyNote?.id === s.session_id ? copyNote.text : null} onOpen={open} onChoose={choose} />
        ))}
        {p.more && <button type="button" className="u-more" onClick={() => more(key)}>{T.more}</button>}
      </>
    );
  };

  const shownGroups = page(view.groups, groupPages);
  const atCap = !canCreateGroup(groupRecords);

  return (
    <div className="u-sessions">
      <div className="u-section-head">
        <span>{T.groupedSection}</span>
        <Button className="q-icon" aria-label={T.newGroup} title={T.newGroup} reason={T.groupCapReached}
          disabled={atCap} data-testid="new-group" onClick={() => setDialog({ kind: 'new-group' })}>
          <FolderPlus size={14} />
        </Button>
      </div>
      {lead}
      {loading && [0, 1, 2].map((i) => <div key={i} className="u-row u-loading" data-testid="loading-row">{T.loadingRow}</div>)}
      {shownGroups.shown.map((g) => {
        const isOpen = expanded.has(g.id);
        return (
          <section
            key={g.id} className={dragOver === g.id ? 'u-group u-drop' : 'u-group'} data-key={g.id} data-testid="session-group"
            onDragOver={(e) => dragOverTarget(e, g.id)} onDragLeave={() => setDragOver((d) => (d === g.id ? null : d))}
            onDrop={(e) => dropOn(e, g.id)}
          >
            <div className="u-group-head">
              <button type="button" className="u-group-toggle" aria-expanded={isOpen} onClick={() => toggle(g.id)}>
                {isOpen ? <ChevronDown size={14} /> : <ChevronRight size={14} />}
                <span className="u-row-title">{displayTitle(g.title)}</span>
                <span className="u-count">{g.sessions.length}</span>
              </button>
              <Menu label={T.groupMenu} trigger={<button type="button" className="q-icon u-row-menu" aria-label={T.groupMenu} title={T.groupMenu}><MoreHorizontal size={14} /></button>}>
                <MenuItem onSelect={() => setDialog({ kind: 'rename-group', group: g })}>{T.renameGroup}</MenuItem>
                <MenuItem className="q-danger" onSelect={() => setDialog({ kind: 'delete-group', group: g })}>{T.deleteGroup}</MenuItem>
              </Menu>
            </div>
            {isOpen && rows(g.id, g.sessions, true)}
          </section>
        );
      })}
      {shownGroups.more && <button type="button" className="u-more" onClick={() => setGroupPages((n) => n + 1)}>{T.more}</button>}

      <section
        className={dragOver === RECENT_KEY ? 'u-group u-recent u-drop' : 'u-group u-recent'} data-testid="recent-sessions"
        onDragOver={(e) => dragOverTarget(e, RECENT_KEY)} onDragLeave={() => setDragOver((d) => (d === RECENT_KEY ? null : d))}
        onDrop={(e) => dropOn(e, null)}
      >
        <div className="u-section-head">
          <button type="button" className="u-group-toggle" aria-expanded={expanded.has(RECENT_KEY)} onClick={() => toggle(RECENT_KEY)}>
            {expanded.has(RECENT_KEY) ? <ChevronDown size={14} /> : <ChevronRight size={14} />}
            <span>{T.recent}</span>
            <span className="u-count">{view.recent.length}</span>
          </button>
        </div>
        {expanded.has(RECENT_KEY) && <nav aria-label={T.recent}>{rows(RECENT_KEY, view.recent, false)}</nav>}
      </section>


      {dialog && <ListDialog dialog={dialog} store={store} shell={shell} view={view} onClose={() => setDialog(null)} onFail={fail}
        onDeletedOpen={actions.newConversation} />}
    </div>
  );
}

function ListDialog({ dialog, store, shell, view, onClose, onFail, onDeletedOpen }: {
  dialog: DialogState;
  store: WorkspaceStore;
  shell: ShellStore;
  view: SessionListView;
  onClose: () => void;
  onFail: (e: unknown) => void;
  onDeletedOpen: () => void;
}) {
  const groups = () => store.getState().sessionGroups.groups;
  switch (dialog.kind) {
    case 'new-group':
      return <NameDialog title={T.newGroup} placeholder={T.groupNamePlaceholder} problem={(n) => groupNameProblem(n, view.groups)}
        onConfirm={(n) => store.createSessionGroup(n)} onClose={onClose} />;
    case 'rename-group':
      return <NameDialog title={T.renameGroup} placeholder={T.groupNamePlaceholder} initial={storedText(dialog.group.title)}
        problem={(n) => groupNameProblem(n, view.groups, dialog.group.id)}
        onConfirm={(n) => store.renameSessionGroup(dialog.group.id, n)} onClose={onClose} />;
    case 'rename-session':
      return <NameDialog title={T.renameSession} placeholder={T.sessionTitlePlaceholder}
        initial={storedTitle(dialog.session)}
        onConfirm={(n) => store.renameSession(dialog.session.session_id, n)} onClose={onClose} />;
    case 'delete-session': {
      const sentence = quotedSentence(sessionTitle(dialog.session as Parameters<typeof sessionTitle>[0]), T.deleteSessionBody);
      const remove = () => {
        onClose();
        deleteConversation({ store, shell, newConversation: onDeletedOpen }, dialog.session.session_id).catch(onFail);
      };
      return (
        <Dialog title={T.deleteSessionTitle} onClose={onClose} testId="confirm-dialog" footer={(
          <><button type="button" onClick={onClose}>{T.cancel}</button><button type="button" className="q-primary q-danger" onClick={remove}>{T.delete}</button></>
        )}><p title={sentence.tip}>{sentence.body}</p></Dialog>
      );
    }
    case 'delete-group': {
      const sentence = quotedSentence(dialog.group.title, (name) => T.deleteGroupBody(name, dialog.group.sessions.length));
      const remove = () => {
        onClose();
        store.deleteSessionGroup(dialog.group.id).catch(onFail);
      };
      return (
        <Dialog title={T.deleteGroupTitle} onClose={onClose} testId="confirm-dialog" footer={(
          <><button type="button" onClick={onClose}>{T.cancel}</button><button type="button" className="q-primary q-danger" onClick={remove}>{T.deleteGroup}</button></>
        )}><p title={sentence.tip}>{sentence.body}</p></Dialog>
      );
    }
    case 'move':
      return (
        <MoveDialog title={sessionTitle(dialog.session as Parameters<typeof sessionTitle>[0])} groups={view.groups}
          currentGroupId={groupOf(dialog.session.session_id, view)?.id ?? null}
          createGroup={async (name) => { await store.createSessionGroup(name); return groups(); }}
          move={(groupId) => store.moveSessionToGroup(dialog.session.session_id, groupId)} onClose={onClose} />
      );
  }
}
