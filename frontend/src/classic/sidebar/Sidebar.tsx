// The classic sidebar: mark, profile, search, new conversations, the grouped
// conversation list with its menus and dialogs, the operating-overview slot
// and the bottom buttons.
import { displayTitle, quotedSentence, runtimeLine, storedText } from '../../shared/displayText';
import { text } from '../../shared/shape';
import { Check, FolderPlus, MessageSquarePlus, MessageSquareText, MoreHorizontal, PanelLeftClose, Plus, Settings } from 'lucide-react';
import { memo, useCallback, useEffect, useMemo, useRef, useState, type KeyboardEvent as ReactKeyboardEvent, type ReactNode } from 'react';
import { fullLocalTime, relativeTime } from '../../shared/time/format';
import { sessionTitle, storedTitle } from '../../shared/conversation/view';
import { errorMessage } from '../../shared/errors';
import { canCreateGroup, groupNameProblem, rowMark, type ListedGroup } from '../../shared/sessionList/model';
import { SESSION_LIST_TEXT as L } from '../../shared/sessionList/strings';
import type { SessionRecord } from '../../shared/sessionFilter';
import { shallowEqual, useObservable, useStoreSelector } from '../../shared/store';
import type { SearchResult } from '../../shared/workspace/types';
import type { WorkspaceStore } from '../../shared/workspaceStore';
import type { FrameController } from '../frame/controller';
import { FRAME_TEXT } from '../frame/strings';
import { copyText } from '../../shared/ui/copy';
import { Menu, MenuItem } from '../../shared/ui/Menu';
import { Button } from '../../shared/ui/Button';
import { CollapsibleHead } from '../../shared/ui/Collapsible';
import { Popover } from '../../shared/ui/Popover';
import { useEscape } from '../../shared/ui/escape';
import { useFittingHint } from '../../shared/ui/fieldHint';
import { NameDialog } from '../../shared/ui/NameDialog';
import { ConfirmDialog } from './Dialogs';
import { MoveDialog } from '../../shared/ui/MoveDialog';
import { avatarInitial } from '../../shared/avatar';
import { dropdownView, initialListUi, secondLine, sidebarView, type ListUi } from './model';
import { SearchField } from './search';
import { COPY_FEEDBACK_MS, FEEDBACK_PROMPT, SIDEBAR_TEXT as T } from './strings';

type Dialog =
  | { kind: 'new-group' }
  | { kind: 'rename-group'; group: ListedGroup }
  | { kind: 'delete-group'; group: ListedGroup }
  | { kind: 'rename-session'; session: SessionRecord }
  | { kind: 'move-session'; session: SessionRecord; groupId: string | null }
  | { kind: 'delete-session'; session: SessionRecord };

function RowMenu({ label, children }: { label: string; children: ReactNode }) {
  return (
    <Menu label={label} trigger={<button type="button" className="q-icon" title={label} aria-label={label}><MoreHorizontal size={14} /></button>}>
      {children}
    </Menu>
  );
}

const SessionItem = memo(function SessionItem({ store, frame, session, groupId, onDialog }: {
  store: WorkspaceStore;
  frame: FrameController;
  session: SessionRecord;
  groupId: string | null;
  onDialog: (d: Dialog) => void;
}) {
  const id = session.session_id;
  const active = useStoreSelector(store, (s) => s.activeSnapshot?.session?.session_id === id && s.screen === 'run');
  const [copied, setCopied] = useState<string | null>(null);
  useEffect(() => {
    if (!copied) return undefined;
    const timer = setTimeout(() => setCopied(null), COPY_FEEDBACK_MS);
    return () => clearTimeout(timer);
  }, [copied]);
  const title = sessionTitle(session);
  const mark = rowMark(session.status);
  const line = secondLine(session);
  return (
    <div className={active ? 'c-session q-session q-active' : 'c-session q-session'} data-key={id} data-status={session.status}>
      <button type="button" className="c-session-open" onClick={() => void frame.openConversation(id)}>
        <span className={`c-mark c-mark-${mark}`}>{mark === 'done' ? <Check size={12} /> : null}</span>
        <span className="c-session-text">
          <span className="c-session-title">{title}</span>
          {line && <span className="c-session-line">{line}</span>}
        </span>
        <time title={fullLocalTime(session.updatedAt)}>{relativeTime(session.updatedAt, Date.now())}</time>
      </button>
      <RowMenu label={L.rowMenu}>
        <MenuItem keepOpen onSelect={() => {
          void copyText(title).then((ok) => setCopied(ok ? L.titleCopied : L.titleCopyFailed));
        }}>{copied ?? L.copyTitle}</MenuItem>
        <MenuItem onSelect={() => onDialog({ kind: 'rename-session', session })}>{L.rename}</MenuItem>
        <MenuItem onSelect={() => onDialog({ kind: 'move-session', session, groupId })}>{L.moveToGroup}</MenuItem>
        {groupId && (
          <MenuItem onSelect={() => {
            void store.moveSessionToGroup(id, null).catch((e) => store.showToast(errorMessage(e)));
          }}>{L.removeFromGroup}</MenuItem>
        )}
        <MenuItem onSelect={() => onDialog({ kind: 'delete-session', session })}>{L.deleteSession}</MenuItem>
      </RowMenu>
    </div>
  );
});

/** Moves the focus along the drop-down's rows; above the first row is the field. */
function walkRows(from: Element | null, step: 1 | -1, drop: HTMLElement | null, input: HTMLInputElement | null): boolean {
  const rows = drop ? [...drop.querySelectorAll<HTMLElement>('.c-search-row')] : [];
  if (rows.length === 0) return false;
  const at = rows.indexOf(from as HTMLElement);
  const next = at + step;
  if (next < 0) input?.focus();
  else rows[Math.min(next, rows.length - 1)].focus();
  return true;
}

function SearchBox({ store, frame }: { store: WorkspaceStore; frame: FrameController }) {
  const field = useMemo(() => new SearchField(store), [store]);
  const { text, open } = useObservable(field);
  const status = useStoreSelector(store, (s) => s.searchStatus);
  const results = useStoreSelector(store, (s) => s.searchResults);
  const box = useRef<HTMLDivElement>(null);
  const input = useRef<HTMLInputElement>(null);
  const hint = useFittingHint(input, [T.searchPlaceholder]);
  const drop = useRef<HTMLDivElement>(null);
  const view = open ? dropdownView(text, status, results, true) : null;
  useEffect(() => () => field.clear(), [field]);
  useEffect(() => field.settle(status), [field, status, open]);
  const choose = (result: SearchResult) => {
    field.clear();
    void frame.openSearchResult(result);
  };
  const aggregate = () => {
    const query = text.trim();
    if (query === '') return;
    field.clear();
    frame.openWorkbench(query);
  };
  // Esc in the field or its drop-down empties the field first; the page (its
  // layers, a running answer) has the key only once the field is empty.
  useEscape('field', () => {
    if (!field.escape()) return false;
    input.current?.focus();
    return true;
  }, true, () => [box.current, drop.current]);
  // The arrow keys walk the rows, from the field and in the drop-down (whose events reach the box too).
  const keys = (e: ReactKeyboardEvent) => {
    if (e.key !== 'ArrowDown' && e.key !== 'ArrowUp') return;
    if (!view || e.nativeEvent.isComposing || (e.target === input.current && e.key === 'ArrowUp')) return;
    if (!walkRows(e.target as Element, e.key === 'ArrowDown' ? 1 : -1, drop.current, input.current)) return;
    e.preventDefault();
    e.stopPropagation();
  };
  return (
    <div
      className="c-search" ref={box} onKeyDown={keys}
      onBlur={(e) => {
        // Focus gone elsewhere (Tab); the drop-down lies outside the box, in its own layer.
        const next = e.relatedTarget as Node | null;
        if (next && !e.currentTarget.contains(next) && !drop.current?.contains(next)) field.dismiss();
      }}
    >
      <input
        ref={input} type="search" value={text} placeholder={hint} aria-label={T.searchPlaceholder} data-testid="sidebar-search"
        onChange={(e) => field.input(e.target.value)}
        onFocus={() => field.focus()} onPointerDown={() => field.focus()}
        onKeyDown={(e) => { if (e.key === 'Enter' && !e.nativeEvent.isComposing) aggregate(); }}
      />
      {view && (
        // In a layer of its own, so the narrow sidebar neither clips nor squeezes it.
        <Popover anchor={box} onClose={() => field.dismiss()} label={T.searchPlaceholder} role="dialog" className="c-search-drop">
          <div ref={drop} className="c-search-list" data-testid="search-results" onKeyDown={keys}>
            {view.kind === 'loading' && <div className="c-search-note">{T.searching}</div>}
            {view.kind === 'empty' && <div className="c-search-note">{T.noResults}</div>}
            {view.kind === 'results' && view.rows.map((row, i) => (
              <button type="button" key={String(row.result.id ?? i)} data-key={String(row.result.id ?? i)} className="c-search-row" onClick={() => choose(row.result)}>
                <span className="c-search-title q-clamp">{row.title}</span>
                <span className="c-search-meta q-clamp">{row.meta}</span>
              </button>
            ))}
            {view.aggregate && <button type="button" className="c-search-row c-search-note" data-testid="search-aggregate" onClick={aggregate}>{view.aggregate}</button>}
          </div>
        </Popover>
      )}
    </div>
  );
}

const selectLists = (s: { sessions: SessionRecord[]; sessionGroups: { groups: unknown } }) => ({ sessions: s.sessions, groups: s.sessionGroups.groups });

export function Sidebar({ store, frame, updateBadge, overview, recordings }: {
  store: WorkspaceStore;
  frame: FrameController;
  updateBadge: boolean;
  /** The operating-overview panel, when there is one. */
  overview?: ReactNode;
  /** The recordings button at the bottom. */
  recordings?: ReactNode;
}) {
  const profile = useStoreSelector(store, (s) => s.profile);
  const s2p = useStoreSelector(store, (s) => s.pocS2pEnabled);
  const lists = useStoreSelector(store, selectLists, shallowEqual);
  const groups = lists.groups as ListedGroupRecord[];
  const [ui, setUi] = useState<ListUi>(initialListUi);
  const [dialog, setDialog] = useState<Dialog | null>(null);
  const view = sidebarView(lists.sessions, groups, ui);
  const toast = (e: unknown) => store.showToast(errorMessage(e));
  const closeDialog = useCallback(() => setDialog(null), []);
  const capped = !canCreateGroup(groups);

  const startInGroup = (groupId: string) => {
    frame.setEntry(null, false);
    void store.startSessionInGroup(groupId).catch(toast);
  };

  return (
    <aside className="c-sidebar" aria-label="侧栏">
      <header className="c-sidebar-top">
        <button type="button" className="q-brand-mark c-mark-button" title={T.markTitle} onClick={() => frame.newConversation()}>Quor</button>
        <button type="button" className="q-icon" title={FRAME_TEXT.collapseLeft} aria-label={FRAME_TEXT.collapseLeft} onClick={() => frame.collapse('left', true)}>
          <PanelLeftClose size={16} />
        </button>
      </header>
      <div className="c-profile">
        <span className="c-avatar">{avatarInitial(profile, profile?.display_name ?? profile?.username)}</span>
        <span className="c-profile-text">
          <strong data-testid="profile-name" className="q-clamp q-clamp-1">{runtimeLine(profile?.display_name ?? profile?.username ?? '')}</strong>
          <small className="q-clamp q-clamp-1">{runtimeLine(text(profile?.operating_unit_name))}</small>
        </span>
      </div>
      <SearchBox store={store} frame={frame} />
      <div className="c-new">
        <button type="button" className="q-primary" title={T.newConversationTitle} onClick={() => frame.newConversation()}>
          <Plus size={16} />{T.newConversation}
        </button>
        {s2p && (
          <button type="button" className="c-secondary" title={T.newS2pTitle} onClick={() => frame.newConversation('decision-poc')}>
            {T.newS2p}
          </button>
        )}
      </div>
      <nav className="c-lists" aria-label={T.recent}>
        <h3>{T.recent}</h3>
        <section className="c-block" data-testid="groups-block">
          <div className="c-block-head">
            <span>{T.groups}</span>
            <Button className="q-icon" disabled={capped} reason={L.groupCapReached} title={L.newGroup} aria-label={L.newGroup}
              onClick={() => setDialog({ kind: 'new-group' })}><FolderPlus size={14} /></Button>
            <button type="button" className="q-link" onClick={() => setUi({ ...ui, groupsOpen: !ui.groupsOpen })}>{ui.groupsOpen ? T.fold : T.expand}</button>
          </div>
          {ui.groupsOpen && (
            <>
              {view.groups.map((row) => (
                <div className="c-group" key={row.group.id} data-key={row.group.id}>
                  <div className="c-group-row">
                    <CollapsibleHead className="c-group-title" open={row.expanded}
                      onToggle={() => setUi({ ...ui, toggled: { ...ui.toggled, [row.group.id]: !row.expanded } })}>
                      <span className="c-group-name">{displayTitle(row.group.title)}</span>
                    </CollapsibleHead>
                    <button type="button" className="q-icon c-hover" title={T.startInGroup} aria-label={T.startInGroup} onClick={() => startInGroup(row.group.id)}>
                      <MessageSquarePlus size={14} />
                    </button>
                    <RowMenu label={L.groupMenu}>
                      <MenuItem onSelect={() => startInGroup(row.group.id)}>{T.startInGroup}</MenuItem>
                      <MenuItem onSelect={() => setDialog({ kind: 'rename-group', group: row.group })}>{L.renameGroup}</MenuItem>
                      <MenuItem onSelect={() => setDialog({ kind: 'delete-group', group: row.group })}>{L.deleteGroup}</MenuItem>
                    </RowMenu>
                  </div>
                  {row.sessions.map((s) => <SessionItem key={s.session_id} store={store} frame={frame} session={s} groupId={row.group.id} onDialog={setDialog} />)}
                  {row.more && (
                    <button type="button" className="q-link c-more" onClick={() => setUi({ ...ui, sessionPages: { ...ui.sessionPages, [row.group.id]: (ui.sessionPages[row.group.id] ?? 0) + 1 } })}>{T.expand}</button>
                  )}
                </div>
              ))}
              {view.moreGroups && <button type="button" className="q-link c-more" onClick={() => setUi({ ...ui, groupPages: ui.groupPages + 1 })}>{T.expand}</button>}
            </>
          )}
        </section>
        <section className="c-block" data-testid="ungrouped-block">
          <div className="c-block-head">
            <span>{T.ungrouped}</span>
            <button type="button" className="q-link" onClick={() => setUi({ ...ui, ungroupedOpen: !ui.ungroupedOpen })}>{ui.ungroupedOpen ? T.fold : T.expand}</button>
          </div>
          {ui.ungroupedOpen && (
            <>
              {view.ungrouped.map((s) => <SessionItem key={s.session_id} store={store} frame={frame} session={s} groupId={null} onDialog={setDialog} />)}
              {view.moreUngrouped && <button type="button" className="q-link c-more" onClick={() => setUi({ ...ui, ungroupedPages: ui.ungroupedPages + 1 })}>{T.expand}</button>}
            </>
          )}
        </section>
        {overview}
      </nav>
      <footer className="c-sidebar-bottom">
        {recordings}
        <button type="button" className="q-link c-foot" title={T.feedbackTitle} onClick={() => {
          frame.newConversation();
          void store.startRun({ intentId: 'feedback', hidden: true, text: FEEDBACK_PROMPT, files: [] }).catch(toast);
        }}><MessageSquareText size={16} aria-hidden="true" /><span className="c-foot-label">{T.feedback}</span></button>
        <button type="button" className="q-link c-foot" data-testid="open-settings" title={updateBadge ? T.settingsUpdateTitle : T.settingsTitle} onClick={() => frame.openSettings()}>
          <Settings size={16} aria-hidden="true" /><span className="c-foot-label">{T.settings}</span>
          {updateBadge && <><span className="c-foot-mark" aria-hidden="true" /><span className="q-dot c-foot-label">{T.updateBadge}</span></>}
        </button>
      </footer>
      {dialog?.kind === 'new-group' && (
        <NameDialog title={L.newGroup} placeholder={L.groupNamePlaceholder} problem={(name) => groupNameProblem(name, view.listed)}
          onConfirm={(name) => store.createSessionGroup(name)} onClose={closeDialog} />
      )}
      {dialog?.kind === 'rename-group' && (
        <NameDialog title={L.renameGroup} initial={storedText(dialog.group.title)} placeholder={L.groupNamePlaceholder}
          problem={(name) => groupNameProblem(name, view.listed, dialog.group.id)}
          onConfirm={(name) => store.renameSessionGroup(dialog.group.id, name)} onClose={closeDialog} />
      )}
      {dialog?.kind === 'rename-session' && (
        <NameDialog title={L.renameSession} initial={storedTitle(dialog.session)} placeholder={L.sessionTitlePlaceholder}
          onConfirm={(name) => store.renameSession(dialog.session.session_id, name)} onClose={closeDialog} />
      )}
      {dialog?.kind === 'move-session' && (
        <MoveDialog title={sessionTitle(dialog.session)} groups={view.listed} currentGroupId={dialog.groupId}
          createGroup={async (name) => { await store.createSessionGroup(name); return store.getState().sessionGroups.groups; }}
          move={(groupId) => store.moveSessionToGroup(dialog.session.session_id, groupId)} onClose={closeDialog} />
      )}
      {dialog?.kind === 'delete-session' && (
        <ConfirmDialog title={L.deleteSessionTitle} {...quotedSentence(sessionTitle(dialog.session), L.deleteSessionBody)} confirm={L.delete}
          onConfirm={async () => {
            const wasOpen = store.getState().activeSnapshot?.session?.session_id === dialog.session.session_id;
            await store.deleteSession(dialog.session.session_id);
            if (wasOpen) frame.newConversation();
          }} onClose={closeDialog} />
      )}
      {dialog?.kind === 'delete-group' && (
        <ConfirmDialog title={L.deleteGroupTitle} {...quotedSentence(dialog.group.title, (name) => T.deleteGroupBody(name, dialog.group.sessions.length))} confirm={L.deleteGroup}
          onConfirm={() => store.deleteSessionGroup(dialog.group.id)} onClose={closeDialog} />
      )}
    </aside>
  );
}

type ListedGroupRecord = import('../../shared/workspace/types').SessionGroup;
