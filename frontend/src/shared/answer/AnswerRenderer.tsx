// Renders answer text (and notes and previews that share its rules): action
// cards taken out, tables mended, Markdown with file and material buttons,
// and a plain rendering when the Markdown renderer fails.
import { Component, memo, useMemo, type ReactNode } from 'react';
import ReactMarkdown, { defaultUrlTransform, type Components, type Options } from 'react-markdown';
import remarkGfm from 'remark-gfm';
import { prepareAnswer, type ActionCard } from '../conversation/answerText';
import { isAllowedImageSource } from '../markdown';
import { AnswerActionsContext, AnswerLink, LocalPathButton, type AnswerActions } from './AnswerLinks';
import { PlainAnswer } from './PlainAnswer';
import { PATH_PROPERTY, rehypeLocalPaths } from './rehypeLocalPaths';
import { ANSWER_TEXT as T } from './strings';

export type { AnswerActions } from './AnswerLinks';

type PluggableList = NonNullable<Options['rehypePlugins']>;

/**
 * Link and image targets reach the components untouched (so material and
 * file links can be recognised); the components alone decide what becomes
 * an href or a src.
 */
function urlTransform(url: string, key: string): string {
  if (key === 'href' || key === 'src') return url;
  return defaultUrlTransform(url);
}

const components: Components = {
  a: ({ href, children }) => <AnswerLink href={href}>{children}</AnswerLink>,
  img: ({ src, alt }) => {
    const url = typeof src === 'string' ? src : undefined;
    if (isAllowedImageSource(url)) return <img src={url} alt={alt ?? ''} />;
    return <AnswerLink href={url}>{alt || url || ''}</AnswerLink>;
  },
  // Raw HTML is skipped, so every button in the tree is a path marked by the plugin.
  button: ({ node, children }) => {
    const path = node?.properties?.[PATH_PROPERTY];
    return typeof path === 'string' ? <LocalPathButton path={path}>{children}</LocalPathButton> : <>{children}</>;
  },
};

const remarkPlugins = [remarkGfm];
const answerPlugins: PluggableList = [[rehypeLocalPaths, { answer: true }]];
const notePlugins: PluggableList = [[rehypeLocalPaths, { answer: false }]];

interface BoundaryProps { text: string; children: ReactNode }
interface BoundaryState { failed: boolean; text: string }

/** Falls back to the plain renderer for the text that failed; a new text tries Markdown again. */
class MarkdownBoundary extends Component<BoundaryProps, BoundaryState> {
  state: BoundaryState = { failed: false, text: this.props.text };

  static getDerivedStateFromProps(props: BoundaryProps, state: BoundaryState): Partial<BoundaryState> | null {
    return props.text === state.text ? null : { failed: false, text: props.text };
  }

  static getDerivedStateFromError(): Partial<BoundaryState> {
    return { failed: true };
  }

  render() {
    if (this.state.failed) return <div className="q-answer-plain"><PlainAnswer text={this.props.text} /></div>;
    return this.props.children;
  }
}

const STATUS_CLASS: Record<ActionCard['status'], string> = {
  confirm_ready: 'q-action-card-confirm-ready',
  needs_split: 'q-action-card-needs-split',
  needs_evidence: 'q-action-card-needs-evidence',
  rejected: 'q-action-card-rejected',
};

const SECTIONS: Array<[string, 'outcome' | 'verdict' | 'evidence']> = [
  [T.cardOutcome, 'outcome'], [T.cardVerdict, 'verdict'], [T.cardEvidence, 'evidence'],
];

function ActionCardView({ card }: { card: ActionCard }) {
  return (
    <section className={`q-action-card ${STATUS_CLASS[card.status]}`} data-status={card.status} data-pending-id={card.pendingId}>
      <h4 className="q-action-card-title">{card.title}</h4>
      {SECTIONS.map(([heading, key]) => (
        <div className="q-action-card-section" key={key}>
          <div className="q-action-card-heading">{heading}</div>
          <div className="q-action-card-body">{card[key]}</div>
        </div>
      ))}
    </section>
  );
}

export interface AnswerRendererProps extends AnswerActions {
  text: string;
  className?: string;
  /**
   * An answer (the default) also treats relative document names such as
   * "报告.md" as local files; notes and previews pass false.
   */
  answer?: boolean;
}

export const AnswerRenderer = memo(function AnswerRenderer({ text, className, onOpenPath, onMaterialAction, onOpenUrl, answer = true }: AnswerRendererProps) {
  const prepared = useMemo(() => prepareAnswer(text), [text]);
  const actions = useMemo(() => ({ onOpenPath, onMaterialAction, onOpenUrl, answer }), [onOpenPath, onMaterialAction, onOpenUrl, answer]);
  return (
    <AnswerActionsContext.Provider value={actions}>
      <div className={className ? `markdown-body q-answer ${className}` : 'markdown-body q-answer'}>
        <MarkdownBoundary text={prepared.text}>
          <ReactMarkdown
            remarkPlugins={remarkPlugins}
            rehypePlugins={answer ? answerPlugins : notePlugins}
            skipHtml
            urlTransform={urlTransform}
            components={components}
          >
            {prepared.text}
          </ReactMarkdown>
        </MarkdownBoundary>
        {prepared.cards.length > 0
          ? <div className="q-action-cards">{prepared.cards.map((card, i) => <ActionCardView key={`${card.pendingId}-${i}`} card={card} />)}</div>
          : null}
      </div>
    </AnswerActionsContext.Provider>
  );
});
