// The "解决方案待确认" rows and the detail sheet of one suggestion.
import { useState } from 'react';
import { CentreDetailSheet } from '../ui/CentreDetailSheet';
import { Button } from '../ui/Button';
import { useObservable } from '../store';
import { buttons, cardTitle, coverageLine, sections, statusLabel, summaryLine } from './model';
import type { S2mService } from './service';
import { S2M_TEXT as T } from './strings';
import type { S2mItem } from './types';
import { Chip } from '../ui/Chip';
import { CollapsibleHead } from '../ui/Collapsible';

export function S2mSheet({ item, service, onClose }: { item: S2mItem; service: S2mService; onClose: () => void }) {
  const { busyId } = useObservable(service);
  const coverage = coverageLine(item);
  const summary = summaryLine(item);
  return (
    <CentreDetailSheet title={cardTitle(item)} onClose={onClose} sheetId={`s2m-${item.item_id}`}>
      <div className="q-s2m-sheet" data-testid="s2m-sheet">
        <div className="q-s2m-card">
          {/* Each line keeps to a few lines of its own, the whole of it in its tooltip, so the decision stays near. */}
          <p className="q-muted q-clamp q-clamp-3" title={summary}>{summary}</p>
          {coverage ? <p className="q-muted q-clamp q-clamp-3" title={coverage}>{coverage}</p> : null}
          {sections(item).map((s, i) => (
            <section key={i} className="q-s2m-section">
              <h4 className="q-clamp" title={s.title}>{s.title}</h4>
              {s.lines.map((line, j) => <p key={j} className="q-s2m-line q-clamp q-clamp-6" title={line}>{line}</p>)}
            </section>
          ))}
        </div>
        {/* The decision stays in view at the sheet's foot however long the card runs. */}
        <footer className="q-s2m-actions">
          {buttons(item, busyId !== null).map((b) => (
            <Button
              key={b.label} title={b.tooltip} disabled={b.disabled} reason={b.tooltip} data-primary={b.primary}
              className={b.primary ? 'q-primary' : undefined}
              onClick={async () => {
                await service.run(item, b.action);
                if (!service.getState().inbox.items.some((i) => i.item_id === item.item_id) || b.action === 'discuss') onClose();
              }}
            >{b.label}</Button>
          ))}
        </footer>
      </div>
    </CentreDetailSheet>
  );
}

export function S2mSection({ service, relativeTime }: { service: S2mService; relativeTime: (v: unknown) => string }) {
  const { inbox, readFailed, read } = useObservable(service);
  const [open, setOpen] = useState(false);
  const [detail, setDetail] = useState<string | null>(null);
  const item = detail ? inbox.items.find((i) => i.item_id === detail) ?? null : null;
  return (
    <section className="q-wp-section q-s2m-section" data-testid="s2m-section">
      <CollapsibleHead className="q-wp-section-head" open={open} onToggle={() => setOpen(!open)}>
        {T.heading} <span className="q-count">{inbox.unread_count}</span>
      </CollapsibleHead>
      {readFailed !== null ? (
        <p className="q-muted q-s2m-read-failed" role="status">{read ? T.readFailedKept(readFailed) : T.readFailed(readFailed)}</p>
      ) : null}
      {open ? (
        <ul className="q-wp-rows">
          {inbox.items.map((i) => (
            <li key={i.item_id} data-key={i.item_id} className="q-wp-row q-s2m-row" data-unread={i.unread === true}>
              <button type="button" className="q-link q-wp-title" title={cardTitle(i)} onClick={() => setDetail(i.item_id)}>{cardTitle(i)}</button>
              <span className="q-muted">{relativeTime(i.date ?? i.created_at)}</span>
              <Chip variant="outline">{statusLabel(i)}</Chip>
            </li>
          ))}
        </ul>
      ) : null}
      {item ? <S2mSheet item={item} service={service} onClose={() => setDetail(null)} /> : null}
    </section>
  );
}
