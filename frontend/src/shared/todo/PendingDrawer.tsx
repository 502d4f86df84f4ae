// The pending-items drawer ("全部待办"): the pending action items, one
// completion at a time, and a way back to each item's conversation.
import { useEffect, useMemo } from 'react';
import { useObservable } from '../store';
import { displayTitle } from '../displayText';
import { originConversation, type ActionItem } from './model';
import { DrawerService, type TodoApi } from './page';
import { TODO_TEXT as T } from './strings';
import { EmptyState, ErrorState, LoadingState } from '../ui/States';
import { Check } from 'lucide-react';
import { Icon } from '../ui/Icon';
import { UI_TEXT } from '../ui/strings';
import { useEscape } from '../ui/escape';
import { FrameHead } from '../ui/FrameHead';
import { Button } from '../ui/Button';

export function PendingDrawer({ api, revision, conversationId, onRevision, onBack, onClose }: {
  api: Pick<TodoApi, 'listActionItems' | 'updateActionItemStatus'>;
  revision: number;
  conversationId: string | null;
  onRevision: () => void;
  /** 回到对话 on an item that names its conversation. */
  onBack: (item: ActionItem) => void;
  onClose: () => void;
}) {
  const service = useMemo(() => new DrawerService(api, onRevision), [api, onRevision]);
  const s = useObservable(service);
  useEffect(() => { void service.load(); }, [service, revision]);
  useEscape('layer', onClose);
  return (
    <>
      {/* The page beside the drawer is dimmed, as under every layer; a press there closes the drawer. */}
      <div className="q-drawer-scrim" aria-hidden onClick={onClose} />
      <aside className="q-drawer" data-testid="pending-drawer" aria-label={T.drawerAll}>
        <FrameHead title={<><strong>{T.drawerTitle}</strong><span className="q-muted">{T.drawerAll}</span></>} closeLabel={UI_TEXT.close} onClose={onClose} />
        {s.loading ? <LoadingState>{T.drawerLoading}</LoadingState> : s.error ? <ErrorState>{s.error}</ErrorState>
          : s.items.length === 0 ? <EmptyState>{T.drawerEmpty}</EmptyState> : (
            <ul className="q-wp-rows">
              {s.items.map((item) => {
                const origin = originConversation(item);
                const meta = [item.frontmatter?.due_label, item.frontmatter?.owner].map((v) => displayTitle(v ?? '')).filter(Boolean).join(' · ');
                return (
                  <li key={item.id} className="q-wp-row" data-key={item.id}>
                    <span className="q-wp-title">{displayTitle(item.frontmatter?.title ?? '') || item.id}</span>
                    {meta ? <span className="q-muted">{meta}</span> : null}
                    {origin === conversationId && origin ? null : (
                      <Button disabled={!origin} reason={T.noConversation} onClick={() => origin && onBack(item)}>{T.backToConversation}</Button>
                    )}
                    <button type="button" aria-label={T.completeOne} disabled={s.completing !== null} onClick={() => void service.complete(item.id)}><Icon icon={Check} size="sm" /></button>
                    {s.completing === item.id ? <span className="q-muted">{T.archiving}</span> : null}
                    {s.rowError[item.id] ? <span className="q-error">{s.rowError[item.id]}</span> : null}
                  </li>
                );
              })}
            </ul>
          )}
      </aside>
    </>
  );
}
