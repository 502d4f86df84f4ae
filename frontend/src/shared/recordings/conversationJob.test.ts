import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ConversationJobWatcher } from './conversationJob';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('a conversation\'s recording job', () => {
  it('polls every 1.5 s until the job settles, keeps the last job when a read fails, and retries on request', async () => {
    const replies: Array<unknown> = [
      { job: null },
      { job: { id: 'j', status: 'transcribing' } },
      new Error('runtime down'),
      { job: { id: 'j', status: 'completed' } },
    ];
    const api = { recordingsOriginSessionJob: vi.fn(async () => {
      const next = replies.shift();
      if (next instanceof Error) throw next;
      return next as { job: unknown };
    }) };
    const w = new ConversationJobWatcher(api, 's1');
    const stop = w.start();
    await vi.advanceTimersByTimeAsync(0);
    expect(w.getState()).toMatchObject({ job: null, loaded: true });
    await vi.advanceTimersByTimeAsync(1500);
    expect(w.getState().job?.status).toBe('transcribing');
    await vi.advanceTimersByTimeAsync(1500);
    expect(w.getState()).toMatchObject({ job: { status: 'transcribing' }, error: '录音处理状态暂时无法读取，已保留上一次状态。' });
    await vi.advanceTimersByTimeAsync(10_000);
    expect(api.recordingsOriginSessionJob).toHaveBeenCalledTimes(3);
    w.retry();
    await vi.advanceTimersByTimeAsync(0);
    expect(w.getState()).toMatchObject({ job: { status: 'completed' }, error: null });
    await vi.advanceTimersByTimeAsync(10_000);
    expect(api.recordingsOriginSessionJob).toHaveBeenCalledTimes(4);
    expect(api.recordingsOriginSessionJob).toHaveBeenCalledWith({ session_id: 's1' });
    stop();
  });

  it('polls again after a finished job is sent back to work, until it is finished again', async () => {
    const replies = ['completed', 'generating', 'generating', 'completed'];
    const api = { recordingsOriginSessionJob: vi.fn(async () => ({ job: { id: 'j', status: replies.shift() ?? 'completed', templateId: 'weekly-sync' } })) };
    const w = new ConversationJobWatcher(api, 's1');
    const stop = w.start();
    await vi.advanceTimersByTimeAsync(10_000);
    expect(api.recordingsOriginSessionJob).toHaveBeenCalledTimes(1);
    // 重新生成纪要: the card reads again and follows the job until its new minutes are there.
    w.retry();
    await vi.advanceTimersByTimeAsync(0);
    expect(w.getState().job?.status).toBe('generating');
    await vi.advanceTimersByTimeAsync(3000);
    expect(w.getState().job?.status).toBe('completed');
    await vi.advanceTimersByTimeAsync(10_000);
    expect(api.recordingsOriginSessionJob).toHaveBeenCalledTimes(4);
    stop();
    w.retry();
    await vi.advanceTimersByTimeAsync(0);
    expect(api.recordingsOriginSessionJob).toHaveBeenCalledTimes(4);
  });
});
