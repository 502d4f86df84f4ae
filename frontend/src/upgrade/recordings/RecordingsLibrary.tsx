// The recordings library (the materials panel's 录音): header with 立即同步,
// tabs with search, paging and the panel's time filter, rows with their
// actions, 管理 mode with bulk actions, deletion, and the minutes view,
// templates, hot words and sharing of the shared recordings module.
import { MoreHorizontal } from 'lucide-react';
import { memo, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { openSessionId } from '../../shared/conversation/model';
import { openLocalFile, revealLocalFile } from '../../shared/localFiles';
import { inTimeRange } from '../../shared/materials/model';
import { CoreLines } from '../../shared/recordings/CoreLines';
import { HotwordsDialog } from '../../shared/recordings/HotwordsDialog';
import { MinutesView } from '../../shared/recordings/MinutesView';
import {
  autoTab, bulkTargets, canDeleteJob, documentFileName, errorText, hasMinutes, inlineActions, jobHasSpeech, libraryList,
  minutesGate, rowFacts, rowStatusLine, runBulk, statusLabel, tabOf, type BulkKind, type InlineAction, type Job, type LibraryTab,
  minutesTitle, storedMinutesTitle,
} from '../../shared/recordings/model';
import type { RecordingsService } from '../../shared/recordings/service';
import { ShareDialog } from '../../shared/recordings/ShareDialog';
import { JOB_TEXT, LIBRARY_TEXT as T, MINUTES_TEXT, REC_TEXT } from '../../shared/recordings/strings';
import { SYNC_MESSAGE_MS, SyncControl } from '../../shared/recordings/SyncControl';
import { TemplateManager } from '../../shared/recordings/TemplateManager';
import { TitleEditor } from '../../shared/recordings/TitleEditor';
import { ShareDialogView } from '../../shared/share/ShareDialogView';
import { shallowEqual, useStoreSelector } from '../../shared/store';
import { Dialog } from '../../shared/ui/Dialog';
import { Menu, MenuItem as MenuChoice, MenuLabel } from '../../shared/ui/Menu';
import { Tabs } from '../../shared/ui/Tabs';
import { addReference } from '../materials/references';
import { stillHere } from '../shell/place';
import type { SlotProps } from '../shell/slots';
import { continueJobConversation } from './continueConversation';
import { EmptyState, ErrorState, LoadingState } from '../../shared/ui/States';
import { Chip } from '../../shared/ui/Chip';
import { useFittingHint } from '../../shared/ui/fieldHint';
import { CollapsibleHead } from '../../shared/ui/Collapsible';
import { LOW_WINDOW, useMediaQuery } from '../../shared/ui/useMediaQuery';
import { shownTemplateName } from '../../shared/recordings/model';

export const TEMPLATE_RETRY_MS = 1000;
const TAB_ORDER: LibraryTab[] = ['running', 'completed', 'failed'];
const MATERIAL_TYPE = 'application/x-quor-material';

type Confirm = { kind: 'one'; job: Job } | { kind: 'bulk'; ids: string[] };
type Overlay = { kind: 'minutes'; jobId: string } | { kind: 'templates' } | null;
type JobDialog = { kind: 'colleagues' | 'link'; job: Job } | null;

/** Keeps asking for the templates every second until they arrive. */
function useTemplates(rec: RecordingsService): void {
  const templates = useStoreSelector(rec, (s) => s.templates);
  useEffect(() => {
    if (templates !== null) return undefined;
    let stopped = false;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const load = () => {
      rec.templates.load().catch(() => {
        if (!stopped) timer = setTimeout(load, TEMPLATE_RETRY_MS);
      });
    };
    load();
    return () => {
      stopped = true;
      clearTimeout(timer);
    };
  }, [rec, templates]);
}

export interface RecordingsLibraryProps extends SlotProps {
  /** The materials panel's time range ("all", "today", "week", "month", "YYYY-MM", "YYYY-MM-DD"). */
  timeRange?: string;
  /** The materials panel's choice of that range, shown over the list only (a job's minutes keep its room). It
   *  scrolls away with the library's other heads, so that a low panel gives its list all its height once scrolled. */
  timeFilter?: ReactNode;
  now?: () => number;
}

export function RecordingsLibrary(props: RecordingsLibraryProps) {
  const { runtime, shell, actions, timeRange = 'all', timeFilter = null, now = Date.now } = props;
  const rec = runtime.recordings;
  const api = runtime.store.api;
  const s = useStoreSelector(rec, (st) => ({
    snapshot: st.snapshot, templates: st.templates, recording: st.recording, error: st.error,
  }), shallowEqual);
  useEffect(() => rec.watch({ showsWarning: true }), [rec]);
  useTemplates(rec);

  const [tab, setTab] = useState<LibraryTab>('completed');
  const [search, setSearch] = useState('');
  const searchField = useRef<HTMLInputElement>(null);
  const searchHint = useFittingHint(searchField, [T.search]);
  // In a low window the device, templates, hot words and note fold under one head, so the list keeps the panel.
  const low = useMediaQuery(LOW_WINDOW);
  const [headsOpen, setHeadsOpen] = useState(false);
  const folded = low && !headsOpen;
  const [pages, setPages] = useState(1);
  const [manage, setManage] = useState(false);
  const [selected, setSelected] = useState<string[]>([]);
  const [editing, setEditing] = useState<string | null>(null);
  const [confirm, setConfirm] = useState<Confirm | null>(null);
  const [overlay, setOverlay] = useState<Overlay>(null);
  const [dialog, setDialog] = useState<JobDialog>(null);
  const [hotwords, setHotwords] = useState(false);
  const [line, setLine] = useState<{ text: string; error: boolean } | null>(null);
  const [busy, setBusy] = useState(false);

  // Follow recordings and jobs into the tab they moved to.
  const previous = useRef(s.snapshot);
  useEffect(() => {
    const prev = previous.current;
    previous.current = s.snapshot;
    if (!s.snapshot) return;
    const next = autoTab(prev, s.snapshot);
    if (next) setTab(next);
  }, [s.snapshot]);

  const jobs = s.snapshot?.jobs ?? [];
  const inRange = useMemo(() => (timeRange === 'all' ? undefined
    : (ms: number | null) => ms !== null && inTimeRange(timeRange, new Date(ms).toISOString(), now())), [timeRange, now]);
  const list = libraryList(jobs, { tab, search, pages, inRange });
  const searching = search.trim() !== '';
  useEffect(() => setPages(1), [tab, search, timeRange]);
  useEffect(() => setSelected((cur) => {
    const ids = new Set(list.jobs.map((j) => j.id));
    const kept = cur.filter((id) => ids.has(id));
    return kept.length === cur.length ? cur : kept;
  }), [list.jobs]);

  const say = (text: string, error = false) => setLine({ text, error });
  // A line that reports a success goes after a moment, as the sync's do; an error stays.
  useEffect(() => {
    if (!line || line.error) return undefined;
    const t = setTimeout(() => setLine(null), SYNC_MESSAGE_MS);
    return () => clearTimeout(t);
  }, [line]);
  const fail = (e: unknown) => say(errorText(e, REC_TEXT.libraryActionFailed), true);
  const working = useRef(false);
  const guarded = async (fn: () => Promise<void>) => {
    // One library action at a time; a second press before the first re-render is ignored too.
    if (working.current) return;
    working.current = true;
    setBusy(true);
    setLine(null);
    try {
      await fn();
    } catch (e) {
      fail(e);
    } finally {
      working.current = false;
      setBusy(false);
    }
  };

  const openConversation = async (job: Job, prefill: boolean) => {
    const gate = minutesGate(job, 'return');
    if (gate) {
      say(gate, true);
      return;
    }
    try {
      await continueJobConversation({
        stay: () => {
          const here = stillHere(runtime.store, shell);
          const panel = shell.getState().materials.open;
          return () => here() && shell.getState().materials.open === panel;
        },
        continueJob: (id) => rec.library.continueJob(id),
        openSession: actions.openSession,
        shown: () => ({ sessionId: openSessionId(runtime.store.getState()), artifacts: runtime.store.getState().activeSnapshot?.artifacts }),
        prefill: actions.prefill,
      }, job, prefill);
    } catch (e) {
      say(errorText(e), true);
    }
  };

  const cite = async (job: Job) => {
    const gate = minutesGate(job, 'cite');
    if (gate) {
      say(gate, true);
      return;
    }
    const title = minutesTitle(job);
    const here = stillHere(runtime.store, props.shell);
    try {
      const c = { category: 'recording' as const, kind: 'recording', id: job.id, title };
      const resolve = () => api.resolveBusinessMaterialRef({ kind: 'recording', id: job.id, sourceId: null, sourceRef: null });
      if (await addReference(c, { resolve, here, addFiles: actions.addFiles })) actions.toast(MINUTES_TEXT.cited(title));
    } catch {
      actions.toast(MINUTES_TEXT.citeFailed);
    }
  };

  const downloadMinutes = (job: Job) => guarded(async () => {
    try {
      const content = await rec.library.readDocument('note', job.id);
      const name = await rec.library.saveDocument(documentFileName(storedMinutesTitle(job), 'note'), content);
      say(name === null ? MINUTES_TEXT.saveCancelled : MINUTES_TEXT.savedAs(name));
    } catch {
      say(MINUTES_TEXT.saveFailed, true);
    }
  });

  const jobAction = (job: Job, action: InlineAction, templateId?: string) => guarded(async () => {
    switch (action) {
      case 'retry': await rec.library.retry(job.id); break;
      case 'queueResume': await rec.library.resumeProcessing(job.id, 'queue'); break;
      case 'resumeNow': await rec.library.resumeProcessing(job.id, 'now'); break;
      case 'stop': await rec.library.stopProcessing(job.id); break;
      case 'decode': {
        const r = await rec.decodeNow(job.id);
        if (!r.ok && r.message) throw new Error(r.message);
        break;
      }
      case 'regenerate': {
        const r = await rec.library.jobAction('regenerate', job.id, templateId);
        if (!r.ok) throw new Error(r.message);
        // The row leaves 已完成 while its minutes are made again: the line says why.
        say(T.regenerateStarted(job.title));
        break;
      }
    }
    await rec.refresh(false);
  });

  const bulk = (kind: BulkKind, ids: string[]) => guarded(async () => {
    const first = await runBulk(kind, bulkTargets(kind, ids, jobs), rec.library);
    setSelected([]);
    await rec.refresh(false);
    if (first !== null) fail(first);
  });

  const removeOne = (job: Job) => guarded(async () => {
    try {
      await rec.library.deleteJob(job.id);
      if (overlay?.kind === 'minutes' && overlay.jobId === job.id) setOverlay(null);
    } finally {
      await rec.refresh(false);
    }
  });

  const menuAction = (job: Job, item: MenuItem) => {
    switch (item) {
      case 'open': setOverlay({ kind: 'minutes', jobId: job.id }); return;
      case 'rename': setEditing(job.id); return;
      case 'colleagues': setDialog({ kind: 'colleagues', job }); return;
      case 'link': setDialog({ kind: 'link', job }); return;
      case 'download': void downloadMinutes(job); return;
      case 'cite': void cite(job); return;
      case 'conversation': void openConversation(job, false); return;
      case 'reveal':
        if (!job.localAudioAvailable || !job.sourcePath) say(T.audioGone, true);
        else void revealLocalFile(job.sourcePath).catch(fail);
        return;
      case 'audio':
        if (!job.sourcePath) say(T.audioMissing, true);
        else void openLocalFile(job.sourcePath).catch(fail);
        return;
      case 'delete': setConfirm({ kind: 'one', job }); return;
    }
  };

  if (!s.snapshot || !s.templates) {
    return (
      <section className="u-rec-library" data-testid="recordings-library">
        {s.error ? <ErrorState>{s.error}</ErrorState> : <LoadingState>{T.initialising}</LoadingState>}
      </section>
    );
  }

  const open = overlay?.kind === 'minutes' ? jobs.find((j) => j.id === overlay.jobId) ?? null : null;
  if (open) {
    return (
      <section className="u-rec-library" data-testid="recordings-library">
        <MinutesView rec={rec} job={open} shareApi={api} onBack={() => setOverlay(null)} onContinue={(job) => void openConversation(job, true)} />
        {line && <p className={line.error ? 'q-rec-error' : 'q-rec-line'} role="status">{line.text}</p>}
      </section>
    );
  }
  if (overlay?.kind === 'templates') {
    return (
      <section className="u-rec-library" data-testid="recordings-library">
        <TemplateManager rec={rec} onClose={() => setOverlay(null)} />
      </section>
    );
  }

  const { snapshot } = s;
  const counts = list.counts;
  const selectable = list.jobs;
  const bulkButtons: Array<[BulkKind, string]> = [
    ...(tab === 'running' && !searching ? [['stop', T.bulkStop], ['resume', T.bulkResume]] as Array<[BulkKind, string]> : []),
    ...(tab === 'failed' && !searching ? [['retry', T.bulkRetry]] as Array<[BulkKind, string]> : []),
    ['delete', T.bulkDelete],
  ];
  const empty = searching ? T.noMatch : timeRange !== 'all' ? T.noneInRange : T.noneInTab;

  return (
    <section className="u-rec-library" data-testid="recordings-library">
      {(timeFilter || low) && (
        <div className="u-rec-library-time">
          {low && <CollapsibleHead className="u-rec-library-fold" open={headsOpen} onToggle={() => setHeadsOpen(!headsOpen)}>{T.heads}</CollapsibleHead>}
          {timeFilter}
          {folded && s.recording && <span className="q-rec-status is-recording">{s.recording.paused ? T.paused : T.recording}</span>}
        </div>
      )}
      {!folded && (
        <header className="u-rec-library-head">
          {s.recording ? (
            <span className="q-rec-status is-recording">{s.recording.paused ? T.paused : T.recording}</span>
          ) : (
            <>
              <Chip testId="recordings-device" tone={snapshot.device.connection === 'usb' && snapshot.device.connected ? 'success' : 'neutral'} variant="outline">
                {T.card}{snapshot.device.connection === 'usb' && snapshot.device.connected ? T.usbOn : T.usbOff}
              </Chip>
              <SyncControl rec={rec} onSync={() => setLine(null)} unwrapped />
            </>
          )}
          <button type="button" onClick={() => setOverlay({ kind: 'templates' })}>{T.templates}</button>
          <button type="button" onClick={() => setHotwords(true)}>{T.hotwords}</button>
        </header>
      )}
      {!folded && <p className="q-rec-line">{T.note}</p>}
      <CoreLines snapshot={snapshot} />
      {s.error && <p className="q-rec-error">{s.error}</p>}
      <div className="u-rec-library-tools">
        <Tabs
          value={searching ? null : tab} label={T.segments} onChange={(t) => { setTab(t); setSearch(''); setLine(null); }}
          items={TAB_ORDER.map((t) => ({ value: t, dataKey: t, label: <>{T.tabs[t]} <span className="q-count">{counts[t]}</span></> }))}
        />
        <input ref={searchField} type="search" value={search} placeholder={searchHint} aria-label={T.search} title={T.search} onChange={(e) => setSearch(e.target.value)} />
        <button type="button" aria-pressed={manage} onClick={() => { setManage(!manage); setSelected([]); }}>{manage ? T.doneManaging : T.manage}</button>
      </div>
      {manage && (
        <div className="u-rec-manage">
          <label>
            <input type="checkbox" checked={selectable.length > 0 && selectable.every((j) => selected.includes(j.id))}
              onChange={(e) => setSelected(e.target.checked ? selectable.map((j) => j.id) : [])} />{T.selectAll}
          </label>
          <span>{T.selected(selected.length)}</span>
          {bulkButtons.map(([kind, label]) => (
            <button key={kind} type="button" className={kind === 'delete' ? 'q-danger' : undefined}
              disabled={busy || bulkTargets(kind, selected, jobs).length === 0}
              onClick={() => (kind === 'delete' ? setConfirm({ kind: 'bulk', ids: selected }) : void bulk(kind, selected))}>{label}</button>
          ))}
        </div>
      )}
      {line && <p className={line.error ? 'q-rec-error' : 'q-rec-line'} role="status" data-testid="library-line">{line.text}</p>}
      <ul className="u-rec-rows" data-testid="library-rows">
        {list.jobs.map((job) => (
          <LibraryRow
            key={job.id} job={job} tabLabel={searching ? T.tabs[tabOf(job)] : null} manage={manage}
            selected={selected.includes(job.id)} editing={editing === job.id} busy={busy} rec={rec}
            onSelect={(on) => setSelected((cur) => (on ? [...cur, job.id] : cur.filter((id) => id !== job.id)))}
            onAction={(a, templateId) => void jobAction(job, a, templateId)}
            onMenu={(item) => menuAction(job, item)}
            onEdited={() => setEditing(null)}
          />
        ))}
      </ul>
      {list.jobs.length === 0 && <EmptyState>{empty}</EmptyState>}
      {list.hasMore && <button type="button" onClick={() => setPages(pages + 1)}>{T.loadMore}</button>}
      {confirm && (
        <DeleteDialog
          confirm={confirm} jobs={jobs} busy={busy} onClose={() => setConfirm(null)}
          onConfirm={() => {
            const c = confirm;
            setConfirm(null);
            if (c.kind === 'one') void removeOne(c.job);
            else void bulk('delete', c.ids);
          }}
        />
      )}
      {dialog?.kind === 'colleagues' && (
        <ShareDialog title={minutesTitle(dialog.job)} share={(names) => rec.library.shareJob(dialog.job.id, names)}
          onDone={(text) => say(text)} onClose={() => setDialog(null)} />
      )}
      {dialog?.kind === 'link' && (
        <ShareDialogView target={{ kind: 'recording-note', job_id: dialog.job.id }} api={api} onClose={() => setDialog(null)} onShared={actions.onShared} />
      )}
      {hotwords && (
        <HotwordsDialog
          api={{ recordingsHotwords: () => rec.hotwords.read(), recordingsSaveHotwords: (w: string[]) => rec.hotwords.save(w) }}
          onClose={() => setHotwords(false)}
        />
      )}
    </section>
  );
}

type MenuItem = 'open' | 'rename' | 'colleagues' | 'link' | 'download' | 'cite' | 'conversation' | 'reveal' | 'audio' | 'delete';

function menuItems(job: Job): Array<[MenuItem, string]> {
  const speech = jobHasSpeech(job);
  const done = job.status === 'completed';
  const items: Array<[MenuItem, string]> = [];
  if (done) items.push(['open', speech ? T.openMinutes : T.viewResult]);
  if (done && speech) items.push(['rename', T.editTitle], ['colleagues', T.shareColleagues], ['link', T.shareLink], ['download', T.downloadMinutes]);
  items.push(['cite', T.cite], ['conversation', T.backToConversation], ['reveal', T.revealAudio], ['audio', T.openAudio]);
  if (canDeleteJob(job)) items.push(['delete', T.deleteLocal]);
  return items;
}

const INLINE_LABEL: Record<InlineAction, string> = {
  retry: T.retry, queueResume: T.queueResume, resumeNow: T.resumeNow, decode: T.decode, stop: T.stop, regenerate: T.regenerate,
};

const LibraryRow = memo(function LibraryRow({ job, tabLabel, manage, selected, editing, busy, rec, onSelect, onAction, onMenu, onEdited }: {
  job: Job;
  tabLabel: string | null;
  manage: boolean;
  selected: boolean;
  editing: boolean;
  busy: boolean;
  rec: RecordingsService;
  onSelect: (on: boolean) => void;
  onAction: (a: InlineAction, templateId?: string) => void;
  onMenu: (item: MenuItem) => void;
  onEdited: () => void;
}) {
  const draggable = hasMinutes(job);
  const facts = rowFacts(job, tabLabel);
  const statusLine = rowStatusLine(job, facts);
  return (
    <li className="u-rec-row" data-key={job.id} data-testid="library-row" draggable={draggable}
      onDragStart={draggable ? (e) => {
        e.dataTransfer.setData(MATERIAL_TYPE, JSON.stringify({ kind: 'recording', id: job.id }));
        e.dataTransfer.effectAllowed = 'copy';
      } : undefined}>
      <div className="u-rec-row-main">
        <div className="u-rec-row-title">
          {manage && <input type="checkbox" aria-label={job.title} checked={selected} onChange={(e) => onSelect(e.target.checked)} />}
          <span className={`q-rec-status is-${job.status}`}>{statusLabel(job.status)}</span>
          {editing ? <TitleEditor job={job} rename={(id, t) => rec.library.renameJob(id, t)} onDone={onEdited} />
            : job.status === 'completed' ? (
              <button type="button" className="q-rec-title u-rec-open u-rec-name" onClick={() => onMenu('open')}>{job.title}</button>
            ) : <strong className="q-rec-title u-rec-name">{job.title}</strong>}
          {job.synced && <Chip tone="success">{JOB_TEXT.synced}</Chip>}
        </div>
        <p className="q-rec-line u-rec-facts">{facts.map((f) => <span key={f} title={f}>{f}</span>)}</p>
        {statusLine && <p className="q-rec-line" data-testid="row-status-line"><span className="q-clamp" title={statusLine}>{statusLine}</span></p>}
      </div>
      <div className="u-rec-row-actions">
        {inlineActions(job).map((a) => (a === 'regenerate' ? (
          <TemplateChoice key={a} rec={rec} disabled={busy || !job.transcriptAvailable}
            title={job.transcriptAvailable ? undefined : JOB_TEXT.noTranscriptForRegenerate} onChoose={(id) => onAction('regenerate', id)} />
        ) : (
          <button key={a} type="button" disabled={busy} onClick={() => onAction(a)}>{INLINE_LABEL[a]}</button>
        )))}
        <Menu label={T.more} trigger={<button type="button" className="q-icon" aria-label={T.more} title={T.more}><MoreHorizontal size={16} /></button>}>
          {menuItems(job).map(([item, label]) => <MenuChoice key={item} onSelect={() => onMenu(item)}>{label}</MenuChoice>)}
        </Menu>
      </div>
    </li>
  );
});

function TemplateChoice({ rec, disabled, title, onChoose }: {
  rec: RecordingsService;
  disabled: boolean;
  title: string | undefined;
  onChoose: (id: string) => void;
}) {
  const templates = useStoreSelector(rec, (s) => s.templates) ?? [];
  return (
    <Menu label={T.regenerate} disabled={disabled} trigger={<button type="button" title={title}>{INLINE_LABEL.regenerate}</button>}>
      <MenuLabel className="q-rec-line">{T.regenerateHint}</MenuLabel>
      {templates.length === 0 && <MenuLabel className="q-rec-line">{T.noTemplates}</MenuLabel>}
      {templates.map((t) => (
        <MenuChoice key={t.id} onSelect={() => onChoose(t.id)}>
          {shownTemplateName(t)}{t.isDefault && <Chip tone="accent">{T.defaultMark}</Chip>}
        </MenuChoice>
      ))}
    </Menu>
  );
}

function DeleteDialog({ confirm, jobs, busy, onConfirm, onClose }: {
  confirm: Confirm;
  jobs: readonly Job[];
  busy: boolean;
  onConfirm: () => void;
  onClose: () => void;
}) {
  const one = confirm.kind === 'one' ? confirm.job : null;
  const n = confirm.kind === 'bulk' ? bulkTargets('delete', confirm.ids, jobs).length : 1;
  const title = one ? T.deleteTitle(one.title) : T.bulkDeleteTitle(n);
  const body = one ? (one.synced ? T.removeSyncedBody : T.removeLocalBody) : T.bulkDeleteBody(n);
  const action = one?.synced ? T.removeSynced : T.removeLocal;
  return (
    <Dialog
      title={title} onClose={onClose} testId="recording-delete"
      footer={(
        <>
          <button type="button" data-autofocus onClick={onClose}>{T.cancel}</button>
          <button type="button" className="q-danger" disabled={busy} onClick={onConfirm}>{action}</button>
        </>
      )}
    >
      <p>{body}</p>
    </Dialog>
  );
}
