// The classic conversation header's subtitle: without an entry, an adhoc
// conversation reads where it came from; others follow the shared rule.
import { headerSubtitle, type HeaderInput } from '../../shared/conversation/view';
import { CLASSIC_CONVERSATION_TEXT as T } from './strings';

export function classicSubtitle(input: HeaderInput): string {
  if (!input.entryTitle && input.session?.session_kind === 'adhoc') return T.adhocSubtitle;
  return headerSubtitle(input);
}
