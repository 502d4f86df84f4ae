import { describe, expect, it } from 'vitest';
import { avatarInitial } from './avatar';

describe('avatar', () => {
  it.each([
    ['avatar_initial given', { avatar_initial: 'L' }, '林晓岚', 'L'],
    ['avatar_initial blank', { avatar_initial: ' ' }, '林晓岚', '林'],
    ['not a string', { avatar_initial: 7 }, '林晓岚', '林'],
    ['no name either', null, '', '?'],
    ['a whole text: its first character only', { avatar_initial: '⟦t67⟧\u202e林晓岚\u0007' }, '', '⟦'],
    ['direction and control characters first', { avatar_initial: '\u202e\u0007 林' }, '', '林'],
    ['one character of two code units', { avatar_initial: '𠀋x' }, '', '𠀋'],
    ['one grapheme of several code points', { avatar_initial: '👩‍💻abc' }, '', '👩‍💻'],
    ['a name with controls', {}, '\u202e\u0085林晓岚', '林'],
  ])('%s', (_n, profile, name, want) => expect(avatarInitial(profile, name)).toBe(want));
});
