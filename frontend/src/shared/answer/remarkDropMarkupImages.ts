// An image whose address holds markup (`![图](data:image/svg+xml,<svg …/>)`)
// is no image to Markdown: the markup is parsed as raw HTML, which is never
// drawn, and the text around it would show as "![图](data:image/svg+xml,)".
// This takes the whole image out, so the dropped markup leaves nothing behind.

interface MdNode {
  type: string;
  value?: string;
  children?: MdNode[];
}

/** The start of an image whose address runs on into markup: "![alt](address" at the end of a text. */
const IMAGE_START = /!\[[^\]\n]*\]\([^()\s]*$/;
/** The rest of the address after the markup, up to and including its ")". */
const IMAGE_END = /^[^()\s]*\)/;

function drop(node: MdNode): void {
  const children = node.children;
  if (!children) return;
  for (let i = 0; i < children.length; i++) {
    const child = children[i];
    const before = children[i - 1];
    const start = child.type === 'html' && before?.type === 'text' ? IMAGE_START.exec(before.value ?? '') : null;
    if (!start) {
      drop(child);
      continue;
    }
    // The markup may be written in several raw pieces; the image ends at the first text that closes the address.
    let end = i;
    while (end + 1 < children.length && children[end + 1].type === 'html') end++;
    const after = children[end + 1];
    const close = after?.type === 'text' ? IMAGE_END.exec(after.value ?? '') : null;
    if (!close) continue;
    before.value = (before.value ?? '').slice(0, start.index);
    after.value = (after.value ?? '').slice(close[0].length);
    children.splice(i, end - i + 1);
    i--;
  }
}

export function remarkDropMarkupImages() {
  return (tree: MdNode) => drop(tree);
}
