// The classic recordings page's own rules: tabs and their counts, selections
// and bulk actions, the completed list's search, range and paging, the
// template choice, and the sidebar button. Jobs, times and the elapsed clock
// are the shared recordings model's.
import {
  clockText, jobSettled, PAGE_SIZE, parseRecordedAt, runBulk as runJobs, statusLabel, tabOf, type Job, type JobCommandPort, type LibraryTab,
} from '../../shared/recordings/model';
import type { TemplateRecord } from '../../shared/recordings/api';
import { JOB_TEXT } from '../../shared/recordings/strings';
import { PAGE_TEXT as T } from './strings';

export const TAB_ORDER: readonly LibraryTab[] = ['running', 'completed', 'failed'];
export const FIRST_TAB: LibraryTab = 'completed';

export function tabCounts(jobs: readonly Job[]): Record<LibraryTab, number> {
  const counts: Record<LibraryTab, number> = { running: 0, completed: 0, failed: 0 };
  for (const j of jobs) counts[tabOf(j)]++;
  return counts;
}

export const tabJobs = (jobs: readonly Job[], tab: LibraryTab): Job[] => jobs.filter((j) => tabOf(j) === tab);

// ---------------------------------------------------------------- selections and bulk actions

/** The selection without ids that left the list; the same array when nothing left. */
export function pruneSelection(selected: readonly string[], list: readonly Job[]): readonly string[] {
  const ids = new Set(list.map((j) => j.id));
  const kept = selected.filter((id) => ids.has(id));
  return kept.length === selected.length ? selected : kept;
}

/** "全选": everything, or nothing when everything was selected. */
export function toggleAll(selected: readonly string[], list: readonly Job[]): string[] {
  const all = list.map((j) => j.id);
  const chosen = new Set(selected);
  return all.length > 0 && all.every((id) => chosen.has(id)) ? [] : all;
}

export interface BulkCounts { stop: number; start: number; remove: number }

/** Stop and delete count every selected job, start only the stopped ones. */
export function bulkCounts(selected: readonly string[], list: readonly Job[]): BulkCounts {
  const chosen = list.filter((j) => selected.includes(j.id));
  return { stop: chosen.length, start: chosen.filter((j) => j.status === 'stopped').length, remove: chosen.length };
}

export type JobCommands = JobCommandPort;

export type BulkKind = 'stop' | 'start' | 'remove';

/**
 * Runs a bulk action job by job through the shared runner: stop takes every
 * selected job, start only the stopped ones (queued), delete stops what still
 * runs first. Resolves with the first failure, or null.
 */
export function runBulk(kind: BulkKind, selected: readonly string[], list: readonly Job[], api: JobCommands): Promise<unknown | null> {
  const chosen = list.filter((j) => selected.includes(j.id));
  if (kind === 'start') return runJobs('resume', chosen.filter((j) => j.status === 'stopped'), api);
  return runJobs(kind === 'stop' ? 'stop' : 'delete', chosen, api);
}

// ---------------------------------------------------------------- the completed list

export type Range = 'all' | '7' | '30' | '90';
export const RANGES: readonly Range[] = ['all', '7', '30', '90'];
const DAY_MS = 86_400_000;

/** When a job was recorded: its own time, else its minutes' time (both read as UTC+8). */
export function jobTime(job: Job): number | null {
  return parseRecordedAt(job.recordedAt) ?? parseRecordedAt(typeof job.note?.recordedAt === 'string' ? job.note.recordedAt : undefined);
}

export interface CompletedQuery { search: string; range: Range; visible: number }
export const FIRST_PAGE = PAGE_SIZE;

/** Completed jobs by title and range, newest first (no time last), cut at the visible count. */
export function completedList(jobs: readonly Job[], q: CompletedQuery, now: number): { jobs: Job[]; hasMore: boolean } {
  const needle = q.search.trim().toLowerCase();
  const from = q.range === 'all' ? null : now - Number(q.range) * DAY_MS;
  const rows = jobs
    .filter((j) => tabOf(j) === 'completed' && (needle === '' || j.title.toLowerCase().includes(needle)))
    .map((job) => ({ job, at: jobTime(job) }))
    .filter((r) => from === null || (r.at !== null && r.at >= from))
    .sort((a, b) => (b.at ?? -Infinity) - (a.at ?? -Infinity))
    .map((r) => r.job);
  return { jobs: rows.slice(0, q.visible), hasMore: rows.length > q.visible };
}

export const moreVisible = (visible: number): number => visible + PAGE_SIZE;

// ---------------------------------------------------------------- templates, header, sidebar

/** While recording, its pending template if it still exists; else the default, else the first, else none. */
export function chosenTemplate(templates: readonly TemplateRecord[], pendingId: string | null, recording: boolean): TemplateRecord | null {
  if (recording && pendingId) {
    const pending = templates.find((t) => t.id === pendingId);
    if (pending) return pending;
  }
  return templates.find((t) => t.isDefault === true) ?? templates[0] ?? null;
}

export function headerChip(recording: { paused: boolean } | null, deviceConnected: boolean): { text: string; tone: 'red' | 'plain' } {
  if (recording) return recording.paused ? { text: T.chipPaused, tone: 'plain' } : { text: T.chipRecording, tone: 'red' };
  return { text: T.chipDevice(deviceConnected ? T.usbConnected : T.usbDisconnected), tone: 'plain' };
}

/**
 * The device note shown under the tabs: none when the card is not connected and
 * the note says only that, which the header's chip already says.
 */
export function deviceNoteShown(note: string | undefined, deviceConnected: boolean): string | null {
  const text = (note ?? '').trim();
  if (!text) return null;
  return !deviceConnected && /^录音卡\s*(?:USB\s*)?未连接[。.!！]?$/.test(text) ? null : text;
}

export function sidebarButton(recording: { elapsedSeconds: number } | null): { label: string; title: string; elapsed: string | null } {
  return recording
    ? { label: T.sidebar, title: T.sidebarTitleRecording, elapsed: clockText(recording.elapsedSeconds) }
    : { label: T.sidebar, title: T.sidebarTitle, elapsed: null };
}

// ---------------------------------------------------------------- single jobs

export const canDelete = (job: Job): boolean => jobSettled(job);

export function deleteDialog(job: Job): { title: string; confirm: string; body: string } {
  return job.synced
    ? { title: T.deleteTitle(job.title), confirm: T.removeSynced, body: T.removeSyncedBody }
    : { title: T.deleteTitle(job.title), confirm: T.deleteLocal, body: T.deleteLocalBody };
}

/** Ids of jobs present now that were not before: the job an upload created. */
export function newJobIds(before: readonly Job[], after: readonly Job[]): string[] {
  const old = new Set(before.map((j) => j.id));
  return after.filter((j) => !old.has(j.id)).map((j) => j.id);
}

/** A completed job's facts under its title, in order: status, synced, then the job's own (time, source). */
export function metaItems(job: Pick<Job, 'status' | 'synced' | 'metaItems'>): string[] {
  return [statusLabel(job.status), job.synced ? JOB_TEXT.synced : '', ...job.metaItems].filter(Boolean);
}
