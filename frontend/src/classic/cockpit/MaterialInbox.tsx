// The home cockpit's material inbox: collapsed at first, its groups by kind
// expanded, each row opening or archiving one item.
import { FileText, FileBarChart } from 'lucide-react';
import { useState } from 'react';
import { displayTitle } from '../../shared/displayText';
import { inboxKey, type InboxItem } from '../../shared/workpanel/model';
import { inboxGroups, inboxSubtitle, inboxTime, isReportKind, isUnread, unreadCount } from './model';
import { COCKPIT_TEXT as T } from './strings';
import { WORKPANEL_TEXT } from '../../shared/workpanel/strings';
import { EmptyState } from '../../shared/ui/States';
import { CollapsibleHead } from '../../shared/ui/Collapsible';

export function MaterialInbox({ items, now, archiveFailed = null, onOpen, onArchive }: {
  items: readonly InboxItem[];
  now: number;
  /** The row whose archive just failed: it says so beside its button. */
  archiveFailed?: string | null;
  onOpen(item: InboxItem): void;
  onArchive(item: InboxItem): void;
}) {
  const [open, setOpen] = useState(false);
  const [closedGroups, setClosedGroups] = useState<ReadonlySet<string>>(new Set());
  const groups = inboxGroups(items);
  const unread = unreadCount(items);
  return (
    <section className="c-inbox" data-testid="material-inbox">
      <CollapsibleHead className="c-section-head" open={open} onToggle={() => setOpen((o) => !o)}>
        {T.inboxHeading}
        {unread > 0 ? <span className="c-badge">{T.inboxUnread(unread)}</span> : null}
      </CollapsibleHead>
      {open ? (groups.length === 0 ? <EmptyState>{T.inboxEmpty}</EmptyState> : groups.map((g) => {
        const expanded = !closedGroups.has(g.kind);
        const report = isReportKind(g.kind);
        return (
          <div key={g.kind} className="c-inbox-group" data-kind={g.kind}>
            <CollapsibleHead className="c-inbox-group-head" open={expanded}
              onToggle={() => setClosedGroups((cur) => {
                const next = new Set(cur);
                if (next.has(g.kind)) next.delete(g.kind); else next.add(g.kind);
                return next;
              })}>
              {g.label} <small>{g.items.length}</small>
            </CollapsibleHead>
            {expanded ? (
              <ul>
                {g.items.map((item) => (
                  <li key={inboxKey(item)} data-key={inboxKey(item)} className="c-inbox-row q-reveal-row" data-reveal="overlay">
                    <button type="button" className="c-inbox-open" onClick={() => onOpen(item)}>
                      {/* The unread dot sits on the icon's corner, so every title starts at the same place. */}
                      <span className="c-inbox-icon">
                        {report ? <FileBarChart size={16} className="c-icon-amber" aria-hidden="true" /> : <FileText size={16} aria-hidden="true" />}
                        {isUnread(item) ? <span className="c-unread-dot" aria-hidden="true" /> : null}
                      </span>
                      <span className="c-inbox-text">
                        <strong title={displayTitle(String(item.title ?? ''))}>{displayTitle(String(item.title ?? item.file_name ?? ''))}</strong>
                        <span className="c-inbox-meta">
                          <small className="c-muted" title={inboxSubtitle(item)}>{inboxSubtitle(item)}</small>
                          <small className="c-muted c-inbox-time">{inboxTime(item, now)}</small>
                        </span>
                      </span>
                    </button>
                    <button type="button" className="q-row-action" onClick={() => onArchive(item)}>{T.archive}</button>
                    {archiveFailed === inboxKey(item) ? <span className="q-error c-inbox-failed">{WORKPANEL_TEXT.archiveFailed}</span> : null}
                  </li>
                ))}
              </ul>
            ) : null}
          </div>
        );
      })) : null}
    </section>
  );
}
