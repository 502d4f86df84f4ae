// The upgrade shell's decisions that need no component: which window shows,
// what fills the centre and right regions, badges, the workbench identity and
// where a popover opens.
import { SHELL_TEXT as T } from './strings';
import { displayTitle } from '../../shared/displayText';

export const SETTINGS_NOTE_MS = 2_200;
export const COPY_NOTE_MS = 1_600;
export const ACCOUNT_MENU_CLOSE_MS = 300;
export const FLOWS_BADGE_REFRESH_MS = 10_000;
export const FOCUS_IDLE_MS = 3_000;

export type Window =
  | { kind: 'booting' }
  | { kind: 'checking-update' }
  | { kind: 'forced-update' }
  | { kind: 'setup' }
  | { kind: 'login' }
  | { kind: 'startup-failed' }
  | { kind: 'workbench'; updateAfterRecording: boolean };

export interface WindowInput {
  runtimeStatus: 'booting' | 'ready' | 'failed';
  firstUpdateCheckDone: boolean;
  updateRequired: boolean;
  recordingActive: boolean;
  screen: 'login' | 'setup' | 'intake' | 'run';
  hasProfile: boolean;
}

/** What the window shows, first match wins. A recording in progress holds off a forced update. */
export function chooseWindow(s: WindowInput): Window {
  if (s.runtimeStatus === 'booting') return { kind: 'booting' };
  if (!s.firstUpdateCheckDone) return { kind: 'checking-update' };
  if (s.updateRequired && !s.recordingActive) return { kind: 'forced-update' };
  if (s.screen === 'setup') return { kind: 'setup' };
  if (s.screen === 'login') return { kind: 'login' };
  if (!s.hasProfile) return s.runtimeStatus === 'failed' ? { kind: 'startup-failed' } : { kind: 'booting' };
  return { kind: 'workbench', updateAfterRecording: s.updateRequired && s.recordingActive };
}

export function windowText(w: Window): string | null {
  switch (w.kind) {
    case 'booting': return T.booting;
    case 'checking-update': return T.checkingUpdate;
    case 'startup-failed': return T.startupFailed;
    default: return null;
  }
}

export type Centre =
  | 'todo' | 'objects' | 'conversation' | 'preparation' | 'attention-detail' | 'start-page';

export interface CentreInput {
  activeView: 'home' | 'todo' | 'objects';
  flowTaskId: string | null;
  activeEntry: boolean;
  screen: string;
  sessionOpen: boolean;
  /** On the start page: no overview entry exists yet and the overview is being prepared. */
  overviewPreparing: boolean;
  attentionItemOpen: boolean;
}

export function chooseCentre(s: CentreInput): Centre {
  if (s.activeView === 'todo') return 'todo';
  if (s.activeView === 'objects') return 'objects';
  if (s.flowTaskId || s.activeEntry || (s.screen !== 'intake' && s.sessionOpen)) return 'conversation';
  if (s.screen === 'intake' && s.overviewPreparing) return 'preparation';
  if (s.attentionItemOpen) return 'attention-detail';
  return 'start-page';
}

export type RightPanel =
  | { kind: 'materials' }
  | { kind: 'work'; mode: 'output-only' | 'object' | 'entry' | 'home' | 'session' };

export function chooseRight(s: {
  materialsOpen: boolean; activeView: 'home' | 'todo' | 'objects'; objectSelected: boolean; objectHasEntry: boolean; activeEntry: boolean; startPage: boolean; sessionOpen: boolean;
  /** A business-flow task has the centre. */
  flowTask: boolean;
}): RightPanel {
  if (s.materialsOpen) return { kind: 'materials' };
  if (s.activeView === 'objects' && s.objectSelected && !s.objectHasEntry) return { kind: 'work', mode: 'object' };
  if (s.activeView !== 'home') return { kind: 'work', mode: 'output-only' };
  // A task opens with the start view: nothing of the conversation behind it shows on the right.
  if (s.flowTask) return { kind: 'work', mode: 'home' };
  if (s.activeEntry) return { kind: 'work', mode: 'entry' };
  if (s.startPage && !s.sessionOpen) return { kind: 'work', mode: 'home' };
  return { kind: 'work', mode: 'session' };
}

/** A badge's text: none for nothing (or a failed count), "99+" above 99. */
export function badgeText(count: number | null | undefined): string | null {
  if (typeof count !== 'number' || !Number.isFinite(count) || count <= 0) return null;
  return count > 99 ? T.badgeOverflow : String(Math.floor(count));
}

/**
 * The materials badge: unread shared materials plus recordings still being
 * worked on. Either count failing means no badge at all.
 */
export function materialsBadgeCount(sharedUnread: number | null, recordingJobs: ReadonlyArray<{ status?: unknown }> | null): number | null {
  if (sharedUnread === null || !Number.isFinite(sharedUnread) || recordingJobs === null) return null;
  const working = recordingJobs.filter((j) => j.status !== 'completed' && j.status !== 'failed').length;
  return sharedUnread + working;
}

export interface IdentityInput {
  screen: string;
  binding: { status?: unknown; deployment_id?: unknown; company_slug?: unknown; config_revision?: unknown } | null;
  setupCompanySlug?: unknown;
  userId?: unknown;
  authUserId?: unknown;
}

const orEmpty = (v: unknown) => (typeof v === 'string' ? v : '');

/** Whose workbench state and bookmarks are held; they are dropped whenever this changes. */
export function workbenchIdentityKey(s: IdentityInput): string | null {
  if (s.screen === 'login' || s.screen === 'setup') return null;
  if (typeof s.userId !== 'string' || !s.userId) return null;
  if (!s.binding || s.binding.status === 'unbound') return null;
  if (s.binding.status === 'legacy-root') {
    return JSON.stringify(['legacy-root', orEmpty(s.setupCompanySlug), s.userId, orEmpty(s.authUserId)]);
  }
  return JSON.stringify([
    'bound', s.binding.deployment_id ?? null, orEmpty(s.binding.company_slug), s.binding.config_revision ?? null,
    orEmpty(s.setupCompanySlug), s.userId, orEmpty(s.authUserId),
  ]);
}

export { POPOVER_GAP, POPOVER_MARGIN, popoverPosition, type Rect } from '../../shared/ui/popover';

/** A user not offered the choice who has "upgrade" stored is sent back to the classic UI. */
export function mustReturnToClassic(s: { runtimeReady: boolean; screen: string; hasProfile: boolean; offered: boolean; storedVersion: string | null }): boolean {
  return s.runtimeReady && s.screen !== 'login' && s.hasProfile && !s.offered && s.storedVersion === 'upgrade';
}

/**
 * The composer's view of the active entry: its id for the draft key and what a
 * first message carries as `entry`. The shell holds either an overview entry
 * or the entry reference a session carries.
 */
export function composerEntryOf(active: unknown): {
  id: string; stable_id: string; slug: unknown; group: unknown; title: unknown; contextFiles: unknown;
} | null {
  if (!active || typeof active !== 'object') return null;
  const a = active as Record<string, unknown>;
  if (typeof a.legacyId === 'string' && typeof a.id === 'string' && a.id !== '') {
    return { id: a.id, stable_id: a.id, slug: a.folderSlug, group: a.group, title: a.title, contextFiles: a.contextFiles };
  }
  if (typeof a.stable_id === 'string' && a.stable_id !== '') {
    return { id: a.stable_id, stable_id: a.stable_id, slug: a.slug, group: a.group, title: a.title, contextFiles: a.contextFiles };
  }
  return null;
}

/** The avatar's letter: the profile's `avatar_initial` when given, else the name's first character. */
export function avatarInitial(profile: unknown, name: string): string {
  const raw = profile && typeof profile === 'object' ? (profile as { avatar_initial?: unknown }).avatar_initial : undefined;
  const given = typeof raw === 'string' ? displayTitle(raw) : '';
  if (given) return given;
  return Array.from(name.trim())[0] ?? '?';
}
