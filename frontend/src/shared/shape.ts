// Reading runtime answers whose shape is not guaranteed: a text field may
// come as an object, a list may hold nulls, an object may be a list. These
// helpers give every reader the same rules: texts are strings (numbers and
// booleans written out, anything else empty), lists keep only their objects,
// an object is a plain object or nothing.

import { cleanText, displayTitle } from './displayText';

export type Rec = Record<string, unknown>;

/** A plain object (not a list, not null), else null. */
export function record(value: unknown): Rec | null {
  return value !== null && typeof value === 'object' && !Array.isArray(value) ? (value as Rec) : null;
}

/** A plain object, else an empty one. */
export function recordOr(value: unknown): Rec {
  return record(value) ?? {};
}

/** A text: strings as they are, finite numbers and booleans written out, anything else "". */
export function text(value: unknown): string {
  if (typeof value === 'string') return value;
  if (typeof value === 'number') return Number.isFinite(value) ? String(value) : '';
  if (typeof value === 'boolean') return String(value);
  return '';
}

/** Like `text`, but an absent field (undefined or null) stays absent. */
export function optText(value: unknown): string | undefined {
  return value === undefined || value === null ? undefined : text(value);
}

/** A finite number, else undefined. */
export function optNumber(value: unknown): number | undefined {
  return typeof value === 'number' && Number.isFinite(value) ? value : undefined;
}

/** A count: a whole number 0 or more, else undefined (a count that is no count is not shown). */
export function optCount(value: unknown): number | undefined {
  return typeof value === 'number' && Number.isInteger(value) && value >= 0 ? value : undefined;
}

/** The objects of a list; anything that is not a list gives none. */
export function records(value: unknown): Rec[] {
  return Array.isArray(value) ? value.filter((v): v is Rec => record(v) !== null) : [];
}

/** The texts of a list (strings and numbers), anything else dropped. */
export function texts(value: unknown): string[] {
  if (!Array.isArray(value)) return [];
  return value.filter((v) => typeof v === 'string' || (typeof v === 'number' && Number.isFinite(v))).map(String);
}

/**
 * A copy of `value` with the named fields made texts: present fields are
 * coerced with `optText` (absent ones stay absent, so defaults still apply).
 */
export function withTexts<T extends Rec>(value: Rec, keys: readonly string[]): T {
  const out: Rec = { ...value };
  for (const key of keys) {
    if (key in out) {
      const t = optText(out[key]);
      if (t === undefined) delete out[key];
      else out[key] = t;
    }
  }
  return out as T;
}

/** How one field is read: a text, a number, a count (see `optCount`), a flag, a list of texts, an object or a list of objects (by their fields), or as it came. */
export type Shape = 'text' | 'number' | 'count' | 'bool' | 'texts' | 'any' | { obj: Fields } | { list: Fields };
export type Fields = Readonly<Record<string, Shape>>;

function shapeField(value: unknown, shape: Shape): unknown {
  if (shape === 'any') return value;
  if (shape === 'text') return optText(value);
  if (shape === 'number') return optNumber(value);
  if (shape === 'count') return optCount(value);
  if (shape === 'bool') return typeof value === 'boolean' ? value : undefined;
  if (shape === 'texts') return texts(value);
  if ('obj' in shape) {
    const r = record(value);
    return r ? shapedRecord(r, shape.obj) : undefined;
  }
  return records(value).map((r) => shapedRecord(r, shape.list));
}

/**
 * A copy of an object with each named field read by its shape; a field that
 * does not fit (or is null) is left out, other fields are kept as they came.
 */
export function shapedRecord<T = Rec>(value: Rec, fields: Fields): T {
  const out: Rec = { ...value };
  for (const [key, shape] of Object.entries(fields)) {
    if (!(key in out)) continue;
    const v = shapeField(out[key], shape);
    if (v === undefined) delete out[key];
    else out[key] = v;
  }
  return out as T;
}

/** An object read by its fields, or null when the value is not an object. */
export function shaped<T = Rec>(value: unknown, fields: Fields): T | null {
  const r = record(value);
  return r ? shapedRecord<T>(r, fields) : null;
}

/**
 * Which texts of a runtime record are shown as they came from someone else:
 * `lines` show on one line, `bodies` keep their line breaks, `nested` names
 * objects and `lists` lists of objects under a field, with texts of their own;
 * `texts` names lists of texts (names of people, say), each shown on one line;
 * `open` names fields of no fixed shape (a diagnosis block, a relation row's
 * columns) whose every text, at any depth, is shown on one line.
 */
export interface ShownFields {
  readonly lines?: readonly string[];
  readonly bodies?: readonly string[];
  readonly texts?: readonly string[];
  readonly open?: readonly string[];
  readonly nested?: Readonly<Record<string, ShownFields>>;
  readonly lists?: Readonly<Record<string, ShownFields>>;
}

/** A value of no fixed shape with every text in it, at any depth, cleaned as a line. */
function cleanOpen(value: unknown): unknown {
  if (typeof value === 'string') return displayTitle(value);
  if (Array.isArray(value)) return value.map(cleanOpen);
  const r = record(value);
  return r ? Object.fromEntries(Object.entries(r).map(([k, v]) => [k, cleanOpen(v)])) : value;
}

/**
 * A copy of a runtime record with its shown texts cleaned for the screen:
 * controls and direction characters dropped, a line's breaks and tabs as one
 * space. Texts the page sends back or lets the user edit are never named here;
 * they are cleaned where they are shown.
 */
export function cleanShown<T = Rec>(value: Rec, fields: ShownFields): T {
  const out: Rec = { ...value };
  for (const key of fields.lines ?? []) if (typeof out[key] === 'string') out[key] = displayTitle(out[key] as string);
  for (const key of fields.bodies ?? []) if (typeof out[key] === 'string') out[key] = cleanText(out[key] as string);
  for (const key of fields.texts ?? []) {
    const v = out[key];
    if (Array.isArray(v)) out[key] = v.map((x) => (typeof x === 'string' ? displayTitle(x) : x));
  }
  for (const key of fields.open ?? []) if (key in out) out[key] = cleanOpen(out[key]);
  for (const [key, inner] of Object.entries(fields.nested ?? {})) {
    const r = record(out[key]);
    if (r) out[key] = cleanShown(r, inner);
  }
  for (const [key, inner] of Object.entries(fields.lists ?? {})) {
    const v = out[key];
    if (Array.isArray(v)) out[key] = v.map((x) => { const r = record(x); return r ? cleanShown(r, inner) : x; });
  }
  return out as T;
}

/**
 * A runtime value with every list of objects, at any depth, keeping only its
 * objects: a list that holds an object, or nothing but nulls, drops all else.
 * Other lists (texts, numbers, rows of cells) keep their items in place, and
 * every object is copied with its fields read the same way.
 */
export function keptShape(value: unknown): unknown {
  if (Array.isArray(value)) {
    const ofRecords = value.some((v) => record(v) !== null) || value.every((v) => v === null || v === undefined);
    return ofRecords ? records(value).map(keptShape) : value.map(keptShape);
  }
  const r = record(value);
  return r ? Object.fromEntries(Object.entries(r).map(([k, v]) => [k, keptShape(v)])) : value;
}

/**
 * The shape a command's reply is declared to have: an object, a list, either
 * of the two (a reply that has come as both), or nothing at all (the method
 * resolves with nothing, whatever came).
 */
export type ReplyShape = 'record' | 'list' | 'either' | 'nothing';

/** A reply in its declared shape: its lists as `keptShape` keeps them, and null when it has another shape. */
export function shapedReply(shape: ReplyShape, value: unknown): unknown {
  if (shape === 'nothing') return undefined;
  const isList = Array.isArray(value);
  const isRecord = record(value) !== null;
  const fits = shape === 'record' ? isRecord : shape === 'list' ? isList : isRecord || isList;
  return fits ? keptShape(value) : null;
}
