// Raw HTML is never drawn, but a tag written inside a paragraph is parsed on
// its own, so the text between an opening <script> or <style> tag and its
// closing tag would show as prose. This takes that text out with the tags:
// up to the closing tag, or to the end of the paragraph, cell or item when
// none follows there. A script or style block of its own is one raw node
// already and needs nothing.

interface HastNode {
  type: string;
  value?: string;
  children?: HastNode[];
}

const OPENS = /^<(script|style)(?:\s[^>]*)?>$/i;
const closes = (node: HastNode, tag: string) => node.type === 'raw' && new RegExp(`^</${tag}\\s*>$`, 'i').test((node.value ?? '').trim());

function drop(node: HastNode): void {
  const children = node.children;
  if (!children) return;
  for (let i = 0; i < children.length; i++) {
    const child = children[i];
    const open = child.type === 'raw' ? OPENS.exec((child.value ?? '').trim()) : null;
    if (!open) {
      drop(child);
      continue;
    }
    let end = i + 1;
    while (end < children.length && !closes(children[end], open[1])) end++;
    children.splice(i + 1, Math.min(end + 1, children.length) - (i + 1));
  }
}

export function rehypeDropRawText() {
  return (tree: HastNode) => drop(tree);
}
