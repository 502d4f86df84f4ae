// The interactive pieces inside an answer: local file buttons, project
// material buttons and links. Only http, https, mailto and tel ever become an
// href; every other target is a button or inert text.
import { createContext, useContext, useRef, useState, type ReactNode } from 'react';
import { classifyLink, leadingClosing, runMaterialAction, splitLocalPaths, type MaterialActionState, type MaterialLink } from './links';
import { ANSWER_TEXT as T } from './strings';

export interface AnswerActions {
  /** A local path the user asked to open (work panel preview or the system). */
  onOpenPath?: (path: string) => void;
  /** Runs a project material action; a result with status "cancelled" means the user backed out. */
  onMaterialAction?: (link: MaterialLink) => Promise<unknown>;
  /** Opens an http, https, mailto or tel address outside the app. */
  onOpenUrl?: (url: string) => void;
}

export interface AnswerContext extends AnswerActions {
  /** Answers also count relative document names (report.md) as local files; notes and previews do not. */
  answer: boolean;
}

export const AnswerActionsContext = createContext<AnswerContext>({ answer: true });

/** A local path with its file button; `after` is the punctuation that follows it, kept on the button's line. */
export function LocalPathButton({ path, after, children }: { path: string; after?: string; children: ReactNode }) {
  const { onOpenPath, answer } = useContext(AnswerActionsContext);
  // Outside answers, a place that cannot open files shows the path as text, without a button that does nothing.
  if (!answer && !onOpenPath) return <><span className="q-answer-path" title={path}>{children}</span>{after}</>;
  return (
    <span className="q-answer-path" title={path}>
      {children}
      <span className="q-answer-path-end">
        <button type="button" className="q-answer-path-open" data-path={path} onClick={() => onOpenPath?.(path)}>
          {T.openLocalFile}
        </button>
        {after}
      </span>
    </span>
  );
}

export function MaterialButton({ link, label }: { link: MaterialLink; label: string }) {
  const { onMaterialAction } = useContext(AnswerActionsContext);
  const [state, setState] = useState<MaterialActionState>({ kind: 'idle' });
  const busy = useRef(false);
  const run = () => {
    // The ref closes the gap between a click and the re-render that disables the button.
    if (busy.current || !onMaterialAction) return;
    busy.current = true;
    void runMaterialAction(onMaterialAction, link, setState).finally(() => { busy.current = false; });
  };
  return (<>
    <button
      type="button"
      className={`q-answer-material q-answer-material-${state.kind}`}
      data-state={state.kind}
      aria-busy={state.kind === 'busy'}
      disabled={state.kind === 'busy'}
      title={state.kind === 'failed' ? state.label : undefined}
      onClick={run}
    >
      {state.kind === 'failed' ? state.short : label}
      {state.kind === 'done' ? <span className="q-answer-material-check" aria-hidden="true"> ✓</span> : null}
    </button>
    {/* Why it failed, beside the button that tries again. */}
    {state.kind === 'failed' && state.reason ? <span className="q-answer-material-reason" role="status">{state.reason}</span> : null}
  </>);
}

function Inert({ tooltip, children }: { tooltip: string; children: ReactNode }) {
  return <span className="q-answer-link-inert" title={tooltip} aria-disabled="true">{children}</span>;
}

/**
 * A link of the answer, decided by its target and never by the model's markup;
 * `after` is the punctuation that follows it, kept on a file button's line.
 */
export function AnswerLink({ href, after, children }: { href: string | null | undefined; after?: string; children: ReactNode }) {
  const { answer } = useContext(AnswerActionsContext);
  const target = classifyLink(href, { answer });
  if (target.kind === 'local') return <LocalPathButton path={target.path} after={after}>{children}</LocalPathButton>;
  return <><LinkOf target={target}>{children}</LinkOf>{after}</>;
}

function LinkOf({ target, children }: { target: Exclude<ReturnType<typeof classifyLink>, { kind: 'local' }>; children: ReactNode }) {
  const { onOpenUrl } = useContext(AnswerActionsContext);
  switch (target.kind) {
    case 'external':
      return (
        <a
          className="q-answer-link"
          href={target.href}
          rel="noreferrer noopener"
          target="_blank"
          onClick={(e) => {
            if (!onOpenUrl) return;
            e.preventDefault();
            onOpenUrl(target.href);
          }}
        >
          {children}
        </a>
      );
    case 'material':
      return <MaterialButton link={target.link} label={target.label} />;
    default:
      return <Inert tooltip={target.tooltip}>{children}</Inert>;
  }
}

const LOCAL_IMAGE = /^(?:data:image\/|blob:)/i;

/** Image data the page already holds: drawing it fetches nothing. */
export function isAllowedImageSource(src: string | undefined): boolean {
  return !!src && LOCAL_IMAGE.test(src.trim());
}

/**
 * An image of an answer is offered as its target, by the rules of links: an
 * answer never makes the page draw or fetch anything by itself. Other
 * Markdown (a document, minutes) draws the image data it carries inline.
 */
export function AnswerImage({ src, alt }: { src: string | undefined; alt: string | undefined }) {
  const { answer } = useContext(AnswerActionsContext);
  if (!answer && isAllowedImageSource(src)) return <img src={src} alt={alt ?? ''} />;
  return <AnswerLink href={src}>{alt || src || ''}</AnswerLink>;
}

/** Prose with the local paths in it turned into file buttons. */
export function TextWithPaths({ text }: { text: string }) {
  const { answer } = useContext(AnswerActionsContext);
  const parts = splitLocalPaths(text, { answer });
  if (parts.length === 1 && parts[0].kind === 'text') return <>{text}</>;
  return (
    <>
      {parts.map((part, i) => {
        if (part.kind === 'path') {
          const next = parts[i + 1];
          return <LocalPathButton key={i} path={part.path} after={next?.kind === 'text' ? leadingClosing(next.text) : undefined}>{part.text}</LocalPathButton>;
        }
        const prev = parts[i - 1];
        const text = prev?.kind === 'path' ? part.text.slice(leadingClosing(part.text).length) : part.text;
        return text ? <span key={i}>{text}</span> : null;
      })}
    </>
  );
}
