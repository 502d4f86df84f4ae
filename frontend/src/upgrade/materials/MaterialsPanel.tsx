// The 经营材料 panel in the right region: categories with counts, filters,
// the paged list, and each material's actions.
import { MoreHorizontal, X } from 'lucide-react';
import { memo, useEffect, useMemo, useRef, useState } from 'react';
import { openSessionId } from '../../shared/conversation/model';
import { cleanText, displayTitle, storedText } from '../../shared/displayText';
import { errorMessage } from '../../shared/errors';
import { text } from '../../shared/shape';
import { openLocalFile } from '../../shared/localFiles';
import { CATEGORIES, MaterialsList, shownCount } from '../../shared/materials/materialsList';
import {
  bulkDeleteText, categoryLabel, copyBody, countText, deletable, deleteReasonText, deleteResultText, downloadErrorText,
  downloadFileName, downloadResultText, isSaved, emptyText, fileSessionOf, formatMaterialTime, marksReadOnOpen, materialKey, monthLabel, dayLabel,
  normalizeMaterialsPage, openPlan, sessionGone, artifactReference, loadFailedText, referenceReasonText, reportMeta, rowMenu, showsUnread, statusPill, timeRangeLabel,
  timeGroupsOf, type Category, type Material, type MenuAction, type ReferenceDraft, type TimeGroup,
} from '../../shared/materials/model';
import { parseRecordedAt, type Job } from '../../shared/recordings/model';
import { GROUP_LABEL, MATERIALS_TEXT as T } from '../../shared/materials/strings';
import { shallowArrayEqual, useStoreSelector } from '../../shared/store';
import { copyText } from '../../shared/ui/copy';
import { Dialog, returnFocus } from '../../shared/ui/Dialog';
import { useEscape } from '../../shared/ui/escape';
import { Menu, MenuItem, MenuLabel } from '../../shared/ui/Menu';
import { Tabs } from '../../shared/ui/Tabs';
import type { UiRuntime } from '../../shared/uiRuntime';
import { RecordingsLibrary } from '../recordings/RecordingsLibrary';
import type { ShareTarget } from '../../shared/share/model';
import { ShareDialogView } from '../../shared/share/ShareDialogView';
import type { SlotProps } from '../shell/slots';
import { stillHere } from '../shell/place';
import { continueFromOutput } from '../../shared/workpanel/continueEdit';
import { previewText, type PreviewContent } from '../../shared/workpanel/PreviewSheet';
import { inboxFileOf, MaterialDetail, resolvedPath } from './MaterialDetail';
import { addReference } from './references';
import { useFittingHint } from '../../shared/ui/fieldHint';
import { Chip } from '../../shared/ui/Chip';
import { EmptyState, ErrorState, LoadingState } from '../../shared/ui/States';
import { FactLine } from '../../shared/ui/FactLine';
import { leaveThrough } from '../../shared/recordings/leaveGuard';

const lists = new WeakMap<UiRuntime, MaterialsList>();

function listFor(runtime: UiRuntime): MaterialsList {
  let list = lists.get(runtime);
  if (!list) {
    const api = runtime.store.api;
    list = new MaterialsList({
      listBusinessMaterials: (r) => api.listBusinessMaterials(r).then(normalizeMaterialsPage),
      recordingJobCount: async () => {
        const snap = (await api.recordingsSnapshot({})) as { jobs?: unknown } | null;
        return Array.isArray(snap?.jobs) ? snap.jobs.length : null;
      },
    });
    lists.set(runtime, list);
    // Another signed-in identity starts from an empty list.
    runtime.identity?.onChange(() => { if (lists.get(runtime) === list) lists.delete(runtime); });
  }
  return list;
}

/** A material's title as it is shown. */
const shownTitle = (m: Material): string => displayTitle(m.title ?? '');
const inboxPath = (m: Material) => text((m as { path?: unknown }).path ?? m.id);

/** A read content's text to copy; null for the kinds that have no body (tables, PDFs, decks). */
const textOf = (c: PreviewContent | null) => (c?.kind === 'table' || c?.kind === 'pdf' || c?.kind === 'pptx' ? null : previewText(c));

export function MaterialsPanel(props: SlotProps & { category: string; search?: { query: string; seq: number; openId?: string } }) {
  const { runtime, shell, actions } = props;
  const list = listFor(runtime);
  // The open panel is one layer of the Esc order, wherever the focus is: its
  // own dialogs and pickers close first, a running answer is stopped after it.
  const panel = useRef<HTMLElement>(null);
  useEscape('layer', () => {
    const inside = !!panel.current?.contains(document.activeElement);
    actions.closeMaterials();
    // Focus inside the panel goes back to the rail's entry that opens it, else to the composer.
    if (inside) returnFocus({ control: document.querySelector<HTMLElement>('[data-testid=materials-entry]'), menuButton: null });
  });
  const api = runtime.store.api;
  const identity = useStoreSelector(shell, (s) => s.identityKey);
  const query = useStoreSelector(list, (s) => s.query);
  const typed = useStoreSelector(list, (s) => s.typed);
  const keys = useStoreSelector(list, (s) => s.items.map(materialKey), shallowArrayEqual);
  const items = useStoreSelector(list, (s) => s.items);
  const counts = useStoreSelector(list, (s) => CATEGORIES.map((c) => shownCount(s, c)), shallowArrayEqual);
  const loading = useStoreSelector(list, (s) => s.loading);
  const loadingMore = useStoreSelector(list, (s) => s.loadingMore);
  const error = useStoreSelector(list, (s) => s.error);
  const total = useStoreSelector(list, (s) => s.total);
  const groups = useStoreSelector(list, (s) => s.groups);
  const next = useStoreSelector(list, (s) => s.nextCursor);
  const [manage, setManage] = useState(false);
  const [ticked, setTicked] = useState<Set<string>>(new Set());
  const [confirm, setConfirm] = useState<Material[] | null>(null);
  /** The material opened in the panel's detail view. */
  const [viewing, setViewing] = useState<Material | null>(null);
  /** The output whose share dialog is open. */
  const [sharing, setSharing] = useState<ShareTarget | null>(null);

  /** The item a search was opened for: its detail opens once the search lists it. */
  const pendingOpen = useRef<{ id: string; category: string; query: string } | null>(null);
  useEffect(() => {
    const known = CATEGORIES.includes(props.category as Category);
    const openId = known ? props.search?.openId : undefined;
    pendingOpen.current = openId && props.search ? { id: openId, category: props.category, query: props.search.query } : null;
    if (props.search && known) list.showSearch(props.category as Category, props.search.query);
    else if (props.category && props.category !== list.getState().query.category && known) {
      list.setCategory(props.category as Category);
    } else void list.reload();
    void list.refreshCounts();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [identity, props.search?.seq]);
  useEffect(() => {
    setManage(false);
    setTicked(new Set());
    setViewing(null);
    setSharing(null);
  }, [query.category, query.includeArchived, identity]);

  const byKey = useMemo(() => new Map(items.map((m) => [materialKey(m), m])), [items]);
  useEffect(() => {
    const pending = pendingOpen.current;
    // Only the list of that search, once loaded, can say whether it holds the item.
    if (pending === null || loading || query.category !== pending.category || query.query !== pending.query) return;
    pendingOpen.current = null;
    // Not listed (gone, or not this user's): the search stays on show.
    const m = items.find((x) => x.id === pending.id);
    if (!m) return;
    setViewing(m);
    void markRead(m);
    // markRead is recreated each render; the item is what matters.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [items, loading, query]);
  const say = (text: string) => actions.toast(text);

  const archive = async (m: Material) => {
    try {
      if (m.kind === 'output') await api.archiveOutputMaterial(m.id);
      else await api.archiveInboxItem(inboxPath(m));
      say(T.archived);
      void list.reload();
      void list.refreshCounts();
    } catch (e) {
      say(T.archiveFailed(errorMessage(e)));
    }
  };
  const restore = async (m: Material) => {
    try {
      if (m.kind === 'output') await api.restoreOutputMaterial(m.id);
      else await api.restoreInboxItem(inboxPath(m));
      say(m.kind === 'output' ? T.restoredOutput : T.restoredShared);
      void list.reload();
      void list.refreshCounts();
    } catch (e) {
      say(T.restoreFailed(errorMessage(e)));
    }
  };
  /** Saves the material's file (and opens it after); whether it was saved. */
  const download = async (m: Material, openAfterSave = false): Promise<boolean> => {
    try {
      const reply = await api.saveFetchedSource({ kind: m.kind, id: m.id, sourceId: m.ref?.sourceId ?? null, fileName: downloadFileName(m), openAfterSave });
      say(downloadResultText(reply));
      return isSaved(reply);
    } catch (e) {
      say(downloadErrorText(e));
      return false;
    }
  };
  const resolveRef = (m: Material) => api.resolveBusinessMaterialRef({ kind: m.kind, id: m.id, sourceId: m.ref?.sourceId ?? null, sourceRef: m.ref?.sourceRef ?? null });
  const reference = async (m: Material) => {
    const here = stillHere(runtime.store, shell);
    try {
      const c = { category: m.kind as Category, kind: m.kind, id: m.id, title: m.title ?? '', sourceId: m.ref?.sourceId, sourceRef: m.ref?.sourceRef };
      if (await addReference(c, { resolve: () => resolveRef(m), here, addFiles: actions.addFiles })) say(T.referenceAdded);
    } catch (e) {
      say(referenceReasonText(e));
    }
  };
  const backToConversation = async (m: Material) => {
    const sessionId = m.sessionId ?? m.ref?.sessionId ?? null;
    try {
      if (!sessionId) throw new Error('Session not found');
      if (await actions.openSessionOrThrow(sessionId)) say(T.sessionOpened(shownTitle(m)));
    } catch (e) {
      if (!sessionGone(e)) {
        say(T.sessionUnavailable);
        return;
      }
      // The conversation is gone: a new one, with the material as a reference in its draft.
      const here = stillHere(runtime.store, shell);
      try {
        const c = { category: m.kind as Category, kind: m.kind, id: m.id, title: m.title ?? '' };
        let drafts: ReferenceDraft[] = [];
        if (!(await addReference(c, { resolve: () => resolveRef(m), here, addFiles: (files) => { drafts = files; } }))) return;
        if (!(await actions.startEmptyConversation())) return;
        actions.addFiles(drafts);
        say(T.sessionRecreated(shownTitle(m)));
      } catch {
        say(T.sessionUnavailable);
      }
    }
  };
  /**
   * Marks an unread inbox material read by its file in the inbox (the one its
   * reference resolves to); `resolved` is the resolution the preview already made.
   * A refusal is said, and the mark stays for the next open.
   */
  const markRead = async (m: Material, resolved?: unknown) => {
    if (!marksReadOnOpen(m)) return;
    try {
      const file = inboxFileOf(resolved === undefined ? await resolveRef(m) : resolved);
      if (!file) throw new Error(T.noInboxFile);
      await api.markInboxItemRead(file);
      list.markRead(m.id);
      shell.bumpActionRevision();
    } catch (e) {
      say(T.markReadFailed(errorMessage(e)));
    }
  };
  const open = async (m: Material) => {
    const plan = openPlan(m);
    if (plan.kind === 'error') {
      say(plan.text);
      return;
    }
    // Only what was opened is read: a cancelled save dialog or a failed open leaves the mark.
    let opened = false;
    if (plan.kind === 'system') {
      try {
        await openLocalFile(plan.path);
        opened = true;
      } catch (e) {
        say(errorMessage(e));
      }
    } else if (plan.kind === 'save-and-open') {
      opened = await download(m, true);
    } else {
      // The preview resolves the reference; the read mark follows from that (`onResolved`).
      setViewing(m);
      return;
    }
    if (opened) await markRead(m);
  };
  const run = async (m: Material, action: MenuAction) => {
    switch (action) {
      case 'copy': {
        const text = await copyBody(m, {
          outputText: async (x) => textOf((await api.getArtifactContent(x.sessionId ?? '', x.artifactId ?? x.id)) as PreviewContent | null),
          fetchSource: (id) => api.fetchSource(id, null),
          localText: async (x) => textOf((await api.getSessionFileContent(fileSessionOf(x), await resolvedPath(x, api))) as PreviewContent | null),
          writeText: (t) => copyText(t).then((ok) => {
            if (!ok) throw new Error('剪贴板不可用');
          }),
        });
        say(text);
        return;
      }
      case 'folder':
        try {
          if (!m.filePath) {
            say(T.noLocalFile);
            return;
          }
          await api.openArtifactFolder(artifactReference(m.filePath));
        } catch (e) {
          say(errorMessage(e));
        }
        return;
      case 'reference':
        return reference(m);
      case 'continue':
        await continueFromOutput({
          shownSession: () => (runtime.store.getState().screen === 'run' ? openSessionId(runtime.store.getState()) : null),
          open: actions.openSession,
          prefill: actions.prefill,
        }, { id: m.artifactId ?? m.id, session_id: m.sessionId ?? m.ref?.sessionId, title: m.title, filePath: m.filePath }, null, T.continuePrefill(storedText(m.title)));
        return;
      case 'conversation':
        return backToConversation(m);
      case 'download':
        await download(m);
        return;
      case 'archive':
        return archive(m);
      case 'restore':
        return restore(m);
      case 'delete':
        setConfirm([m]);
        return;
      case 'share':
        if (m.sessionId) setSharing({ kind: 'artifact', session_id: m.sessionId, artifact_id: m.artifactId ?? m.id });
        return;
    }
  };
  const remove = async (targets: Material[]) => {
    setConfirm(null);
    const results: { title: string; error?: unknown; text?: string }[] = [];
    for (const m of targets) {
      try {
        const reply = await api.deleteOutputMaterial(m.id);
        results.push({ title: shownTitle(m), text: deleteResultText(reply) });
      } catch (e) {
        results.push({ title: shownTitle(m), error: e });
      }
    }
    if (targets.length === 1) say(results[0].error === undefined ? results[0].text! : deleteReasonText(results[0].error));
    else say(bulkDeleteText(results));
    setTicked(new Set());
    void list.reload();
    void list.refreshCounts();
  };

  const label = categoryLabel(query.category);
  const isList = query.category !== 'recording';
  return (
    <aside ref={panel} className="u-materials" aria-label={T.title} data-testid="materials-panel">
      <header className="u-materials-head">
        <h2>{T.title}</h2>
        <button type="button" className="q-icon" title={T.collapse} aria-label={T.collapse} onClick={() => leaveThrough(actions.closeMaterials)}><X size={16} /></button>
      </header>
      <Tabs
        value={query.category} onChange={(c) => leaveThrough(() => list.setCategory(c))} className="u-materials-categories" fit
        items={CATEGORIES.map((c, i) => ({ value: c, dataKey: c, label: <>{categoryLabel(c)} <span className="q-count">{countText(counts[i])}</span></> }))}
      />
      {viewing ? (
        <MaterialDetail material={viewing} category={query.category} api={api} onBack={() => setViewing(null)}
          onAction={(m, a) => void run(m, a)} say={say} onResolved={(m, r) => void markRead(m, r)}
          onSystemOpen={(path) => void openLocalFile(path).catch((e) => say(errorMessage(e)))} />
      ) : !isList ? (
        <RecordingsLibrary {...props} timeRange={query.timeRange}
          timeFilter={<RecordingsTimeFilter list={list} runtime={runtime} />} />
      ) : (
        <>
          {query.category === 'report' && (
            <div className="u-materials-groups">
              <Tabs
                value={query.group} onChange={(g) => list.setGroup(g)} variant="segmented"
                items={(['all', 'mine', 'submitted_by_others'] as const).map((g) => ({
                  value: g,
                  label: <>{g === 'all' ? T.groupAll : GROUP_LABEL[g]}{groups && <span className="q-count"> {g === 'all' ? (groups.mine ?? 0) + (groups.submitted_by_others ?? 0) : groups[g] ?? 0}</span>}</>,
                }))}
              />
            </div>
          )}
          <div className="u-materials-toolbar">
            <TimeFilter list={list} />
            <SearchField label={label} value={typed} onChange={(v) => list.type(v)} />
            {query.category !== 'output' && (
              <label className="u-read-filter">
                {T.readFilter}
                <select value={query.readState} onChange={(e) => list.setReadState(e.target.value as 'all' | 'unread')}>
                  <option value="all">{T.readAll}</option>
                  <option value="unread">{T.readUnread}</option>
                </select>
              </label>
            )}
            {(query.category === 'output' || query.category === 'shared') && (
              <label><input type="checkbox" checked={query.includeArchived} onChange={(e) => list.setIncludeArchived(e.target.checked)} />{T.archivedOnly}</label>
            )}
            {query.category === 'output' && (
              <button type="button" aria-pressed={manage} onClick={() => setManage(!manage)}>{T.manage}</button>
            )}
          </div>
          {manage && (
            <div className="u-materials-manage">
              <label>
                <input type="checkbox" checked={items.length > 0 && items.every((m) => ticked.has(materialKey(m)))}
                  onChange={(e) => setTicked(e.target.checked ? new Set(keys) : new Set())} />{T.selectAll}
              </label>
              <span>{T.selectedCount(ticked.size)}</span>
              {[...ticked].some((k) => !deletable(byKey.get(k) ?? ({} as Material))) && <span className="q-muted">{T.deleteRule}</span>}
              <button type="button" className="q-danger" disabled={ticked.size === 0 || [...ticked].some((k) => !deletable(byKey.get(k) ?? ({} as Material)))}
                onClick={() => setConfirm([...ticked].map((k) => byKey.get(k)!).filter(Boolean))}>{T.deleteSelected}</button>
            </div>
          )}
          <div className="u-materials-list">
            {loading && <LoadingState>{T.loading}</LoadingState>}
            {!loading && error !== null && (
              <ErrorState action={<button type="button" className="q-link" onClick={() => void list.retry()}>{T.retry}</button>}>{loadFailedText(error)}</ErrorState>
            )}
            {!loading && error === null && keys.length === 0 && <EmptyState size="block">{emptyText(query)}</EmptyState>}
            <ul>
              {keys.map((k) => (
                <MaterialRow key={k} material={byKey.get(k)!} category={query.category} manage={manage} ticked={ticked.has(k)}
                  onTick={(on) => setTicked((t) => {
                    const n = new Set(t);
                    if (on) n.add(k);
                    else n.delete(k);
                    return n;
                  })}
                  onOpen={(m) => void open(m)} onAction={(m, a) => void run(m, a)} />
              ))}
            </ul>
            {keys.length > 0 && total !== null && <p className="q-muted">{T.pageCount(keys.length, total)}</p>}
            {next && (
              <button type="button" className="q-link" disabled={loadingMore} onClick={() => void list.loadMore()}>{loadingMore ? T.loadingMore : T.loadMore}</button>
            )}
          </div>
        </>
      )}
      {sharing && <ShareDialogView target={sharing} api={api} onClose={() => setSharing(null)} onShared={actions.onShared} />}
      {confirm && confirm.length > 0 && (
        <Dialog title={confirm.length === 1 ? T.deleteOneTitle(shownTitle(confirm[0])) : T.deleteManyTitle(confirm.length)} onClose={() => setConfirm(null)}
          testId="materials-delete"
          footer={<>
            <button type="button" onClick={() => setConfirm(null)}>取消</button>
            <button type="button" className="q-danger" data-autofocus onClick={() => void remove(confirm)}>{T.deleteConfirm}</button>
          </>}>
          <p>{confirm.length === 1 ? T.deleteOneBody(shownTitle(confirm[0])) : T.deleteManyBody(confirm.length)}</p>
        </Dialog>
      )}
    </aside>
  );
}

const MaterialRow = memo(function MaterialRow({ material: m, category, manage, ticked, onTick, onOpen, onAction }: {
  material: Material; category: Category; manage: boolean; ticked: boolean;
  onTick(on: boolean): void; onOpen(m: Material): void; onAction(m: Material, a: MenuAction): void;
}) {
  const pill = statusPill(m);
  const meta = reportMeta(m);
  return (
    <li className="u-material" data-key={m.id} draggable
      onDragStart={(e) => {
        e.dataTransfer.setData('application/x-quor-material', JSON.stringify({ kind: m.kind, id: m.id }));
        e.dataTransfer.effectAllowed = 'copy';
      }}>
      {manage && <input type="checkbox" aria-label={shownTitle(m)} checked={ticked} onChange={(e) => onTick(e.target.checked)} />}
      <button type="button" className="u-material-main" onClick={() => onOpen(m)}>
        <span className="u-material-title">
          {showsUnread(m) && <span className="q-unread" aria-label={T.readUnread} />}
          {shownTitle(m)}
        </span>
        <FactLine className="q-muted u-material-meta" facts={[m.sourceLabel ? displayTitle(m.sourceLabel) : undefined, meta, formatMaterialTime(m.occurredAt)]} />
        {m.summary && <span className="u-material-summary">{cleanText(m.summary)}</span>}
      </button>
      <span className="u-material-tags">
        {m.archivedAt && <Chip>{T.archivedTag}</Chip>}
        {pill && <Chip variant="outline" tone={pill === '已提交' ? 'success' : 'warning'} title={pill}><span className="q-tag-text">{pill}</span></Chip>}
      </span>
      <Menu label={T.menu} trigger={<button type="button" className="q-icon" title={T.menu} aria-label={T.menu}><MoreHorizontal size={16} /></button>}>
        {rowMenu(m, category).map((entry) => (
          <MenuItem key={entry.action + entry.label} disabled={entry.disabled} title={entry.title} onSelect={() => onAction(m, entry.action)}>
            {entry.label}
          </MenuItem>
        ))}
      </Menu>
    </li>
  );
});

/** The search field: its whole hint where it fits, else the short one; its name and tooltip are always the whole hint. */
function SearchField({ label, value, onChange }: { label: string; value: string; onChange(value: string): void }) {
  const field = useRef<HTMLInputElement>(null);
  const whole = T.search(label);
  const hint = useFittingHint(field, [whole, T.searchShort(label)]);
  return <input ref={field} type="search" value={value} placeholder={hint} aria-label={whole} title={whole} onChange={(e) => onChange(e.target.value)} />;
}

const NO_JOBS: readonly Job[] = [];

/** The recordings have no materials reply: their months and days come from the jobs' recorded time. */
function RecordingsTimeFilter({ list, runtime }: { list: MaterialsList; runtime: UiRuntime }) {
  const jobs = useStoreSelector(runtime.recordings, (s) => s.snapshot?.jobs ?? NO_JOBS);
  const groups = useMemo(() => timeGroupsOf(jobs.map((j) => parseRecordedAt(j.recordedAt))), [jobs]);
  return <TimeFilter list={list} groups={groups} />;
}

function TimeFilter({ list, groups: given }: { list: MaterialsList; groups?: TimeGroup[] }) {
  const range = useStoreSelector(list, (s) => s.query.timeRange);
  const listed = useStoreSelector(list, (s) => s.timeGroups);
  const groups = given ?? listed;
  const [expanded, setExpanded] = useState<string | null>(null);
  const choose = (r: string) => list.setTimeRange(r);
  return (
    <span className="u-time-filter">
      <Menu label={T.timePopover} align="start" className="q-menu u-time-popover"
        trigger={<button type="button" title={T.timeTooltip}>{timeRangeLabel(range)}</button>}>
        <div role="group">
          <MenuItem onSelect={() => choose('today')}>{T.timeToday}</MenuItem>
          <MenuItem onSelect={() => choose('week')}>{T.timeWeek}</MenuItem>
          <MenuItem onSelect={() => choose('month')}>{T.timeMonth}</MenuItem>
          <MenuItem onSelect={() => choose('all')}>{T.timeEverything}</MenuItem>
        </div>
        <MenuLabel className="q-muted">{T.timeByMonth}</MenuLabel>
        {groups.length === 0 && <p className="q-muted">{T.noTimeGroups}</p>}
        {groups.map((g) => (
          <div key={g.month} className="u-time-month">
            <MenuItem onSelect={() => choose(g.month)} dataKey={g.month}>{monthLabel(g.month)} <span className="q-count">{g.count}</span></MenuItem>
            <MenuItem keepOpen className="q-link q-separated" onSelect={() => setExpanded(expanded === g.month ? null : g.month)}>
              {expanded === g.month ? T.collapseMonth(monthLabel(g.month)) : T.expandMonth(monthLabel(g.month))}
            </MenuItem>
            {expanded === g.month && (
              <div className="u-time-days">
                {(g.days ?? []).map((d) => (
                  <MenuItem key={d.day} onSelect={() => choose(d.day)} dataKey={d.day}>{dayLabel(d.day)} <span className="q-count">{d.count}</span></MenuItem>
                ))}
              </div>
            )}
          </div>
        ))}
      </Menu>
      {range !== 'all' && <button type="button" className="q-icon" aria-label={T.timeClear} title={T.timeClear} onClick={() => list.setTimeRange('all')}><X size={12} /></button>}
    </span>
  );
}
