// While the chosen UI's chunk loads, the chunk loader adds that UI's style
// sheet to the head and waits for it. Applied as soon as it arrives, the sheet
// restyles the boot text, and the window is painted once more before the UI's
// first frame. Held back instead (a media that does not match the screen, so
// the sheet still loads and reports its load or its failure) and released when
// the first render commits, the boot text stays as it is and one paint shows
// the UI with its styles.

const HELD_MEDIA = 'print';

/** Holds every style sheet link added to `head` from now on; the returned function releases them (once). */
export function holdStyleSheets(head: Node): () => void {
  const held: { link: HTMLLinkElement; media: string | null }[] = [];
  const hold = (node: Node) => {
    if (!(node instanceof HTMLLinkElement) || node.rel !== 'stylesheet') return;
    held.push({ link: node, media: node.getAttribute('media') });
    node.setAttribute('media', HELD_MEDIA);
  };
  const observer = new MutationObserver((records) => {
    for (const record of records) record.addedNodes.forEach(hold);
  });
  observer.observe(head, { childList: true });
  let released = false;
  return () => {
    if (released) return;
    released = true;
    // Links added since the last delivery are still queued.
    for (const record of observer.takeRecords()) record.addedNodes.forEach(hold);
    observer.disconnect();
    for (const { link, media } of held) {
      if (media === null) link.removeAttribute('media');
      else link.setAttribute('media', media);
    }
  };
}
