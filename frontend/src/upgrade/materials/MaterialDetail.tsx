// A material opened inside the 经营材料 panel: its body read (an output
// directly, anything else through its reference), the facts line, and the
// footer's copy, folder, download and reference actions.
import { lazy, Suspense, useEffect, useMemo, useRef, useState } from 'react';
import { displayTitle } from '../../shared/displayText';
import { text } from '../../shared/shape';
import { HtmlPreview } from '../../shared/htmlPreview';
import { NoteMarkdown } from '../../shared/answer/NoteMarkdown';
import {
  bodySource, canReference, copiesBody, detailFacts, detailFailureText, isPreviewable, rowMenu, stripForDetail,
  type Category, type Material, type MenuAction,
} from '../../shared/materials/model';
import { MATERIALS_TEXT as T } from '../../shared/materials/strings';
import { copyText } from '../../shared/ui/copy';
import { BodyBoundary, PreviewEmpty, PreviewRefusal, previewText, type PreviewContent } from '../../shared/workpanel/PreviewSheet';
import { isEmptyText, readPreview, type ReadPreview } from '../../shared/workpanel/previewContent';
import { PREVIEW_ERRORS } from '../../shared/workpanel/strings';
import { Chip } from '../../shared/ui/Chip';
import { Table } from '../../shared/ui/Table';
import { useKeyboardScroll } from '../../shared/ui/keyboardScroll';

const PdfDocumentView = lazy(() => import('../../shared/viewers/PdfDocumentView'));
const PptxDocumentView = lazy(() => import('../../shared/viewers/PptxDocumentView'));

export interface DetailApi {
  getArtifactContent(sessionId: string, artifactId: string): Promise<unknown>;
  getSessionFileContent(sessionId: string, filePath: string): Promise<unknown>;
  resolveBusinessMaterialRef(ref: { kind: string; id: string; sourceId: string | null; sourceRef: string | null }): Promise<unknown>;
}

type Content = PreviewContent;

type Body =
  | { status: 'loading'; message: string }
  | { status: 'ready'; content: Content; path: string | null }
  | { status: 'failed'; message: string };

/** What a material's reference resolves to (downloading a source first). */
export async function resolveMaterial(m: Material, api: Pick<DetailApi, 'resolveBusinessMaterialRef'>): Promise<{ localPath?: unknown; filePath?: unknown } | null> {
  return (await api.resolveBusinessMaterialRef({
    kind: m.kind, id: m.id, sourceId: m.ref?.sourceId ?? null, sourceRef: m.ref?.sourceRef ?? null,
  })) as { localPath?: unknown; filePath?: unknown } | null;
}

/** The local path a material's reference resolves to (downloading a source first). */
export async function resolvedPath(m: Material, api: Pick<DetailApi, 'resolveBusinessMaterialRef'>): Promise<string> {
  const resolved = await resolveMaterial(m, api);
  return text(resolved?.localPath ?? resolved?.filePath);
}

/** The file a resolved inbox material has in the user's inbox: the form its read mark is sent in. */
export function inboxFileOf(resolved: unknown): string {
  const file = (resolved as { filePath?: unknown } | null)?.filePath;
  return typeof file === 'string' ? file.trim() : '';
}

async function readBody(m: Material, api: DetailApi, progress: (message: string) => void, onResolved?: (resolved: unknown) => void): Promise<Body> {
  const source = bodySource(m);
  if (source.kind === 'none') return { status: 'failed', message: T.noFileSource };
  if (source.kind === 'artifact') {
    try {
      return { status: 'ready', content: ((await api.getArtifactContent(source.sessionId, source.artifactId)) ?? {}) as Content, path: m.filePath ?? null };
    } catch (e) {
      return { status: 'failed', message: detailFailureText(e) };
    }
  }
  progress(T.downloading);
  let path = '';
  try {
    const resolved = await resolveMaterial(m, api);
    path = text(resolved?.localPath ?? resolved?.filePath);
    onResolved?.(resolved);
  } catch (e) {
    return { status: 'failed', message: detailFailureText(e) };
  }
  progress(T.detailLoading);
  try {
    return { status: 'ready', content: ((await api.getSessionFileContent(source.sessionId, path)) ?? {}) as Content, path };
  } catch (e) {
    return { status: 'failed', message: detailFailureText(e) };
  }
}

function SheetTable({ rows }: { rows: string[][] }) {
  return <Table columns={(rows[0] ?? []).map((c) => ({ label: c }))} rows={rows.slice(1)} />;
}

function Body({ m, read, onSystemOpen, onRefused }: { m: Material; read: ReadPreview; onSystemOpen?: () => void; onRefused: (text: string) => void }) {
  switch (read.kind) {
    case 'markdown': return <NoteMarkdown text={stripForDetail(read.text)} />;
    case 'html': return <HtmlPreview html={read.text} title={displayTitle(m.title ?? '')} />;
    case 'table': return <SheetTable rows={read.sheets[0]?.rows ?? []} />;
    case 'pdf': return read.data ? <PdfDocumentView bytes={read.data} fileName={displayTitle(m.title ?? '')} onOpenWithSystem={() => onSystemOpen?.()} /> : null;
    case 'pptx': return read.data ? <PptxDocumentView bytes={read.data} expanded={false} onError={onRefused} /> : null;
    default: return <pre className="q-preview-text">{read.text}</pre>;
  }
}

function BodyView({ m, content, onSystemOpen }: { m: Material; content: Content; onSystemOpen?: () => void }) {
  const [refusal, setRefusal] = useState<string | null>(null);
  // A refused deck's text belongs to that content only.
  useEffect(() => setRefusal(null), [content]);
  const read = useMemo(() => readPreview(content), [content]);
  if (refusal) return <PreviewRefusal reason={refusal} onSystemOpen={onSystemOpen} />;
  // An answer that is no readable body, or a body that cannot be drawn, is refused here; the panel stays.
  const unreadable = <PreviewRefusal reason={PREVIEW_ERRORS.other} onSystemOpen={onSystemOpen} />;
  if (!read) return unreadable;
  if (isEmptyText(read)) return <PreviewEmpty onSystemOpen={onSystemOpen} />;
  return (
    <BodyBoundary resetKey={content} fallback={unreadable} onFailed={() => {}}>
      <Body m={m} read={read} onSystemOpen={onSystemOpen} onRefused={setRefusal} />
    </BodyBoundary>
  );
}

export function MaterialDetail({ material: m, category, api, onBack, onAction, onSystemOpen, onResolved, say }: {
  material: Material;
  category: Category;
  api: DetailApi;
  onBack(): void;
  /** The reference resolved for the body (not for an output read directly). */
  onResolved?(m: Material, resolved: unknown): void;
  /** The row menu's own actions (folder, download, reference). */
  onAction(m: Material, action: MenuAction): void;
  onSystemOpen(path: string): void;
  say(text: string): void;
}) {
  const keyboardScroll = useKeyboardScroll<HTMLDivElement>();
  const [body, setBody] = useState<Body>({ status: 'loading', message: T.detailLoading });
  const resolvedRef = useRef(onResolved);
  resolvedRef.current = onResolved;
  const previewable = isPreviewable(m);
  useEffect(() => {
    if (!previewable) return undefined;
    let live = true;
    setBody({ status: 'loading', message: T.detailLoading });
    void readBody(m, api, (message) => { if (live) setBody({ status: 'loading', message }); }, (r) => { if (live) resolvedRef.current?.(m, r); })
      .then((b) => { if (live) setBody(b); });
    return () => {
      live = false;
    };
  }, [m, api, previewable]);

  const facts = detailFacts(m);
  const menu = rowMenu(m, category);
  const offers = (a: MenuAction) => menu.some((e) => e.action === a && !e.disabled);
  const ready = body.status === 'ready' ? body : null;
  const copy = async () => {
    if (!ready) return;
    const text = previewText(ready.content);
    if (text.trim() === '') {
      say(T.copyEmpty);
      return;
    }
    say((await copyText(text)) ? T.copied : T.copyFailed('剪贴板不可用'));
  };

  return (
    <section className="u-material-detail" aria-label={T.detailTitle} data-testid="material-detail" data-key={m.id}>
      <header className="u-material-detail-head">
        <button type="button" className="q-link" onClick={onBack}>{T.detailBack}</button>
        <h3>{T.detailTitle}</h3>
      </header>
      <h4 className="u-material-detail-title">
        {displayTitle(m.title ?? '')}
        {facts.archived && <Chip>{T.archivedTag}</Chip>}
        {facts.readOnly && <Chip>{T.readOnlyTag}</Chip>}
      </h4>
      <dl className="u-material-facts">
        {facts.source && <><dt>{T.metaSource}</dt><dd>{facts.source}</dd></>}
        {facts.time && <><dt>{T.metaTime}</dt><dd>{facts.time}</dd></>}
        <dt>{T.metaType}</dt><dd>{facts.type}</dd>
      </dl>
      <div className="u-material-body" ref={keyboardScroll} data-viewer={ready && (ready.content.kind === 'pdf' || ready.content.kind === 'pptx') ? 'true' : undefined}>
        {!previewable && <p className="q-muted">{T.notPreviewable}</p>}
        {previewable && body.status === 'loading' && <p className="q-muted">{body.message}</p>}
        {previewable && body.status === 'failed' && <p className="q-error" role="alert">{body.message}</p>}
        {ready && (
          <Suspense fallback={<p className="q-muted">{T.detailLoading}</p>}>
            <BodyView m={m} content={ready.content} onSystemOpen={ready.path ? () => onSystemOpen(ready.path!) : undefined} />
          </Suspense>
        )}
      </div>
      <footer className="u-material-detail-foot">
        {ready && copiesBody(String(ready.content.kind ?? '')) && <button type="button" onClick={() => void copy()}>{T.copyBody}</button>}
        {offers('folder') && <button type="button" onClick={() => onAction(m, 'folder')}>{T.openFolder}</button>}
        {offers('download') && <button type="button" onClick={() => onAction(m, 'download')}>{T.download}</button>}
        {canReference(m)
          ? <button type="button" onClick={() => onAction(m, 'reference')}>{T.reference}</button>
          : <span className="q-muted" title={T.referenceUnavailableReason}>{T.notReferenceable}</span>}
      </footer>
    </section>
  );
}
