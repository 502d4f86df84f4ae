// "全部待办": every pending to-do, with completion and the way back to the
// conversation it came from. Reloaded on opening and whenever the to-do
// revision moves while it is open.
import { useEffect, useMemo, useRef } from 'react';
import { useObservable } from '../../shared/store';
import type { ActionItem } from '../../shared/todo/model';
import { DrawerService, type TodoApi } from '../../shared/todo/page';
import { TODO_TEXT } from '../../shared/todo/strings';
import { Dialog } from '../../shared/ui/Dialog';
import { Button } from '../../shared/ui/Button';
import { FactLine } from '../../shared/ui/FactLine';
import { showsBackButton } from './model';
import { COCKPIT_TEXT as T } from './strings';
import { EmptyState, ErrorState, LoadingState } from '../../shared/ui/States';

const text = (v: unknown) => (typeof v === 'string' ? v.trim() : '');

export function AllTodosDialog({ api, revision, onRevision, openConversationId, onJump, onClose }: {
  api: Pick<TodoApi, 'listActionItems' | 'updateActionItemStatus'>;
  revision: number;
  onRevision(): void;
  openConversationId: string | null;
  /** Goes to the to-do's origin; the dialog has closed by then. */
  onJump(item: ActionItem): void;
  onClose(): void;
}) {
  const revised = useRef(onRevision);
  revised.current = onRevision;
  const drawer = useMemo(() => new DrawerService(api, () => revised.current()), [api]);
  const s = useObservable(drawer);
  useEffect(() => { void drawer.load(); }, [drawer, revision]);

  let body;
  if (s.loading && s.items.length === 0) body = <LoadingState>{TODO_TEXT.drawerLoading}</LoadingState>;
  else if (s.error) body = <ErrorState>{s.error}</ErrorState>;
  else if (s.items.length === 0) body = <EmptyState>{TODO_TEXT.drawerEmpty}</EmptyState>;
  else {
    body = (
      <ul className="c-all-todos">
        {s.items.map((item) => {
          const fm = item.frontmatter ?? {};
          const line = [text(fm.due_label), text(fm.owner)].filter(Boolean);
          const origin = text(fm.origin_conversation_id);
          const title = text(fm.title) || item.id;
          const status = s.completing === item.id ? TODO_TEXT.archiving : s.rowError[item.id] ? `· ${s.rowError[item.id]}` : null;
          return (
            <li key={item.id} data-key={item.id}>
              <button type="button" className="c-todo-check" aria-label={TODO_TEXT.completeOne} title={T.completeTitle}
                onClick={() => void drawer.complete(item.id)} />
              <div>
                {/* At most three lines, as the radar's rows; the whole title in the tooltip. */}
                <strong className="q-clamp q-clamp-3" title={title}>{title}</strong>
                {line.length ? <FactLine className="c-muted" facts={line} title={line.join(' · ')} /> : null}
                {status ? <div className={s.rowError[item.id] && s.completing !== item.id ? 'c-todo-error' : 'c-muted'}>{status}</div> : null}
              </div>
              {showsBackButton(item, openConversationId) ? (
                <Button className="q-button" disabled={!origin} reason={TODO_TEXT.noConversation}
                  aria-label={origin ? T.backLabel : TODO_TEXT.noConversation} title={T.backLabel}
                  onClick={() => { onClose(); onJump(item); }}>{T.backToConversation}</Button>
              ) : null}
            </li>
          );
        })}
      </ul>
    );
  }
  return (
    <Dialog title={T.allTodos} onClose={onClose} testId="all-todos" closeLabel={T.drawerClose}>
      <small className="c-muted">{TODO_TEXT.drawerTitle}</small>
      {body}
    </Dialog>
  );
}
