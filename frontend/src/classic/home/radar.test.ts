import { describe, expect, it } from 'vitest';
import { RadarLoader } from './radar';

function setup() {
  const replies: Array<{ ok: (v: unknown) => void; fail: (e: unknown) => void }> = [];
  let owner = 'u1|acme';
  const api = { homeBriefFeed: () => new Promise<any>((ok, fail) => replies.push({ ok, fail })) };
  const loader = new RadarLoader(api, () => owner);
  return { loader, replies, setOwner: (o: string) => { owner = o; } };
}

const feed = (status: string) => ({ attention_radar: { status } });
const tick = () => new Promise((r) => setTimeout(r, 0));

describe('radar reads', () => {
  it('only the latest read applies; a silent read shows no indicator', async () => {
    const { loader, replies } = setup();
    void loader.load();
    expect(loader.getState().loading).toBe(true);
    void loader.load(true);
    replies[1].ok(feed('ready'));
    await tick();
    replies[0].ok(feed('absent'));
    await tick();
    expect(loader.getState()).toMatchObject({ feed: { status: 'ready' }, loading: false, error: null });
  });

  it('a failure becomes the load error and a success clears it', async () => {
    const { loader, replies } = setup();
    void loader.load();
    replies[0].fail('网络错误');
    await tick();
    expect(loader.getState()).toMatchObject({ error: '网络错误', loading: false });
    void loader.load(true);
    replies[1].ok(feed('empty'));
    await tick();
    expect(loader.getState()).toMatchObject({ error: null, feed: { status: 'empty' } });
  });

  it.each(['u2|acme', 'u1|other'])('a reply for the last user or company is dropped after a change to %s', async (next) => {
    const { loader, replies, setOwner } = setup();
    void loader.load();
    replies[0].ok(feed('ready'));
    await tick();
    void loader.load();
    setOwner(next);
    expect(loader.ownerChanged()).toBe(true);
    expect(loader.getState()).toEqual({ feed: null, loading: false, error: null });
    replies[1].ok(feed('ready'));
    await tick();
    expect(loader.getState().feed).toBeNull();
  });
});
