// Renders answer text (and notes and previews that share its rules): action
// cards taken out and not shown, tables mended, nesting bounded, Markdown
// with file and material buttons, and a plain rendering when the Markdown
// renderer fails.
import { Component, memo, useMemo, type ReactNode } from 'react';
import ReactMarkdown, { defaultUrlTransform, type Components, type Options } from 'react-markdown';
import remarkGfm from 'remark-gfm';
import { prepareAnswer } from '../conversation/answerText';
import { AnswerActionsContext, AnswerLink, LocalPathButton, type AnswerActions } from './AnswerLinks';
import { PlainAnswer } from './PlainAnswer';
import { PATH_PROPERTY, rehypeLocalPaths } from './rehypeLocalPaths';
import { boundNesting } from './blocks';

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
  // An image is offered as its target, by the rules of links: the answer
  // never makes the page fetch anything by itself.
  img: ({ src, alt }) => {
    const url = typeof src === 'string' ? src : undefined;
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
const streamingPlugins: PluggableList = [[rehypeLocalPaths, { answer: true, openTail: true }]];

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

export interface AnswerRendererProps extends AnswerActions {
  text: string;
  className?: string;
  /**
   * An answer (the default) also treats relative document names such as
   * "报告.md" as local files; notes and previews pass false.
   */
  answer?: boolean;
  /** The answer is still arriving: a local path at its very end is not offered until it is complete. */
  streaming?: boolean;
}

export const AnswerRenderer = memo(function AnswerRenderer({ text, className, onOpenPath, onMaterialAction, onOpenUrl, answer = true, streaming = false }: AnswerRendererProps) {
  const prepared = useMemo(() => boundNesting(prepareAnswer(text).text), [text]);
  const openTail = streaming && answer && !/\s$/.test(text);
  const actions = useMemo(() => ({ onOpenPath, onMaterialAction, onOpenUrl, answer }), [onOpenPath, onMaterialAction, onOpenUrl, answer]);
  return (
    <AnswerActionsContext.Provider value={actions}>
      <div className={className ? `markdown-body q-answer ${className}` : 'markdown-body q-answer'}>
        <MarkdownBoundary text={prepared}>
          <ReactMarkdown
            remarkPlugins={remarkPlugins}
            rehypePlugins={openTail ? streamingPlugins : answer ? answerPlugins : notePlugins}
            skipHtml
            urlTransform={urlTransform}
            components={components}
          >
            {prepared}
          </ReactMarkdown>
        </MarkdownBoundary>
      </div>
    </AnswerActionsContext.Provider>
  );
});
