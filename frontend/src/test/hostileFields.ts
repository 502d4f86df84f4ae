// Records holding a hostile text in every field a reader names as shown, for
// tests that follow each planted text to where the page keeps it.
import type { Rec, ShownFields } from '../shared/shape';

/** A text as a hostile runtime sends it: an override, a tab, a bell, a C1 next-line, a break, an isolate and a mark. */
export const hostile = (tag: string) => `\u202e${tag}付款\t确认\u0007\u0085\n第二行\u2066x\u2069\u200f `;
/** The same text cleaned as a line. */
export const asLine = (tag: string) => `${tag}付款 确认 第二行x`;
/** The same text cleaned as a body that keeps its lines. */
export const asBody = (tag: string) => `${tag}付款\t确认\n第二行x `;

export type Kind = 'line' | 'body';
export interface Planted { path: Array<string | number>; kind: Kind; tag: string }

/** A record holding a hostile text in every field `fields` names, and where each was put. */
export function plant(fields: ShownFields, base: Rec = {}, at: Array<string | number> = [], planted: Planted[] = []): { value: Rec; planted: Planted[] } {
  const value: Rec = { ...base };
  const put = (key: string, kind: Kind) => {
    const tag = `⟦${planted.length}⟧`;
    value[key] = hostile(tag);
    planted.push({ path: [...at, key], kind, tag });
  };
  for (const key of fields.lines ?? []) put(key, 'line');
  for (const key of fields.bodies ?? []) put(key, 'body');
  for (const key of fields.texts ?? []) {
    const tag = `⟦${planted.length}⟧`;
    value[key] = [hostile(tag)];
    planted.push({ path: [...at, key, 0], kind: 'line', tag });
  }
  // A field of no fixed shape: a text under a key of its own.
  for (const key of fields.open ?? []) {
    const tag = `⟦${planted.length}⟧`;
    value[key] = { x: hostile(tag) };
    planted.push({ path: [...at, key, 'x'], kind: 'line', tag });
  }
  for (const [key, inner] of Object.entries(fields.nested ?? {})) value[key] = plant(inner, {}, [...at, key], planted).value;
  for (const [key, inner] of Object.entries(fields.lists ?? {})) value[key] = [plant(inner, {}, [...at, key, 0], planted).value];
  return { value, planted };
}

/** The value at a path of keys and indexes, or undefined. */
export const at = (value: unknown, path: Array<string | number>): unknown =>
  path.reduce<unknown>((v, k) => (v !== null && typeof v === 'object' ? (v as Record<string | number, unknown>)[k] : undefined), value);
