// The classic centre's conversation: the shared conversation view and
// composer in their classic form.
import { useCallback } from 'react';
import { Composer } from '../../shared/composer/Composer';
import { ConversationView } from '../../shared/conversation/ConversationView';
import { openLocalFile } from '../../shared/localFiles';
import type { DraftStore } from '../../shared/storage';
import { useObservable } from '../../shared/store';
import type { WorkspaceStore } from '../../shared/workspaceStore';
import type { FrameController } from '../frame/controller';
import { outputForPath } from './model';

export function Conversation({ store, frame, drafts }: { store: WorkspaceStore; frame: FrameController; drafts: DraftStore }) {
  const f = useObservable(frame);
  const openAnswerPath = useCallback((path: string) => {
    const s = store.getState();
    const output = s.screen === 'run' ? outputForPath(s.activeSnapshot?.artifacts ?? [], path) : null;
    if (output) frame.showPreview(output);
    else void openLocalFile(path).catch((e: unknown) => store.showToast(e instanceof Error ? e.message : String(e)));
  }, [store, frame]);
  const entry = f.entry ? {
    id: f.entry.id, stable_id: f.entry.id, slug: f.entry.folderSlug, group: f.entry.group, title: f.entry.title, contextFiles: f.entry.contextFiles,
  } : null;
  return (
    <ConversationView store={store} variant="classic" openAnswerPath={openAnswerPath}
      entry={f.entry ? { title: f.entry.title, cardCollapsed: !f.entryCardExpanded } : null}>
      <Composer store={store} drafts={drafts} variant="classic" entry={entry} bus={frame.composer} />
    </ConversationView>
  );
}
