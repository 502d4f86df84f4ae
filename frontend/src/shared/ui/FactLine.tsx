// A line of facts ("对话产出 · 2026-12-16 04:17"): each fact stays whole and
// the line breaks only between them.
import { Fragment } from 'react';

export function FactLine({ facts, className }: { facts: ReadonlyArray<string | null | undefined | false>; className?: string }) {
  const shown = facts.filter((f): f is string => typeof f === 'string' && f !== '');
  return (
    <span className={className}>
      {shown.map((fact, i) => {
        const last = i === shown.length - 1;
        return <Fragment key={i}><span className="q-fact">{fact}{last ? '' : ' ·'}</span>{last ? '' : ' '}</Fragment>;
      })}
    </span>
  );
}
