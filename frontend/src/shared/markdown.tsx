// Markdown of untrusted origin (model output, shared files): raw HTML stays
// text, and images draw only from data: or blob: sources the page already
// holds, so a document can never make the webview fetch an address.
import ReactMarkdown, { defaultUrlTransform, type Components } from 'react-markdown';
import remarkGfm from 'remark-gfm';

const LOCAL_IMAGE = /^(data:image\/|blob:)/i;

export function isAllowedImageSource(src: string | undefined): boolean {
  return !!src && LOCAL_IMAGE.test(src.trim());
}

/** Inline image data passes; everything else goes through the library's safe filter. */
function urlTransform(url: string, key: string): string {
  if (key === 'src' && isAllowedImageSource(url)) return url;
  return defaultUrlTransform(url);
}

const components: Components = {
  img: ({ src, alt }) => {
    const url = typeof src === 'string' ? src : undefined;
    if (isAllowedImageSource(url)) return <img src={url} alt={alt ?? ''} />;
    return <a href={url} rel="noreferrer noopener">{alt || url || ''}</a>;
  },
  a: ({ href, children }) => <a href={href} rel="noreferrer noopener" target="_blank">{children}</a>,
};

export function Markdown({ text, className }: { text: string; className?: string }) {
  return (
    <div className={className ? `markdown-body ${className}` : 'markdown-body'}>
      <ReactMarkdown remarkPlugins={[remarkGfm]} skipHtml urlTransform={urlTransform} components={components}>{text}</ReactMarkdown>
    </div>
  );
}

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
