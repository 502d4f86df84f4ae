// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { keepKeyboardScroll } from './keyboardScroll';

/** A box with the given overflow and sizes (the test DOM lays nothing out). */
function box({ overflow = 'auto', content = 300, room = 100, inner = '<p>text</p>' } = {}): HTMLElement {
  const el = document.createElement('div');
  el.style.overflowX = overflow;
  el.innerHTML = inner;
  Object.defineProperty(el, 'scrollWidth', { configurable: true, get: () => content });
  Object.defineProperty(el, 'clientWidth', { configurable: true, get: () => room });
  document.body.append(el);
  return el;
}

const stops: Array<() => void> = [];
afterEach(() => {
  stops.splice(0).forEach((stop) => stop());
  document.body.replaceChildren();
});

describe('a box that scrolls takes the focus only while the keyboard needs it to', () => {
  it.each([
    { name: 'wider content, nothing focusable inside', opts: {}, focusable: true },
    { name: 'content that fits', opts: { content: 100 }, focusable: false },
    { name: 'a box that clips instead of scrolling', opts: { overflow: 'hidden' }, focusable: false },
    { name: 'a link inside reaches it', opts: { inner: '<a href="#x">link</a>' }, focusable: false },
    { name: 'a button inside reaches it', opts: { inner: '<button>go</button>' }, focusable: false },
    { name: 'an element taken out of the Tab order does not', opts: { inner: '<span tabindex="-1">x</span>' }, focusable: true },
  ])('$name', ({ opts, focusable }) => {
    const el = box(opts);
    stops.push(keepKeyboardScroll(el));
    expect(el.getAttribute('tabindex')).toBe(focusable ? '0' : null);
    expect(el.hasAttribute('data-keyboard-scroll')).toBe(focusable);
  });

  it('leaves the Tab order once a control arrives inside, and a tabindex it did not set alone', async () => {
    const el = box();
    stops.push(keepKeyboardScroll(el));
    expect(el.tabIndex).toBe(0);
    el.append(Object.assign(document.createElement('button'), { textContent: 'go' }));
    await new Promise<void>((resolve) => queueMicrotask(resolve));
    expect(el.hasAttribute('tabindex')).toBe(false);

    const own = box({ content: 100 });
    own.tabIndex = -1;
    stops.push(keepKeyboardScroll(own));
    expect(own.getAttribute('tabindex')).toBe('-1');
  });
});
