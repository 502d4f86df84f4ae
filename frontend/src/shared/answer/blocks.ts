// Answer text as the renderer takes it in: nesting bounded so no input can
// exhaust the Markdown pipeline's recursion.

/** Deeper quotes are shown at this depth, their text kept. */
export const MAX_QUOTE_DEPTH = 16;

const FENCE = /^ {0,3}(`{3,}|~{3,})/;
const QUOTE_MARKERS = /^(?: {0,3}>)+/;
const DEEP = new RegExp(`(?:>[ \\t]*){${MAX_QUOTE_DEPTH + 1}}`);

/**
 * Quote markers beyond the renderer's depth are dropped from the start of a
 * line, so its text shows flat at the deepest level instead of being lost.
 * Lines inside fenced code stay as written.
 */
export function boundNesting(text: string): string {
  if (!DEEP.test(text)) return text;
  const lines = text.split('\n');
  let fence: string | null = null;
  for (let i = 0; i < lines.length; i++) {
    const line = lines[i];
    const f = FENCE.exec(line);
    if (fence !== null) {
      if (f && f[1][0] === fence[0] && f[1].length >= fence.length && line.trim() === f[1]) fence = null;
      continue;
    }
    if (f) { fence = f[1]; continue; }
    const m = QUOTE_MARKERS.exec(line);
    if (!m) continue;
    const depth = (m[0].match(/>/g) ?? []).length;
    if (depth <= MAX_QUOTE_DEPTH) continue;
    lines[i] = '>'.repeat(MAX_QUOTE_DEPTH) + ' ' + line.slice(m[0].length).replace(/^[\s>]*/, '');
  }
  return lines.join('\n');
}
