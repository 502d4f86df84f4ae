import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { harness } from '../../test/recordingsWorld';

beforeEach(() => vi.useFakeTimers({ now: Date.UTC(2026, 2, 4, 1, 30) }));
afterEach(() => vi.useRealTimers());

describe('live transcription', () => {
  it('reads every 200 ms while watched and active, and refuses a retry within 5 s', async () => {
    const h = harness();
    await h.service.start();
    const unwatch = h.service.liveTranscript.watch();
    await vi.advanceTimersByTimeAsync(0);
    const reads = h.api.recordingsLiveSnapshot.mock.calls.length;
    await vi.advanceTimersByTimeAsync(1000);
    expect(h.api.recordingsLiveSnapshot.mock.calls.length - reads).toBe(5);
    expect((await h.service.liveTranscript.retry()).ok).toBe(true);
    expect(await h.service.liveTranscript.retry()).toEqual({ ok: false, code: 'live_retry_cooldown', message: '重试过于频繁，请稍候再试' });
    await vi.advanceTimersByTimeAsync(5000);
    h.api.recordingsLiveCommand.mockResolvedValueOnce({ ok: false, code: 'asr_stream_busy' });
    expect(await h.service.liveTranscript.retry()).toEqual({ ok: false, code: 'asr_stream_busy', message: '重试未成功，实时转写仍不可用' });
    expect(h.service.getState().liveRetryNotice).toBe('重试未成功，实时转写仍不可用');
    unwatch();
    const after = h.api.recordingsLiveSnapshot.mock.calls.length;
    await vi.advanceTimersByTimeAsync(1000);
    expect(h.api.recordingsLiveSnapshot.mock.calls.length).toBe(after);
  });
});
