// One tooltip for the whole page. A `title` attribute would show the
// engine's own black box (GTK's tooltip), so every `title` the screens set is
// moved to `data-tip` as it appears and shown here instead, in the theme's
// colours, after a short pause over the element or when it takes keyboard
// focus. An element named by its title alone keeps that name (aria-label).
// The emptied title stays on the element as "": the engine shows nothing for
// it, and a screen that later takes its title away (React removes the
// attribute) is seen doing so, so the tip goes with it.

const DELAY_MS = 500;

function focusVisible(el: Element): boolean {
  try { return el.matches(':focus-visible'); } catch { return true; }
}

export function installTooltips(doc: Document, delayMs = DELAY_MS): () => void {
  const win = doc.defaultView;
  if (!win || !doc.body) return () => {};
  const tip = doc.createElement('div');
  tip.className = 'q-tooltip';
  tip.setAttribute('role', 'tooltip');
  tip.hidden = true;
  doc.body.append(tip);
  let timer: ReturnType<typeof setTimeout> | null = null;
  let shownFor: Element | null = null;
  // The element a started pause is for.
  let pendingFor: Element | null = null;

  const convert = (el: Element) => {
    const text = el.getAttribute('title');
    if (text === null || el.tagName === 'IFRAME' || el.closest('svg')) return;
    if (!text.trim()) { el.removeAttribute('data-tip'); return; }
    el.setAttribute('title', '');
    el.setAttribute('data-tip', text);
    if (!el.hasAttribute('aria-label') && !el.hasAttribute('aria-labelledby') && !(el.textContent ?? '').trim()) el.setAttribute('aria-label', text);
  };
  const sweep = (root: ParentNode) => {
    // An emptied title is one already taken (a row moved in the list keeps its tip).
    if (root instanceof win.Element && root.getAttribute('title')) convert(root);
    root.querySelectorAll('[title]:not([title=""])').forEach(convert);
  };
  const observer = new win.MutationObserver((records) => {
    for (const r of records) {
      if (r.type === 'attributes') {
        const el = r.target as Element;
        // The screen took its title away (or emptied it): the tip goes with it.
        if (el.getAttribute('title')) convert(el);
        else if (el.hasAttribute('data-tip')) el.removeAttribute('data-tip');
      } else r.addedNodes.forEach((n) => { if (n instanceof win.Element) sweep(n); });
    }
    // What the lines above changed is no news.
    observer.takeRecords();
    if (shownFor && (!shownFor.isConnected || !shownFor.hasAttribute('data-tip'))) hide();
  });

  const hide = () => {
    if (timer) clearTimeout(timer);
    timer = null;
    shownFor = null;
    pendingFor = null;
    tip.hidden = true;
  };
  const show = (el: Element) => {
    pendingFor = null;
    const text = el.getAttribute('data-tip');
    if (!text) return;
    shownFor = el;
    tip.textContent = text;
    tip.hidden = false;
    const r = el.getBoundingClientRect();
    const t = tip.getBoundingClientRect();
    const gap = 6;
    const left = Math.min(Math.max(4, r.left + r.width / 2 - t.width / 2), win.innerWidth - t.width - 4);
    const below = r.bottom + gap + t.height <= win.innerHeight - 4;
    tip.style.left = `${Math.round(left)}px`;
    tip.style.top = `${Math.round(below ? r.bottom + gap : Math.max(4, r.top - gap - t.height))}px`;
  };
  const enter = (e: Event) => {
    const el = (e.target as Element | null)?.closest?.('[data-tip]') ?? null;
    if (el === shownFor) return;
    // Focus shows it only when it came from the keyboard: a dialog focusing its close button stays quiet.
    const keyboard = e.type === 'focusin' && focusVisible(e.target as Element);
    // A menu focuses the item under the pointer: the pause over it goes on.
    if (e.type === 'focusin' && !keyboard && el !== null && el === pendingFor) return;
    hide();
    if (!el) return;
    if (e.type === 'focusin' && !keyboard) return;
    pendingFor = el;
    timer = setTimeout(() => show(el), keyboard ? 0 : delayMs);
  };
  const leave = (e: Event) => {
    const owner = shownFor ?? pendingFor;
    if (!owner) return;
    const next = (e as MouseEvent).relatedTarget as Node | null;
    if (next && owner.contains(next)) return;
    // Only leaving the element the tip is for ends it: focus leaving the
    // item a menu highlighted before does not end the tip of the one hovered.
    const from = e.target as Node | null;
    if (from && !owner.contains(from) && !from.contains(owner)) return;
    hide();
  };

  sweep(doc.body);
  observer.observe(doc.body, { subtree: true, childList: true, attributes: true, attributeFilter: ['title'] });
  const listeners: Array<[EventTarget, string, (e: Event) => void]> = [
    [doc, 'pointerover', enter], [doc, 'focusin', enter], [doc, 'pointerout', leave], [doc, 'focusout', leave],
    [doc, 'pointerdown', hide], [doc, 'keydown', hide], [win, 'scroll', hide],
  ];
  for (const [target, type, fn] of listeners) target.addEventListener(type, fn, true);
  return () => {
    hide();
    observer.disconnect();
    for (const [target, type, fn] of listeners) target.removeEventListener(type, fn, true);
    tip.remove();
  };
}
