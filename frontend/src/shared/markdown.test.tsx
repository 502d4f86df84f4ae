// @vitest-environment jsdom
import { cleanup, render } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { HtmlPreview, Markdown, PREVIEW_CSP, previewSrcdoc } from './markdown';

afterEach(cleanup);

describe('untrusted Markdown', () => {
  it('keeps raw HTML out and shows remote images as links', () => {
    const { container } = render(<Markdown text={'![logo](https://evil.example/t.png)\n\n![ok](data:image/png;base64,AAAA)\n\n![a](asset://localhost/%2Ftmp%2Fa.png) ![r](./a.png) ![s](/a.png)\n\n<img src="https://evil.example/x"><script>alert(1)</script>\n\n| a | b |\n|---|---|\n| 1 | 2 |'} />);
    const images = Array.from(container.querySelectorAll('img')).map((i) => i.getAttribute('src'));
    expect(images).toEqual(['data:image/png;base64,AAAA']);
    expect(container.querySelector('a[href="https://evil.example/t.png"]')!.textContent).toBe('logo');
    expect(container.querySelector('script')).toBeNull();
    expect(container.querySelector('table')).not.toBeNull();
  });

  it('puts the policy ahead of any document content and keeps the frame sandboxed', () => {
    expect(previewSrcdoc('<img src="https://x"><head></head>')).toBe(`<meta http-equiv="Content-Security-Policy" content="${PREVIEW_CSP}"><img src="https://x"><head></head>`);
    expect(previewSrcdoc('<!DOCTYPE html><html>')).toMatch(/^<!DOCTYPE html><meta http-equiv/);
    const { container } = render(<HtmlPreview html="<p style='color:red'>x</p>" title="t" />);
    const frame = container.querySelector('iframe')!;
    expect(frame.getAttribute('sandbox')).toBe('');
    expect(frame.getAttribute('srcdoc')).toContain("default-src 'none'");
  });
});
