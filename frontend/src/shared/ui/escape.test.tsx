// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, describe, expect, it } from 'vitest';
import { CentreDetailSheet } from './CentreDetailSheet';
import { Dialog } from './Dialog';
import { addEscape, type EscapeRank } from './escape';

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
});
