import { describe, expect, it } from 'vitest';
import { read } from '../../test/runtimeTexts';
import type { Message } from '../reducer';
import {
  answerActions, answerBody, emptyUserMessageText, headerSubtitle, headerTitle, offersFullView,
  publishFailureNotice, registerClick, senderName, sessionTitle, storedTitle, streamPlacement,
} from './view';

describe('session title', () => {
  const intent = { id: 'quote', title: '报价复核' };
  it.each([
    ['plain title', { title: ' 华东订单 ' }, '华东订单'],
    ['no title, explicit intent', { intent, intent_explicit: true }, '报价复核'],
    ['no title, implicit intent', { intent, intent_explicit: false }, '新对话'],
    ['short 我… title yields to the explicit intent', { title: '我想看看报价', intent, intent_explicit: true }, '报价复核'],
    ['short 们… title', { title: '们', intent, intent_explicit: true }, '报价复核'],
    ['short 我… title without explicit intent', { title: '我想看看报价', intent }, '我想看看报价'],
    ['16 characters stay', { title: '我'.repeat(16), intent, intent_explicit: true }, '我'.repeat(16)],
    ['15 characters yield', { title: '我'.repeat(15), intent, intent_explicit: true }, '报价复核'],
    ['S2P runtime', { title: '试算', agent_runtime: 'decision-poc' }, '[S2P] 试算'],
    ['S2P without title', { agent_runtime: 'decision-poc' }, '[S2P] 新对话'],
    ['a right-to-left override and a BEL are not shown', { title: '\u202e倒序\u0007标题' }, '倒序标题'],
    ['line breaks show as spaces', { title: '第一行\n第二行' }, '第一行 第二行'],
    ['a title of only such characters is no title', { title: '\u202e\u2066\n', intent, intent_explicit: true }, '报价复核'],
    ['the intent title is shown cleaned too', { intent: { id: 'q', title: '\u202b报价\u202c' }, intent_explicit: true }, '报价'],
  ])('%s', (_, session, want) => expect(sessionTitle(session)).toBe(want));

  it('the header shows the title cleaned; the rename starts from the stored title', () => {
    const session = { title: '\u202e倒序' };
    expect(headerTitle({ session })).toBe('倒序');
    expect(headerTitle({ session, entryTitle: '\u202e华东\u0085客户' })).toBe('华东客户');
    expect(headerTitle({ session, entryTitle: '\u202e' })).toBe('倒序');
    expect(storedTitle(session)).toBe('\u202e倒序');
  });

  it('header title and subtitle', () => {
    const session = { title: 'T', session_kind: 'entry', operating_object_refs: [{ display_name: '华东客户' }], user_profile: { operating_unit_name: '销售一部' } };
    expect(headerTitle({ session, flowTask: true, entryTitle: 'E' })).toBe('订单业绩拆分');
    expect(headerTitle({ session, entryTitle: 'E' })).toBe('E');
    expect(headerTitle({ session })).toBe('T');
    expect(headerTitle({ session: null })).toBe('对话');
    expect(headerSubtitle({ session, entryTitle: 'E', entryCardCollapsed: true })).toBe('对话在下方，点上方小条可再看当前状态');
    expect(headerSubtitle({ session, entryTitle: 'E' })).toBe('先看当前状态；读完点击内容区域回到对话');
    expect(headerSubtitle({ session })).toBe('华东客户');
    expect(headerSubtitle({ session: { ...session, session_kind: 'adhoc' } })).toBe('销售一部');
  });
});

describe('publish-failure notice', () => {
  const failed = { terminal_status: 'completed', event_publish_status: 'failed' };
  it.each([
    ['waiting, completed, publish failed', { status: 'waiting_user', last_run: failed }, true],
    ['done', { status: 'done', last_run: failed }, false],
    ['run failed', { status: 'waiting_user', last_run: { ...failed, terminal_status: 'failed' } }, false],
    ['published', { status: 'waiting_user', last_run: { ...failed, event_publish_status: 'published' } }, false],
    ['no run', { status: 'waiting_user' }, false],
  ])('%s', (_, session, shown) => {
    const notice = publishFailureNotice(session);
    expect(notice !== null).toBe(shown);
    if (notice) expect(notice.title).toBe('本轮处理已完成，产物已保存。');
  });
});

describe('where the live run shows', () => {
  const u = (id: string) => ({ id, role: 'user' as const });
  const a = (id: string) => ({ id, role: 'assistant' as const });
  it.each([
    ['no messages', [], true, { kind: 'empty' }],
    ['running after a user message', [u('1'), a('2'), u('3')], true, { kind: 'trailing' }],
    ['running, answer under way', [u('1'), a('2')], true, { kind: 'message', messageId: '2' }],
    // The answer before shows its own steps; the stream is the run the message starts.
    ['finished, last is user', [u('1'), a('2'), u('3')], false, { kind: 'trailing' }],
    ['only a user message, finished', [u('1')], false, { kind: 'trailing' }],
  ])('%s', (_, messages, running, want) => expect(streamPlacement(messages, running)).toEqual(want));
});

describe('answer details', () => {
  it.each([
    ['x'.repeat(1200), false], ['x'.repeat(1201), true],
    [Array(24).fill('l').join('\n'), false], [Array(25).fill('l').join('\n'), true],
  ])('full view for %#', (text, want) => expect(offersFullView(text)).toBe(want));

  // What counts is what the reader sees: a card taken out of the text and a
  // thinking block are not part of it; a block that is no card stays in.
  const card = (body: string[]) => [':::action-card', 'pending_id: p-1', '会发生什么：', ...body, '一句话判断：可以', '关键依据：', '  合同', ':::'];
  const eight = Array.from({ length: 8 }, (_, i) => `第 ${i + 1} 行`);
  it.each([
    ['eight lines and a long card', [...eight, ...card(Array(20).fill('  一步'))].join('\n'), false],
    ['short text and a card of 1,500 characters', ['结论', ...card(['  ' + '长'.repeat(1500)])].join('\n'), false],
    ['eight lines and a long thinking block', [...eight, '<thinking>', ...Array(30).fill('想'), '</thinking>'].join('\n'), false],
    ['eight lines and a block that is no card', [...eight, ':::action-card', ...Array(20).fill('正文'), ':::'].join('\n'), true],
  ])('full view counts what is shown: %s', (_, text, want) => expect(offersFullView(text)).toBe(want));

  it('user bubbles without text', () => {
    expect(emptyUserMessageText(2, 5)).toBe('已暂存 2 份材料，请 Quor 先整理。');
    expect(emptyUserMessageText(0, 3)).toBe('已暂存 3 份材料，请 Quor 先整理。');
    expect(emptyUserMessageText(0, 0)).toBe('已开始一项新的整理工作。');
  });

  it('answer body and actions', () => {
    expect(answerBody({ kind: 'cancelled', message: '已停止' }, false, true)).toEqual({ kind: 'failure', cancelled: true, message: '已停止' });
    expect(answerBody(null, true, false)).toEqual({ kind: 'distilling' });
    expect(answerBody(null, true, true)).toEqual({ kind: 'text' });
    const m = read<Message>({ id: 'm1', role: 'assistant', text: '好', completed: true, trace_id: 't1' });
    expect(answerActions(m, 's1')).toEqual({ share: true, copy: true, feedback: true, fullView: false });
    expect(answerActions(read<Message>({ ...m, text: '' }), 's1').share).toBe(false);
    // An answer whose text came in another shape reads as "" and has nothing to copy.
    expect(answerActions(read<Message>({ ...m, text: '', otherShape: true }), 's1').copy).toBe(false);
    expect(answerActions(m, null).share).toBe(false);
    expect(answerActions({ ...m, failure: { kind: 'x' } }, 's1')).toEqual({ share: false, copy: false, feedback: false, fullView: false });
    expect(senderName('decision-poc')).toBe('[S2P] Quor');
  });

  it('three clicks within 500 ms toggle', () => {
    let r = registerClick([], 0);
    r = registerClick(r.times, 200);
    expect(registerClick(r.times, 500).toggled).toBe(true);
    expect(registerClick(r.times, 501).toggled).toBe(false);
  });
});

describe('a failed answer reads through the error reader', () => {
  it.each([
    ['an empty message', { kind: 'failed', message: '' }, '本轮回答没有完成，请重试'],
    ['a message that is the core\'s JSON', { kind: 'failed', message: '{"code":"model_overloaded","message":""}' }, '操作没有完成（model_overloaded），请稍后重试'],
    ['only a code', { kind: 'failed', code: 'model_overloaded' }, '操作没有完成（model_overloaded），请稍后重试'],
    ['a known code', { kind: 'failed', code: 'runtime_shutdown_in_progress' }, 'Quor 正在退出，暂时不能处理新的请求'],
    ['a Chinese message', { kind: 'failed', message: '模型暂时不可用' }, '模型暂时不可用'],
    ['English from the runtime', { kind: 'failed', message: 'upstream 502' }, '操作没有完成（upstream 502），请稍后重试'],
    ['a message with controls and an override', { kind: 'failed', message: '\u202e失败\u0007\n原因' }, '失败 原因'],
    ['a stop without a message', { kind: 'cancelled', message: '' }, '已停止本轮'],
    ['a failure of another shape', { kind: 'failed', message: { text: 7 } }, '本轮回答没有完成，请重试'],
  ])('%s', (_name, failure, message) => {
    expect(answerBody(failure, false, true)).toEqual({ kind: 'failure', cancelled: failure.kind === 'cancelled', message });
  });
});
