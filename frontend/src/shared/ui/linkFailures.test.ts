import { describe, expect, it } from 'vitest';
import { linkFailureText, OPEN_URL_FAILED_EVENT, reportLinkFailures } from './linkFailures';

describe('a link the system could not open', () => {
  it.each([
    ['the opener\'s own sentence', { error: '系统里没有可以打开这个链接的程序' }, '无法打开链接：系统里没有可以打开这个链接的程序'],
    ['the link scope\'s English', { error: 'url not allowed on the configured scope: ftp://x' }, '无法打开链接：这个链接不能交给系统打开'],
    ['English the page does not know', { error: 'launch failed' }, '无法打开链接：系统没能打开这个链接'],
    ['an Error object', { error: new Error('系统没能打开这个链接') }, '无法打开链接：系统没能打开这个链接'],
    ['no reason at all', {}, '无法打开链接：系统没能打开这个链接'],
    ['no detail', null, '无法打开链接：系统没能打开这个链接'],
  ])('reads %s', (_name, detail, shown) => expect(linkFailureText(detail)).toBe(shown));

  it('is toasted for each event until the listener is removed', () => {
    const page = new EventTarget();
    const toasts: string[] = [];
    const stop = reportLinkFailures(page, (t) => toasts.push(t));
    page.dispatchEvent(new CustomEvent(OPEN_URL_FAILED_EVENT, { detail: { error: '系统没能打开这个链接' } }));
    stop();
    page.dispatchEvent(new CustomEvent(OPEN_URL_FAILED_EVENT, { detail: { error: 'x' } }));
    expect(toasts).toEqual(['无法打开链接：系统没能打开这个链接']);
  });
});
