import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { preparationView, showsPreparation, statusLine, stepIndex, type PreparationStatus } from './model';
import { PreparationLoop } from './preparationLoop';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

/** A runtime whose status replies the test scripts; each call is logged in order. */
function fakeRuntime(statuses: PreparationStatus[], opts: { entriesAfter?: number; delayMs?: number } = {}) {
  const log: string[] = [];
  let reads = 0;
  let overviews = 0;
  const wait = () => (opts.delayMs ? new Promise((r) => setTimeout(r, opts.delayMs)) : Promise.resolve());
  let inFlight = 0;
  let maxInFlight = 0;
  const track = async <T>(fn: () => T): Promise<T> => {
    inFlight += 1;
    maxInFlight = Math.max(maxInFlight, inFlight);
    await wait();
    inFlight -= 1;
    return fn();
  };
  const loop = new PreparationLoop({
    reloadOverview: () => track(() => {
      overviews += 1;
      log.push('overview');
      const ready = opts.entriesAfter !== undefined && overviews > opts.entriesAfter;
      return { entryCount: ready ? 3 : 0, exists: ready };
    }),
    getStatus: () => track(() => {
      log.push('status');
      return statuses[Math.min(reads++, statuses.length - 1)];
    }),
    start: (o) => track(() => {
      log.push(`start:${o.reason}:${o.force}`);
      return { ok: true };
    }),
  });
  return { loop, log, starts: () => log.filter((l) => l.startsWith('start')), maxInFlight: () => maxInFlight };
}

const s = (status: string, extra: Partial<PreparationStatus> = {}): PreparationStatus =>
  ({ status, runtime_credential_available: true, ...extra });

describe('preparation loop', () => {
  it('starts a preparation that has not started, and again while it still reads not_started', async () => {
    const rt = fakeRuntime([s('not_started'), s('not_started'), s('not_started'), s('running')]);
    rt.loop.show();
    await vi.advanceTimersByTimeAsync(0);
    expect(rt.log).toEqual(['overview', 'status', 'start:ui-missing-overview:false', 'status']);
    await vi.advanceTimersByTimeAsync(3000);
    expect(rt.starts()).toHaveLength(2);
    rt.loop.hide();
  });

  it('does not start without a runtime credential', async () => {
    const rt = fakeRuntime([s('not_started', { runtime_credential_available: false })]);
    rt.loop.show();
    await vi.advanceTimersByTimeAsync(9000);
    expect(rt.starts()).toEqual([]);
    rt.loop.hide();
  });

  it('restarts a failed preparation once in the page life, then waits for the retry button', async () => {
    const rt = fakeRuntime([s('failed'), s('failed')]);
    rt.loop.show();
    await vi.advanceTimersByTimeAsync(0);
    // failed, started once, failed again: the loop stops.
    expect(rt.starts()).toEqual(['start:ui-missing-overview:false']);
    await vi.advanceTimersByTimeAsync(30_000);
    rt.loop.hide();
    rt.loop.show();
    await vi.advanceTimersByTimeAsync(30_000);
    expect(rt.starts()).toEqual(['start:ui-missing-overview:false']);
    await rt.loop.retry();
    await vi.advanceTimersByTimeAsync(0);
    expect(rt.starts()).toEqual(['start:ui-missing-overview:false', 'start:ui-retry:true']);
    rt.loop.hide();
  });

  it('runs one tick at a time however often the page shows', async () => {
    const rt = fakeRuntime([s('running')], { delayMs: 2000 });
    rt.loop.show();
    rt.loop.hide();
    rt.loop.show();
    rt.loop.show();
    await vi.advanceTimersByTimeAsync(20_000);
    expect(rt.maxInFlight()).toBe(1);
    rt.loop.hide();
  });

  it('stops when hidden, goes on when shown, and ends once entries exist', async () => {
    const rt = fakeRuntime([s('running')], { entriesAfter: 3 });
    rt.loop.show();
    await vi.advanceTimersByTimeAsync(0);
    rt.loop.hide();
    await vi.advanceTimersByTimeAsync(9000);
    expect(rt.log.filter((l) => l === 'overview')).toHaveLength(1);
    rt.loop.show();
    await vi.advanceTimersByTimeAsync(6000);
    expect(rt.log.filter((l) => l === 'overview')).toHaveLength(4);
    // Entries exist now, but the status still reads running: the loop goes on until it does not.
    expect(rt.loop.getState().overview?.entryCount).toBe(3);
  });

  it('drops replies of a tick that belongs to another user', async () => {
    const rt = fakeRuntime([s('running', { progress: '旧用户' })], { delayMs: 1000 });
    rt.loop.show();
    await vi.advanceTimersByTimeAsync(500);
    rt.loop.reset();
    await vi.advanceTimersByTimeAsync(400);
    expect(rt.loop.getState().overview).toBeNull();
    rt.loop.hide();
  });
});

describe('preparation screen', () => {
  const base = { continued: false, overview: { entryCount: 0, exists: false }, overviewLoading: false, starting: false, status: null };
  it.each([
    [{}, true],
    [{ continued: true }, false],
    [{ overview: { entryCount: 2, exists: true } }, false],
    [{ status: s('waiting_sync') }, false],
    [{ overview: { entryCount: 0, exists: true } }, false],
    [{ overview: { entryCount: 0, exists: true }, status: s('running') }, true],
    [{ overview: { entryCount: 0, exists: true }, overviewLoading: true }, true],
    [{ overview: { entryCount: 0, exists: true }, starting: true }, true],
    // "ready" with no card (a memo without cards, unreadable, or none): nothing more is coming, so the start page.
    [{ overview: { entryCount: 0, exists: true }, status: s('ready') }, false],
    [{ overview: { entryCount: 0, exists: true }, status: s('ready'), overviewLoading: true }, false],
    [{ status: s('ready') }, false],
  ])('%j → %s', (patch, shown) => {
    expect(showsPreparation({ ...base, ...patch })).toBe(shown);
  });

  it.each([
    [s('blocked', { reason: 'missing_operating_brief' }), '需要企业级上下文', '重新检查',
      '这是一个新组织，还没有企业级上下文。请先在服务端注入企业 context（组织架构、业务事实等），Quor 才能生成经营视图。你也可以先进入 Quor 基础功能。'],
    [s('blocked', { reason: 'missing_runtime_credential' }), '经营视图初始化未完成', '重试生成经营视图', 'Quor 暂时无法生成经营视图。请重新登录后重试。'],
    [s('failed'), '经营视图初始化未完成', '重试生成经营视图', '经营视图生成失败。请重试；如果仍然失败，请联系管理员。'],
    [s('running', { progress: '正在读取 12 份材料' }), 'Quor 正在为你准备经营视图', null, '正在读取 12 份材料'],
    [s('refreshing'), 'Quor 正在为你准备经营视图', null, 'Quor 正在生成经营视图，请稍候。'],
    [null, 'Quor 正在为你准备经营视图', null, '正在确认经营视图生成状态…'],
  ])('%j', (status, title, retry, line) => {
    expect(preparationView(status)).toMatchObject({ title, retry, line });
  });

  it.each([
    ['head_not_yet_pulled', '正在从企业知识库拉取你的经营上下文，首次启动需要几秒…'],
    ['other', '上一次同步仅部分完成，正在重试拉取服务端经营事实…'],
  ])('waiting_sync with %s', (reason, line) => {
    expect(statusLine(s('waiting_sync', { reason }))).toBe(line);
  });

  it('advances the steps at 4, 10 and 25 seconds', () => {
    expect([0, 3999, 4000, 9999, 10_000, 24_999, 25_000, 90_000].map(stepIndex)).toEqual([0, 0, 1, 1, 2, 2, 3, 3]);
  });
});
