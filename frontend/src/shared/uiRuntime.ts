// Everything one UI holds for the life of the page: its desktopApi, the
// session controller, the update owner, the drafts and the recording seam.
import { buildDesktopApi, type Variant } from './desktopApi';
import { makeSubscribeSession } from './poll';
import { shellUpdater } from './plugins/shellPlugins';
import { applyTheme, DraftStore, draftOwner, pageStorage, readDeveloperMode, readThemeMode } from './storage';
import { pickSourceFiles } from './localFiles';
import { logInfo } from './plugins/lazyClients';
import { CLASSIC_FLAGS, RecordingsService, UPGRADE_FLAGS } from './recordings/service';
import { InterruptionNotices } from './updates/publishInterruption';
import { UpdateController } from './updates/updateController';
import { browserPageWindow, initialScreen, WorkspaceStore } from './workspaceStore';

export interface UiRuntime {
  store: WorkspaceStore;
  updates: UpdateController;
  drafts: DraftStore;
  recordings: RecordingsService;
  notices: InterruptionNotices;
  start(): void;
  logoutFromSettings(): Promise<void>;
}

export function createUiRuntime(variant: Variant): UiRuntime {
  const api = buildDesktopApi(variant, (a) => makeSubscribeSession(a));
  const store = new WorkspaceStore({
    api, variant, page: browserPageWindow(), initialScreen: initialScreen(window.location.search),
    developerMode: () => readDeveloperMode(pageStorage()),
  });
  const recordings = new RecordingsService({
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
  let started = false;
  let lastBinding: unknown = undefined;
  let lastRuntime: unknown = undefined;
  store.subscribe(() => {
    const s = store.getState();
    const owner = draftOwner(s.deploymentBinding, s.profile);
    drafts.setOwner(owner);
    recordings.setOwner(owner);
    if (s.deploymentBinding !== lastBinding || s.runtimeStatus !== lastRuntime) {
      lastBinding = s.deploymentBinding;
      lastRuntime = s.runtimeStatus;
      updates.onBindingOrRuntime(s.deploymentBinding, s.runtimeStatus);
    }
  });
  return {
    store, updates, drafts, recordings, notices,
    start() {
      if (started) return;
      started = true;
      applyTheme(readThemeMode(pageStorage()));
      void store.boot();
    },
    async logoutFromSettings() {
      drafts.clear();
      await store.logout();
    },
  };
}
