import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { makeSubscribeSession, pollDelay, startCursorOf } from './poll';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

/** A core stand-in whose replies the test queues; unanswered polls reply empty. */
function fakeCore() {
  const calls: Array<{ sessionId: unknown; cursor: unknown }> = [];
  const replies: Array<unknown> = [];
  const invoke = vi.fn(async (_cmd: string, args?: Record<string, unknown>) => {
    calls.push({ sessionId: args?.sessionId, cursor: args?.cursor });
    const next = replies.shift();
    if (next instanceof Error) throw next;
    return next ?? { cursor: (args?.cursor as number) ?? 0, events: [] };
  });
  return { calls, replies, invoke };
}

describe('subscribeSession', () => {
  it.each([['abc', 0], [-5, 0], [7, 7], [Number.NaN, 0]])('start cursor %j polls from %d', async (start, expected) => {
    const core = fakeCore();
    const stop = makeSubscribeSession({ invoke: core.invoke })('s1', start, () => {});
    await vi.advanceTimersByTimeAsync(0);
    expect(core.calls[0]).toEqual({ sessionId: 's1', cursor: expected });
    stop();
  });

  it('hands on only the events that are objects', async () => {
    const core = fakeCore();
    core.replies.push({ cursor: 3, events: [{ type: 'a' }, null, 'b', [], { type: 'c' }] });
    const seen: unknown[] = [];
    const stop = makeSubscribeSession({ invoke: core.invoke })('s1', 0, (events) => seen.push(...events));
    await vi.advanceTimersByTimeAsync(0);
    expect(seen).toEqual([{ type: 'a', session_id: 's1' }, { type: 'c', session_id: 's1' }]);
    stop();
  });

  it('backs off at 48 and 88 idle ticks and returns to 250 ms on events', async () => {
    expect([0, 47, 48, 87, 88, 500].map(pollDelay)).toEqual([250, 250, 1500, 1500, 3500, 3500]);
    const core = fakeCore();
    const stop = makeSubscribeSession({ invoke: core.invoke })('s', 0, () => {});
    await vi.advanceTimersByTimeAsync(0);
    expect(core.calls.length).toBe(1);
    // 47 empty replies keep the 250 ms pace: the 48th poll is due after 47 × 250 ms.
    await vi.advanceTimersByTimeAsync(47 * 250);
    expect(core.calls.length).toBe(48);
    // After the 48th empty reply the wait is 1,500 ms.
    await vi.advanceTimersByTimeAsync(1_499);
    expect(core.calls.length).toBe(48);
    await vi.advanceTimersByTimeAsync(1);
    expect(core.calls.length).toBe(49);
    // Polls 50..88 at 1,500 ms each; after the 88th empty reply the wait is 3,500 ms.
    await vi.advanceTimersByTimeAsync(39 * 1_500);
    expect(core.calls.length).toBe(88);
    await vi.advanceTimersByTimeAsync(3_499);
    expect(core.calls.length).toBe(88);
    core.replies.push({ cursor: 3, events: [{ type: 'x' }] });
    await vi.advanceTimersByTimeAsync(1);
    expect(core.calls.length).toBe(89);
    await vi.advanceTimersByTimeAsync(250);
    expect(core.calls.length).toBe(90);
    stop();
  });

  it('never moves the cursor back and hands the batch with the reply cursor', async () => {
    const core = fakeCore();
    const seen: Array<[number, number]> = [];
    core.replies.push({ cursor: 10, events: [{ type: 'a' }, { type: 'b' }] }, { cursor: 4, events: [] });
    const stop = makeSubscribeSession({ invoke: core.invoke })('s', 0, (events, cursor) => seen.push([events.length, cursor]));
    await vi.advanceTimersByTimeAsync(600);
    expect(seen).toEqual([[2, 10]]);
    expect(core.calls.map((c) => c.cursor)).toEqual([0, 10, 10]);
    stop();
  });

  it('counts a failure as an idle tick, logs it and keeps polling', async () => {
    const core = fakeCore();
    const log = vi.fn();
    core.replies.push(new Error('down'));
    const stop = makeSubscribeSession({ invoke: core.invoke }, undefined, log)('s', 0, () => {});
    await vi.advanceTimersByTimeAsync(250);
    expect(log).toHaveBeenCalledWith('Failed to poll Quor session events', expect.any(Error));
    expect(core.calls.length).toBe(2);
    stop();
  });

  it('keeps one poll in flight and drops a reply that arrives after unsubscribing', async () => {
    let release: (v: unknown) => void = () => {};
    const invoke = vi.fn(() => new Promise((r) => { release = r; }));
    const onEvents = vi.fn();
    const stop = makeSubscribeSession({ invoke })('s', 0, onEvents);
    await vi.advanceTimersByTimeAsync(5_000);
    expect(invoke).toHaveBeenCalledTimes(1);
    stop();
    release({ cursor: 1, events: [{ type: 'late' }] });
    await vi.advanceTimersByTimeAsync(5_000);
    expect(onEvents).not.toHaveBeenCalled();
    expect(invoke).toHaveBeenCalledTimes(1);
  });

  it('treats start cursors the same way as the store', () => {
    expect(startCursorOf('3')).toBe(0);
    expect(startCursorOf(Infinity)).toBe(0);
  });
});
