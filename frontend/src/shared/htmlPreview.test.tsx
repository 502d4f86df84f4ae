// @vitest-environment jsdom
import { cleanup, render } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { HtmlPreview, PREVIEW_CSP, previewSrcdoc, withoutPlugins } from './htmlPreview';

afterEach(cleanup);

describe('HTML preview', () => {
  it('puts the policy ahead of any document content and keeps the frame sandboxed', () => {
    expect(previewSrcdoc('<img src="https://x"><head></head>')).toBe(`<meta http-equiv="Content-Security-Policy" content="${PREVIEW_CSP}"><img src="https://x"><head></head>`);
    expect(previewSrcdoc('<!DOCTYPE html><html>')).toMatch(/^<!DOCTYPE html><meta http-equiv/);
    const { container } = render(<HtmlPreview html="<p style='color:red'>x</p>" title="t" />);
    const frame = container.querySelector('iframe')!;
    expect(frame.getAttribute('sandbox')).toBe('');
    expect(frame.getAttribute('srcdoc')).toContain("default-src 'none'");
  });

  // What is left of a document's body once plug-in elements are taken out.
  const body = (html: string) => new DOMParser().parseFromString(withoutPlugins(html), 'text/html').body.innerHTML;
  it.each([
    ['an embed', '<p>前</p><embed src="x.swf" type="application/x-shockwave-flash"><p>后</p>', '<p>前</p><p>后</p>'],
    ['an object, whose fallback stays and params go', '<object data="a.pdf"><param name="x" value="1"><p>无法显示</p></object>', '<p>无法显示</p>'],
    ['objects inside objects', '<object data="a"><object data="b"><embed src="c">说明</object></object>', '说明'],
    ['an applet, in capitals', '<APPLET code="A.class">旧内容</APPLET>', '旧内容'],
    ['a self-closed embed', '<div><embed src="x"/>文字</div>', '<div>文字</div>'],
  ])('draws no plug-in box for %s', (_name, html, left) => {
    expect(body(html)).toBe(left);
    expect(previewSrcdoc(html)).not.toMatch(/<(object|embed|applet)\b/i);
  });

  it('leaves a document without plug-ins exactly as written', () => {
    const html = '<!doctype html><title>x</title><p>objects and embeds are words here</p>';
    expect(withoutPlugins(html)).toBe(html);
  });

  it('keeps the doctype in front of the policy when it takes plug-ins out', () => {
    expect(previewSrcdoc('<!DOCTYPE html><embed src="x"><p>a</p>')).toMatch(/^<!DOCTYPE html><meta http-equiv="Content-Security-Policy"/);
  });
});
