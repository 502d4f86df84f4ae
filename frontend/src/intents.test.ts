import { describe, expect, it, vi } from 'vitest';
import { loadIntentTitles, type QuorIpc } from './intents';

describe('loadIntentTitles', () => {
  it('invokes quor_list_intents with empty arguments and keeps the order of the titles', async () => {
    const invoke = vi.fn().mockResolvedValue([
      { id: 'weekly', title: '我有一份周报' },
      { id: 'meeting', title: '我刚开完一个会' },
    ]);
    const ipc: QuorIpc = { invoke };
    await expect(loadIntentTitles(ipc)).resolves.toEqual(['我有一份周报', '我刚开完一个会']);
    expect(invoke).toHaveBeenCalledWith('quor_list_intents', {});
  });

  it('passes a rejection from the core through unchanged', async () => {
    const ipc: QuorIpc = { invoke: () => Promise.reject('Command quor_list_intents not found') };
    await expect(loadIntentTitles(ipc)).rejects.toBe('Command quor_list_intents not found');
  });
});
