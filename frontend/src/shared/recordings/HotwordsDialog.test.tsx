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

  it('keeps 保存 disabled after a failed read and says why, so the stored words are never replaced by an empty box', async () => {
    for (const [failure, shown] of [[new Error('runtime_unavailable'), 'runtime_unavailable'], [new Error(''), '个人热词暂时无法读取']] as const) {
      const api = apiOf(async () => { throw failure; });
      render(<HotwordsDialog api={api} onClose={() => {}} />);
      expect((await screen.findByRole('alert')).textContent).toBe(shown);
      fireEvent.change(screen.getByRole('textbox'), { target: { value: 'Quor' } });
      const save = screen.getByRole('button', { name: '保存' });
      expect(save).toHaveProperty('disabled', true);
      fireEvent.click(save);
      expect(api.recordingsSaveHotwords).not.toHaveBeenCalled();
      cleanup();
    }
  });
});
