// The workbench as the classic frame's centre: one object session per page,
// searched when the frame asks (the sidebar's Enter, an attention item's
// object), closed with every reply in flight dropped when its identity key
// changes, and asking a question into a new conversation with the entry.
import { useEffect, useMemo } from 'react';
import type { Entry } from '../../shared/overview/model';
import { entryRef } from '../../shared/overview/model';
import type { OverviewStore } from '../../shared/overview/store';
import { WorkbenchSession, type WorkbenchApi } from '../../shared/objects/session';
import { useStoreSelector } from '../../shared/store';
import type { UiRuntime } from '../../shared/uiRuntime';
import { cockpitServices } from '../cockpit/services';
import type { ActiveEntry, FrameController, WorkbenchRequest } from '../frame/controller';
import { workbenchKey } from './model';
import { WorkbenchPage, type WorkbenchPageProps } from './WorkbenchPage';
import { errorMessage } from '../../shared/errors';

const sessions = new WeakMap<UiRuntime, WorkbenchSession>();

/** The page's one object session; it reads the overview's entries as they are at each reply. */
export function classicWorkbench(runtime: UiRuntime, overview: () => OverviewStore): WorkbenchSession {
  let session = sessions.get(runtime);
  if (!session) {
    session = new WorkbenchSession({
      api: runtime.store.api as unknown as WorkbenchApi,
      identityKey: () => workbenchKey(runtime.store.getState()),
      entries: () => overview().entries,
      destinationRule: 'resolve',
      toast: (text) => runtime.store.showToast(text),
    });
    sessions.set(runtime, session);
  }
  return session;
}

/** Asking from the workbench: it closes, the entry becomes active (card collapsed), and a question run starts with it. */
export async function askFromWorkbench(runtime: UiRuntime, frame: FrameController, overview: OverviewStore, text: string, entry: Entry | null): Promise<void> {
  frame.closeWorkbench();
  frame.setEntry(entry as unknown as ActiveEntry | null, false);
  try {
    const snapshot = await runtime.store.startRun({ intentId: 'question', text, files: [], entry: entry ? entryRef(entry) : undefined });
    const sessionId = snapshot?.session?.session_id;
    if (entry && typeof sessionId === 'string' && sessionId !== '') overview.mapConversation(entry.id, sessionId);
  } catch (e) {
    runtime.store.showToast(errorMessage(e));
  }
}

export function WorkbenchSlot({ runtime, frame, request, overview, openEntry }: {
  runtime: UiRuntime;
  frame: FrameController;
  request: WorkbenchRequest;
  /** The overview store of the signed-in identity. */
  overview: OverviewStore;
  /** Opens an entry as the sidebar's panel does. */
  openEntry(entry: Entry): void;
}) {
  const { store } = runtime;
  const session = classicWorkbench(runtime, () => overview);
  const key = useStoreSelector(store, workbenchKey);
  const entries = useStoreSelector(overview, (s) => s.overview?.entries ?? NO_ENTRIES);
  const opened = useMemo(() => key, [request.seq]); // eslint-disable-line react-hooks/exhaustive-deps

  // A query opens only under an identity; another identity closes the page and drops replies.
  useEffect(() => {
    if (key === null || key !== opened) {
      session.clear();
      frame.closeWorkbench();
    }
  }, [key, opened, session, frame]);
  useEffect(() => {
    if (opened === null) return;
    void overview.reload();
    session.search(request.query, [], request.destination);
  }, [request.seq]); // eslint-disable-line react-hooks/exhaustive-deps
  useEffect(() => () => session.clear(), [session]);

  const props: WorkbenchPageProps = {
    session, entries,
    api: store.api as unknown as WorkbenchPageProps['api'],
    toast: (text) => store.showToast(text),
    onClose: () => frame.closeWorkbench(),
    onOpenEntry: (entry) => {
      frame.closeWorkbench();
      openEntry(entry);
    },
    onOpenConversation: (id) => void frame.openConversation(id),
    onFollowed: () => void overview.reload(),
    onOpenAllTodos: () => cockpitServices(runtime).todos.openAll(),
    onAsk: (text, entry) => void askFromWorkbench(runtime, frame, overview, text, entry),
  };
  return <WorkbenchPage {...props} />;
}

const NO_ENTRIES: Entry[] = [];
