// The classic centre's conversation: the shared conversation view and
// composer in their classic form, with the active entry's state card.
import { useCallback, useMemo } from 'react';
import { Composer, type ComposerStore } from '../../shared/composer/Composer';
import { ConversationView } from '../../shared/conversation/ConversationView';
import { openLocalFile } from '../../shared/localFiles';
import { EntryCard } from '../../shared/overview/EntryCard';
import { cardEntry } from '../../shared/overview/model';
import type { DraftStore } from '../../shared/storage';
import { useObservable, useStoreSelector } from '../../shared/store';
import type { WorkspaceStore } from '../../shared/workspaceStore';
import type { FrameController } from '../frame/controller';
import type { ClassicEntries } from '../overview/entries';
import { answerPathStep } from './model';
import { errorMessage } from '../../shared/errors';
import { displayTitle, storedText } from '../../shared/displayText';

export function Conversation({ store, frame, entries, drafts }: {
  store: WorkspaceStore;
  frame: FrameController;
  entries: ClassicEntries;
  drafts: DraftStore;
}) {
  const f = useObservable(frame);
  const skills = useStoreSelector(frame.skills, (s) => s.list);
  const overview = entries.overview();
  const fresh = useStoreSelector(overview, (s) => s.overview?.entries ?? null);
  const mtime = useStoreSelector(overview, (s) => s.overview?.mtimeMs ?? null);
  // The memo's current version of the entry; its card goes once a read memo no longer lists it.
  const active = useMemo(() => cardEntry(f.entry, fresh), [f.entry, fresh]);
  const openAnswerPath = useCallback((path: string) => {
    const s = store.getState();
    const open = s.screen === 'run' ? s.activeSnapshot : null;
    const sessionId = typeof open?.session?.session_id === 'string' ? open.session.session_id : null;
    const step = answerPathStep(path, sessionId, open?.artifacts ?? []);
    if (step.kind === 'preview') frame.showPreview(step.artifact);
    else if (step.kind === 'system') void openLocalFile(step.path).catch((e: unknown) => store.showToast(errorMessage(e)));
  }, [store, frame]);
  // Sending with an active entry collapses its state card first.
  const sender = useMemo<ComposerStore>(() => ({
    getState: store.getState, subscribe: store.subscribe, api: store.api,
    abortCurrentRun: () => store.abortCurrentRun(),
    sendCurrentMessage: (opts) => {
      frame.collapseEntryCard();
      return store.sendCurrentMessage(opts);
    },
    startRun: (opts) => {
      frame.collapseEntryCard();
      return entries.start(() => store.startRun(opts));
    },
  }), [store, frame, entries]);
  const entry = active ? {
    id: active.id, stable_id: active.id, slug: active.folderSlug, group: active.group, title: storedText(active.title), contextFiles: active.contextFiles,
  } : null;
  return (
    <ConversationView store={store} variant="classic" openAnswerPath={openAnswerPath}
      entry={active ? { title: displayTitle(active.title), cardCollapsed: !f.entryCardExpanded } : null}
      onRestartEntry={() => entries.restart()}
      top={active ? (
        <EntryCard entry={active} collapsed={!f.entryCardExpanded} mtimeMs={mtime} now={Date.now()}
          onCollapse={() => frame.collapseEntryCard()} onExpand={() => frame.setEntry(f.entry, true)} />
      ) : null}>
      <Composer store={sender} drafts={drafts} variant="classic" entry={entry} bus={frame.composer} runtimeSkills={skills} />
    </ConversationView>
  );
}
