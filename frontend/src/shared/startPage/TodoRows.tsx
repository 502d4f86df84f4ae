// The start page's most urgent to-dos. Both UIs use it.
import { Check } from 'lucide-react';
import { Icon } from '../ui/Icon';
import { START_TEXT as T } from './strings';
import { todoDue, todoOrigin, todoTitle, type ActionItem } from './model';

export interface TodoRowsProps {
  /** The rows shown: the most urgent few. */
  items: readonly ActionItem[];
  /** How many to-dos are pending in all: the heading's count (the shown rows when not given). */
  total?: number;
  /** Items whose completion is on its way. */
  completing: ReadonlySet<string>;
  /** A row with a conversation was chosen. */
  onOpenOrigin(item: ActionItem): void;
  onComplete(item: ActionItem): void;
  /** The time the day labels count from (now when not given). */
  now?: number;
}

export function TodoRows({ items, total = items.length, completing, onOpenOrigin, onComplete, now = Date.now() }: TodoRowsProps) {
  return (
    <section className="q-todos" aria-label={T.todosTitle}>
      <h3 className="q-todos-title">{T.todosTitle} <span className="q-count">{total}</span></h3>
      <ul>
        {items.map((item) => {
          const title = todoTitle(item);
          const origin = todoOrigin(item);
          return (
            <li key={item.id} className="q-todo-row" data-key={item.id}>
              {origin ? (
                <button type="button" className="q-todo-title" title={T.todoOpenOrigin(title)} onClick={() => onOpenOrigin(item)}>{title}</button>
              ) : (
                <span className="q-todo-title">{title}</span>
              )}
              <span className="q-todo-due">{todoDue(item, now)}</span>
              <button type="button" className="q-todo-done" aria-label={T.todoComplete} title={T.todoComplete}
                disabled={completing.has(item.id)} onClick={() => onComplete(item)}><Icon icon={Check} size="sm" /></button>
            </li>
          );
        })}
      </ul>
    </section>
  );
}
