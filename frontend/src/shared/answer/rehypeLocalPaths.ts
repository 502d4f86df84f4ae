// Marks the local paths of rendered Markdown: in prose and in inline code,
// never in code blocks or inside a link (a link is handled as a whole).
import { localPathOf, splitLocalPaths, type PathOptions } from '../conversation/links';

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

function pathElement(path: string, children: HastNode[]): HastNode {
  return { type: 'element', tagName: PATH_TAG, properties: { [PATH_PROPERTY]: path }, children };
}

function textOf(node: HastNode): string {
  if (node.type === 'text') return node.value ?? '';
  return (node.children ?? []).map(textOf).join('');
}

function walk(node: HastNode, options: PathOptions): void {
  if (!node.children) return;
  const out: HastNode[] = [];
  for (const child of node.children) {
    if (child.type === 'text') {
      const parts = splitLocalPaths(child.value ?? '', options);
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
      if (child.tagName !== 'pre' && child.tagName !== 'a' && child.tagName !== 'code') walk(child, options);
    }
    out.push(child);
  }
  node.children = out;
}

export function rehypeLocalPaths(options: PathOptions = {}) {
  return (tree: HastNode) => { walk(tree, options); };
}
