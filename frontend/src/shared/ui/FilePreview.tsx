// Preview of an output of the open conversation; the document viewers load on demand.
import { lazy, Suspense, useCallback, useEffect, useState } from 'react';
import type { DesktopApi } from '../desktopApi';
import { errorMessage } from '../errors';
import { openLocalFile } from '../localFiles';
import { HtmlPreview, Markdown } from '../markdown';

const PdfDocumentView = lazy(() => import('../viewers/PdfDocumentView'));
const PptxDocumentView = lazy(() => import('../viewers/PptxDocumentView'));

/** An output's content: PDF and PPTX arrive as bytes (`data`), other kinds as text. */
export type Content = { kind?: string; data?: Uint8Array; content?: string; text?: string; file_name?: string; local_path?: string; [k: string]: unknown };

declare module '../desktopApi' {
  interface ApiResults {
    getArtifactContent: Content;
    getSessionFileContent: Content;
  }
}

export function FilePreview({ api, sessionId, artifact, onClose }: {
  api: DesktopApi;
  sessionId: string;
  artifact: Record<string, unknown>;
  onClose: () => void;
}) {
  const [content, setContent] = useState<Content | null>(null);
  const [error, setError] = useState<string | null>(null);
  const onPptxError = useCallback((text: string) => setError(text), []);
  useEffect(() => {
    let live = true;
    setContent(null);
    setError(null);
    api.getArtifactContent(sessionId, artifact.id).then((c: Content) => live && setContent(c), (e: unknown) => live && setError(errorMessage(e)));
    return () => { live = false; };
  }, [api, sessionId, artifact.id]);
  const openWithSystem = () => {
    const path = content?.local_path ?? artifact.local_path;
    if (typeof path === 'string') void openLocalFile(path);
  };
  const name = String(artifact.title ?? artifact.file_name ?? artifact.id ?? '');
  let body: React.ReactNode = <div className="q-centred">正在加载…</div>;
  if (error) {
    body = <div className="q-viewer-error" data-testid="preview-error"><p>{error}</p><button type="button" onClick={openWithSystem}>使用系统应用打开</button></div>;
  } else if (content?.kind === 'pdf' && content.data) {
    body = <PdfDocumentView bytes={content.data} fileName={name} onOpenWithSystem={openWithSystem} />;
  } else if (content?.kind === 'pptx' && content.data) {
    body = <PptxDocumentView bytes={content.data} expanded onError={onPptxError} />;
  } else if (content?.kind === 'html') {
    body = <HtmlPreview html={String(content.content ?? content.text ?? '')} title={name} />;
  } else if (content) {
    body = <Markdown text={String(content.content ?? content.text ?? '')} />;
  }
  return (
    <aside className="q-preview" data-testid="file-preview">
      <header className="q-row"><strong>{name}</strong><button type="button" onClick={onClose}>关闭</button></header>
      <Suspense fallback={<div className="q-centred">正在加载…</div>}>{body}</Suspense>
    </aside>
  );
}
