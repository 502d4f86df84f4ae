// A data table in its own horizontally scrolling box: a header row, numeric
// columns right-aligned in even figures, zebra rows and a hover row.
import type { ReactNode } from 'react';
import { useKeyboardScroll } from './keyboardScroll';

export interface TableColumn {
  label: ReactNode;
  /** Amounts, counts and days: right-aligned with even figures. */
  numeric?: boolean;
}

/**
 * A header label; a unit at its end ("应付金额（元）") may go under the label
 * when the column is narrow, so a wide table fits its box without cutting words.
 */
function HeaderLabel({ label }: { label: ReactNode }) {
  if (typeof label !== 'string') return <>{label}</>;
  const unit = /（[^（）]+）$/.exec(label);
  if (!unit || unit.index === 0) return <span className="q-th-part">{label}</span>;
  return <><span className="q-th-part">{label.slice(0, unit.index)}</span><wbr /><span className="q-th-part">{unit[0]}</span></>;
}

/** A cell this short (a name, a date, an amount, a state) stays on one line; the table scrolls sideways instead. */
const KEEP_WHOLE_CHARS = 16;
/** The class of a cell holding `text`: `q-keep` (one line) when it is short. */
export const keepClass = (text: string): string | undefined => (Array.from(text.trim()).length <= KEEP_WHOLE_CHARS ? 'q-keep' : undefined);

/** The class of a cell in a numeric column, for tables that lay out their own rows. */
export const cellClass = (numeric: boolean | undefined): string | undefined => (numeric ? 'q-num' : undefined);

export function Table({ columns, rows, rowKeys, label, className, children }: {
  columns: ReadonlyArray<TableColumn>;
  /** The cells of each row, in column order; or lay out the bodies as children. */
  rows?: ReadonlyArray<ReadonlyArray<ReactNode>>;
  /** Each row's `data-key`. */
  rowKeys?: ReadonlyArray<string>;
  /** The accessible name (the table's caption where it has no heading). */
  label?: string;
  /** An extra class on the table, for the screen's own rules. */
  className?: string;
  children?: ReactNode;
}) {
  const keyboardScroll = useKeyboardScroll<HTMLDivElement>();
  return (
    <div className="q-table-box" ref={keyboardScroll}>
      <table className={`q-table${className ? ` ${className}` : ''}`} aria-label={label}>
        <thead><tr>{columns.map((c, i) => <th key={i} scope="col" className={cellClass(c.numeric)}><HeaderLabel label={c.label} /></th>)}</tr></thead>
        {rows ? (
          <tbody>
            {rows.map((r, i) => (
              <tr key={rowKeys?.[i] ?? i} data-key={rowKeys?.[i]}>
                {r.map((cell, k) => <td key={k} className={cellClass(columns[k]?.numeric)}>{cell}</td>)}
              </tr>
            ))}
          </tbody>
        ) : null}
        {children}
      </table>
    </div>
  );
}
