// @vitest-environment jsdom
import { cleanup, render } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { HtmlPreview, PREVIEW_CSP, previewSrcdoc } from './htmlPreview';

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
});
