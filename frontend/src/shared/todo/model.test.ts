import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import type { Clock } from '../clock';
import type { RuntimeText } from '../displayText';
import { read, type Plain } from '../../test/runtimeTexts';
import { FlowTaskService, PeoplePicker } from './flowTask';
import {
  DecisionKeys, completionError, rowCompletionError, decisionError, eyebrow, flowFailure, flowMeta, flowTabs, itemDue, itemTitle, mergeForm, notices, personName,
  submissionError, submissionRefusal, todoCounts, typedRatio, type Flow, type FormData,
} from './model';
import { DrawerService, TodoPageService } from './page';

const zone = process.env.TZ;
beforeAll(() => { process.env.TZ = 'America/New_York'; });
afterAll(() => { if (zone === undefined) delete process.env.TZ; else process.env.TZ = zone; });

// 2026-12-14 01:30 in New York: still the 14th there, already the 14th 14:30 in UTC+8.
const NOW = Date.parse('2026-12-14T06:30:00Z');

describe('action items and flows', () => {
  it.each<[string, Record<string, unknown>, string, string]>([
    ['front-matter title and due', { frontmatter: { title: '报价', due_label: '周五' } }, '报价', '周五'],
    ['first body line, update day', { body: '\n  跟进宁德\n第二行', updated_at: '2026-12-13T15:00:00Z' }, '跟进宁德', '昨天'],
    ['nothing', {}, '待跟进事项', '未办'],
  ])('%s', (_n, extra, title, due) => {
    const item = { id: 'a', ...extra };
    expect([itemTitle(item), itemDue(item, NOW)]).toEqual([title, due]);
  });

  const flow = (extra: Plain<Partial<Flow>>): Flow => read<Flow>({ flow_instance_id: 'f', business_ref: 'SO-1', ...extra });
  it('an already-split failure is listed as completed, with its own line', () => {
    const split = flow({ flow_status: 'failed', failure_code: 'pmo_order_already_split', failed_at: '2026-12-13T15:00:00Z' });
    const other = flow({ flow_status: 'failed' });
    const tabs = flowTabs({ pending: [], in_progress: [], completed: [], failed: [split, other] });
    expect([tabs.completed, tabs.failed]).toEqual([[split], [other]]);
    expect(flowFailure(split)).toBe('已处理（异常）：该订单已有拆分结果，本流程未重复提交。');
    expect(flowFailure(other)).toBe('流程未能完成，请打开查看详情');
    expect(flowFailure(flow({ flow_status: 'failed', failure_details: { message: '超时' } }))).toBe('超时');
    // The runtime's message is read like any failure: English gives the row's own text, controls and length go.
    expect(flowFailure(flow({ flow_status: 'failed', failure_details: { message: 'upstream rejected' } }))).toBe('流程未能完成，请打开查看详情');
    expect(flowFailure(flow({ flow_status: 'failed', failure_details: { message: `\u202e超时${'。'.repeat(400)}` } }))).toBe(`超时${'。'.repeat(298)}…`);
    expect(flowFailure({ ...split, failure_details: read<Flow['failure_details']>({ message: 'already split' }) })).toBe('已处理（异常）：该订单已有拆分结果，本流程未重复提交。');
    expect(flowMeta(split, NOW)).toBe('业务编号：SO-1 · 昨天');
  });

  it.each<[string, Array<Record<string, unknown>>, number]>([
    ['unread only', [{ id: '1', unread: true }, { id: '2' }, { id: '3', unread: true }], 2],
    ['all when none is unread', [{ id: '1' }, { id: '2' }, { id: '3' }], 3],
    ['archived dropped', [{ id: '1' }, { id: '2', archived_at: '2026-12-01' }], 1],
  ])('通知 count: %s', (_n, list, count) => expect(todoCounts([], [], list).notifications).toBe(count));

  it.each<[string, string, string]>([
    ['runtime: action_item_state_conflict (x)', '检测到内容不同的重复待办，未删除任何内容。请联系支持处理。', '· 检测到内容不同的重复待办，未删除任何内容。请联系支持处理。'],
    ['sync_intent_journal_invalid', '同步状态异常，未继续归档。请重试；若问题持续存在，请联系支持。', '· 同步状态异常，未继续归档。请重试；若问题持续存在，请联系支持。'],
    ['timeout', '归档失败，请重试；若问题持续存在，请联系支持。', '· 归档失败'],
  ])('completion error %s: drawer and panel row', (message, drawer, row) => {
    expect(completionError(message)).toBe(drawer);
    expect(rowCompletionError(message)).toBe(row);
  });
});

const form = (splits: Array<[string, number]>, orderNumber = 'SO-1'): FormData =>
  ({ orderNumber, splits: splits.map(([salesUserId, ratio]) => ({ salesUserId, ratio })) });

describe('submission checks', () => {
  it.each<[string, FormData, string | null]>([
    ['33.33 + 33.33 + 33.34', form([['a', 33.33], ['b', 33.33], ['c', 33.34]]), null],
    ['33.33 × 3', form([['a', 33.33], ['b', 33.33], ['c', 33.33]]), '拆分比例合计必须为 100%，当前为 99.99%'],
    ['0.1 + 0.2 + 99.7', form([['a', 0.1], ['b', 0.2], ['c', 99.7]]), null],
    ['over', form([['a', 60], ['b', 50]]), '拆分比例合计必须为 100%，当前为 110.00%'],
    ['order number first', form([], '  '), '订单号不能为空'],
    ['no splits', form([]), '销售拆分不能为空，请至少添加一条拆分'],
    ['no person', form([['a', 50], ['', 50]]), '请选择销售人员'],
    ['same person twice', form([['a', 50], ['a', 50]]), '同一销售人员不能重复拆分'],
    ['zero ratio', form([['a', 100], ['b', 0.004]]), '请输入大于 0 的拆分比例'],
  ])('%s', (_n, f, error) => expect(submissionError(f)).toBe(error));

  it('names the split whose share is refused, and no split for the form\'s other refusals', () => {
    expect(submissionRefusal(form([['a', 100], ['b', 0.004]]))).toEqual({ text: '请输入大于 0 的拆分比例', ratioOf: 1 });
    expect(submissionRefusal(form([['a', Number.NaN], ['b', 100]]))).toEqual({ text: '请输入大于 0 的拆分比例', ratioOf: 0 });
    expect(submissionRefusal(form([['a', 60], ['b', 50]]))?.ratioOf).toBeNull();
  });

  it.each([
    ['abc-12.345', '12.34'], ['10.', '10.'], ['33.30', '33.30'], ['1.2.3', '1.23'], ['.5', '.5'], ['１２', ''], ['', ''], ['1e5', '15'], ['100', '100'],
  ])('a share typed as %j keeps %j', (typed, kept) => expect(typedRatio(typed)).toBe(kept));
});

describe('form merge and notices', () => {
  const pending = { status: 'pending', allowed_actions: ['submit'], flow: { business_ref: 'BR-9' } };
  it.each<[string, unknown, unknown, Partial<FormData>]>([
    ['previous data under the form, order number from the flow, one empty split', pending,
      { data: { customerName: '宁德', orderNumber: '' }, previous_submission: { data: { customerName: '旧', orderAmount: 10 } } },
      { customerName: '宁德', orderAmount: 10, orderNumber: 'BR-9', splits: [{ salesUserId: '', ratio: 0 }] }],
    ['previous data ignored when the form has splits', pending,
      { data: { orderNumber: 'SO', splits: [{ salesUserId: 'u1', ratio: 100 }] }, previous_submission: { data: { orderAmount: 10 } } },
      { orderNumber: 'SO', splits: [{ salesUserId: 'u1', ratio: 100 }] }],
    ['previous splits carried when the form has none', { status: 'done' },
      { data: { orderNumber: 'SO' }, previous_submission: { data: { splits: [{ salesUserId: 'u2', ratio: 100 }] } } },
      { orderNumber: 'SO', splits: [{ salesUserId: 'u2', ratio: 100 }] }],
    ['an empty split list is no splits: the previous round prefills the editable rows', pending,
      { data: { orderNumber: 'SO', splits: [] }, previous_submission: { data: { splits: [{ salesUserId: 'u2', ratio: 60 }, { salesUserId: 'u3', ratio: 40 }] } } },
      { orderNumber: 'SO', splits: [{ salesUserId: 'u2', ratio: 60 }, { salesUserId: 'u3', ratio: 40 }] }],
  ])('%s', (_n, task, raw, expected) => expect(mergeForm(task as never, raw as never)).toEqual(expected));

  it('notices of a rejected round and a rejected previous submission', () => {
    const n = notices({ flow: { failure_code: 'pmo_order_already_split', failure_details: {} } }, {
      round_result: { status: 'rejected', rejected_by_user_id: 'u9' },
      previous_submission: { round: 2, rejected_by_user_id: 'u9', rejection_reason: '比例不对', data: { splits: [{ salesUserId: 'u1', ratio: 33.5 }, { salesUserId: '', ratio: 66.5 }] } },
    }, read<Record<string, RuntimeText>>({ u9: '王敏', u1: '李雷' }));
    expect(n).toEqual({
      alreadySplit: '该订单已有拆分结果，本流程未重复提交。',
      roundRejected: { rejecter: '退回人：王敏', reason: '退回原因：未填写' },
      previous: { title: '上一轮提交已退回（第 2 轮）', rejecter: '退回人：王敏', reason: '退回原因：比例不对', splits: '上一轮拆分：李雷 33.5%、未选择人员 66.5%' },
    });
  });

  it.each<[unknown, string]>([
    [{ flow: { failure_code: 'pmo_order_already_split' } }, '已处理（异常）'],
    [{ status: 'pending', flow: { status: 'completed' } }, '已完成记录'],
    [{ status: 'pending' }, '待处理事项'],
    [{ status: 'done' }, '历史记录'],
    // A task not read yet (its first read failed or is under way) has none.
    [null, ''],
  ])('eyebrow %j', (task, text) => expect(eyebrow(task as never)).toBe(text));

  it.each<[string, string]>([
    ['flow_split_total_invalid', '拆分比例合计必须为 100%'],
    ['flow_task_not_found', '任务已失效，请刷新待办后重试'],
    ['', '提交失败，请检查表单内容后重试'],
  ])('decision error %j', (code, text) => expect(decisionError(code)).toBe(text));

  it('a decision keeps its key until it succeeds', () => {
    let n = 0;
    const keys = new DecisionKeys(() => `k${++n}`);
    const f = form([['a', 100]]);
    expect(keys.keyFor('t', 'submit', f, '')).toBe('k1');
    expect(keys.keyFor('t', 'submit', { ...f }, '')).toBe('k1');
    expect(keys.keyFor('t', 'submit', f, '备注')).toBe('k2');
    expect(keys.keyFor('t', 'reject', null, '')).toBe('k3');
    keys.succeeded('t', 'submit', f, '');
    expect(keys.keyFor('t', 'submit', f, '')).toBe('k4');
  });
});

/** A clock whose timers run only when the test advances it. */
function manualClock(): Clock & { advance(ms: number): void } {
  let now = NOW;
  let timers: Array<{ at: number; fn: () => void; id: number }> = [];
  let seq = 0;
  return {
    now: () => now,
    setTimeout: (fn, ms) => { timers.push({ at: now + ms, fn, id: ++seq }); return seq; },
    clearTimeout: (id) => { timers = timers.filter((t) => t.id !== id); },
    advance(ms) {
      now += ms;
      const due = timers.filter((t) => t.at <= now);
      timers = timers.filter((t) => t.at > now);
      due.forEach((t) => t.fn());
    },
  };
}
const flush = async () => { for (let i = 0; i < 5; i++) await Promise.resolve(); };

describe('flow task', () => {
  function setup() {
    const task = { status: 'pending', allowed_actions: ['submit'], flow: { business_ref: 'BR' } };
    let formData: Record<string, unknown> = { orderNumber: 'SO', splits: [{ salesUserId: 'u1', ratio: 100 }] };
    const api = {
      businessFlowTask: vi.fn(async (): Promise<unknown> => task),
      businessFlowForm: vi.fn(async () => ({ data: formData })),
      getUsersByIds: vi.fn(async (ids: string[]) => ({ users: ids.map((id) => ({ user_id: id, display_name: `名${id}` })) })),
      businessFlowSubmit: vi.fn(async () => ({ ok: true })),
      businessFlowConfirm: vi.fn(async () => ({})),
      businessFlowReject: vi.fn(async () => ({})),
      businessFlowPeople: vi.fn(async () => ({ people: [] })),
    };
    const clock = manualClock();
    const revision = vi.fn();
    let k = 0;
    const s = new FlowTaskService(api, 't1', clock, revision, () => `key${++k}`);
    return { s, api, clock, revision, setForm: (f: Record<string, unknown>) => { formData = f; } };
  }

  it('reads every 3 s; a reload keeps what the user typed; names are fetched once', async () => {
    const { s, api, clock, setForm } = setup();
    s.start();
    await flush();
    s.editSplit(0, { ratio: 55.5 });
    setForm({ orderNumber: 'SO', splits: [{ salesUserId: 'u1', ratio: 100 }, { salesUserId: 'u2', ratio: 0 }] });
    clock.advance(3000);
    await flush();
    expect(api.businessFlowTask).toHaveBeenCalledTimes(2);
    expect(s.getState().data!.splits).toEqual([{ salesUserId: 'u1', ratio: 55.5 }]);
    expect(api.getUsersByIds).toHaveBeenCalledTimes(1);
    expect(s.getState().names).toEqual({ u1: '名u1' });
  });

  it('an identical reply changes nothing', async () => {
    const { s, clock } = setup();
    s.start();
    await flush();
    const before = s.getState();
    clock.advance(3000);
    await flush();
    expect(s.getState()).toBe(before);
  });

  it('a timed-out submit is retried with the same key; success raises the revision and rereads', async () => {
    const { s, api, revision } = setup();
    s.start();
    await flush();
    api.businessFlowSubmit.mockRejectedValueOnce(Object.assign(new Error('timed out'), { code: 'runtime_timeout' }));
    await s.decide('submit');
    expect(s.getState().notice).toEqual({ ok: false, text: '提交失败，请检查表单内容后重试' });
    await s.decide('submit');
    const keys = api.businessFlowSubmit.mock.calls.map((c) => (c as unknown[])[1] as { idempotency_key: string });
    expect(keys.map((k) => k.idempotency_key)).toEqual(['key1', 'key1']);
    expect(s.getState().notice).toEqual({ ok: true, text: '已提交，等待销售确认' });
    expect(revision).toHaveBeenCalledTimes(1);
    expect(api.businessFlowTask).toHaveBeenCalledTimes(2);
  });

  it.each([
    // what the next read shows → the notice, and whether the lists that count the task read again
    ['the task done (the timed-out submit was recorded)', { status: 'done', allowed_actions: [] }, { ok: true, text: '已提交，等待销售确认（刚才的提交已生效）' }, 1],
    ['the task still pending', { status: 'pending', allowed_actions: ['submit'] }, { ok: false, text: '提交失败，请检查表单内容后重试' }, 0],
  ] as const)('a failed submit, then a read with %s', async (_n, next, notice, revisions) => {
    const { s, api, clock, revision } = setup();
    s.start();
    await flush();
    api.businessFlowSubmit.mockRejectedValueOnce(Object.assign(new Error('timed out'), { code: 'runtime_timeout' }));
    await s.decide('submit');
    expect(s.getState().notice).toEqual({ ok: false, text: '提交失败，请检查表单内容后重试' });
    api.businessFlowTask.mockImplementation(async () => ({ ...next, flow: { business_ref: 'BR' } }));
    clock.advance(3000);
    await flush();
    expect(s.getState().task).toMatchObject(next);
    expect(s.getState().notice).toEqual(notice);
    expect(revision).toHaveBeenCalledTimes(revisions);
  });

  it('an erased ratio stays empty and counts as missing', async () => {
    const { s } = setup();
    s.start();
    await flush();
    s.editSplit(0, { ratio: Number.NaN });
    expect(Number.isNaN(s.getState().data!.splits[0].ratio)).toBe(true);
    expect(submissionError(s.getState().data!)).toBe('请输入大于 0 的拆分比例');
  });

  it('a reply that started before a decision is dropped', async () => {
    const { s, api } = setup();
    s.start();
    await flush();
    let release!: (v: unknown) => void;
    api.businessFlowTask.mockImplementationOnce(() => new Promise((r) => { release = r; }));
    void s.read();
    s.setComment('不对');
    await s.decide('reject');
    release({ status: 'stale' });
    await flush();
    expect(s.getState().task).not.toEqual({ status: 'stale' });
  });

  it('checks run before anything is sent', async () => {
    const { s, api } = setup();
    s.start();
    await flush();
    s.editSplit(0, { ratio: 99.99 });
    await s.decide('submit');
    await s.decide('reject');
    expect(api.businessFlowSubmit).not.toHaveBeenCalled();
    expect(api.businessFlowReject).not.toHaveBeenCalled();
    expect(s.getState().notice).toEqual({ ok: false, text: '退回原因不能为空' });
  });
});

describe('person picker', () => {
  it('asks 300 ms after typing, with the trimmed text; only the latest query applies; pages at the edge', async () => {
    const clock = manualClock();
    const replies: Array<(v: unknown) => void> = [];
    const api = { businessFlowPeople: vi.fn(() => new Promise((r) => { replies.push(r); })) };
    const p = new PeoplePicker(api, clock);
    p.type(' 王');
    clock.advance(299);
    expect(api.businessFlowPeople).not.toHaveBeenCalled();
    clock.advance(1);
    p.type('王敏 ');
    clock.advance(300);
    expect(api.businessFlowPeople.mock.calls).toEqual([['王', 20, 0], ['王敏', 20, 0]]);
    replies[1]({ people: [{ user_id: 'u1', label: '王敏' }], next_cursor: 20 });
    replies[0]({ people: [{ user_id: 'u9', label: '王五' }] });
    await flush();
    expect(p.getState().people).toEqual([{ user_id: 'u1', label: '王敏' }]);
    p.scrolled({ scrollTop: 0, scrollHeight: 500, clientHeight: 487 });
    expect(api.businessFlowPeople).toHaveBeenCalledTimes(2);
    p.scrolled({ scrollTop: 1, scrollHeight: 500, clientHeight: 487 });
    expect(api.businessFlowPeople.mock.calls[2]).toEqual(['王敏', 20, 20]);
  });
});

describe('names of people from the runtime', () => {
  it.each([
    ['a picker\'s match', async () => {
      const clock = manualClock();
      const p = new PeoplePicker({ businessFlowPeople: vi.fn(async () => ({ people: [{ user_id: 'u1', label: '\u202e王敏\u0007' }, { user_id: 'u2', label: '\u200f' }] })) }, clock);
      p.type('王');
      clock.advance(300);
      await flush();
      return p.getState().people.map((x) => x.label);
    }, ['王敏', 'u2']],
    ['a split\'s person', async () => [
      personName({ display_name: '\u2066王敏\u2069\u0085' }, 'u1'), personName({ display_name: '\u202e' }, 'u2'), personName(null, 'u3'),
    ], ['王敏', 'u2', 'u3']],
  ])('%s shows without controls and direction marks, else the id', async (_n, read, shown) => {
    expect(await read()).toEqual(shown);
  });
});

describe('page and drawer', () => {
  const api = () => ({
    listActionItems: vi.fn(async () => ({ items: [{ id: 'a1' }, { id: 'a2' }] })),
    listBusinessFlows: vi.fn(async (status: string) => ({ flows: status === 'pending' ? [{ flow_instance_id: 'f1' }] : [] })),
    listNotifications: vi.fn(async () => ({ notifications: [{ id: 'n1', archived_at: 'x' }, { id: 'n2' }] })),
    markNotificationRead: vi.fn(async () => ({ notification: { id: 'n2', unread: false, title: '已读' } })),
    archiveNotification: vi.fn(async () => ({})),
    updateActionItemStatus: vi.fn(async () => ({})),
  });

  it('asks the six lists; a failed item list shows its message; archived notifications are dropped', async () => {
    const a = api();
    a.listActionItems.mockRejectedValueOnce(new Error('读取失败'));
    const page = new TodoPageService(a, vi.fn());
    await page.load();
    await flush();
    expect(a.listBusinessFlows.mock.calls.map((c) => c[0])).toEqual(['pending', 'in_progress', 'completed', 'failed']);
    expect(page.getState()).toMatchObject({ loading: false, itemsError: '读取失败', notifications: [{ id: 'n2' }] });
  });

  it('a reload after a completion keeps the list on screen; only the first load shows as loading', async () => {
    const a = api();
    const page = new TodoPageService(a, vi.fn());
    expect(page.getState().loading).toBe(true);
    await page.load();
    expect(page.getState()).toMatchObject({ loading: false, items: [{ id: 'a1' }, { id: 'a2' }] });
    await page.complete('a1');
    let release!: (v: { items: Array<{ id: string }> }) => void;
    a.listActionItems.mockImplementationOnce(() => new Promise((r) => { release = r; }));
    const seen: boolean[] = [];
    page.subscribe(() => seen.push(page.getState().loading));
    const reload = page.load();
    expect(page.getState()).toMatchObject({ loading: false, items: [{ id: 'a2' }] });
    release({ items: [{ id: 'a2' }, { id: 'a3' }] });
    await reload;
    expect(seen).not.toContain(true);
    expect(page.getState().items.map((i) => i.id)).toEqual(['a2', 'a3']);
  });

  it('the drawer completes one item at a time and keeps the row on failure', async () => {
    const a = api();
    const revision = vi.fn();
    const d = new DrawerService(a, revision);
    await d.load();
    a.updateActionItemStatus.mockRejectedValueOnce(new Error('sync_intent_journal_invalid'));
    const first = d.complete('a1');
    await d.complete('a2');
    await first;
    expect(a.updateActionItemStatus.mock.calls).toEqual([['a1', 'done', '用户在客户端标记完成']]);
    expect(d.getState().rowError).toEqual({ a1: '同步状态异常，未继续归档。请重试；若问题持续存在，请联系支持。' });
    await d.complete('a2');
    expect(d.getState().items.map((i) => i.id)).toEqual(['a1']);
    expect(revision).toHaveBeenCalledTimes(1);
  });
});
