// The file preview over the right region (or, enlarged, over the centre and
// right): Markdown, HTML, text, tables with sheet tabs, PDF and PPTX.
import { keepClass } from '../ui/Table';
import { ExternalLink, Maximize2, Minimize2, Share2 } from 'lucide-react';
import { Component, lazy, Suspense, useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { errorCode, errorDetail } from '../errors';
import { HtmlPreview } from '../htmlPreview';
import { NoteMarkdown } from '../answer/NoteMarkdown';
import { previewErrorText, stripFrontMatter } from './model';
import type { PreviewOutcome } from './openFlash';
import { isEmptyText, readPreview, type PreviewSheetData } from './previewContent';
import { PREVIEW_ERRORS, WORKPANEL_TEXT as T } from './strings';
import { useEscape } from '../ui/escape';
import { FrameHead } from '../ui/FrameHead';

const PdfDocumentView = lazy(() => import('../viewers/PdfDocumentView'));
const PptxDocumentView = lazy(() => import('../viewers/PptxDocumentView'));

export interface PreviewContent {
  kind?: string;
  body?: string;
  content?: string;
  text?: string;
  data?: Uint8Array;
  sheets?: Array<{ name?: string; rows?: unknown[][] }>;
  truncation_messages?: string[];
  local_path?: string;
  [k: string]: unknown;
}

/** A read content's text (Markdown, HTML or plain text), whichever field carries it; "" when it carries none. */
export function previewText(c: PreviewContent | null | undefined): string {
  return readPreview(c)?.text ?? '';
}

export type PreviewStatus =
  | { status: 'loading'; message?: string }
  | { status: 'ready'; content: PreviewContent }
  | { status: 'failed'; error: string };

/** A failed read as the preview shows it. */
export function previewFailure(e: unknown): string {
  return previewErrorText(errorCode(e), errorDetail(e));
}

/** A file that cannot be shown here: why, and the system's own application when it may open it. */
export function PreviewRefusal({ reason, onSystemOpen }: { reason: string; onSystemOpen?: () => void }) {
  return (
    <div className="q-viewer-error" data-testid="preview-error">
      <p>{T.previewFailed(reason)}</p>
      {onSystemOpen ? <button type="button" onClick={onSystemOpen}>{T.systemOpen}</button> : null}
    </div>
  );
}

/** A file that came with nothing to show: says so, with the system's own application when it may open it. */
export function PreviewEmpty({ onSystemOpen }: { onSystemOpen?: () => void }) {
  return (
    <div className="q-viewer-error" data-testid="preview-empty">
      <p>{T.emptyFile}</p>
      {onSystemOpen ? <button type="button" onClick={onSystemOpen}>{T.systemOpen}</button> : null}
    </div>
  );
}

function Table({ sheets, notes }: { sheets: PreviewSheetData[]; notes: string[] }) {
  const [index, setIndex] = useState(0);
  const sheet = sheets[Math.min(index, Math.max(0, sheets.length - 1))];
  const rows = sheet?.rows ?? [];
  return (
    <div className="q-preview-table">
      {sheets.length > 1 ? (
        <div className="q-tabs" role="tablist">
          {sheets.map((s, i) => <button key={i} type="button" role="tab" aria-selected={i === index} title={s.name} onClick={() => setIndex(i)}>{s.name}</button>)}
        </div>
      ) : null}
      {notes.length ? <p className="q-muted">{notes.join('；')}</p> : null}
      {rows.length === 0 ? <p className="q-muted">{T.emptySheet}</p> : (
        <table>
          <thead><tr>{rows[0].map((c, i) => <th key={i} className={keepClass(c)}>{c}</th>)}</tr></thead>
          <tbody>{rows.slice(1).map((r, i) => <tr key={i}>{r.map((c, j) => <td key={j} className={keepClass(c)}>{c}</td>)}</tr>)}</tbody>
        </table>
      )}
    </div>
  );
}

/**
 * Keeps a preview body that cannot be drawn inside the sheet: it shows the
 * refusal (with the system's application where allowed), and the header and
 * the panel around it stay.
 */
export class BodyBoundary extends Component<{ resetKey: unknown; fallback: ReactNode; onFailed: () => void; children: ReactNode }, { failed: boolean; resetKey: unknown }> {
  state = { failed: false, resetKey: this.props.resetKey };

  static getDerivedStateFromProps(props: { resetKey: unknown }, state: { resetKey: unknown }) {
    return Object.is(props.resetKey, state.resetKey) ? null : { failed: false, resetKey: props.resetKey };
  }

  static getDerivedStateFromError() {
    return { failed: true };
  }

  componentDidCatch(error: unknown): void {
    console.error('[Quor] preview body could not be drawn', error);
    this.props.onFailed();
  }

  render() {
    return this.state.failed ? this.props.fallback : this.props.children;
  }
}

/** Tells once that the body it sits beside was drawn. */
function Drawn({ onDrawn }: { onDrawn: () => void }) {
  useEffect(() => onDrawn(), [onDrawn]);
  return null;
}

/**
 * The centre region of the frame the sheet is in: the `<main>` beside the
 * region that holds it. Enlarged, the sheet starts at its left edge, so the
 * rail or sidebar stays in sight whatever its width.
 */
export function centreRegionBeside(el: Element | null): HTMLElement | null {
  for (let p = el?.parentElement ?? null; p; p = p.parentElement) {
    const main = Array.from(p.children).find((c) => c.tagName === 'MAIN');
    if (main) return main as HTMLElement;
  }
  return null;
}

export function PreviewSheet({ title, preview, allowSystemOpen, onSystemOpen, onShare, onClose, onShown }: {
  title: string;
  preview: PreviewStatus;
  allowSystemOpen: boolean;
  onSystemOpen: () => void;
  onShare?: () => void;
  onClose: () => void;
  /** Told once per read content what the sheet made of it. */
  onShown?: (outcome: PreviewOutcome) => void;
}) {
  const [expanded, setExpanded] = useState(false);
  const state = useRef({ expanded, onClose });
  state.current = { expanded, onClose };
  const [pptxError, setPptxError] = useState<string | null>(null);
  // A refused deck's text belongs to that file only.
  useEffect(() => setPptxError(null), [preview]);
  const read = useMemo(() => (preview.status === 'ready' ? readPreview(preview.content) : null), [preview]);
  // Whether the content was shown is told once for each content.
  const told = useRef<{ for: PreviewStatus | null; now: PreviewStatus; onShown?: (outcome: PreviewOutcome) => void }>({ for: null, now: preview, onShown });
  told.current.now = preview;
  told.current.onShown = onShown;
  const [tell] = useState(() => (outcome: PreviewOutcome) => {
    const t = told.current;
    if (t.for === t.now) return;
    t.for = t.now;
    t.onShown?.(outcome);
  });
  const settled = (shown: boolean) => tell(shown ? 'shown' : 'refused');
  const unreadable = preview.status === 'ready' && read === null;
  const empty = read !== null && isEmptyText(read);
  useEffect(() => {
    if (unreadable) tell('refused');
    else if (empty) tell('empty');
  }, [unreadable, empty, preview, tell]);
  const sheet = useRef<HTMLElement>(null);
  // Enlarged, the sheet covers the centre region and its own: from the centre's left edge, down to
  // where the frame ends (a band under the frame, such as the interruption notice, stays in view).
  const [edge, setEdge] = useState<{ left: number; bottom: number } | null>(null);
  useLayoutEffect(() => {
    const centre = expanded ? centreRegionBeside(sheet.current) : null;
    if (!centre) {
      setEdge(null);
      return undefined;
    }
    const follow = () => {
      const r = centre.getBoundingClientRect();
      const next = { left: Math.max(0, Math.round(r.left)), bottom: Math.max(0, Math.round(window.innerHeight - r.bottom)) };
      setEdge((was) => (was && was.left === next.left && was.bottom === next.bottom ? was : next));
    };
    follow();
    const watch = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(follow);
    watch?.observe(centre);
    window.addEventListener('resize', follow);
    return () => {
      watch?.disconnect();
      window.removeEventListener('resize', follow);
    };
  }, [expanded]);
  // What the sheet covers takes no clicks and no keyboard focus while it is
  // open: the rest of its panel, and the centre region while enlarged.
  // Dialogs beside it (share, brief) stay live.
  useLayoutEffect(() => {
    const own = sheet.current;
    if (!own) return undefined;
    const covered = Array.from(own.parentElement?.children ?? []).filter((el): el is HTMLElement => (
      el !== own && el instanceof HTMLElement && el.getAttribute('role') !== 'dialog' && !el.querySelector('[role=dialog]')
    ));
    const centre = expanded ? centreRegionBeside(own) : null;
    if (centre) covered.push(centre);
    const made = covered.filter((el) => !el.inert);
    for (const el of made) el.inert = true;
    return () => {
      for (const el of made) el.inert = false;
    };
  }, [expanded]);
  // Esc shrinks an enlarged sheet, else closes it; a dialog opened over it takes the key first.
  useEscape('layer', () => {
    if (state.current.expanded) setExpanded(false);
    else state.current.onClose();
  });
  const kind = read?.kind ?? '';
  const systemOpen = allowSystemOpen ? onSystemOpen : undefined;
  let body: React.ReactNode;
  if (preview.status === 'loading') body = <p className="q-centred">{preview.message ?? T.previewLoading}</p>;
  else if (preview.status === 'failed' || pptxError || !read) {
    const reason = preview.status === 'failed' ? preview.error : pptxError ?? PREVIEW_ERRORS.other;
    body = <PreviewRefusal reason={reason} onSystemOpen={systemOpen} />;
  } else if (empty) {
    body = <PreviewEmpty onSystemOpen={systemOpen} />;
  } else {
    const drawn = <Drawn onDrawn={() => tell('shown')} />;
    let shown: React.ReactNode;
    if (kind === 'html') shown = <>{drawn}<HtmlPreview html={read.text} title={title} /></>;
    else if (kind === 'markdown') shown = <>{drawn}<NoteMarkdown text={stripFrontMatter(read.text)} /></>;
    else if (kind === 'table') shown = <>{drawn}<Table sheets={read.sheets} notes={read.notes} /></>;
    else if (kind === 'pdf' && read.data) shown = <PdfDocumentView bytes={read.data} fileName={title} onOpenWithSystem={onSystemOpen} onSettled={settled} />;
    else if (kind === 'pptx' && read.data) {
      shown = <PptxDocumentView bytes={read.data} expanded={expanded} onError={setPptxError} onSettled={settled} />;
    } else shown = <>{drawn}<pre className="q-preview-text">{read.text}</pre></>;
    body = (
      <BodyBoundary resetKey={preview} onFailed={() => tell('refused')} fallback={<PreviewRefusal reason={PREVIEW_ERRORS.other} onSystemOpen={systemOpen} />}>
        <Suspense fallback={<p className="q-centred">{T.previewLoading}</p>}>{shown}</Suspense>
      </BodyBoundary>
    );
  }
  return (
    <aside ref={sheet} className="q-preview-sheet" data-expanded={expanded} data-testid="preview-sheet" data-kind={kind}
      style={expanded && edge !== null ? { left: edge.left, bottom: edge.bottom } : undefined}>
      <FrameHead className="q-preview-head" closeLabel={T.backToList} closeIcon onClose={onClose}
        title={<strong className="q-preview-title" title={title}>{title}</strong>}>
        <span className="q-pill">{T.kinds[kind] ?? T.kindOther}</span>
        <button type="button" className="q-icon" aria-label={expanded ? T.shrink : T.enlarge} title={expanded ? T.shrink : T.enlarge}
          onClick={() => setExpanded(!expanded)}>
          {expanded ? <Minimize2 size={16} /> : <Maximize2 size={16} />}
        </button>
        {allowSystemOpen ? (
          <button type="button" className="q-icon" aria-label={T.systemOpen} title={T.systemOpen} onClick={onSystemOpen}><ExternalLink size={16} /></button>
        ) : null}
        {onShare ? <button type="button" className="q-icon" aria-label={T.createShare} title={T.createShare} onClick={onShare}><Share2 size={16} /></button> : null}
      </FrameHead>
      <div className="q-preview-body">{body}</div>
    </aside>
  );
}
