// A line of pieces joined by " · ": where it wraps, it wraps after a dot, so a
// piece stays whole where it fits and the dot ends the line it follows, never
// starting the next. The text stays exactly as given.
import { Fragment } from 'react';

const SEPARATOR = ' · ';

export function Separated({ text }: { text: string }) {
  const pieces = text.split(SEPARATOR);
  return (
    <span className="q-separated">
      {pieces.map((piece, i) => {
        if (i === pieces.length - 1) return <Fragment key={i}>{piece}</Fragment>;
        // The piece's last character and the dot are one unit; the blank after the dot is where a line may break.
        const chars = Array.from(piece);
        const last = chars.pop() ?? '';
        return <Fragment key={i}>{chars.join('')}<span className="q-keep">{last} ·</span>{' '}</Fragment>;
      })}
    </span>
  );
}
