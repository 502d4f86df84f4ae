// "Quor 这次看了什么": one row per material a run read, with its detail.
import type { LookedAtLine } from './model';

export function LookedAtRows({ lines }: { lines: readonly LookedAtLine[] }) {
  return (
    <ul className="q-wp-rows" data-testid="looked-at">
      {lines.map((line) => (
        <li key={line.id} className="q-wp-row" data-key={line.id}>
          <span className="q-wp-title">{line.label}</span>
          {line.detail ? <span className="q-muted" title={line.detail}>{line.detail}</span> : null}
        </li>
      ))}
    </ul>
  );
}
