// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installTooltips } from './tooltips';

let remove: () => void = () => {};
const tip = () => document.querySelector<HTMLElement>('.q-tooltip')!;
const flush = () => new Promise((r) => setTimeout(r, 0));

beforeEach(() => { document.body.innerHTML = '<button id="icon" title="分享"></button><span id="name" title="远航物流续约报价方案">远航物流…</span>'; });
afterEach(() => { remove(); vi.useRealTimers(); });

describe('the page tooltip', () => {
  it('takes every title from the engine, keeping the name of an element named by its title alone', () => {
    remove = installTooltips(document);
    expect(document.querySelectorAll('[title]:not([title=""])')).toHaveLength(0);
    expect(document.getElementById('icon')!.getAttribute('aria-label')).toBe('分享');
    expect(document.getElementById('name')!.hasAttribute('aria-label')).toBe(false);
    expect(document.getElementById('name')!.dataset.tip).toBe('远航物流续约报价方案');
  });

  it('follows titles set, changed and taken away later', async () => {
    remove = installTooltips(document);
    const late = document.createElement('button');
    late.title = '收起驾驶舱';
    document.body.append(late);
    await flush();
    expect([late.getAttribute('title'), late.dataset.tip]).toEqual(['', '收起驾驶舱']);
    late.title = '展开驾驶舱';
    await flush();
    expect([late.getAttribute('title'), late.dataset.tip]).toEqual(['', '展开驾驶舱']);
    late.setAttribute('title', 'x');
    late.removeAttribute('title');
    await flush();
    expect(late.hasAttribute('data-tip')).toBe(false);
  });

  it('shows after a pause over the element, at once on keyboard focus, and goes on leaving', () => {
    vi.useFakeTimers();
    remove = installTooltips(document, 500);
    const icon = document.getElementById('icon')!;
    icon.dispatchEvent(new MouseEvent('pointerover', { bubbles: true }));
    vi.advanceTimersByTime(400);
    expect(tip().hidden).toBe(true);
    vi.advanceTimersByTime(100);
    expect([tip().hidden, tip().textContent]).toEqual([false, '分享']);
    icon.dispatchEvent(new MouseEvent('pointerout', { bubbles: true }));
    expect(tip().hidden).toBe(true);
    icon.focus();
    vi.advanceTimersByTime(0);
    expect([tip().hidden, tip().getAttribute('role')]).toEqual([false, 'tooltip']);
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    expect(tip().hidden).toBe(true);
  });

  it('a menu item the pointer rests on shows its tip though the menu moves focus to it from the item before', () => {
    vi.useFakeTimers();
    document.body.innerHTML = '<div role="menu"><button id="a">复制正文</button><button id="b" title="本地文件不存在，无法引用">引用到对话（不可用）</button></div>';
    remove = installTooltips(document, 500);
    const [a, b] = [document.getElementById('a')!, document.getElementById('b')!];
    // Focus that follows the pointer is not keyboard focus.
    const matches = Element.prototype.matches;
    vi.spyOn(Element.prototype, 'matches').mockImplementation(function (this: Element, sel: string) { return sel === ':focus-visible' ? false : matches.call(this, sel); });
    a.focus();
    b.dispatchEvent(new MouseEvent('pointerover', { bubbles: true, relatedTarget: a }));
    b.focus();
    vi.advanceTimersByTime(500);
    expect([tip().hidden, tip().textContent]).toEqual([false, '本地文件不存在，无法引用']);
    vi.restoreAllMocks();
  });

  it('a title taken away after it became the tip, and a row moved with its tip', async () => {
    remove = installTooltips(document);
    const row = document.getElementById('name')!;
    document.body.prepend(row);
    await flush();
    expect(row.dataset.tip).toBe('远航物流续约报价方案');
    // What React does to take a title away: the attribute goes, whatever its value.
    row.removeAttribute('title');
    await flush();
    expect(row.hasAttribute('data-tip')).toBe(false);
  });
});

