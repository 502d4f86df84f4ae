// The letter in a person's avatar circle, for both UIs: one character a reader
// sees as one (a grapheme), never a whole text spilling out of the circle.
import { oneLine } from './displayText';

type Segmenter = { segment(text: string): Iterable<{ segment: string }> };
const segmenter: Segmenter | null = typeof Intl === 'object' && 'Segmenter' in Intl
  ? new (Intl as unknown as { Segmenter: new (l?: string, o?: object) => Segmenter }).Segmenter(undefined, { granularity: 'grapheme' })
  : null;

/** The first character of a text as shown (cleaned, one grapheme), or "" when it shows none. */
export function firstCharacter(text: string): string {
  const shown = oneLine(text).trim();
  if (!shown) return '';
  if (segmenter) for (const { segment } of segmenter.segment(shown)) return segment;
  return Array.from(shown)[0];
}

/** The avatar's letter: the first character of the profile's `avatar_initial`, else of the name, else "?". */
export function avatarInitial(profile: unknown, name: unknown): string {
  const raw = profile && typeof profile === 'object' ? (profile as { avatar_initial?: unknown }).avatar_initial : undefined;
  return firstCharacter(typeof raw === 'string' ? raw : '') || firstCharacter(typeof name === 'string' ? name : '') || '?';
}
