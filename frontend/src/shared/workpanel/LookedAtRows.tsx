// "Quor 这次看了什么": one row per material a run read, with its detail; both
// at most a line or two, the whole in the tooltip.
import type { LookedAtLine } from './model';

export function LookedAtRows({ lines }: { lines: readonly LookedAtLine[] }) {
  return (
    <ul className="q-wp-rows" data-testid="looked-at">
      {lines.map((line) => (
        <li key={line.id} className="q-wp-row" data-key={line.id}>
          <span className="q-wp-title q-clamp" title={line.label}>{line.label}</span>
          {line.detail ? <span className="q-muted q-clamp q-clamp-1" title={line.detail}>{line.detail}</span> : null}
        </li>
      ))}
    </ul>
  );
}
