// Texts from the runtime and the core as the page shows them: without
// control characters, which draw as boxes or ring the bell, and without
// direction marks and overrides, which make a title or a message read
// backwards or drag the text around it along.

declare const runtimeTextBrand: unique symbol;

/**
 * A text the runtime or the core sent that the page shows: a string at run
 * time, an object to the type checker, so that it is no React child, no
 * string prop and no operand of a comparison with a string. The display
 * functions below are the only way from it to a shown string; `storedText`
 * gives it back as it came, for what is compared, searched, edited or sent.
 */
export interface RuntimeText {
  readonly [runtimeTextBrand]: true;
}

/** What the display functions take: a runtime text, or one of the page's own strings. */
export type ShownSource = RuntimeText | string;

/** A runtime string as a model holds it until it is shown (readers of replies only). */
export function runtimeText(value: string): RuntimeText {
  return value as unknown as RuntimeText;
}

/** A text field of a runtime record, when it is a string, as a runtime text. */
export function optRuntimeText(value: unknown): RuntimeText | undefined {
  return typeof value === 'string' ? runtimeText(value) : undefined;
}

/**
 * A runtime text as it came, for comparing, sorting, searching, the text an
 * editor starts from and what is sent back; never for showing.
 */
export function storedText(value: ShownSource | null | undefined): string {
  return typeof value === 'string' ? value : '';
}

/**
 * The page's own string or a runtime text, as the string it is at run time
 * (for the functions below); a value that is no text at run time (a null a
 * reader let through) shows as nothing rather than taking the screen down.
 */
const raw = (value: ShownSource): string => (typeof value === 'string' ? value : '');

/** C0 and C1 controls and DEL, except tab, line feed and carriage return. */
const CONTROLS = /[\u0000-\u0008\u000b\u000c\u000e-\u001f\u007f-\u009f]/g;
/** Left-to-right and right-to-left marks, embeddings, overrides and isolates. */
const DIRECTION = /[\u200e\u200f\u202a-\u202e\u2066-\u2069]/g;
/** Line breaks and tabs, which a one-line text shows as one space. */
const BREAKS = /[\t\r\n]+/g;

/** How many characters a message from the runtime or the core shows at most. */
export const TEXT_LIMIT = 300;

/**
 * Characters a link or a code is never made of: controls, direction marks and
 * overrides, line and paragraph breaks. Shown, they reorder or hide what the
 * reader copies or types; cleaned, the value would be another one.
 */
const UNREADABLE = new RegExp(`${CONTROLS.source}|${DIRECTION.source}|[\t\n\r\u2028\u2029]`);

/** Whether a value the page shows or opens exactly as it came (a link, a code) holds none of those characters. */
export function readableAsIs(text: string): boolean {
  return !UNREADABLE.test(text);
}

/** The text without controls and direction characters; line breaks and tabs become spaces. */
export function oneLine(text: ShownSource): string {
  return raw(text).replace(CONTROLS, '').replace(DIRECTION, '').replace(BREAKS, ' ');
}

/** The text without controls and direction characters; line breaks and tabs stay (a body that keeps its lines). */
export function cleanText(text: ShownSource): string {
  return raw(text).replace(CONTROLS, '').replace(DIRECTION, '');
}

/** At most `limit` characters (whole code points), the cut marked with "…". */
export function bounded(text: string, limit: number = TEXT_LIMIT): string {
  if (text.length <= limit) return text;
  const chars = Array.from(text);
  return chars.length <= limit ? text : `${chars.slice(0, limit).join('')}…`;
}

/** A line of the runtime's that is no failure (a job's queue note, say), as it is shown: one line, bounded. */
export function runtimeLine(text: ShownSource): string {
  return bounded(oneLine(text).trim());
}

/**
 * A title (a conversation's, an output's, an entry's) as it is shown: on one
 * line, without controls and direction characters. Only for showing: the
 * stored title, and the text a rename starts from, stay as they are.
 */
export function displayTitle(title: ShownSource): string {
  return oneLine(title).trim();
}

/** How many characters a runtime name shows inside one of the page's sentences: a name, not a text. */
export const NAME_IN_SENTENCE_LIMIT = 40;

/**
 * One of the page's sentences around a runtime name it quotes (a confirmation's 「…」): the name on one line, cut
 * to a name's length, so that the sentence and the buttons after it stay in view; `tip` is the name whole, for the
 * sentence's tooltip, when it was cut.
 */
export function quotedSentence(name: ShownSource, sentence: (name: string) => string): { body: string; tip?: string } {
  const whole = displayTitle(name);
  const shown = bounded(whole, NAME_IN_SENTENCE_LIMIT);
  return { body: sentence(shown), tip: shown === whole ? undefined : whole };
}

/** The text ending as a sentence does: "。" added unless it already ends with a stop. */
export function asSentence(text: string): string {
  return /[。！？.!?]$/.test(text) ? text : `${text}。`;
}
