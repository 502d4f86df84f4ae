// What the preparation screen shows for a preparation status, and when it
// replaces the start page. Pure functions.
import { PREPARATION_TEXT as T } from './strings';

/** The reply of `quor_get_operating_overview_bootstrap_status`, as far as the page reads it. */
export interface PreparationStatus {
  status?: string;
  reason?: string;
  progress?: string;
  runtime_credential_available?: boolean;
}

/** What the page needs of the operating overview: how many entries it has and whether its file exists. */
export interface OverviewSnapshot {
  entryCount: number;
  exists: boolean;
}

export const TICK_MS = 3000;
/** Seconds into the preparation at which the second, third and fourth steps start. */
export const STEP_STARTS_MS = [4000, 10_000, 25_000] as const;

const CONTINUING = new Set(['running', 'refreshing', 'waiting_sync']);

export function isStopped(status: PreparationStatus | null): boolean {
  return status?.status === 'failed' || status?.status === 'blocked';
}

/** The loop goes on while nothing exists yet and nothing has stopped, or while the runtime is working. */
export function loopContinues(entryCount: number, status: PreparationStatus | null): boolean {
  if (CONTINUING.has(status?.status ?? '')) return true;
  return entryCount === 0 && !isStopped(status);
}

export interface ScreenInput {
  continued: boolean;
  overview: OverviewSnapshot | null;
  overviewLoading: boolean;
  starting: boolean;
  status: PreparationStatus | null;
}

/**
 * The preparation screen replaces the start page until entries exist or the
 * user chose to continue. A runtime that reports the overview "ready" while
 * the memo holds no card (or one that cannot be read) has nothing more to
 * prepare: the start page shows, and the rail says what is wrong with the memo.
 */
export function showsPreparation(s: ScreenInput): boolean {
  if (s.continued) return false;
  if ((s.overview?.entryCount ?? 0) > 0) return false;
  if (s.status?.status === 'waiting_sync' || s.status?.status === 'ready') return false;
  return s.overviewLoading || s.starting || s.status !== null || s.overview === null || !s.overview.exists;
}

export interface PreparationView {
  title: string;
  body: string;
  line: string;
  /** The retry button's text when the preparation stopped, else null (the steps show instead). */
  retry: string | null;
}

export function preparationView(status: PreparationStatus | null): PreparationView {
  const s = status?.status;
  const noBrief = s === 'blocked' && status?.reason === 'missing_operating_brief';
  const stopped = isStopped(status);
  return {
    title: noBrief ? T.titleNeedsContext : stopped ? T.titleUnfinished : T.titlePreparing,
    body: noBrief ? T.bodyNeedsContext : stopped ? T.bodyUnfinished : T.bodyPreparing,
    line: statusLine(status),
    retry: stopped ? (noBrief ? T.recheck : T.retry) : null,
  };
}

export function statusLine(status: PreparationStatus | null): string {
  if (!status || !status.status) return T.lineUnknown;
  switch (status.status) {
    case 'waiting_sync':
      return status.reason === 'head_not_yet_pulled' ? T.lineWaitingHead : T.lineWaitingPartial;
    case 'blocked':
      if (status.reason === 'missing_runtime_credential') return T.lineNoCredential;
      if (status.reason === 'missing_operating_brief') return T.lineNoBrief;
      return T.lineRunning;
    case 'failed':
      return T.lineFailed;
    case 'running':
    case 'refreshing':
      return typeof status.progress === 'string' && status.progress.trim() !== '' ? status.progress : T.lineRunning;
    default:
      return T.lineRunning;
  }
}

/** The current step (0-3) after this long on the preparation screen. */
export function stepIndex(elapsedMs: number): number {
  let i = 0;
  for (const at of STEP_STARTS_MS) if (elapsedMs >= at) i += 1;
  return i;
}

declare module '../desktopApi' {
  interface ApiResults {
    getOperatingOverviewBootstrapStatus: PreparationStatus;
  }
}
