// The classic centre's conversation: header, messages and composer.
import { openSessionId, openSessionRunning } from '../../shared/conversation/model';
import { headerTitle } from '../../shared/conversation/view';
import { draftKey, type DraftStore } from '../../shared/storage';
import { useObservable, useStoreSelector } from '../../shared/store';
import { MessageList } from '../../shared/ui/MessageList';
import type { WorkspaceStore } from '../../shared/workspaceStore';
import type { FrameController } from '../frame/controller';
import { Composer, type SourceFile } from './Composer';
import { classicSubtitle } from './model';
import { CLASSIC_CONVERSATION_TEXT as T } from './strings';

export function Conversation({ store, frame, drafts }: { store: WorkspaceStore; frame: FrameController; drafts: DraftStore }) {
  const session = useStoreSelector(store, (s) => s.activeSnapshot?.session ?? null);
  const onHome = useStoreSelector(store, (s) => s.screen !== 'run');
  const openId = useStoreSelector(store, openSessionId);
  const running = useStoreSelector(store, openSessionRunning);
  const profile = useStoreSelector(store, (s) => s.profile);
  const f = useObservable(frame);
  const shown = onHome ? null : session;
  const entryTitle = f.entry?.title ?? null;
  const header = { session: shown ? { ...shown, user_profile: { operating_unit_name: profile?.operating_unit_name } } : null, entryTitle, entryCardCollapsed: !f.entryCardExpanded };

  const send = async (text: string, files: SourceFile[]) => {
    if (f.entry) frame.collapseEntryCard();
    if (shown && openId) {
      await store.sendCurrentMessage({ text, files, artifactTarget: f.artifactTarget ?? undefined });
    } else {
      await store.startRun({ text, files, entry: f.entry ? entryRef(f.entry) : undefined });
    }
    frame.setArtifactTarget(null);
  };

  return (
    <section className="c-conversation q-conversation" data-testid="conversation">
      <header className="c-conversation-head">
        <h2>{headerTitle(header)}</h2>
        <small className="c-muted" data-testid="conversation-subtitle">{classicSubtitle(header)}</small>
      </header>
      <div className="c-messages">{shown && <MessageList store={store} />}</div>
      <Composer drafts={drafts} draftKey={draftKey(f.entry?.id ?? null, shown ? openId : null)} placeholder={T.placeholder}
        running={running} prefill={f.prefill} onSend={send} onStop={() => void store.abortCurrentRun()} onError={(m) => store.showToast(m)} />
    </section>
  );
}

/** The entry reference a conversation is started with. */
export function entryRef(entry: Record<string, unknown>) {
  return { stable_id: entry.id, slug: entry.folderSlug, group: entry.group, title: entry.title, contextFiles: entry.contextFiles };
}
