// The rows of a conversation's source materials: name, kind, size, its
// reference (a path the page reads as it is, shown cleaned) with a copy
// button, and a note when no local file is there.
import { copyText } from '../ui/copy';
import { displayTitle, runtimeLine } from '../displayText';
import { sizeLabel, sourceCopyText, sourceKindLabel, sourceName, type SourceEnvelope } from './model';
import { WORKPANEL_TEXT as T } from './strings';
import { Chip } from '../ui/Chip';

const str = (v: unknown) => (typeof v === 'string' ? v : typeof v === 'number' ? String(v) : '');

export function SourceRows({ sources, onOpen }: { sources: readonly SourceEnvelope[]; onOpen(src: SourceEnvelope): void }) {
  return (
    <ul className="q-wp-rows" data-testid="sources">
      {sources.map((src, i) => (
        <li key={str(src.source_id) || i} className="q-source-row" data-key={str(src.source_id)}>
          <button type="button" className="q-link" onClick={() => onOpen(src)}>{sourceName(src) || str(src.source_id)}</button>
          <Chip variant="outline">{sourceKindLabel(src.kind)}</Chip>
          <span className="q-muted">{sizeLabel(src.size_bytes)}</span>
          {str(src.source_ref) || str(src.source_id) ? <span className="q-muted">{T.sourceRef(runtimeLine(str(src.source_ref) || str(src.source_id)))}</span> : null}
          <button type="button" title={T.copySourceTip} onClick={() => void copyText(sourceCopyText(src))}>{T.copySource}</button>
          {!str(src.local_path) ? <span className="q-muted">{T.noLocalSource}</span> : null}
        </li>
      ))}
    </ul>
  );
}
