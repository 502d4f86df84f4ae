// Wires the shell store to the session controller: the actions the screens
// call, the identity key with its bookmarks, the badges, the skills list and
// the keyboard shortcut for search.
import { useEffect, useMemo } from 'react';
import type { ComposerBus } from '../../shared/composer/bus';
import { RuntimeSkills } from '../../shared/composer/runtimeSkills';
import { focusComposer, onStartPage } from '../../shared/composer/focusHandoff';
import { openSessionId } from '../../shared/conversation/model';
import { errorMessage } from '../../shared/errors';
import { KEYS, pageStorage, readKey, writeKey } from '../../shared/storage';
import { systemClock } from '../../shared/clock';
import { shallowEqual } from '../../shared/store';
import type { UiRuntime } from '../../shared/uiRuntime';
import type { WorkspaceState } from '../../shared/workspace/types';
import { attachObjectWorkbench, bookmarksOf } from '../objects/workbench';
import { BadgeService } from '../rail/badges';
import { attachEntrySearch, openEntry } from '../workpanel/entries';
import { RAIL_TEXT } from '../rail/strings';
import { panelServices } from '../workpanel/services';
import { workbenchIdentityKey } from './model';
import { ShellStore, type ShellState } from './shellStore';
import type { ShellActions } from './slots';

export function createShell(): ShellStore {
  const storage = pageStorage();
  return new ShellStore({
    storage: { read: () => readKey(storage, KEYS.layoutUpgrade), write: (v) => { writeKey(storage, KEYS.layoutUpgrade, v); } },
    windowWidth: () => (typeof window !== 'undefined' ? window.innerWidth : 1440),
  });
}

/** Brings the right region back when something is to be shown in the work panel. */
function revealWorkPanel(shell: ShellStore): void {
  const s = shell.getState();
  if (s.layout.rightCollapsed && !s.materials.open) shell.expandRight();
}

/** What opening a conversation changes in the shell: the view and what it shows. */
function placeOf(s: ShellState): Pick<ShellState, 'activeView' | 'workbench' | 'flowTaskId' | 'attentionItem' | 'activeEntry' | 'entryCardCollapsed'> {
  const { activeView, workbench, flowTaskId, attentionItem, activeEntry, entryCardCollapsed } = s;
  return { activeView, workbench, flowTaskId, attentionItem, activeEntry, entryCardCollapsed };
}

export function createActions(runtime: UiRuntime, shell: ShellStore, bus: ComposerBus): ShellActions {
  const { store } = runtime;
  let opens = 0;
  const toast = (text: string) => store.showToast(text);
  const actions: ShellActions = {
    openPreview({ sessionId, artifact }) {
      const open = sessionId && store.getState().activeSnapshot?.session?.session_id !== sessionId
        ? actions.openSession(sessionId) : Promise.resolve();
      void open.then((opened) => {
        // Not over a conversation the user opened meanwhile, nor after a failed open.
        if (opened === false) return;
        shell.showPreview(sessionId ?? null, artifact);
        revealWorkPanel(shell);
      });
    },
    onShared(url) {
      shell.update({ sharedLink: url });
    },
    prefill(text, artifactTarget, sessionId) {
      bus.prefill(text, artifactTarget, sessionId);
    },
    addFiles(files) {
      bus.addFiles(files);
    },
    lock(state) {
      shell.update({ composerLock: state });
    },
    openAnswerPath(path) {
      shell.showAnswerPath(path);
      revealWorkPanel(shell);
    },
    async openSession(sessionId) {
      try {
        return await actions.openSessionOrThrow(sessionId);
      } catch (e) {
        toast(errorMessage(e));
        return false;
      }
    },
    async openSessionOrThrow(sessionId) {
      const seq = ++opens;
      const before = placeOf(shell.getState());
      shell.sessionOpened(null);
      const switched = placeOf(shell.getState());
      let snapshot: Awaited<ReturnType<typeof store.openSession>> = null;
      try {
        snapshot = await store.openSession(sessionId);
      } finally {
        // A conversation that did not open (a failure, or a reply naming no
        // conversation) leaves the user where they were, unless they moved
        // on or opened another conversation meanwhile.
        if (snapshot === null && seq === opens && shallowEqual(placeOf(shell.getState()), switched)) shell.update(before);
      }
      const entry = snapshot?.session?.entry;
      if (entry && typeof entry === 'object') shell.sessionOpened(entry);
      return snapshot !== null;
    },
    newConversation() {
      shell.goHome();
      store.startNewSession();
      focusComposer(onStartPage);
    },
    async startEmptyConversation() {
      shell.sessionOpened(null);
      return (await store.startEmptySession()) !== null;
    },
    openMaterials(category, query, openId) {
      shell.openMaterials(category, query, openId);
    },
    openSearch(query, scope) {
      shell.openSearch(query, scope);
    },
    closeMaterials() {
      shell.closeMaterials();
    },
    showTodo() {
      shell.showTodo();
    },
    openPendingDrawer() {
      shell.openPendingDrawer();
    },
    openEntry(entry) {
      openEntry({ runtime, shell }, entry);
    },
    showObjects(workbench) {
      shell.showObjects(workbench ?? null);
    },
    toast,
  };
  return actions;
}

/** 反馈意见: the views reset, the right region collapsed, and a hidden run that opens the conversation. */
export function startFeedback(runtime: UiRuntime, shell: ShellStore): void {
  shell.goHome();
  runtime.store.startRun({ intentId: 'feedback', hidden: true, text: RAIL_TEXT.feedbackPrompt })
    .catch((e) => runtime.store.showToast(errorMessage(e)));
}

function identityOf(s: WorkspaceState): string | null {
  return workbenchIdentityKey({
    screen: s.screen, binding: s.deploymentBinding, setupCompanySlug: s.setupState?.current_company_slug,
    userId: s.profile?.user_id, authUserId: s.profile?.auth_user_id,
  });
}

/** Whom the badges count for: a profile on a screen past sign-in; user, company and revision. */
function badgeContext(s: WorkspaceState, revision: number): string | null {
  if (!s.profile || s.screen === 'login' || s.screen === 'setup') return null;
  return JSON.stringify([s.profile.user_id ?? '', s.deploymentBinding?.company_slug ?? s.setupState?.current_company_slug ?? '', revision]);
}

const records = (v: unknown): Array<{ status?: unknown }> | null => (Array.isArray(v) ? v : null);

/** Keeps the shell's identity, bookmarks, badges and skills in step with the controller. */
export function useShellFollowers(runtime: UiRuntime, shell: ShellStore): void {
  const { store } = runtime;
  const badges = useMemo(() => new BadgeService(
    store.api,
    // The page's one recordings service reads the jobs (a refresh shared with its own polling).
    async () => ((await runtime.recordings.refresh()) ? records(runtime.recordings.getState().snapshot?.jobs) : null),
    systemClock,
    { flows: (n) => shell.update({ flowsBadge: n }), materials: (n) => shell.update({ materialsBadge: n }) },
  ), [store, shell, runtime]);

  // The object workbench follows the identity key from here, so its directory is there before the view opens;
  // it reads the overview entries of the same identity from the work panel's overview store.
  useEffect(() => attachObjectWorkbench(runtime, shell, (key) => panelServices(runtime, key).overview), [runtime, shell]);
  // Operating-overview entries feed the search's 正在经营 scope.
  useEffect(() => attachEntrySearch({ runtime, shell }), [runtime, shell]);
  // The runtime's skills, read once per user and runtime for every composer.
  useEffect(() => {
    const skills = new RuntimeSkills();
    const stopFollowing = skills.follow(store, identityOf);
    const unsubscribe = skills.subscribe(() => shell.update({ skills: skills.getState().list }));
    return () => { unsubscribe(); stopFollowing(); };
  }, [store, shell]);

  useEffect(() => {
    let bookmarkSeq = 0;
    let conversation = openSessionId(store.getState());
    const follow = () => {
      const s = store.getState();
      const open = openSessionId(s);
      if (open !== conversation) {
        conversation = open;
        shell.conversationChanged();
      }
      const key = identityOf(s);
      if (key !== shell.getState().identityKey) {
        shell.setIdentity(key);
        const seq = ++bookmarkSeq;
        if (key !== null) {
          store.api.listObjectBookmarks().then(
            (list) => { if (seq === bookmarkSeq) shell.update({ bookmarks: bookmarksOf(list) }); },
            () => { if (seq === bookmarkSeq) shell.update({ bookmarks: [] }); },
          );
        }
      }
      badges.setContext(badgeContext(s, shell.getState().actionRevision));
    };
    follow();
    const unStore = store.subscribe(follow);
    let lastRevision = shell.getState().actionRevision;
    const unShell = shell.subscribe(() => {
      const r = shell.getState().actionRevision;
      if (r !== lastRevision) {
        lastRevision = r;
        follow();
      }
    });
    const input = () => badges.input();
    const focus = () => badges.focus();
    const synced = () => badges.workspaceSynced();
    window.addEventListener('pointerdown', input, true);
    window.addEventListener('pointermove', input, true);
    window.addEventListener('keydown', input, true);
    window.addEventListener('focus', focus);
    window.addEventListener('quor:workspace-synced', synced);
    return () => {
      unStore();
      unShell();
      window.removeEventListener('pointerdown', input, true);
      window.removeEventListener('pointermove', input, true);
      window.removeEventListener('keydown', input, true);
      window.removeEventListener('focus', focus);
      window.removeEventListener('quor:workspace-synced', synced);
      badges.dispose();
    };
  }, [store, shell, badges]);
}

/** Ctrl K (or Cmd K) anywhere opens search. */
export function useSearchShortcut(open: () => void): void {
  useEffect(() => {
    const key = (e: KeyboardEvent) => {
      if ((e.ctrlKey || e.metaKey) && !e.altKey && (e.key === 'k' || e.key === 'K')) {
        e.preventDefault();
        open();
      }
    };
    window.addEventListener('keydown', key);
    return () => window.removeEventListener('keydown', key);
  }, [open]);
}
