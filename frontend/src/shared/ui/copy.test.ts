// @vitest-environment jsdom
// Copying from a click: the clipboard write must start inside the click
// (before any await), with the text possibly still to come.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { copyText } from './copy';

class FakeItem {
  constructor(readonly items: Record<string, Promise<Blob>>) {}
}

function install(clipboard: Partial<Clipboard> | undefined, item: unknown = FakeItem) {
  vi.stubGlobal('navigator', { clipboard });
  vi.stubGlobal('ClipboardItem', item);
}

const readBlob = (blob: Blob) => new Promise<string>((ok) => {
  const reader = new FileReader();
  reader.onload = () => ok(typeof reader.result === 'string' ? reader.result : '');
  reader.readAsText(blob);
});

afterEach(() => {
  vi.unstubAllGlobals();
});

describe('copyText', () => {
  it('writes a clipboard item at once, whose data waits for a text still to come', async () => {
    const written: FakeItem[] = [];
    install({ write: vi.fn(async (items: ClipboardItems) => { written.push(...(items as unknown as FakeItem[])); await (written[0].items['text/plain']); }) });
    let resolve!: (t: string) => void;
    const copying = copyText(new Promise<string>((ok) => { resolve = ok; }));
    // Inside the click: the write has started before the text is known.
    expect(written).toHaveLength(1);
    resolve('季度复盘');
    expect(await copying).toBe(true);
    expect(await readBlob(await written[0].items['text/plain'])).toBe('季度复盘');
  });

  it.each([
    ['a text that cannot be had copies nothing', () => Promise.reject(new Error('read failed')), false],
    ['a plain text', () => '正文', true],
  ])('%s', async (_name, text, ok) => {
    const writeText = vi.fn(async () => undefined);
    install({
      write: async (items: ClipboardItems) => {
        await (items[0] as unknown as FakeItem).items['text/plain'];
      },
      writeText,
    });
    expect(await copyText(text() as string | Promise<string>)).toBe(ok);
    expect(writeText).not.toHaveBeenCalled();
  });

  it('without clipboard items, writes the text once it is known', async () => {
    const writeText = vi.fn(async () => undefined);
    install({ writeText }, undefined);
    expect(await copyText(Promise.resolve('标题'))).toBe(true);
    expect(writeText).toHaveBeenCalledWith('标题');
  });

  it('a refused item falls back to writing the text', async () => {
    const writeText = vi.fn(async () => undefined);
    install({ write: async () => { throw new DOMException('denied', 'NotAllowedError'); }, writeText });
    expect(await copyText('标题')).toBe(true);
    expect(writeText).toHaveBeenCalledWith('标题');
  });

  it('without a clipboard API, copies through a hidden text area', async () => {
    install(undefined, undefined);
    const exec = vi.fn(() => true);
    document.execCommand = exec;
    expect(await copyText('标题')).toBe(true);
    expect(exec).toHaveBeenCalledWith('copy');
    expect(document.querySelector('textarea')).toBeNull();
  });
});
