// An entry's history: its old outputs, its closed to-dos and the
// conversations after the first four, each part shown only when it holds
// something (the history's count covers them all).
import { itemTitle } from '../todo/model';
import { Chip } from '../ui/Chip';
import { displayTitle } from '../displayText';
import { historyLabel, outputTitle, type Output, type PanelActionItem } from './model';
import { WORKPANEL_TEXT as T } from './strings';

const str = (v: unknown) => (typeof v === 'string' ? v : typeof v === 'number' ? String(v) : '');

export function HistoryParts({ old, closed, older }: {
  old: readonly Output[];
  closed: readonly PanelActionItem[];
  older: ReadonlyArray<Record<string, unknown>>;
}) {
  return (
    <>
      {old.length ? (
        <>
          <h4>{T.oldOutputs}</h4>
          <ul className="q-wp-rows">{old.map((o) => <li key={str(o.id) || str(o.filePath)} className="q-wp-row">{outputTitle(o)}</li>)}</ul>
        </>
      ) : null}
      {closed.length ? (
        <>
          <h4>{T.closedTodos}</h4>
          <ul className="q-wp-rows">{closed.map((i) => <li key={i.id} className="q-wp-row"><span className="q-wp-title">{itemTitle(i)}</span><Chip variant="outline">{historyLabel(i)}</Chip></li>)}</ul>
        </>
      ) : null}
      {older.length ? (
        <>
          <h4>{T.olderConversations}</h4>
          <ul className="q-wp-rows">{older.map((x) => <li key={str(x.session_id)} className="q-wp-row">{displayTitle(str(x.title))}</li>)}</ul>
        </>
      ) : null}
    </>
  );
}
