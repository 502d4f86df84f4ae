// The classic 会议纪要 page: a view of the shared recordings service with
// the classic flags. Header and sync, recording or the start actions, the
// three job tabs with their selections and bulk actions, the completed list
// with search, range and paging, and a job's minutes in place of the lists.
import { useEffect, useMemo, useRef, useState } from 'react';
import { getIpc } from '../../shared/bridge';
import { errorMessage } from '../../shared/errors';
import { HotwordsDialog } from '../../shared/recordings/HotwordsDialog';
import { JobCard } from '../../shared/recordings/JobCard';
import { MinutesView } from '../../shared/recordings/MinutesView';
import { jobHasSpeech, statusLabel, tabOf, type Job, type LibraryTab } from '../../shared/recordings/model';
import type { RecordingsService } from '../../shared/recordings/service';
import { JOB_TEXT, REC_TEXT, TITLE_TEXT } from '../../shared/recordings/strings';
import { CoreLines } from '../../shared/recordings/CoreLines';
import { SyncControl } from '../../shared/recordings/SyncControl';
import { TemplateManager } from '../../shared/recordings/TemplateManager';
import { TitleEditor } from '../../shared/recordings/TitleEditor';
import type { ShareApi } from '../../shared/share/ShareDialogView';
import { shallowEqual, useStoreSelector } from '../../shared/store';
import { Dialog } from '../../shared/ui/Dialog';
import { Tabs } from '../../shared/ui/Tabs';
import { CollapsibleHead } from '../../shared/ui/Collapsible';
import { LOW_WINDOW, useMediaQuery } from '../../shared/ui/useMediaQuery';
import {
  bulkCounts, canDelete, chosenTemplate, completedList, deleteDialog, deviceNoteShown, FIRST_PAGE, FIRST_TAB, headerChip, metaItems, moreVisible, newJobIds,
  pruneSelection, RANGES, runBulk, tabCounts, tabJobs, TAB_ORDER, toggleAll, type BulkKind, type JobCommands, type Range,
} from './model';
import { RecordingControls } from './RecordingControls';
import { PAGE_TEXT as T } from './strings';
import { EmptyState } from '../../shared/ui/States';
import { Chip } from '../../shared/ui/Chip';
import { FactLine } from '../../shared/ui/FactLine';
import { leaveThrough } from '../../shared/recordings/leaveGuard';
import { shownTemplateName } from '../../shared/recordings/model';

export const MESSAGE_MS = 2_500;
export const TEMPLATE_RETRY_MS = 1_000;
const TEMPLATE_FAILURES_SHOWN = 3;

export interface RecordingsPageProps {
  recordings: RecordingsService;
  jobs: JobCommands;
  shareApi: ShareApi;
  onClose(): void;
  /** 继续对话 from a job's minutes; a failure comes back as the page's message. */
  onContinue(job: Job): Promise<void>;
  now?: () => number;
}

type Confirm = { kind: 'bulk'; tab: LibraryTab; ids: readonly string[] } | { kind: 'one'; job: Job };

export function RecordingsPage({ recordings, jobs: api, shareApi, onClose, onContinue, now = Date.now }: RecordingsPageProps) {
  const s = useStoreSelector(recordings, (st) => ({
    snapshot: st.snapshot, recording: st.recording, templates: st.templates, busy: st.busy, context: st.context,
  }), shallowEqual);
  const [tab, setTab] = useState<LibraryTab>(FIRST_TAB);
  const [selected, setSelected] = useState<Record<'running' | 'failed', readonly string[]>>({ running: [], failed: [] });
  const [search, setSearch] = useState('');
  const [range, setRange] = useState<Range>('all');
  const [visible, setVisible] = useState(FIRST_PAGE);
  const [message, setMessage] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [confirm, setConfirm] = useState<Confirm | null>(null);
  const [highlight, setHighlight] = useState<string | null>(null);
  const [openId, setOpenId] = useState<string | null>(null);
  const [renaming, setRenaming] = useState<string | null>(null);
  const [overlay, setOverlay] = useState<'templates' | 'hotwords' | null>(null);
  // The template being made the default: shown while the service sets it.
  const [choosing, setChoosing] = useState<string | null>(null);
  // In a low window the page's help lines fold behind one toggle, so that the list keeps its room.
  const low = useMediaQuery(LOW_WINDOW);
  const [helpOpen, setHelpOpen] = useState(false);
  const helpShown = !low || helpOpen;
  const helpToggle = low ? <CollapsibleHead className="c-rec-help-fold" open={helpOpen} onToggle={() => setHelpOpen(!helpOpen)}>{T.help}</CollapsibleHead> : null;
  const working = useRef(false);
  const commands = useMemo(() => ({
    pause: () => recordings.pause(), resume: () => recordings.resume(), stop: () => recordings.stop(), cancel: () => recordings.cancel(),
  }), [recordings]);

  useEffect(() => recordings.watch({ showsWarning: true }), [recordings]);
  const [templateTrouble, setTemplateTrouble] = useState(false);
  useEffect(() => {
    let stopped = false;
    let failures = 0;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const load = () => {
      recordings.templates.load().then(() => {
        if (!stopped) setTemplateTrouble(false);
      }, () => {
        if (stopped) return;
        failures++;
        // Reported once a list was shown, or after three failures in a row.
        if (recordings.getState().templates !== null || failures >= TEMPLATE_FAILURES_SHOWN) setTemplateTrouble(true);
        timer = setTimeout(load, TEMPLATE_RETRY_MS);
      });
    };
    load();
    return () => { stopped = true; clearTimeout(timer); };
  }, [recordings]);
  useEffect(() => {
    if (!message) return undefined;
    const timer = setTimeout(() => setMessage(null), MESSAGE_MS);
    return () => clearTimeout(timer);
  }, [message]);
  useEffect(() => {
    if (!highlight) return undefined;
    document.querySelector(`[data-key="${CSS.escape(highlight)}"]`)?.scrollIntoView?.({ block: 'nearest' });
    const timer = setTimeout(() => setHighlight(null), MESSAGE_MS);
    return () => clearTimeout(timer);
  }, [highlight]);

  // The template manager takes the lists' place at the top of the page, in view.
  useEffect(() => {
    if (overlay === 'templates') document.querySelector('[data-testid="template-manager"]')?.scrollIntoView?.({ block: 'start' });
  }, [overlay]);

  const all = s.snapshot?.jobs ?? [];
  // Selections drop ids that left their list.
  useEffect(() => {
    setSelected((cur) => {
      const running = pruneSelection(cur.running, tabJobs(all, 'running'));
      const failed = pruneSelection(cur.failed, tabJobs(all, 'failed'));
      return running === cur.running && failed === cur.failed ? cur : { running, failed };
    });
  }, [all]);

  if (!s.snapshot || !s.templates) {
    return <div className="c-recordings c-muted" data-testid="recordings-page">{templateTrouble ? REC_TEXT.recovering : '…'}</div>;
  }

  const counts = tabCounts(all);
  const templates = s.templates;
  const template = chosenTemplate(templates, s.context?.templateId ?? null, !!s.recording);
  const chip = headerChip(s.recording, s.snapshot.device.connected);
  const deviceNote = deviceNoteShown(s.snapshot.deviceNote, s.snapshot.device.connected);

  const guarded = async (fn: () => Promise<void>) => {
    if (working.current) return;
    working.current = true;
    setError(null);
    try {
      await fn();
    } catch (e) {
      setError(errorMessage(e, T.actionFailed));
    } finally {
      working.current = false;
    }
  };

  const upload = () => guarded(async () => {
    if (!getIpc()) {
      setError(T.unsupported);
      return;
    }
    const before = recordings.getState().snapshot?.jobs ?? [];
    const report = await recordings.uploads.upload();
    if (!report) return;
    if (!report.ok) {
      setError(report.message || T.actionFailed);
      return;
    }
    await recordings.refresh(false);
    const after = recordings.getState().snapshot?.jobs ?? [];
    const created = newJobIds(before, after);
    const job = after.find((j) => j.id === created[0]);
    if (job) {
      // The new job's tab first, so the highlight is seen.
      setOpenId(null);
      setTab(tabOf(job));
      setHighlight(job.id);
    }
    if (report.toast) setMessage(report.toast);
  });

  const bulk = (kind: BulkKind, listTab: LibraryTab, ids: readonly string[]) => guarded(async () => {
    const first = await runBulk(kind, ids, tabJobs(all, listTab), api);
    if (kind === 'remove') setSelected((cur) => ({ ...cur, [listTab]: [] }));
    if (first !== null) setError(errorMessage(first, T.actionFailed));
    await recordings.refresh(false);
  });

  const removeOne = (job: Job) => guarded(async () => {
    if (!canDelete(job)) return;
    try {
      await api.deleteJob(job.id);
      if (openId === job.id) setOpenId(null);
    } finally {
      await recordings.refresh(false);
    }
  });

  const continueFrom = (job: Job) => guarded(() => onContinue(job));

  // While recording, the page lists only the completed jobs, whichever tab was open before.
  const listTab: LibraryTab = s.recording ? 'completed' : tab;
  const list = listTab === 'completed' ? completedList(all, { search, range, visible }, now()) : { jobs: tabJobs(all, listTab), hasMore: false };
  const sel = tab === 'completed' ? [] : selected[tab];
  const bc = bulkCounts(sel, list.jobs);

  const opened = openId ? all.find((j) => j.id === openId) ?? null : null;
  const chooseTemplate = async (id: string) => {
    setChoosing(id);
    setError(null);
    try {
      const r = await recordings.chooseTemplate(id);
      if (!r.ok) setError(r.message || T.actionFailed);
    } finally {
      setChoosing(null);
    }
  };
  const templateChoice = (
    <label>{T.template}
      <select value={choosing ?? template?.id ?? ''} disabled={choosing !== null} onChange={(e) => void chooseTemplate(e.target.value)}>
        {templates.map((t) => <option key={t.id} value={t.id}>{shownTemplateName(t)}</option>)}
      </select>
    </label>
  );

  const retry = (job: Job) => void guarded(async () => {
    await api.retry(job.id);
    await recordings.refresh(false);
  });
  const deleteButton = (job: Job) => (canDelete(job) ? <button type="button" className="q-row-action c-rec-job-action" data-tone="danger" onClick={() => setConfirm({ kind: 'one', job })}>{T.deleteOne}</button> : null);

  // Jobs in progress and failed ones: the shared job card with a selection box.
  const jobRow = (job: Job, listTab: 'running' | 'failed') => (
    <li key={job.id} data-key={job.id} className={`c-rec-job c-rec-job-card q-reveal-row${highlight === job.id ? ' c-rec-highlight' : ''}`}>
      <JobCard job={job} onRetry={() => retry(job)} actions={deleteButton(job)}>
        <input type="checkbox" aria-label={job.title} checked={selected[listTab].includes(job.id)}
          onChange={(e) => setSelected((cur) => ({
            ...cur,
            [listTab]: e.target.checked ? [...cur[listTab], job.id] : cur[listTab].filter((id) => id !== job.id),
          }))} />
      </JobCard>
    </li>
  );

  const completedRow = (job: Job) => (
    <li key={job.id} data-key={job.id} className={`c-rec-job q-reveal-row${highlight === job.id ? ' c-rec-highlight' : ''}`}>
      <div className="c-rec-job-main">
        {renaming === job.id ? (
          <TitleEditor job={job} rename={(id, title) => recordings.library.renameJob(id, title)} onDone={() => setRenaming(null)} />
        ) : (
          <button type="button" className="q-link c-rec-open" title={job.title} onClick={() => setOpenId(job.id)}>{job.title}</button>
        )}
        <FactLine className="c-muted" facts={metaItems(job)} />
      </div>
      {renaming !== job.id && jobHasSpeech(job) ? <button type="button" className="q-row-action c-rec-job-action" onClick={() => setRenaming(job.id)}>{TITLE_TEXT.edit}</button> : null}
      {deleteButton(job)}
    </li>
  );

  const completedBlock = (
    <>
      <div className="c-rec-filters">
        <input type="search" placeholder={T.search} aria-label={T.search} value={search} onChange={(e) => { setSearch(e.target.value); setVisible(FIRST_PAGE); }} />
        <select aria-label={T.ranges.all} value={range} onChange={(e) => { setRange(e.target.value as Range); setVisible(FIRST_PAGE); }}>
          {RANGES.map((r) => <option key={r} value={r}>{T.ranges[r]}</option>)}
        </select>
      </div>
      {list.jobs.length === 0 ? <EmptyState>{s.recording ? T.emptyCompletedRecording : T.emptyCompleted}</EmptyState> : <ul className="c-rec-list">{list.jobs.map(completedRow)}</ul>}
      {list.hasMore ? <button type="button" className="q-button" onClick={() => setVisible(moreVisible(visible))}>{T.loadMore}</button> : null}
    </>
  );

  return (
    <div className="c-recordings" data-testid="recordings-page">
      <header className="c-rec-head">
        <button type="button" className="q-button" onClick={() => leaveThrough(onClose)}>{T.back}</button>
        <h2>{T.title}</h2>
        <Chip tone={chip.tone === 'red' ? 'danger' : 'neutral'} variant="outline">{chip.text}</Chip>
        <SyncControl rec={recordings} />
      </header>
      {message ? <p className="c-muted" role="status">{message}</p> : null}
      <CoreLines snapshot={s.snapshot} />
      {templateTrouble ? <p className="c-muted">{REC_TEXT.recovering}</p> : null}

      {overlay === 'templates' ? <TemplateManager rec={recordings} onClose={() => setOverlay(null)} /> : opened ? (
        <MinutesView rec={recordings} job={opened} shareApi={shareApi} onBack={() => setOpenId(null)} onContinue={(job) => void continueFrom(job)} />
      ) : null}
      {opened || overlay === 'templates' ? null : s.recording ? (
        <>
          <RecordingControls recording={s.recording} serviceBusy={!!s.busy} commands={commands} onCancelled={setMessage} />
          {helpToggle}
          {helpShown ? <div className="c-rec-help"><p className="c-muted">{s.recording.paused ? T.pausedLine : T.recordingLine}</p></div> : null}
          <div className="c-rec-actions">{templateChoice}</div>
          {template && helpShown ? <div className="c-rec-help"><p className="c-muted">{T.templateLine(shownTemplateName(template))}</p></div> : null}
          <h3>{T.tabs.completed}</h3>
          {error ? <p className="c-rec-error" role="alert" data-testid="recordings-error">{error}</p> : null}
          {completedBlock}
        </>
      ) : (
        <>
          <div className="c-rec-actions">
            <button type="button" className="q-button q-button-primary" disabled={!!s.busy}
              onClick={() => void guarded(async () => { const r = await recordings.start(); if (!r.ok && !r.ignored) setError(r.message || T.recordingFailed); })}>{T.start}</button>
            <button type="button" className="q-button" onClick={() => void upload()}>{T.upload}</button>
            <button type="button" className="q-button" onClick={() => setOverlay('hotwords')}>{T.hotwords}</button>
            {templateChoice}
            <button type="button" className="q-button" onClick={() => setOverlay('templates')}>{T.manageTemplates}</button>
          </div>
          {helpToggle}
          {helpShown ? (
            <div className="c-rec-help">
              <p className="c-muted">{T.introLine}</p>
              <p className="c-muted">{T.pauseLine}</p>
            </div>
          ) : null}
          <Tabs value={tab} onChange={setTab} items={TAB_ORDER.map((t) => ({ value: t, label: `${T.tabs[t]} ${counts[t]}` }))} />
          {error ? <p className="c-rec-error" role="alert" data-testid="recordings-error">{error}</p> : null}
          {deviceNote ? <p className="c-muted c-rec-note q-clamp q-clamp-1" title={deviceNote}>{deviceNote}</p> : null}
          {tab === 'completed' ? completedBlock : (
            <>
              <div className="c-rec-bulk">
                <button type="button" className="q-button" onClick={() => setSelected((cur) => ({ ...cur, [tab]: toggleAll(sel, list.jobs) }))}>{T.selectAll}</button>
                {tab === 'running' ? (
                  <>
                    <button type="button" className="q-button" disabled={bc.stop === 0} onClick={() => void bulk('stop', tab, sel)}>{T.stopSelected(bc.stop)}</button>
                    <button type="button" className="q-button" disabled={bc.start === 0} onClick={() => void bulk('start', tab, sel)}>{T.startSelected(bc.start)}</button>
                  </>
                ) : null}
                <button type="button" className="q-button" disabled={bc.remove === 0} onClick={() => setConfirm({ kind: 'bulk', tab, ids: sel })}>{T.deleteSelected(bc.remove)}</button>
              </div>
              {list.jobs.length === 0 ? <EmptyState>{tab === 'running' ? T.emptyRunning : T.emptyFailed}</EmptyState> : <ul className="c-rec-list">{list.jobs.map((job) => jobRow(job, tab))}</ul>}
            </>
          )}
        </>
      )}

      {overlay === 'hotwords' ? (
        <HotwordsDialog api={{ recordingsHotwords: () => recordings.hotwords.read(), recordingsSaveHotwords: (w: string[]) => recordings.hotwords.save(w) }}
          onClose={() => setOverlay(null)} />
      ) : null}
      {confirm ? (() => {
        const d = confirm.kind === 'bulk'
          ? { title: T.bulkDeleteTitle(confirm.ids.length), body: T.bulkDeleteBody(confirm.ids.length), confirm: T.deleteLocal }
          : deleteDialog(confirm.job);
        const go = () => {
          setConfirm(null);
          if (confirm.kind === 'bulk') void bulk('remove', confirm.tab, confirm.ids);
          else void removeOne(confirm.job);
        };
        return (
          <Dialog title={d.title} onClose={() => setConfirm(null)} testId="recordings-delete"
            footer={(
              <>
                <button type="button" className="q-button" data-autofocus onClick={() => setConfirm(null)}>{T.cancel}</button>
                <button type="button" className="q-danger" onClick={go}>{d.confirm}</button>
              </>
            )}>
            <p>{d.body}</p>
          </Dialog>
        );
      })() : null}
    </div>
  );
}
