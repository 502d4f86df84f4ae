// The global search dialog (Ctrl K): local matches as you type, the
// workspace search 180 ms after the last key, scope tabs, keys between the
// input and the rows, and what choosing a row opens.
import { Search } from 'lucide-react';
import { useEffect, useMemo, useRef, useState } from 'react';
import { sessionTitle } from '../../shared/conversation/view';
import { displayTitle } from '../../shared/displayText';
import { errorMessage } from '../../shared/errors';
import { isListedSession } from '../../shared/sessionFilter';
import { useStoreSelector } from '../../shared/store';
import { cycleTab } from '../../shared/ui/Dialog';
import { Tabs } from '../../shared/ui/Tabs';
import { createPortal } from 'react-dom';
import type { SearchResult } from '../../shared/workspace/types';
import type { SlotProps } from '../shell/slots';
import { openSessionId } from '../../shared/conversation/model';
import { openLocalFile } from '../../shared/localFiles';
import {
  directoryRoundRobin, enterAction, mergeSearch, moveFocus, openAction, rowsInScope, scopeTabs, SEARCH_DEBOUNCE_MS, stateText,
  typeLabel, type SearchRow,
} from './model';
import { openArtifactRow } from './openArtifact';
import { SCOPE, SEARCH_TEXT as T } from './strings';

const text = (v: unknown) => (typeof v === 'string' ? v : '');

/** A remote result as a row; one without an id or type is left out. */
export function remoteRows(results: readonly SearchResult[]): SearchRow[] {
  const out: SearchRow[] = [];
  for (const r of results) {
    if (!r || typeof r !== 'object') continue;
    const id = text(r.id) || text(r.session_id);
    const type = text(r.type);
    if (!id || !type) continue;
    out.push({ ...r, id, type, title: text(r.title), subtitle: displayTitle(text(r.subtitle)) || undefined });
  }
  return out;
}

export function SearchDialog({ runtime, shell, actions, onClose, initial = null }: SlotProps & {
  onClose: () => void;
  /** Opened by a screen on a query and scope rather than empty. */
  initial?: { query: string; scope: string } | null;
}) {
  const { store } = runtime;
  const [query, setQuery] = useState(initial?.query ?? '');
  const [scope, setScope] = useState<string>(initial?.scope ?? SCOPE.all);
  const [focus, setFocus] = useState(-1);
  const sessions = useStoreSelector(store, (s) => s.sessions);
  const status = useStoreSelector(store, (s) => s.searchStatus);
  const results = useStoreSelector(store, (s) => s.searchResults);
  const entries = useStoreSelector(shell, (s) => s.searchEntries);
  const categories = useStoreSelector(shell, (s) => s.directoryCategories);
  const box = useRef<HTMLDivElement>(null);
  const input = useRef<HTMLInputElement>(null);
  const rowRefs = useRef<Array<HTMLButtonElement | null>>([]);

  // The workspace search runs once typing pauses; the store applies only the latest.
  useEffect(() => {
    const timer = setTimeout(() => void store.searchWorkspace(query.trim()), SEARCH_DEBOUNCE_MS);
    return () => clearTimeout(timer);
  }, [query, store]);

  useEffect(() => {
    const previous = document.activeElement as HTMLElement | null;
    input.current?.focus();
    return () => { if (previous?.isConnected) previous.focus(); };
  }, []);

  const local = useMemo<SearchRow[]>(() => [
    ...sessions.filter(isListedSession).map((s) => ({
      type: 'session', id: s.session_id, session_id: s.session_id, title: sessionTitle(s as Parameters<typeof sessionTitle>[0]),
    })),
    ...entries,
  ], [sessions, entries]);
  const directory = useMemo(() => directoryRoundRobin(categories), [categories]);
  const remote = useMemo(() => (status === 'ready' ? remoteRows(results) : []), [status, results]);
  const all = useMemo(() => mergeSearch(query, local, directory, remote), [query, local, directory, remote]);
  const tabs = useMemo(() => scopeTabs(all), [all]);
  const shown = useMemo(() => rowsInScope(all, scope), [all, scope]);
  const empty = stateText(status, shown.length, query, all.length);

  useEffect(() => { setFocus(-1); }, [query, scope]);
  useEffect(() => {
    if (focus < 0) input.current?.focus();
    else rowRefs.current[focus]?.focus();
  }, [focus]);

  const submit = () => {
    const q = query.trim();
    onClose();
    actions.showObjects({ query: q });
  };

  /** An output: its conversation opened, then its preview, else its local file, else the reason. */
  const openArtifact = (row: SearchRow) => openArtifactRow({
    shown: () => ({ sessionId: openSessionId(store.getState()), artifacts: store.getState().activeSnapshot?.artifacts ?? [] }),
    openSessionOrThrow: actions.openSessionOrThrow,
    openPreview: actions.openPreview,
    openLocalFile,
    toast: (text) => store.showToast(text),
  }, row);

  const choose = (row: SearchRow) => {
    onClose();
    const action = openAction(row);
    switch (action.kind) {
      case 'entry':
        actions.openEntry(row.entry ?? row);
        return;
      case 'object':
        actions.showObjects({ query: row.title, objectRef: row.object_ref ?? null });
        return;
      case 'artifact':
        void openArtifact(row);
        return;
      case 'session':
        void actions.openSession(action.sessionId);
        return;
      case 'ask':
        shell.goHome();
        store.startRun({ intentId: action.intent, text: action.text }).catch((e) => store.showToast(T.cannotOpen(displayTitle(row.title), errorMessage(e))));
    }
  };

  const onKey = (e: React.KeyboardEvent) => {
    if (e.key === 'Escape') {
      e.preventDefault();
      onClose();
    } else if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      e.preventDefault();
      setFocus((i) => moveFocus(i, e.key as 'ArrowDown' | 'ArrowUp', shown.length));
    } else if (e.key === 'Tab') {
      cycleTab(e, box.current);
    } else if (e.key === 'Enter' && focus < 0 && !e.nativeEvent.isComposing && e.keyCode !== 229) {
      e.preventDefault();
      const act = enterAction(scope, shown);
      if (act.kind === 'open') choose(act.row);
      else submit();
    }
  };

  return createPortal(
    <div className="q-modal-backdrop u-search-backdrop" onPointerDown={(e) => { if (e.target === e.currentTarget) onClose(); }}>
      <div ref={box} className="q-modal u-search" role="dialog" aria-modal="true" aria-label={T.placeholder} data-testid="search-dialog" onKeyDown={onKey}>
        <div className="u-search-input">
          <Search size={16} />
          <input ref={input} className="q-input" value={query} placeholder={T.placeholder} onChange={(e) => setQuery(e.target.value)} />
        </div>
        <Tabs
          value={scope} onChange={setScope} variant="segmented"
          items={tabs.map((t) => ({ value: t.scope, label: <>{t.scope}<span className="u-count">{t.count}</span></> }))}
        />
        <div className="u-search-rows" data-testid="search-rows">
          {shown.map((row, i) => (
            <button
              key={`${row.type}:${row.id}`} ref={(el) => { rowRefs.current[i] = el; }} type="button" className="u-search-row"
              data-key={row.id} data-type={row.type} onClick={() => choose(row)}
              onKeyDown={(e) => { if (e.key === 'Enter') { e.preventDefault(); e.stopPropagation(); choose(row); } }}
            >
              <span className="u-search-type">{typeLabel(row.type)}</span>
              <span className="u-row-title">{displayTitle(row.title)}</span>
              {row.subtitle && <small>{displayTitle(row.subtitle)}</small>}
            </button>
          ))}
          {empty && <div className="u-search-state" data-testid="search-state">{empty}</div>}
        </div>
        {query.trim() && (
          <button type="button" className="u-search-submit" onClick={submit}>{T.submitAll(query.trim())}</button>
        )}
      </div>
    </div>,
    document.body,
  );
}
