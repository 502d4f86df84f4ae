// @vitest-environment jsdom
import { act, cleanup, renderHook } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { useLoad } from './useLoad';

afterEach(cleanup);

/** A source whose reads the test answers one by one, in any order. */
function source(name: string) {
  const reads: Array<{ resolve(v: string): void; reject(e: unknown): void }> = [];
  const read = () => new Promise<string>((resolve, reject) => {
    reads.push({ resolve: (v) => resolve(`${name}:${v}`), reject });
  });
  return { read, reads };
}

function mount(first: ReturnType<typeof source>, apply: (reply: string) => string | null | void = () => undefined) {
  const applied: string[] = [];
  const hook = renderHook(({ src }) => useLoad(src, (s) => s.read(), (reply) => {
    applied.push(reply);
    return apply(reply);
  }, (e) => `failed: ${String(e)}`), { initialProps: { src: first } });
  return { hook, applied };
}

const settle = () => act(async () => {
  await Promise.resolve();
});

describe('a section load', () => {
  it('lands only the latest read when an earlier reply comes last', async () => {
    const a = source('a');
    const { hook, applied } = mount(a);
    expect(hook.result.current.busy).toBe(true);
    act(() => hook.result.current.reload());
    a.reads[1].resolve('second');
    await settle();
    expect(hook.result.current.busy).toBe(false);
    a.reads[0].resolve('first');
    a.reads[0].reject('too late');
    await settle();
    expect(applied).toEqual(['a:second']);
    expect(hook.result.current).toMatchObject({ busy: false, error: null });
  });

  it('drops the old source’s reply when the source changes, and every reply after the unmount', async () => {
    const a = source('a');
    const b = source('b');
    const { hook, applied } = mount(a);
    hook.rerender({ src: b });
    expect(b.reads).toHaveLength(1);
    b.reads[0].resolve('1');
    a.reads[0].resolve('1');
    await settle();
    expect(applied).toEqual(['b:1']);
    act(() => hook.result.current.reload());
    hook.unmount();
    b.reads[1].resolve('2');
    await settle();
    expect(applied).toEqual(['b:1']);
  });

  it('shows a failure and keeps the earlier reply; a good read clears it; apply may report a partial failure', async () => {
    const a = source('a');
    const { hook, applied } = mount(a, (reply) => (reply.endsWith('partial') ? 'half of it failed' : null));
    a.reads[0].resolve('ok');
    await settle();
    act(() => hook.result.current.reload());
    expect(hook.result.current.busy).toBe(true);
    a.reads[1].reject('offline');
    await settle();
    expect(hook.result.current).toMatchObject({ busy: false, error: 'failed: offline' });
    expect(applied).toEqual(['a:ok']);
    act(() => hook.result.current.reload());
    a.reads[2].resolve('ok');
    await settle();
    expect(hook.result.current.error).toBeNull();
    act(() => hook.result.current.reload());
    a.reads[3].resolve('partial');
    await settle();
    expect(hook.result.current).toMatchObject({ busy: false, error: 'half of it failed' });
  });
});
