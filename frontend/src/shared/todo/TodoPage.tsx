// The 待办 view: action items, business flows by status and notifications.
import { useEffect, useMemo, useState } from 'react';
import { PanelLeftClose, PanelLeftOpen } from 'lucide-react';
import { systemClock, type Clock } from '../clock';
import { useObservable } from '../store';
import { outputTime } from '../time/format';
import {
  FLOW_TABS, flowFailure, flowMeta, flowTaskId, flowTitle, itemDue, itemTitle, notificationBody, notificationId, notificationTitle, originConversation, todoCounts,
  type ActionItem, type FlowTab,
} from './model';
import { FoldMark } from '../ui/Collapsible';
import { Tabs } from '../ui/Tabs';
import { TodoPageService, type TodoApi } from './page';
import { TODO_TEXT as T } from './strings';
import { EmptyState, ErrorState, LoadingState } from '../ui/States';

type Source = 'personal' | 'flows' | 'notifications';

/** Rows a list shows at first and adds with each 展开更多: a runtime's list of thousands never renders at once. */
export const TODO_PAGE = 100;

/** A list's first rows, then a page more for each press of 展开更多. */
function PagedRows<T>({ items, row }: { items: readonly T[]; row: (item: T) => React.ReactNode }) {
  const [limit, setLimit] = useState(TODO_PAGE);
  const more = items.length - limit;
  return (
    <>
      <ul className="q-todo-rows">{(more > 0 ? items.slice(0, limit) : items).map(row)}</ul>
      {more > 0 ? <button type="button" className="q-link q-todo-more" onClick={() => setLimit(limit + TODO_PAGE)}>{T.showMore(more)}</button> : null}
    </>
  );
}

export function TodoPage({ api, revision, clock = systemClock, onRevision, onOpenConversation, onOpenFlow }: {
  api: TodoApi;
  revision: number;
  clock?: Clock;
  onRevision: () => void;
  onOpenConversation: (item: ActionItem) => void;
  onOpenFlow: (taskId: string) => void;
}) {
  const service = useMemo(() => new TodoPageService(api, onRevision), [api, onRevision]);
  const s = useObservable(service);
  const [source, setSource] = useState<Source>('personal');
  const [tab, setTab] = useState<FlowTab>('pending');
  const [sideOpen, setSideOpen] = useState(true);
  const [rowError, setRowError] = useState<Record<string, string>>({});
  /** The notifications the user opened on this page: their bodies read whole. */
  const [opened, setOpened] = useState<ReadonlySet<string>>(() => new Set());
  useEffect(() => { void service.load(); }, [service, revision]);
  const now = clock.now();
  const counts = todoCounts(s.items, s.flows.pending, s.notifications);

  const complete = async (id: string) => {
    const error = await service.complete(id);
    setRowError((r) => ({ ...r, [id]: error ?? '' }));
  };

  let body: React.ReactNode;
  if (s.loading) body = <LoadingState>{T.loading}</LoadingState>;
  else if (source === 'personal') {
    body = s.itemsError !== null ? (
      <ErrorState action={<button type="button" onClick={() => void service.load()}>{T.retry}</button>}>{s.itemsError}</ErrorState>
    ) : s.items.length === 0 ? <EmptyState>{T.noPersonal}</EmptyState> : (
      <PagedRows key="personal" items={s.items} row={(item) => {
          const title = itemTitle(item);
          return (
            <li key={item.id} className="q-todo-row" data-key={item.id}>
              {originConversation(item)
                ? <button type="button" className="q-link" aria-label={T.openOrigin(title)} onClick={() => onOpenConversation(item)}><span className="q-clamp">{title}</span></button>
                : <span className="q-clamp">{title}</span>}
              <span className="q-muted">{itemDue(item, now)}</span>
              <button type="button" className="q-row-action" disabled={s.completing !== null} onClick={() => void complete(item.id)}>{T.complete}</button>
              {rowError[item.id] ? <span className="q-error">{rowError[item.id]}</span> : null}
            </li>
          );
        }} />
    );
  } else if (source === 'flows') {
    const list = s.flows[tab];
    const failed = s.flowsFailed !== null
      ? <p className="q-muted q-todo-read-failed" role="status">{s.flowsRead ? T.flowsFailedKept(s.flowsFailed) : T.flowsFailed(s.flowsFailed)}</p> : null;
    body = !s.flowsRead ? (failed ?? <LoadingState>{T.loading}</LoadingState>) : (
      <>
        {failed}
        <Tabs value={tab} onChange={setTab} items={FLOW_TABS.map((t) => ({ value: t, label: `${T.tabs[t]} ${s.flows[t].length}` }))} />
        {list.length === 0 ? <EmptyState>{T.emptyTab[tab]}</EmptyState> : (
          <PagedRows key={tab} items={list} row={(f) => {
              const failure = flowFailure(f);
              const task = flowTaskId(f);
              const meta = flowMeta(f, now);
              return (
                <li key={f.flow_instance_id} className="q-todo-row" data-key={f.flow_instance_id}>
                  {task
                    ? <button type="button" className="q-link" onClick={() => onOpenFlow(task)}><span className="q-clamp">{flowTitle(f)}</span></button>
                    : <span className="q-clamp">{flowTitle(f)}</span>}
                  <span className="q-muted q-clamp q-clamp-1" title={meta}>{meta}</span>
                  {failure ? <span className="q-error">{failure}</span> : null}
                </li>
              );
            }} />
        )}
      </>
    );
  } else {
    const failed = s.notificationsFailed !== null
      ? <p className="q-muted q-todo-read-failed" role="status">{s.notificationsRead ? T.notificationsFailedKept(s.notificationsFailed) : T.notificationsFailed(s.notificationsFailed)}</p> : null;
    const list = !s.notificationsRead ? (failed ? null : <LoadingState>{T.loading}</LoadingState>)
      : s.notifications.length === 0 ? <EmptyState>{T.noNotifications}</EmptyState> : (
      <PagedRows key="notifications" items={s.notifications} row={(n) => {
          const id = notificationId(n);
          const open = opened.has(id);
          return (
            <li key={id} className="q-todo-row q-todo-note q-reveal-row" data-reveal="overlay" data-key={id} data-unread={n.unread === true}>
              <button type="button" className="q-link" title={notificationTitle(n)} aria-expanded={open} onClick={() => {
                setOpened((cur) => { const next = new Set(cur); if (open) next.delete(id); else next.add(id); return next; });
                if (!open) void service.openNotification(n);
              }}><FoldMark /><span className="q-todo-note-title">{notificationTitle(n)}</span></button>
              <span className="q-todo-body" data-open={open}>{notificationBody(n)}</span>
              <span className="q-muted">{outputTime(n.received_at, now)}</span>
              <button type="button" className="q-row-action" onClick={() => void service.archiveNotification(n)}>{T.archiveNotification}</button>
            </li>
          );
        }} />
    );
    body = <>{failed}{list}</>;
  }

  // A count shows once its list has answered.
  const sources: Array<[Source, number | null]> = [
    ['personal', s.loading || s.itemsError !== null ? null : counts.personal],
    ['flows', s.flowsRead ? counts.flows : null],
    ['notifications', s.notificationsRead ? counts.notifications : null],
  ];
  return (
    <div className="q-todo-page" data-testid="todo-page">
      <aside className="q-todo-side" data-open={sideOpen}>
        {sideOpen ? (
          <button type="button" className="q-icon q-todo-fold" aria-expanded aria-label={T.sideCollapse} title={T.sideCollapse} onClick={() => setSideOpen(false)}>
            <PanelLeftClose size={18} />
          </button>
        ) : (
          <button type="button" className="q-icon" aria-expanded={false} aria-label={T.sideExpand} title={T.sideExpand} onClick={() => setSideOpen(true)}>
            <PanelLeftOpen size={18} />
          </button>
        )}
        {sideOpen ? (
          <>
            <h3>{T.sideTitle}</h3>
            {sources.map(([key, n]) => (
              <button key={key} type="button" data-source={key} aria-pressed={source === key} onClick={() => setSource(key)}>
                {T.sources[key]}{n === null ? null : <> <span className="q-count">{n}</span></>}
              </button>
            ))}
          </>
        ) : null}
      </aside>
      <section className="q-todo-main">
        <header>
          <span className="q-eyebrow">{T.eyebrow}</span>
          <h2>{T.sources[source]}</h2>
          <p className="q-muted">{T.scopeNote}</p>
        </header>
        {body}
      </section>
    </div>
  );
}
