// The attention radar: one collapsible row per item, then the standing
// items with their members. Both UIs use it.
import { memo, useRef, useState } from 'react';
import { displayTitle, storedText } from '../displayText';
import {
  createdDay, goLabel, isUnverified, memberItem, radarSections, splitTitle, standingMembers, type AttentionItem,
} from './model';
import { START_TEXT as T } from './strings';
import { Chip } from '../ui/Chip';
import { FoldMark } from '../ui/Collapsible';
import { useInView } from '../ui/useInView';

export interface RadarProps {
  items: readonly AttentionItem[];
  standing: readonly AttentionItem[];
  onOpen(item: AttentionItem): void;
  /** Shows a day from a member's creation time. */
  formatDate?(iso: string): string;
}

export function AttentionRadar({ items, standing, onOpen, formatDate = createdDay }: RadarProps) {
  return (
    <section className="q-radar" aria-label={T.radarTitle}>
      {items.length > 0 && (
        <>
          <h3 className="q-radar-title">{T.radarTitle} <span className="q-count">{items.length}</span></h3>
          <ul className="q-radar-list">
            {items.map((item) => <RadarRow key={item.item_id} item={item} onOpen={onOpen} />)}
          </ul>
        </>
      )}
      {standing.length > 0 && (
        <div className="q-radar-standing">
          <h4>{T.standingTitle(standing.length)}</h4>
          <ul className="q-radar-list">
            {standing.map((s) => <StandingRow key={s.item_id} item={s} onOpen={onOpen} formatDate={formatDate} />)}
          </ul>
        </div>
      )}
    </section>
  );
}

const RadarRow = memo(function RadarRow({ item, onOpen }: { item: AttentionItem; onOpen(item: AttentionItem): void }) {
  const [open, setOpen] = useState(false);
  // Unfolded, the row's action shows without a scroll.
  const go = useRef<HTMLButtonElement>(null);
  useInView(go, open || null);
  const { name, status } = splitTitle(item.title);
  return (
    <li className="q-radar-row" data-key={item.item_id} data-open={open || undefined}>
      <button type="button" className="q-radar-head" aria-expanded={open} onClick={() => setOpen(!open)}>
        <FoldMark />
        <span className="q-radar-name">{displayTitle(name)}</span>
        {status && <Chip tone="accent">{status}</Chip>}
        {isUnverified(item) && <Chip tone="danger">{T.unverified}</Chip>}
        {!open && item.next_action && <span className="q-radar-preview">{displayTitle(item.next_action)}</span>}
      </button>
      {open && (
        <div className="q-radar-body">
          {radarSections(item).map((s) => (
            <p key={s.label} className="q-detail-text"><strong>{s.label}</strong>{s.text}</p>
          ))}
          <button ref={go} type="button" className="q-button q-primary" onClick={() => onOpen(item)}>{goLabel(item.destination)}</button>
        </div>
      )}
    </li>
  );
});

function StandingRow({ item, onOpen, formatDate }: { item: AttentionItem; onOpen(item: AttentionItem): void; formatDate(iso: string): string }) {
  const [open, setOpen] = useState(false);
  const [all, setAll] = useState(false);
  const { members, more } = standingMembers(item, all);
  return (
    <li className="q-radar-row" data-key={item.item_id}>
      <button type="button" className="q-radar-head q-radar-head-count" aria-expanded={open} onClick={() => setOpen(!open)}>
        <FoldMark />
        <span className="q-radar-name">{displayTitle(item.title ?? '')}</span>
        <span className="q-count">{item.cohort?.members?.length ?? 0}</span>
      </button>
      {open && (
        <div className="q-radar-body">
          {item.why_now && <p className="q-clamp q-clamp-3" title={displayTitle(item.why_now)}>{displayTitle(item.why_now)}</p>}
          <ul className="q-radar-members">
            {members.map((m) => (
              <li key={m.object_id ?? storedText(m.name)} data-key={`${item.item_id}:${m.object_id ?? ''}`}>
                <span className="q-radar-member q-clamp">{displayTitle(m.name ?? '')}</span>
                {m.source_created_at && <span className="q-muted q-nowrap">{T.createdAt(formatDate(m.source_created_at))}</span>}
                {m.destination?.kind === 'object' && (
                  <button type="button" className="q-link" onClick={() => onOpen(memberItem(item, m))}>{T.goObject}</button>
                )}
              </li>
            ))}
          </ul>
          {more && <button type="button" className="q-link" onClick={() => setAll(true)}>{more}</button>}
        </div>
      )}
    </li>
  );
}
