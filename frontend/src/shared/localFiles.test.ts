import { afterEach, describe, expect, it, vi } from 'vitest';
import { decodeBase64, encodeBase64 } from './base64';
import { authorizeLocalMedia, clipboardFileId, revealLabel, revealLocalFile, stageClipboardFiles, stagingBatches } from './localFiles';
import { playableUrl } from './mediaPlayback';

function installBridge(invoke: (cmd: string, args?: Record<string, unknown>) => Promise<unknown>) {
  (globalThis as any).window = { __QUOR_IPC__: { invoke, convertFileSrc: (p: string) => 'asset://localhost/' + encodeURIComponent(p), Channel: class {} } };
}
afterEach(() => {
  delete (globalThis as any).window;
});

describe('Base64', () => {
  it('round-trips every length and matches the standard padded form', () => {
    for (let n = 0; n < 10; n++) {
      const bytes = Uint8Array.from({ length: n }, (_, i) => (i * 97 + 13) & 255);
      const text = encodeBase64(bytes);
      expect(text).toBe(Buffer.from(bytes).toString('base64'));
      expect(Array.from(decodeBase64(text))).toEqual(Array.from(bytes));
    }
    expect(() => decodeBase64('ab!d')).toThrow(TypeError);
  });
});

describe('clipboard staging', () => {
  it('builds the id from name, size, type and time', () => {
    expect(clipboardFileId({ name: '周报 v2.pdf', size: 12, type: 'application/pdf', lastModified: 5 })).toBe('source____v2_pdf_12_application_pdf_5');
    expect(clipboardFileId({ name: '', size: 0 })).toBe('source_clipboard_0_file_0');
  });

  it('groups small files and sends a large one alone, in order', () => {
    const files = [3, 1, 10, 2, 2, 9].map((size, i) => ({ size, i }));
    expect(stagingBatches(files, 4).map((b) => b.map((f) => f.i))).toEqual([[0, 1], [2], [3, 4], [5]]);
  });

  it('sends Base64 bytes, joins the records in order and fails on the first failing call', async () => {
    const sent: unknown[] = [];
    installBridge(async (_cmd, args) => {
      const files = args!.files as Array<{ name: string; bytes: string }>;
      sent.push(files.map((f) => [f.name, f.bytes]));
      if (files.some((f) => f.name === 'bad.bin')) throw 'staging_failed';
      return files.map((f) => ({ id: f.name }));
    });
    const big = new File([new Uint8Array(2048)], 'big.bin');
    const small = new File(['hi'], 'a.txt', { type: 'text/plain' });
    expect(await stageClipboardFiles([small, big], 1024)).toEqual([{ id: 'a.txt' }, { id: 'big.bin' }]);
    expect(sent.length).toBe(2);
    expect((sent[0] as unknown[][])).toEqual([['a.txt', 'aGk=']]);
    await expect(stageClipboardFiles([small, big, new File(['x'], 'bad.bin')], 1024)).rejects.toBe('staging_failed');
    expect(await stageClipboardFiles([])).toBeNull();
  });

  it('outside the shell stages nothing and reveal falls back to the folder', async () => {
    expect(await stageClipboardFiles([new File(['x'], 'a')])).toBeNull();
    expect(await revealLocalFile('/x')).toEqual({ status: 'folder_opened' });
    await expect(authorizeLocalMedia('/x')).rejects.toThrow('当前环境不支持播放本机录音');
  });
});

describe('local media', () => {
  it('turns the authorised path into an asset URL and plays it from a blob', async () => {
    installBridge(async () => '');
    expect(await authorizeLocalMedia('/home/u/录音 1.m4a')).toBe('asset://localhost/%2Fhome%2Fu%2F%E5%BD%95%E9%9F%B3%201.m4a');
    const fetchImpl = vi.fn(async () => new Response(new Uint8Array([1, 2, 3])));
    const urls = { createObjectURL: vi.fn(() => 'blob:quor/1'), revokeObjectURL: vi.fn() };
    const source = await playableUrl('asset://localhost/x', fetchImpl as unknown as typeof fetch, urls);
    expect(source.url).toBe('blob:quor/1');
    source.release();
    source.release();
    expect(urls.revokeObjectURL).toHaveBeenCalledTimes(1);
    await expect(playableUrl('asset://localhost/y', (async () => new Response('', { status: 403 })) as unknown as typeof fetch, urls)).rejects.toThrow('403');
  });

  it('labels the reveal action by platform', () => {
    expect(revealLabel('Mozilla/5.0 (X11; Linux x86_64)')).toBe('在 文件管理器 中显示');
    expect(revealLabel('Mozilla/5.0 (Macintosh)')).toBe('在 Finder 中显示');
  });
});
