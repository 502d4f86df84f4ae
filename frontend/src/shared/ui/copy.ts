// Copying text from a click. Page script may use the clipboard only inside a
// user gesture, so a copy starts inside the click, before any await: the
// text may be a promise (a body still being read), written as a clipboard
// item whose data is that promise, which keeps the click's permission for
// as long as the read takes. Without clipboard items, the text is written
// once known (clipboard API, then a hidden text area). Never throws; says
// whether the text was copied. A text promise that rejects copies nothing.
export function copyText(text: string | Promise<string>, doc: Document | null = typeof document !== 'undefined' ? document : null): Promise<boolean> {
  const clipboard = typeof navigator !== 'undefined' ? navigator.clipboard : undefined;
  if (clipboard?.write && typeof ClipboardItem !== 'undefined') {
    try {
      const blob = Promise.resolve(text).then((t) => new Blob([t], { type: 'text/plain' }));
      // A failed read must not surface as an unhandled rejection here; the caller reports it.
      blob.catch(() => undefined);
      const written = clipboard.write([new ClipboardItem({ 'text/plain': blob })]);
      return written.then(() => true, () => Promise.resolve(text).then((t) => writeLater(t, doc), () => false));
    } catch {
      // fall through: no clipboard items here
    }
  }
  return Promise.resolve(text).then((t) => writeLater(t, doc), () => false);
}

async function writeLater(text: string, doc: Document | null): Promise<boolean> {
  try {
    if (typeof navigator !== 'undefined' && navigator.clipboard?.writeText) {
      await navigator.clipboard.writeText(text);
      return true;
    }
  } catch {
    // fall through to the text area
  }
  if (!doc?.body) return false;
  const area = doc.createElement('textarea');
  area.value = text;
  area.setAttribute('readonly', '');
  area.style.position = 'fixed';
  area.style.top = '-1000px';
  area.style.opacity = '0';
  doc.body.appendChild(area);
  const previous = doc.activeElement as HTMLElement | null;
  try {
    area.select();
    return doc.execCommand('copy');
  } catch {
    return false;
  } finally {
    area.remove();
    previous?.focus?.();
  }
}
