// The plain renderer shown when the Markdown renderer fails: the same link
// and path rules, none of the library.
import { Fragment, useContext, type ReactNode } from 'react';
import { leadingClosing, localPathOf } from './links';
import { AnswerActionsContext, AnswerLink, LocalPathButton, TextWithPaths } from './AnswerLinks';
import { plainBlocks, plainInline, type PlainBlock, type PlainInline } from './plain';

function InlineCode({ text, after }: { text: string; after: string }) {
  const { answer } = useContext(AnswerActionsContext);
  const path = localPathOf(text, { answer });
  return path === null ? <><code>{text}</code>{after}</> : <LocalPathButton path={path} after={after}><code>{text}</code></LocalPathButton>;
}

function renderInline(nodes: PlainInline[], inLink = false): ReactNode {
  // The punctuation right after inline code or a link goes with it, to keep to its file button's line.
  const after = nodes.map((node, i) => {
    const next = nodes[i + 1];
    return !inLink && (node.kind === 'code' || node.kind === 'link') && next?.kind === 'text' ? leadingClosing(next.text) : '';
  });
  return nodes.map((node, i) => {
    switch (node.kind) {
      case 'text': {
        const text = node.text.slice(after[i - 1]?.length ?? 0);
        return inLink ? <Fragment key={i}>{text}</Fragment> : <TextWithPaths key={i} text={text} />;
      }
      case 'code':
        return inLink ? <code key={i}>{node.text}</code> : <InlineCode key={i} text={node.text} after={after[i]} />;
      case 'strong':
        return <strong key={i}>{renderInline(node.children, inLink)}</strong>;
      case 'em':
        return <em key={i}>{renderInline(node.children, inLink)}</em>;
      case 'link':
        return <AnswerLink key={i} href={node.href} after={after[i] || undefined}>{renderInline(node.children, true)}</AnswerLink>;
    }
  });
}

function Lines({ lines }: { lines: string[] }) {
  return <>{lines.map((line, i) => <Fragment key={i}>{i > 0 ? <br /> : null}{renderInline(plainInline(line))}</Fragment>)}</>;
}

function Block({ block }: { block: PlainBlock }) {
  switch (block.kind) {
    case 'heading': {
      const Tag = `h${block.level}` as 'h1';
      return <Tag>{renderInline(plainInline(block.text))}</Tag>;
    }
    case 'code':
      return <pre><code data-lang={block.lang || undefined}>{block.text}</code></pre>;
    case 'rule':
      return <hr />;
    case 'table':
      return (
        <table>
          <thead><tr>{block.header.map((c, i) => <th key={i}>{renderInline(plainInline(c))}</th>)}</tr></thead>
          <tbody>
            {block.rows.map((row, r) => <tr key={r}>{row.map((c, i) => <td key={i}>{renderInline(plainInline(c))}</td>)}</tr>)}
          </tbody>
        </table>
      );
    case 'quote':
      return <blockquote><p><Lines lines={block.lines} /></p></blockquote>;
    case 'list': {
      const items = block.items.map((item, i) => <li key={i}><Lines lines={item.split('\n')} /></li>);
      return block.ordered ? <ol start={block.start === 1 ? undefined : block.start}>{items}</ol> : <ul>{items}</ul>;
    }
    case 'paragraph':
      return <p><Lines lines={block.lines} /></p>;
  }
}

export function PlainAnswer({ text }: { text: string }) {
  return <>{plainBlocks(text).map((block, i) => <Block key={i} block={block} />)}</>;
}
