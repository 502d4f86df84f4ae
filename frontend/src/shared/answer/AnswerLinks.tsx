// The interactive pieces inside an answer: local file buttons, project
// material buttons and links. Only http, https, mailto and tel ever become an
// href; every other target is a button or inert text.
import { createContext, useContext, useState, type ReactNode } from 'react';
import { classifyLink, splitLocalPaths, type MaterialLink } from '../conversation/links';
import { CONVERSATION_TEXT as T } from '../conversation/strings';

export interface AnswerActions {
  /** A local path the user asked to open (work panel preview or the system). */
  onOpenPath?: (path: string) => void;
  /** Runs a project material action; a result with status "cancelled" means the user backed out. */
  onMaterialAction?: (link: MaterialLink) => Promise<unknown>;
  /** Opens an http, https, mailto or tel address outside the app. */
  onOpenUrl?: (url: string) => void;
}

export const AnswerActionsContext = createContext<AnswerActions>({});

export function LocalPathButton({ path, children }: { path: string; children: ReactNode }) {
  const { onOpenPath } = useContext(AnswerActionsContext);
  return (
    <span className="q-answer-path" title={path}>
      {children}
      <button type="button" className="q-answer-path-open" data-path={path} onClick={() => onOpenPath?.(path)}>
        {T.openLocalFile}
      </button>
    </span>
  );
}

type MaterialState = 'idle' | 'busy' | 'done' | 'failed';

function isCancelled(result: unknown): boolean {
  return !!result && typeof result === 'object' && (result as { status?: unknown }).status === 'cancelled';
}

export function MaterialButton({ link, label }: { link: MaterialLink; label: string }) {
  const { onMaterialAction } = useContext(AnswerActionsContext);
  const [state, setState] = useState<MaterialState>('idle');
  const run = async () => {
    if (state === 'busy' || !onMaterialAction) return;
    setState('busy');
    try {
      const result = await onMaterialAction(link);
      setState(isCancelled(result) ? 'idle' : 'done');
    } catch {
      setState('failed');
    }
  };
  return (
    <button
      type="button"
      className={`q-answer-material q-answer-material-${state}`}
      data-state={state}
      aria-busy={state === 'busy'}
      disabled={state === 'busy'}
      title={state === 'failed' ? T.materialFailed(label) : undefined}
      onClick={() => void run()}
    >
      {state === 'failed' ? T.materialFailedShort : label}
      {state === 'done' ? <span className="q-answer-material-check" aria-hidden="true"> ✓</span> : null}
    </button>
  );
}

function Inert({ tooltip, children }: { tooltip: string; children: ReactNode }) {
  return <span className="q-answer-link-inert" title={tooltip} aria-disabled="true">{children}</span>;
}

/** A link of the answer, decided by its target and never by the model's markup. */
export function AnswerLink({ href, children }: { href: string | null | undefined; children: ReactNode }) {
  const { onOpenUrl } = useContext(AnswerActionsContext);
  const target = classifyLink(href);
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
    case 'local':
      return <LocalPathButton path={target.path}>{children}</LocalPathButton>;
    case 'material':
      return <MaterialButton link={target.link} label={target.label} />;
    default:
      return <Inert tooltip={target.tooltip}>{children}</Inert>;
  }
}

/** Prose with the local paths in it turned into file buttons. */
export function TextWithPaths({ text }: { text: string }) {
  const parts = splitLocalPaths(text, { answer: true });
  if (parts.length === 1 && parts[0].kind === 'text') return <>{text}</>;
  return (
    <>
      {parts.map((part, i) => (part.kind === 'text'
        ? <span key={i}>{part.text}</span>
        : <LocalPathButton key={i} path={part.path}>{part.text}</LocalPathButton>))}
    </>
  );
}
