// The active entry's state card above its conversation: expanded it shows the
// memo's card; a click (not on a link or control, nor while selecting text),
// Enter or Space collapses it to a bar.
import { displayTitle, storedText } from '../displayText';
import { relativeTime } from '../time/format';
import { NoteMarkdown } from '../answer/NoteMarkdown';
import { GroupIcon } from './GroupIcon';
import { cardBody, clickCollapsesCard, groupStyle, type Entry } from './model';
import { OVERVIEW_TEXT as T } from './strings';

export function EntryCard({ entry, collapsed, mtimeMs, now, onCollapse, onExpand }: {
  entry: Entry;
  collapsed: boolean;
  mtimeMs: number | null;
  now: number;
  onCollapse: () => void;
  onExpand: () => void;
}) {
  const style = groupStyle(entry.group);
  const body = cardBody(entry);
  if (collapsed) {
    return (
      <div className="q-entry-bar" data-group-style={style} data-testid="entry-card" data-collapsed="true">
        <span className="q-entry-bar-title"><GroupIcon style={style} />{T.collapsed(displayTitle(entry.group), displayTitle(entry.title))}</span>
        <button type="button" onClick={onExpand}>{T.expand}</button>
      </div>
    );
  }
  return (
    <div
      className="q-entry-card" data-group-style={style} data-testid="entry-card" data-collapsed="false"
      role="button" tabIndex={0} aria-label={T.cardLabel} title={T.cardTip}
      onClick={(e) => {
        if (clickCollapsesCard(e.target as Element, window.getSelection()?.toString() ?? '', e.currentTarget)) onCollapse();
      }}
      onKeyDown={(e) => {
        if ((e.key === 'Enter' || e.key === ' ') && e.target === e.currentTarget) {
          e.preventDefault();
          onCollapse();
        }
      }}
    >
      <div className="q-row">
        <span className="q-entry-group"><GroupIcon style={style} />{displayTitle(entry.group)}</span>
        {mtimeMs !== null ? <span className="q-muted" title={T.updatedTip}>{T.updatedBy(relativeTime(mtimeMs, now))}</span> : null}
      </div>
      <h3>{displayTitle(entry.title)}</h3>
      {storedText(entry.meta) ? <p className="q-muted">{displayTitle(entry.meta)}</p> : null}
      <p className="q-entry-headline">{displayTitle(entry.headline)}</p>
      {body ? <NoteMarkdown text={body} /> : null}
      <p className="q-muted">{T.readDone}</p>
    </div>
  );
}
