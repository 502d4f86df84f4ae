// Everything one UI holds for the life of the page: its desktopApi, the
// session controller, the update owner, the drafts and the recording seam.
import { buildDesktopApi, type Variant } from './desktopApi';
import { makeSubscribeSession } from './poll';
import { shellUpdater } from './plugins/shellPlugins';
import { applyTheme, DraftStore, draftOwner, onBeforeExit, pageStorage, readDeveloperMode, readThemeMode } from './storage';
import { pickSourceFiles } from './localFiles';
import { followDraftOwner, signOutFromSettings } from './signOut';
import { logInfo } from './plugins/lazyClients';
import { CLASSIC_FLAGS, RecordingsService, UPGRADE_FLAGS } from './recordings/service';
import { InterruptionNotices } from './updates/publishInterruption';
import { UpdateController } from './updates/updateController';
import { browserPageWindow, initialScreen, WorkspaceStore } from './workspaceStore';
import type { WorkspaceState } from './workspace/types';

/**
 * Who is signed in, for every per-user cache that lives longer than one
 * sign-in (held by the runtime rather than by a screen). Each registers its
 * reset; it runs when the signed-in identity changes, signing out included,
 * so nothing read for one user is shown to or acted on by the next.
 */
export interface IdentityScope {
  /** The signed-in identity now; null while nobody is signed in. */
  current(): string | null;
  /** Registers a reset; returns its removal. */
  onChange(reset: () => void): () => void;
}

type IdentitySource = Pick<WorkspaceState, 'screen' | 'deploymentBinding' | 'setupState' | 'profile'>;

/** Deployment, company and user: a change of any of them is another identity; none while signed out. */
export function signedInIdentity(s: IdentitySource): string | null {
  const p = s.profile;
  if (!p || s.screen === 'login' || s.screen === 'setup') return null;
  const user = String(p.user_id ?? p.auth_user_id ?? '');
  if (!user) return null;
  const b = s.deploymentBinding;
  return JSON.stringify([
    String(b?.deployment_id ?? ''), String(s.setupState?.current_company_slug ?? b?.company_slug ?? ''), user, String(p.auth_user_id ?? ''),
  ]);
}

export class IdentityResets implements IdentityScope {
  private key: string | null = null;
  private readonly resets = new Set<() => void>();

  current(): string | null {
    return this.key;
  }

  onChange(reset: () => void): () => void {
    this.resets.add(reset);
    return () => this.resets.delete(reset);
  }

  /** The state's identity now; the resets run when it differs from the last one seen. */
  follow(next: string | null): void {
    if (next === this.key) return;
    this.key = next;
    for (const reset of [...this.resets]) {
      try {
        reset();
      } catch {
        // One cache failing to reset never keeps the others from theirs.
      }
    }
  }
}

export interface UiRuntime {
  store: WorkspaceStore;
  /** The signed-in identity; per-user caches reset through it. */
  identity: IdentityScope;
  updates: UpdateController;
  drafts: DraftStore;
  recordings: RecordingsService;
  notices: InterruptionNotices;
  start(): void;
  /** Signing out from the settings: the drafts go once it has taken effect. */
  logoutFromSettings(): Promise<void>;
}

export function createUiRuntime(variant: Variant): UiRuntime {
  const api = buildDesktopApi(variant, (a) => makeSubscribeSession(a));
  const store = new WorkspaceStore({
    api, variant, page: browserPageWindow(), initialScreen: initialScreen(window.location.search),
    developerMode: () => readDeveloperMode(pageStorage()),
    storage: pageStorage(),
    // A recording running at sign-out becomes its user's job before their credential goes.
    beforeLogout: (): Promise<void> => recordings.finishBeforeSignOut(),
  });
  const recordings: RecordingsService = new RecordingsService({
    api,
    flags: variant === 'upgrade' ? UPGRADE_FLAGS : CLASSIC_FLAGS,
    storage: pageStorage(),
    pickFiles: pickSourceFiles,
    log: (line) => void logInfo(line),
    conversations: {
      createOrigin: async (title) => {
        const snapshot = await store.startRun({ hidden: true, intentId: 'question', text: '', titleOverride: title });
        const id = snapshot?.session?.session_id;
        return typeof id === 'string' && id !== '' ? id : null;
      },
      deleteConversation: (id) => store.deleteSession(id),
      openConversation: (id) => void store.openSession(id).catch(() => null),
      showStart: () => store.startNewSession(),
    },
  });
  const updates = new UpdateController(shellUpdater, recordings);
  const drafts = new DraftStore();
  const notices = new InterruptionNotices(recordings);
  const identity = new IdentityResets();
  followDraftOwner(store, drafts);
  onBeforeExit(() => recordings.freezeForExit());
  let started = false;
  let lastBinding: unknown = undefined;
  let lastOwner: string | null = null;
  let lastRuntime: unknown = undefined;
  store.subscribe(() => {
    const s = store.getState();
    identity.follow(signedInIdentity(s));
    const owner = draftOwner(s.deploymentBinding, s.profile);
    recordings.setOwner(owner);
    // Whichever UI and screen: a recording the last run ended is settled at sign-in.
    if (owner !== lastOwner && owner !== null) void recordings.settleAtSignIn();
    lastOwner = owner;
    if (s.deploymentBinding !== lastBinding || s.runtimeStatus !== lastRuntime) {
      lastBinding = s.deploymentBinding;
      lastRuntime = s.runtimeStatus;
      updates.onBindingOrRuntime(s.deploymentBinding, s.runtimeStatus);
    }
  });
  return {
    store, identity, updates, drafts, recordings, notices,
    start() {
      if (started) return;
      started = true;
      applyTheme(readThemeMode(pageStorage()));
      void store.boot();
    },
    logoutFromSettings: () => signOutFromSettings(store, drafts),
  };
}
