// HTML documents are shown in a sandboxed frame that loads nothing remote
// and runs no script.

/** The policy every HTML preview frame carries: nothing remote, no scripts. */
export const PREVIEW_CSP = "default-src 'none'; img-src data: blob:; style-src 'unsafe-inline'; font-src data:";

export function previewSrcdoc(html: string): string {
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
