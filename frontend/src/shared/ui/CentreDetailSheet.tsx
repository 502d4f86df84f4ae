// A modal sheet over the centre region. Opening one tells the others (window
// event "quor:center-detail-open" with its id) and they close; focus moves to
// its close button and goes back where it was when the sheet closes.
import { useEffect, useId, useRef, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { UI_TEXT } from './strings';
import { addEscape } from './escape';
import { FrameHead } from './FrameHead';
import { displayTitle } from '../displayText';

export const CENTRE_DETAIL_OPEN_EVENT = 'quor:center-detail-open';
export const CENTRE_REGION_ID = 'main-workbench';

export function CentreDetailSheet({ title, onClose, children, closeLabel = UI_TEXT.closeDetail, sheetId }: {
  title: string;
  onClose: () => void;
  children?: ReactNode;
  closeLabel?: string;
  sheetId?: string;
}) {
  const generated = useId();
  const id = sheetId ?? generated;
  const closeButton = useRef<HTMLButtonElement>(null);
  const sheet = useRef<HTMLElement>(null);
  const close = useRef(onClose);
  close.current = onClose;

  useEffect(() => {
    const previous = document.activeElement as HTMLElement | null;
    const other = (e: Event) => {
      if ((e as CustomEvent<{ id?: unknown }>).detail?.id !== id) close.current();
    };
    window.dispatchEvent(new CustomEvent(CENTRE_DETAIL_OPEN_EVENT, { detail: { id } }));
    window.addEventListener(CENTRE_DETAIL_OPEN_EVENT, other);
    const leave = addEscape('layer', () => close.current());
    closeButton.current?.focus();
    return () => {
      window.removeEventListener(CENTRE_DETAIL_OPEN_EVENT, other);
      leave();
      // Focus goes back only when it was still ours; a sheet that opened
      // over this one keeps its own.
      const now = document.activeElement;
      const ours = !now || now === document.body || sheet.current?.contains(now);
      if (ours && previous && previous.isConnected) previous.focus();
    };
  }, [id]);

  const host = document.getElementById(CENTRE_REGION_ID) ?? document.body;
  // The heading keeps to three lines whatever the title's length, so the
  // sheet's body and its actions stay in view; the whole title is its tooltip.
  // The title is the shown item's own (data, not the interface's words): the
  // heading names the sheet, and the heading is marked as the item's title.
  const shown = displayTitle(title);
  const headingId = `${generated}-title`;
  return createPortal(
    <div className="q-sheet-backdrop" data-testid="centre-detail" onPointerDown={(e) => { if (e.target === e.currentTarget) close.current(); }}>
      <section ref={sheet} className="q-sheet" role="dialog" aria-modal="true" aria-labelledby={headingId}>
        <FrameHead ref={closeButton} title={<h2 id={headingId} className="q-clamp q-clamp-3" data-testid="centre-detail-title" title={shown}>{shown}</h2>} closeLabel={closeLabel} onClose={() => close.current()} />
        <div className="q-sheet-body">{children}</div>
      </section>
    </div>,
    host,
  );
}
