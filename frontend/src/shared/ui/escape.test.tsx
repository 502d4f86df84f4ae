// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useRef, useState } from 'react';
import { afterEach, describe, expect, it } from 'vitest';
import { CentreDetailSheet } from './CentreDetailSheet';
import { Dialog } from './Dialog';
import { addEscape, useEscape, type EscapeRank } from './escape';
import { Popover } from './Popover';

afterEach(cleanup);

const esc = (at: EventTarget = document.body) => {
  const e = new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true });
  at.dispatchEvent(e);
  return e;
};

describe('the Esc order', () => {
  // Handlers in the order they were added: [rank, does it take the key].
  it.each<[string, [EscapeRank, boolean][], number]>([
    ['the newest layer first', [['layer', true], ['layer', true]], 1],
    ['a layer before search and stop', [['stop', true], ['search', true], ['layer', true]], 2],
    ['search before stop', [['stop', true], ['search', true]], 1],
    ['the next one when the first has nothing to do', [['stop', true], ['search', false]], 0],
    ['stop alone', [['stop', true]], 0],
  ])('%s', (_, handlers, expected) => {
    const calls: number[] = [];
    const removers = handlers.map(([rank, takes], i) => addEscape(rank, () => { calls.push(i); return takes; }));
    const e = esc();
    removers.forEach((r) => r());
    expect(calls[calls.length - 1]).toBe(expected);
    expect(calls.filter((i) => handlers[i][1])).toEqual([expected]);
    expect(e.defaultPrevented).toBe(true);
  });

  it('leaves a key that a dialog took, and a key typed into an input method', () => {
    let calls = 0;
    const remove = addEscape('layer', () => { calls += 1; });
    const taken = new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true });
    taken.preventDefault();
    document.body.dispatchEvent(taken);
    document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, isComposing: true }));
    remove();
    esc();
    expect(calls).toBe(0);
  });

  it('closes a dialog opened over a sheet, and the sheet with the next Esc', () => {
    function Page() {
      const [sheet, setSheet] = useState(true);
      const [dialog, setDialog] = useState(true);
      return (
        <main id="main-workbench">
          {sheet && <CentreDetailSheet title="预览" onClose={() => setSheet(false)}>文件</CentreDetailSheet>}
          {dialog && <Dialog title="创建分享链接" onClose={() => setDialog(false)}>链接</Dialog>}
        </main>
      );
    }
    render(<Page />);
    // Focus lost to the page (a click on plain text): the key starts at the body.
    act(() => { (document.activeElement as HTMLElement | null)?.blur(); esc(); });
    expect(screen.queryByRole('dialog', { name: '创建分享链接' })).toBeNull();
    expect(screen.getByRole('dialog', { name: '预览' })).toBeTruthy();
    act(() => { esc(); });
    expect(screen.queryByRole('dialog', { name: '预览' })).toBeNull();
  });

  // A search field with its drop-down open, over a sheet, with an answer running.
  function FieldPage({ log }: { log: string[] }) {
    const [text, setText] = useState('续约');
    const [sheet, setSheet] = useState(true);
    const box = useRef<HTMLDivElement>(null);
    const drop = useRef<HTMLDivElement>(null);
    useEscape('field', () => {
      if (text === '') return false;
      setText('');
      log.push('field');
      return true;
    }, true, () => [box.current, drop.current]);
    useEscape('stop', () => { log.push('stop'); });
    return (
      <main id="main-workbench">
        {sheet && <CentreDetailSheet title="预览" onClose={() => { log.push('sheet'); setSheet(false); }}>文件</CentreDetailSheet>}
        <div ref={box}><input aria-label="搜索" value={text} onChange={(e) => setText(e.target.value)} /></div>
        {text && (
          <Popover anchor={box} onClose={() => { log.push('drop-down'); setText(''); }} label="搜索结果" role="dialog">
            <div ref={drop}><button type="button">结果</button></div>
          </Popover>
        )}
        <button type="button">别处</button>
      </main>
    );
  }

  it.each<[string, string, string[]]>([
    ['a field holding the focus takes the first Esc, before its drop-down and the sheet; then the sheet; then the stop', '搜索', ['field', 'sheet', 'stop']],
    ['so does its drop-down', '结果', ['field', 'sheet', 'stop']],
    ['a field without the focus leaves the key to the layers', '别处', ['drop-down', 'sheet', 'stop']],
  ])('%s', (_, from, expected) => {
    const log: string[] = [];
    render(<FieldPage log={log} />);
    // The first key from there, the next ones from elsewhere on the page.
    for (const name of [from, '别处', '别处']) {
      const at = screen.getByRole(name === '搜索' ? 'textbox' : 'button', { name, hidden: true });
      act(() => { at.focus(); esc(at); });
    }
    expect(log).toEqual(expected);
  });
});
