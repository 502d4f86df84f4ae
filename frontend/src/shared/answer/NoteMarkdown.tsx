// Markdown that is not an answer (file previews, minutes, material bodies,
// cards, release notes): the conversation's renderer in its form for such
// text, inside the same boundary as an answer, so a long or deeply nested
// document opens without holding the page and a failure shows the text.
import { AnswerRenderer, type AnswerActions } from './AnswerRenderer';
import { AnswerBoundary } from '../ui/SlotBoundary';

export interface NoteMarkdownProps extends Pick<AnswerActions, 'onOpenPath' | 'onOpenUrl'> {
  text: string;
  className?: string;
}

export function NoteMarkdown({ text, className, onOpenPath, onOpenUrl }: NoteMarkdownProps) {
  return (
    <AnswerBoundary text={text}>
      <AnswerRenderer text={text} answer={false} className={className} onOpenPath={onOpenPath} onOpenUrl={onOpenUrl} />
    </AnswerBoundary>
  );
}
