import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { normalizeCommandError } from '../errors';
import { ShareDialog, type SharePort } from './dialog';
import { copyAllText, resultView, uuidV4, type ShareRecord } from './model';

const target = { kind: 'answer' as const, session_id: 's1', message_id: 'm1' };
const READY: ShareRecord = {
  status: 'ready', title: '华东周报', url: 'https://share.test/x', view_code: '4821',
  expires_at: '2026-12-21T15:00:00Z', duration_days: 7, ticket_id: 'tk1', persistence_state: 'saved',
};

describe('operation ids', () => {
  it('are version 4 UUIDs from the secure source', () => {
    const id = uuidV4((b) => b.fill(0xff));
    expect(id).toBe('ffffffff-ffff-4fff-bfff-ffffffffffff');
    expect(uuidV4()).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(uuidV4(null)).toBeNull();
    expect(uuidV4(() => { throw new Error('no entropy'); })).toBeNull();
  });
});

describe('results', () => {
  const zone = process.env.TZ;
  beforeEach(() => { process.env.TZ = 'America/New_York'; });
  afterEach(() => { if (zone === undefined) delete process.env.TZ; else process.env.TZ = zone; });

  it('a ready share and its four copied lines', () => {
    const view = resultView(READY, 30);
    expect(view).toMatchObject({ kind: 'ready', days: 7, date: '2026-12-21 10:00', code: '4821', persistence: null });
    expect(copyAllText(view as Extract<typeof view, { kind: 'ready' }>))
      .toBe('《华东周报》\nhttps://share.test/x\n查看码：4821\n有效期：2026-12-21 10:00（7天）');
  });

  it.each([
    [{ ...READY, url: '' }, { kind: 'no-code', title: '本设备没有这次分享的查看码' }],
    [{ ...READY, persistence_state: 'pending' }, { kind: 'ready', persistence: 'pending' }],
    [{ status: 'result_uncertain' }, { title: '结果待确认', body: '远端请求可能已完成；若查看码未保存，请重新生成。' }],
    [{ status: 'cancelled_uncertain' }, { title: '结果待确认' }],
    [{ status: 'cancelled' }, { title: null, body: '分享创建已取消。' }],
    [{ status: 'not_found' }, { body: '找不到本机任务记录，请重新发起分享。' }],
    [{ status: 'failed', error: { message: '远端拒绝' } }, { title: '创建失败', body: '远端拒绝' }],
    [{ status: 'failed', error: {} }, { title: '创建失败', body: '分享失败，请重试。' }],
  ])('%j', (record, want) => expect(resultView(record, 7)).toMatchObject(want));

  // A link or a code holding a control, a direction or a break character is no link: nothing of it is shown or copied.
  it.each<ShareRecord>([
    { url: 'https://share.glimhaven.test/d/\u202egpj.exe\u0007\u0085' }, { view_code: '12\u202e34\u0007' }, { url: 'https://share.test/x\ny' },
    { view_code: '48\u200f21' }, { url: 'https://share.test/\u2028x' }, { view_code: '4821\t' },
  ])('%j is no link', (bad) => expect(resultView({ ...READY, ...bad }, 7))
    .toEqual({ kind: 'unreadable', body: '分享链接包含无法识别的字符，请撤销后重新生成。', ticketId: 'tk1' }));
});

describe('share dialog', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  function fakePort(statuses: Array<ShareRecord | Error>, created: ShareRecord = { status: 'running', phase: 'creating' }) {
    const port = {
      create: vi.fn(async () => created),
      status: vi.fn(async () => {
        const next = statuses.length > 1 ? statuses.shift()! : statuses[0];
        if (next instanceof Error) throw next;
        return next;
      }),
      cancel: vi.fn(async () => ({})),
      retryPersistence: vi.fn(async () => ({ ...READY, persistence_state: 'pending' })),
      revoke: vi.fn(async () => ({})),
      regenerate: vi.fn(async () => ({ ...READY, url: 'https://share.test/y' })),
    } satisfies SharePort;
    return port;
  }

  it('one operation id per dialog; follows every 250 ms until ready, then reports the link', async () => {
    const port = fakePort([{ status: 'running' }, { ...READY, persistence_state: 'pending' }, READY]);
    const shared: string[] = [];
    const d = new ShareDialog(target, port, () => {}, (u) => shared.push(u), undefined, () => 'op-1');
    d.choosePeriod(30);
    await d.create();
    expect(port.create).toHaveBeenCalledWith(target, 'op-1', 30);
    expect(d.state.phase).toBe('loading');
    await vi.advanceTimersByTimeAsync(249);
    expect(port.status).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(port.status).toHaveBeenCalledWith('op-1');
    await vi.advanceTimersByTimeAsync(250);
    // Ready while the receipt is saved: the link exists, so it is reported, and following goes on.
    expect(d.state.phase).toBe('result');
    expect(shared).toEqual(['https://share.test/x']);
    await vi.advanceTimersByTimeAsync(250);
    expect(shared).toEqual(['https://share.test/x']);
    await vi.advanceTimersByTimeAsync(5_000);
    expect(port.status).toHaveBeenCalledTimes(3);
  });

  it('a ready share whose link cannot be shown as it is is never reported to the rows', async () => {
    const port = fakePort([{ ...READY, url: 'https://share.test/\u202egpj.exe' }]);
    const shared: string[] = [];
    const d = new ShareDialog(target, port, () => {}, (u) => shared.push(u), undefined, () => 'op-5');
    await d.create();
    await vi.advanceTimersByTimeAsync(250);
    expect(resultView(d.state.record!, 7).kind).toBe('unreadable');
    expect(shared).toEqual([]);
  });

  it('closed while the receipt is still being saved, the link it showed has been reported', async () => {
    const port = fakePort([{ ...READY, persistence_state: 'pending' }]);
    const shared: string[] = [];
    const d = new ShareDialog(target, port, () => {}, (u) => shared.push(u), undefined, () => 'op-4');
    await d.create();
    await vi.advanceTimersByTimeAsync(250);
    expect(resultView(d.state.record!, 7)).toMatchObject({ kind: 'ready', persistence: 'pending' });
    d.close();
    await vi.advanceTimersByTimeAsync(1_000);
    expect(shared).toEqual(['https://share.test/x']);
    expect(port.cancel).not.toHaveBeenCalled();
  });

  it.each([
    ['creating', { status: 'running', phase: 'creating' }, '分享创建超时，远端结果待确认，请稍后重新打开分享窗口查看。'],
    ['remote uncertain', { status: 'cancelling', remote_state: 'uncertain' }, '分享创建超时，远端结果待确认，请稍后重新打开分享窗口查看。'],
    ['other', { status: 'running', phase: 'uploading' }, '分享创建超时，已停止等待，请检查网络后重试。'],
  ])('still in flight after five minutes (%s): cancelled with the timeout text', async (_, record, text) => {
    const port = fakePort([record as ShareRecord]);
    const d = new ShareDialog(target, port, () => {}, () => {}, undefined, () => 'op-2');
    await d.create();
    await vi.advanceTimersByTimeAsync(299_750);
    expect(port.cancel).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(250);
    expect(port.cancel).toHaveBeenCalledWith('op-2');
    expect(d.state).toMatchObject({ phase: 'result', timeout: text });
    const calls = port.status.mock.calls.length;
    await vi.advanceTimersByTimeAsync(5_000);
    expect(port.status.mock.calls.length).toBe(calls);
  });

  it('closing while loading cancels, and a late reply changes nothing', async () => {
    let answer!: (r: ShareRecord) => void;
    const port = fakePort([{ status: 'running' }]);
    port.create.mockImplementation(() => new Promise((r) => { answer = r; }));
    const shared: string[] = [];
    const d = new ShareDialog(target, port, () => {}, (u) => shared.push(u), undefined, () => 'op-3');
    const creating = d.create();
    d.close();
    expect(port.cancel).toHaveBeenCalledWith('op-3');
    answer(READY);
    await creating;
    await vi.advanceTimersByTimeAsync(1_000);
    expect(d.state.phase).toBe('closed');
    expect(d.state.record).toBeNull();
    expect(shared).toEqual([]);
    expect(port.status).not.toHaveBeenCalled();
  });

  it('closing a finished dialog cancels nothing', async () => {
    const port = fakePort([READY], READY);
    const d = new ShareDialog(target, port, () => {}, () => {}, undefined, () => 'op');
    await d.create();
    d.close();
    expect(port.cancel).not.toHaveBeenCalled();
  });

  it('without a secure random source nothing can be created', async () => {
    const port = fakePort([READY]);
    const d = new ShareDialog(target, port, () => {}, () => {}, undefined, () => null);
    expect(d.state.setupError).toBe('分享操作 ID 生成失败：当前环境不支持安全随机数。');
    await d.create();
    expect(port.create).not.toHaveBeenCalled();
  });

  it('a failed save can be retried; a failed retry marks the receipt', async () => {
    const port = fakePort([READY], { ...READY, persistence_state: 'failed' });
    const d = new ShareDialog(target, port, () => {}, () => {}, undefined, () => 'op');
    await d.create();
    expect(resultView(d.state.record!, 7)).toMatchObject({ persistence: 'failed' });
    await d.retrySave();
    expect(port.retryPersistence).toHaveBeenCalledWith('op');
    await vi.advanceTimersByTimeAsync(250);
    expect(d.state.record).toEqual(READY);
    port.retryPersistence.mockRejectedValueOnce(new Error('disk'));
    await d.retrySave();
    expect(d.state.record).toMatchObject({ persistence_state: 'failed', error_code: 'share_receipt_write_failed' });
  });

  // The dialog's own text for a failure without a message comes before the generic sentence.
  it.each([
    ['refused with only a code', '{"code":"share_failed","message":""}', '分享失败，请重试。'],
    ['refused in English', 'upstream said no', '分享失败，请重试。'],
    ['refused with a sentence', '{"code":"share_failed","message":"对方已离职"}', '对方已离职'],
  ])('a create %s shows 创建失败 with %s', async (_name, raw, body) => {
    for (const rejection of [raw, normalizeCommandError(raw)]) {
      const port = fakePort([READY]);
      port.create.mockRejectedValueOnce(rejection);
      const d = new ShareDialog(target, port, () => {}, () => {}, undefined, () => 'op');
      await d.create();
      expect(resultView(d.state.record!, 7)).toEqual({ kind: 'notice', title: '创建失败', body });
    }
  });

  it('a revoke refused with only a code says the dialog\'s own text', async () => {
    const port = fakePort([READY], READY);
    const d = new ShareDialog(target, port, () => {}, () => {}, undefined, () => 'op');
    await d.create();
    port.revoke.mockRejectedValueOnce(normalizeCommandError('{"code":"share_revoke_failed","message":""}'));
    await d.revoke();
    expect(d.state.actionError).toBe('分享失败，请重试。');
  });

  it('revoke and regenerate use the ticket', async () => {
    const port = fakePort([READY], READY);
    const shared: string[] = [];
    const d = new ShareDialog(target, port, () => {}, (u) => shared.push(u), undefined, () => 'op');
    await d.create();
    await d.revoke();
    expect(port.revoke).toHaveBeenCalledWith('tk1');
    expect(d.state.revoked).toBe(true);
    await d.regenerate(30);
    expect(port.regenerate).toHaveBeenCalledWith('tk1', 30);
    expect(d.state).toMatchObject({ revoked: false, days: 30, record: { url: 'https://share.test/y' } });
    expect(shared).toEqual(['https://share.test/x', 'https://share.test/y']);
    port.revoke.mockRejectedValueOnce(new Error('远端拒绝'));
    await d.revoke();
    expect(d.state.actionError).toBe('远端拒绝');
  });
});
