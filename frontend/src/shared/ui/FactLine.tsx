// A line of facts ("对话产出 · 2026-12-16 04:17"): each fact stays whole and
// the line breaks only between them. The "·" before a fact hangs left of the
// line's start, outside the box, where the box cuts it off: a line never
// starts or ends with one.
import { Fragment } from 'react';

export function FactLine({ facts, className, title }: {
  facts: ReadonlyArray<string | null | undefined | false>;
  className?: string;
  /** The whole line, for a line whose facts may be cut. */
  title?: string;
}) {
  const shown = facts.filter((f): f is string => typeof f === 'string' && f !== '');
  return (
    <span className={`q-facts${className ? ` ${className}` : ''}`} title={title}>
      <span className="q-facts-run">
        {shown.map((fact, i) => (i === 0 ? <span key={i} className="q-fact">{fact}</span> : (
          <Fragment key={i}><wbr /><span className="q-fact"><span className="q-fact-sep"> · </span>{fact}</span></Fragment>
        )))}
      </span>
    </span>
  );
}
