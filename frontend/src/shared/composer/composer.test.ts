import { createHash } from 'node:crypto';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  acceptsDrag,
  admitFiles, canSend, dedupePastedFiles, enterSends, escapeAction, fileErrorText, fileKind,
  MiB, mergeDraftFiles, prefilledText, sendErrorText, type PastedFile,
} from './model';
import { SendGuard } from './sendGuard';
import { BUILT_IN_SKILLS, matchingSkills, materialQuery, skillFromFirstWord, skillList, slashQuery, textAfterChoosing, withoutMaterialQuery } from './skills';

describe('keys', () => {
  it.each([
    [{ key: 'Enter' }, true], [{ key: 'Enter', shiftKey: true }, false], [{ key: 'Enter', isComposing: true }, false],
    [{ key: 'Enter', keyCode: 229 }, false], [{ key: 'a' }, false],
  ])('%j sends: %s', (e, want) => expect(enterSends(e)).toBe(want));

  it.each([[true, true, 'close-picker'], [true, false, 'close-picker'], [false, true, 'stop'], [false, false, null]])(
    'Esc with picker %s, running %s → %s', (picker, running, want) => expect(escapeAction(picker, running)).toBe(want));

  it.each([
    [{}, true], [{ text: '  ' }, false], [{ text: '', files: 1 }, true], [{ text: '', skill: true }, true],
    [{ sending: true }, false], [{ running: true }, false], [{ locked: true }, false],
  ])('can send %j: %s', (over, want) => {
    expect(canSend({ text: 'hi', files: 0, skill: false, sending: false, running: false, locked: false, ...over })).toBe(want);
  });
});

describe('skills', () => {
  it('the runtime list replaces the built-ins only when it is an array', () => {
    expect(skillList(null)).toBe(BUILT_IN_SKILLS);
    expect(skillList({ skills: [] })).toBe(BUILT_IN_SKILLS);
    expect(skillList([])).toEqual([]);
    expect(skillList([{ name: 'x', aliases: ['y', 3] }, { title: 'no name' }])).toEqual([{ name: 'x', title: 'x', description: '', aliases: ['y'] }]);
  });

  it.each([
    ['/USAGE', ['quor-company-usage-insight']],
    ['/反馈', ['customer-feedback-state', 'user-feedback-state', 'brevanta-insight']],
    ['/morvane', ['morvane-task-agent']],
  ])('%s lists %j', (text, names) => {
    expect(matchingSkills(slashQuery(text)!, BUILT_IN_SKILLS).map((s) => s.name)).toEqual(names);
  });

  it.each([['/x y', null], ['hi /x', null], ['/', ''], [' /ab ', 'ab']])('slash query of %j', (text, want) => {
    expect(slashQuery(text)).toBe(want);
  });

  it.each([
    ['/客户需求 这是原文', 'customer-need-state', '这是原文'],
    ['/MRV', 'morvane-task-agent', ''],
    ['/brevanta-insight\n看看', 'brevanta-insight', '看看'],
  ])('first word %j selects the skill', (text, name, rest) => {
    expect(skillFromFirstWord(text, BUILT_IN_SKILLS)).toEqual({ skill: expect.objectContaining({ name }), text: rest });
  });

  it.each([['/客户 需求', null], ['看 /mrv', null], ['/unknown x', null]])('%j selects nothing', (text, want) => {
    expect(skillFromFirstWord(text, BUILT_IN_SKILLS)).toBe(want);
  });

  it('choosing from the list and material queries edit the text', () => {
    expect(textAfterChoosing('/usa')).toBe('');
    expect(materialQuery('看 @合同')).toBe('合同');
    expect(materialQuery('mail a@b')).toBeNull();
    expect(withoutMaterialQuery('看 @合同')).toBe('看 ');
  });
});

describe('files', () => {
  const f = (name: string, size: number, type = '') => ({ name, size, type });

  it.each([
    ['audio/mpeg', 'a.mp3', 'audio'], ['image/png', 'a', 'image'], ['', 'a.XLSX', 'spreadsheet'],
    ['text/csv', 'a', 'spreadsheet'], ['', 'https://x.test/a', 'url'], ['application/pdf', 'a.pdf', 'document'],
  ])('%s %s → %s', (type, name, kind) => expect(fileKind(name, type)).toBe(kind));

  it.each([
    ['a 100 MiB PDF fits', [], [f('a.pdf', 100 * MiB)], 1, null],
    ['a 100 MiB PPTX fits', [], [f('a.pptx', 100 * MiB)], 1, null],
    ['a PDF over 100 MiB', [], [f('a.pdf', 100 * MiB + 1)], 0, '单个 PDF 或 PPT 文件不能超过 100 MiB，其他文件不能超过 50 MiB，请压缩后重新上传。'],
    ['other files stop at 50 MiB', [], [f('a.docx', 50 * MiB + 1), f('b.docx', 50 * MiB)], 1, '单个 PDF 或 PPT 文件不能超过 100 MiB，其他文件不能超过 50 MiB，请压缩后重新上传。'],
    ['eleven files', [], Array.from({ length: 11 }, (_, i) => f(`${i}.txt`, 1)), 10, '一次最多添加 10 个文件，请先移除部分文件后再添加。'],
    ['ten already there', Array.from({ length: 10 }, () => f('x', 1)), [f('y', 1)], 0, '一次最多添加 10 个文件，请先移除部分文件后再添加。'],
    ['over 500 MiB in all', [f('a.pdf', 100 * MiB), f('b.pdf', 100 * MiB), f('c.pdf', 100 * MiB), f('d.pdf', 100 * MiB)],
      [f('e.pdf', 100 * MiB), f('f.txt', 1)], 1, '一次添加的文件总大小不能超过 500 MiB，请移除部分文件后再试。'],
  ])('%s', (_, existing, incoming, kept, error) => {
    const result = admitFiles(existing, incoming);
    expect(result.accepted).toHaveLength(kept);
    expect(result.error).toBe(error);
  });

  it('staging errors', () => {
    expect(fileErrorText(new Error(' pdf_file_too_large '))).toBe('该 PDF 超过 100 MiB，当前无法处理，请压缩后重新上传。输入的文字仍可正常发送。');
    expect(fileErrorText('disk full')).toBe('这份材料没能加进来，再试一次或换一份看看。');
  });

  it('pasted images repeat by content, other files by name, size, type and time', async () => {
    const sha256 = vi.fn(async (b: Uint8Array) => createHash('sha256').update(b).digest('hex'));
    const file = (name: string, type: string, content: string, lastModified = 1): PastedFile & { id: string } => ({
      id: `${name}:${content}`, name, type, size: content.length, lastModified, bytes: async () => new TextEncoder().encode(content),
    });
    const first = await dedupePastedFiles([file('a.png', 'image/png', 'AAA'), file('b.png', 'image/png', 'AAA'), file('c.png', 'image/png', 'BBB')], new Set(), sha256);
    expect(first.files.map((x) => x.id)).toEqual(['a.png:AAA', 'c.png:BBB']);
    const second = await dedupePastedFiles([file('a.png', 'image/png', 'AAA'), file('n.txt', 'text/plain', 'x'), file('n.txt', 'text/plain', 'x'), file('n.txt', 'text/plain', 'x', 2)], first.keys, sha256);
    expect(second.files.map((x) => `${x.id}@${x.lastModified}`)).toEqual(['n.txt:x@1', 'n.txt:x@2']);
    expect(sha256).toHaveBeenCalledTimes(4);
  });

  it('drafts repeat by local path, else name, size and type', () => {
    const merged = mergeDraftFiles(
      [{ name: 'a', local_path: '/tmp/a' }, { name: 'b', size_bytes: 1, mime_type: 't' }],
      [{ name: 'other', local_path: '/tmp/a' }, { name: 'b', size_bytes: 1, mime_type: 't' }, { name: 'b', size_bytes: 2, mime_type: 't' }],
    );
    expect(merged.map((x) => `${x.name}:${x.size_bytes ?? ''}`)).toEqual(['a:', 'b:1', 'b:2']);
  });

});

describe('drag over the composer', () => {
  it.each([
    [['Files'], false, true],
    [['application/x-quor-material', 'text/plain'], true, true],
    [['application/x-quor-material', 'text/plain'], false, false],
    [['text/plain'], true, false],
  ])('types %j, takes materials %s: lights %s', (types, materials, lights) => {
    expect(acceptsDrag(types, materials)).toBe(lights);
  });
});

describe('send errors', () => {
  it.each([
    ['Request TIMEOUT', '这次有点慢，Quor 没能在限时内接住消息。再试一次试试。'],
    ['runtime timed out', '这次有点慢，Quor 没能在限时内接住消息。再试一次试试。'],
    ['TimedOut', '这次有点慢，Quor 没能在限时内接住消息。再试一次试试。'],
    ['No API key configured', 'Quor 暂时无法响应。请重新登录后重试。'],
    ['missing apikey', 'Quor 暂时无法响应。请重新登录后重试。'],
    ['bad API_KEY', 'Quor 暂时无法响应。请重新登录后重试。'],
    ['api-key rejected', 'Quor 暂时无法响应。请重新登录后重试。'],
    ['connect ECONNREFUSED 127.0.0.1', 'Quor 本地服务连不上了，重启一下应该能好。'],
    ['Connection  refused', 'Quor 本地服务连不上了，重启一下应该能好。'],
    ['TypeError: fetch failed', 'Quor 本地服务连不上了，重启一下应该能好。'],
    ['spawn ENOENT', 'Quor 本地服务连不上了，重启一下应该能好。'],
    ['something broke', '发送过程中出了点问题，请再试一次。'],
    ['   ', '这次没能到达 Quor，请再试一次。'],
    [undefined, '这次没能到达 Quor，请再试一次。'],
  ])('%j', (text, want) => {
    expect(sendErrorText(text === undefined ? undefined : new Error(text))).toBe(want);
  });
});

describe('send guard', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  const deferred = () => {
    let resolve!: () => void;
    let reject!: (e: unknown) => void;
    const promise = new Promise<void>((res, rej) => { resolve = res; reject = rej; });
    return { promise, resolve, reject };
  };

  it('refuses a second send while one is in flight; past the wait limit it offers the retry, which rejoins the same request', async () => {
    const states: Array<{ busy: boolean; notice: string | null }> = [];
    const guard = new SendGuard((s) => states.push(s));
    const call = deferred();
    const send = vi.fn(() => call.promise);
    const outcome = guard.run(send, 'a');
    expect(await guard.run(async () => {}, 'a')).toEqual({ kind: 'refused' });
    await vi.advanceTimersByTimeAsync(59_999);
    expect(guard.state).toEqual({ busy: true, notice: null });
    await vi.advanceTimersByTimeAsync(1);
    // The composer stops waiting: 发送 is free again for the retry the notice offers.
    expect(guard.state).toEqual({ busy: false, notice: 'Quor 这次响应有点慢，超过了 60 秒。要不要再试一次？' });
    // Another message is refused while the first is still in flight.
    const other = vi.fn(async () => {});
    expect(await guard.run(other, 'b')).toEqual({ kind: 'refused' });
    expect(other).not.toHaveBeenCalled();
    // The retry of the same message waits for the request in flight; it is never sent twice.
    const again = vi.fn(async () => {});
    const retry = guard.run(again, 'a');
    expect(guard.state).toEqual({ busy: true, notice: null });
    call.resolve();
    // The first caller hears of a late success (the composer keeps the text); the retry of a send in time.
    expect(await outcome).toEqual({ kind: 'late' });
    expect(await retry).toEqual({ kind: 'sent' });
    expect(again).not.toHaveBeenCalled();
    expect(send).toHaveBeenCalledTimes(1);
    expect(guard.state).toEqual({ busy: false, notice: null });
    expect(states.at(-1)).toEqual({ busy: false, notice: null });
    // With nothing in flight, the retry is a new send.
    expect(await guard.run(again, 'a')).toEqual({ kind: 'sent' });
    expect(again).toHaveBeenCalledTimes(1);
  });

  it('a late failure reaches the retry that rejoined it', async () => {
    const guard = new SendGuard();
    const call = deferred();
    const first = guard.run(() => call.promise, 'a');
    await vi.advanceTimersByTimeAsync(60_000);
    const retry = guard.run(async () => {}, 'a');
    call.reject(new Error('timed out'));
    expect(await first).toEqual({ kind: 'failed', message: '这次有点慢，Quor 没能在限时内接住消息。再试一次试试。' });
    expect(await retry).toEqual({ kind: 'failed', message: '这次有点慢，Quor 没能在限时内接住消息。再试一次试试。' });
  });

  it('a send in time clears; a failure maps its text', async () => {
    const guard = new SendGuard();
    expect(await guard.run(async () => {})).toEqual({ kind: 'sent' });
    expect(await guard.run(async () => { throw new Error('fetch failed'); }))
      .toEqual({ kind: 'failed', message: 'Quor 本地服务连不上了，重启一下应该能好。' });
    await vi.advanceTimersByTimeAsync(120_000);
    expect(guard.state.notice).toBeNull();
  });
});

describe('a prefill over an unsent draft', () => {
  const LINE = '请继续修改《第50周经营周报》：';
  it.each([
    ['an empty draft takes the line', '', LINE],
    ['blank space is no draft', '  \n', LINE],
    ['a typed draft stays, under the line', '周三前把报价发出去', `${LINE}\n周三前把报价发出去`],
    ['the same line again changes nothing', `${LINE}加上回款`, `${LINE}加上回款`],
    ['another output\'s line and what followed it stay', '请继续修改《报价》：折扣 6%', `${LINE}\n请继续修改《报价》：折扣 6%`],
  ])('%s', (_name, draft, shown) => expect(prefilledText(LINE, draft)).toBe(shown));
});
