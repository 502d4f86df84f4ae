// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { HotwordsDialog } from './HotwordsDialog';

afterEach(cleanup);

/** A fresh api object, as the recordings pages pass on every redraw. */
function apiOf(read: () => Promise<{ hotwords?: string[] }>) {
  return { recordingsHotwords: read, recordingsSaveHotwords: vi.fn(async (words: string[]) => ({ hotwords: words })) };
}

describe('hot words dialog', () => {
  it('keeps what is being typed when its owner redraws with a new api object', async () => {
    const read = vi.fn(async () => ({ hotwords: ['续约报价'] }));
    const { rerender } = render(<HotwordsDialog api={apiOf(read)} onClose={() => {}} />);
    const field = await screen.findByRole('textbox');
    expect((field as HTMLTextAreaElement).value).toBe('续约报价');

    fireEvent.change(field, { target: { value: 'Quor\nquor\n续约报价' } });
    await act(async () => {
      rerender(<HotwordsDialog api={apiOf(read)} onClose={() => {}} />);
    });

    expect((screen.getByRole('textbox') as HTMLTextAreaElement).value).toBe('Quor\nquor\n续约报价');
    expect(read).toHaveBeenCalledTimes(1);
    expect(screen.getByTestId('hotwords-count').textContent).toBe('2/200');
  });

  it.each([
    ['a read that fails with its message', () => Promise.reject(new Error('热词服务暂时不可用')), '热词服务暂时不可用'],
    ['a read that fails without a message', () => Promise.reject(new Error('')), '个人热词暂时无法读取'],
  ])('%s says so and cannot save over the stored words', async (_name, read, text) => {
    const api = apiOf(read);
    render(<HotwordsDialog api={api} onClose={() => {}} />);
    await screen.findByText(text);
    const save = screen.getByRole('button', { name: '保存' }) as HTMLButtonElement;
    expect(save.disabled).toBe(true);
    fireEvent.click(save);
    expect(api.recordingsSaveHotwords).not.toHaveBeenCalled();
  });

  it('closes from its close button without saving', async () => {
    const api = apiOf(async () => ({ hotwords: ['Quor'] }));
    const onClose = vi.fn();
    render(<HotwordsDialog api={api} onClose={onClose} />);
    await screen.findByRole('textbox');
    fireEvent.click(screen.getByRole('button', { name: '关闭个人热词' }));
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(api.recordingsSaveHotwords).not.toHaveBeenCalled();
  });
});
