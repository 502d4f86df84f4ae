// Markdown that is not an answer (file previews, minutes, material bodies,
// cards, release notes): the conversation's renderer in its form for such
// text, inside the same boundary as an answer, so a long or deeply nested
// document opens without holding the page and a failure shows the text.
// Under a head that shows the document's title, its leading heading of the
// same words is left out.
import { AnswerRenderer, type AnswerActions } from './AnswerRenderer';
import { withoutLeadingTitle } from './answerText';
import { AnswerBoundary } from '../ui/SlotBoundary';

export interface NoteMarkdownProps extends Pick<AnswerActions, 'onOpenPath' | 'onOpenUrl'> {
  text: string;
  className?: string;
  /** The title the frame around it shows. */
  title?: string;
}

export function NoteMarkdown({ text: markdown, className, title, onOpenPath, onOpenUrl }: NoteMarkdownProps) {
  const text = title === undefined ? markdown : withoutLeadingTitle(markdown, title);
  return (
    <AnswerBoundary text={text}>
      <AnswerRenderer text={text} answer={false} className={className} onOpenPath={onOpenPath} onOpenUrl={onOpenUrl} />
    </AnswerBoundary>
  );
}
