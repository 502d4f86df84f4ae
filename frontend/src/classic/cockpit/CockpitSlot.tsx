// The cockpit as the classic frame's right panel: its mode follows the frame
// (an active entry, else the open conversation, else home), continuing from
// an output goes through the frame's composer, and the all-pending dialog is
// hosted beside the panels so the workbench can open it too.
import { shareLinksFor } from '../../shared/share/links';
import { useCallback, useMemo } from 'react';
import { openSessionId } from '../../shared/conversation/model';
import { errorMessage } from '../../shared/errors';
import { openLocalFile } from '../../shared/localFiles';
import type { Entry } from '../../shared/overview/model';
import { openUrl } from '../../shared/plugins/shellPlugins';
import { useObservable, useStoreSelector } from '../../shared/store';
import type { ActionItem } from '../../shared/todo/model';
import type { UiRuntime } from '../../shared/uiRuntime';
import { continueFromOutput } from '../../shared/workpanel/continueEdit';
import { lookedAtLines, outputTitle, type Output, type SourceEnvelope } from '../../shared/workpanel/model';
import { WORKPANEL_TEXT } from '../../shared/workpanel/strings';
import type { PanelApi } from '../../shared/workpanel/WorkPanel';
import type { ShareApi } from '../../shared/share/ShareDialogView';
import type { ActiveEntry, FrameController } from '../frame/controller';
import { AllTodosDialog } from './AllTodosDialog';
import { Cockpit, type CockpitHooks } from './Cockpit';
import { todoJump } from './model';
import { cockpitServices } from './services';

const NONE: Array<Record<string, unknown>> = [];
const NO_MESSAGES: never[] = [];
const NO_TOOLS: never[] = [];
const str = (v: unknown) => (typeof v === 'string' ? v : '');

function useServices(runtime: UiRuntime) {
  // Re-selected when the identity changes, so a new user gets fresh services.
  useStoreSelector(runtime.store, (s) => `${String(s.deploymentBinding?.deployment_id ?? '')}|${String(s.setupState?.current_company_slug ?? '')}|${String(s.profile?.user_id ?? '')}`);
  return cockpitServices(runtime);
}

/** "回到对话": the origin entry becomes active (card collapsed) and its conversation opens unless it is open. */
export async function jumpToTodo(runtime: UiRuntime, frame: FrameController, item: ActionItem): Promise<void> {
  const { overview } = cockpitServices(runtime);
  if (item.frontmatter?.origin_entry && overview.entries.length === 0) await overview.reload().catch(() => undefined);
  const openId = runtime.store.getState().screen === 'run' ? openSessionId(runtime.store.getState()) : null;
  const jump = todoJump(item, overview.entries, openId);
  if (!jump) return;
  const entry = jump.entry as ActiveEntry | null;
  if (jump.open === null) frame.setEntry(entry, false);
  else await frame.openConversation(jump.open, () => entry);
}

/**
 * Continuing from an output: its own conversation opens (under the active
 * entry, whose output it is), the output becomes the artifact target there
 * and the composer is prefilled.
 */
export function continueFrom(runtime: UiRuntime, frame: FrameController, output: Output, conversationId: string | null): Promise<boolean> {
  const shown = () => (runtime.store.getState().screen === 'run' ? openSessionId(runtime.store.getState()) : null);
  return continueFromOutput({
    shownSession: shown,
    open: async (id) => {
      const entry = frame.getState().entry;
      await frame.openConversation(id, () => entry);
      return shown() === id;
    },
    prefill: (text, target, sessionId) => frame.prefillComposer(text, target as unknown as Record<string, unknown>, sessionId),
  }, output, conversationId, WORKPANEL_TEXT.continuePrefill(outputTitle(output)));
}

export function CockpitSlot({ runtime, frame }: { runtime: UiRuntime; frame: FrameController }) {
  const { store } = runtime;
  const services = useServices(runtime);
  const { revision } = useObservable(services.todos);
  const conversationId = useStoreSelector(store, (s) => (s.screen === 'run' ? openSessionId(s) : null));
  const artifacts = useStoreSelector(store, (s) => (s.screen === 'run' ? s.activeSnapshot?.artifacts ?? NONE : NONE));
  const plans = useStoreSelector(store, (s) => (s.screen === 'run' ? s.activeSnapshot?.plans ?? NONE : NONE));
  const sources = useStoreSelector(store, (s) => {
    const list = s.screen === 'run' ? (s.activeSnapshot?.session as { source_envelopes?: unknown } | undefined)?.source_envelopes : undefined;
    return Array.isArray(list) ? (list as SourceEnvelope[]) : (NONE as SourceEnvelope[]);
  });
  const runState = useStoreSelector(store, (s) => String(s.activeSnapshot?.session?.status ?? ''));
  const messages = useStoreSelector(store, (s) => (s.screen === 'run' ? s.activeSnapshot?.conversation ?? NO_MESSAGES : NO_MESSAGES));
  const liveTools = useStoreSelector(store, (s) => (s.screen === 'run' ? s.activeSnapshot?.agentStream?.tools ?? NO_TOOLS : NO_TOOLS));
  const lookedAt = useMemo(() => lookedAtLines(messages, liveTools), [messages, liveTools]);
  const f = useObservable(frame);
  const entry = f.entry as unknown as Entry | null;
  const requested = useMemo(() => (f.preview ? { artifact: f.preview } : null), [f.preview]);

  const toast = useCallback((text: string) => store.showToast(text), [store]);
  const hooks: CockpitHooks = useMemo(() => ({
    collapse: () => frame.collapse('right', true),
    showTodo: () => services.todos.openAll(),
    openConversation: (id) => void frame.openConversation(id, () => frame.getState().entry),
    continueEdit: (o) => void continueFrom(runtime, frame, o, conversationId),
    openWithSystem: (path) => void openLocalFile(path).catch((e) => toast(errorMessage(e))),
    revision: () => services.todos.bump(),
    toast,
    jumpToTodo: (item) => void jumpToTodo(runtime, frame, item),
    openUrl,
    closePreview: () => frame.closePreview(),
    renameSession: (id, title) => store.renameSession(id, title),
  }), [frame, runtime, services, conversationId, toast, store]);

  return (
    <Cockpit
      api={store.api as unknown as PanelApi} conversationId={conversationId} entry={entry} conversationArtifacts={artifacts}
      plans={plans} sources={sources} lookedAt={lookedAt} s2m={services.s2m} revision={revision} runState={runState} hooks={hooks} requested={requested}
      shareApi={store.api as unknown as ShareApi} shareLinks={shareLinksFor(runtime)}
    />
  );
}

/** The all-pending dialog, open whatever panel asked for it and whether or not the right panel shows. */
export function AllTodosHost({ runtime, frame }: { runtime: UiRuntime; frame: FrameController }) {
  const { store } = runtime;
  const services = useServices(runtime);
  const { revision, allOpen } = useObservable(services.todos);
  const openId = useStoreSelector(store, (s) => (s.screen === 'run' ? openSessionId(s) : null));
  if (!allOpen) return null;
  return (
    <AllTodosDialog
      api={store.api as unknown as PanelApi} revision={revision} onRevision={() => services.todos.bump()}
      openConversationId={openId} onJump={(item) => void jumpToTodo(runtime, frame, item)} onClose={() => services.todos.closeAll()}
    />
  );
}
