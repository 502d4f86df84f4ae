// Marks the local paths of rendered Markdown: in prose and in inline code,
// never in code blocks or inside a link (a link is handled as a whole).
import { leadingClosing, localPathOf, splitLocalPaths, type PathOptions } from './links';

interface HastNode {
  type: string;
  tagName?: string;
  value?: string;
  properties?: Record<string, unknown>;
  children?: HastNode[];
}

/** The element the renderer's component turns into a file button. */
export const PATH_TAG = 'button';
export const PATH_PROPERTY = 'dataQuorLocalPath';
/** The closing punctuation after a path or a link (which may be a file's), taken from the text that follows it to keep to the button's line. */
export const PATH_AFTER_PROPERTY = 'dataQuorPathAfter';

function pathElement(path: string, children: HastNode[]): HastNode {
  return { type: 'element', tagName: PATH_TAG, properties: { [PATH_PROPERTY]: path }, children };
}

function textOf(node: HastNode): string {
  if (node.type === 'text') return node.value ?? '';
  return (node.children ?? []).map(textOf).join('');
}

export interface LocalPathPluginOptions extends PathOptions {
  /**
   * The text is still arriving and does not end in white space: a path at its
   * very end may be cut short, so it stays plain text until something follows it.
   */
  openTail?: boolean;
}

/** The last text node of the tree in reading order. */
function lastText(node: HastNode): HastNode | null {
  if (node.type === 'text') return node;
  const children = node.children ?? [];
  for (let i = children.length - 1; i >= 0; i--) {
    const found = lastText(children[i]);
    if (found) return found;
  }
  return null;
}

function walk(node: HastNode, options: PathOptions, tail: HastNode | null): void {
  if (!node.children) return;
  const out: HastNode[] = [];
  for (const child of node.children) {
    if (child.type === 'text') {
      const parts = splitLocalPaths(child.value ?? '', options);
      const last = parts[parts.length - 1];
      if (child === tail && last?.kind === 'path') parts[parts.length - 1] = { kind: 'text', text: last.text };
      for (const part of parts) {
        out.push(part.kind === 'text'
          ? { type: 'text', value: part.text }
          : pathElement(part.path, [{ type: 'text', value: part.text }]));
      }
      continue;
    }
    if (child.type === 'element') {
      if (child.tagName === 'code' && node.tagName !== 'pre') {
        const path = localPathOf(textOf(child), options);
        out.push(path === null ? child : pathElement(path, [child]));
        continue;
      }
      if (child.tagName !== 'pre' && child.tagName !== 'a' && child.tagName !== 'code') walk(child, options, tail);
    }
    out.push(child);
  }
  for (let i = 0; i + 1 < out.length; i++) {
    const [path, next] = [out[i], out[i + 1]];
    if (path.type !== 'element' || (path.tagName !== PATH_TAG && path.tagName !== 'a') || next.type !== 'text') continue;
    const after = leadingClosing(next.value ?? '');
    if (!after) continue;
    path.properties = { ...path.properties, [PATH_AFTER_PROPERTY]: after };
    next.value = (next.value ?? '').slice(after.length);
  }
  node.children = out.filter((n) => n.type !== 'text' || n.value !== '');
}

export function rehypeLocalPaths(options: LocalPathPluginOptions = {}) {
  const { openTail = false, ...pathOptions } = options;
  return (tree: HastNode) => { walk(tree, pathOptions, openTail ? lastText(tree) : null); };
}
