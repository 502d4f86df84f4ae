// HTML documents are shown in a sandboxed frame that loads nothing remote
// and runs no script.

/** The policy every HTML preview frame carries: nothing remote, no scripts. */
export const PREVIEW_CSP = "default-src 'none'; img-src data: blob:; style-src 'unsafe-inline'; font-src data:";

const PLUGIN_ELEMENTS = 'object, embed, applet';

/**
 * The document without plug-in elements: the policy already keeps them from
 * loading, but the engine still draws a "blocked plug-in" box in their place.
 * An `<object>` or `<applet>` leaves its fallback content, as a browser
 * without the plug-in would show it; an `<embed>` has none.
 */
export function withoutPlugins(html: string): string {
  if (!/<(object|embed|applet)[\s/>]/i.test(html) || typeof DOMParser === 'undefined') return html;
  const doc = new DOMParser().parseFromString(html, 'text/html');
  const found = Array.from(doc.querySelectorAll(PLUGIN_ELEMENTS));
  if (found.length === 0) return html;
  for (const el of found) {
    const fallback = Array.from(el.childNodes).filter((n) => !(n.nodeType === 1 && (n as Element).localName === 'param'));
    el.replaceWith(...fallback);
  }
  const doctype = doc.doctype ? `<!DOCTYPE ${doc.doctype.name}>` : '';
  return doctype + doc.documentElement.outerHTML;
}

export function previewSrcdoc(source: string): string {
  const html = withoutPlugins(source);
  // The policy goes before any other markup, so nothing in the document can
  // load ahead of it; only a leading doctype stays in front.
  const meta = `<meta http-equiv="Content-Security-Policy" content="${PREVIEW_CSP}">`;
  const doctype = /^\s*<!doctype[^>]*>/i.exec(html);
  if (doctype) return doctype[0] + meta + html.slice(doctype[0].length);
  return meta + html;
}

export function HtmlPreview({ html, title }: { html: string; title: string }) {
  return <iframe title={title} sandbox="" srcDoc={previewSrcdoc(html)} style={{ width: '100%', height: '100%', border: 0 }} />;
}
