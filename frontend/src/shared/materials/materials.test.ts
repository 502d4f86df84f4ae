import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { errorMessage, normalizeCommandError } from '../errors';
import { storedText } from '../displayText';
import { read, type Plain } from '../../test/runtimeTexts';
import { CATEGORIES, MaterialsList, shownCount } from './materialsList';
import {
  artifactReference, detailFailureText, loadFailedText,
  addReferences, bulkDeleteText, timeGroupsOf, copyBody, deleteReasonText, deleteResultText, downloadErrorText, downloadFileName,
  countOf, emptyText, formatMaterialTime, INITIAL_QUERY, normalizeMaterialsPage, inTimeRange, materialsRequest, mergePage, mergeSearch, openPlan,
  referenceDraft, rowMenu, stripForDetail, bodySource, detailFacts, timeRangeLabel, type Material, type MaterialsPage, type MaterialsRequest,
  type QueryState, type RefCandidate,
} from './model';

const q = (patch: Partial<QueryState>): QueryState => ({ ...INITIAL_QUERY, ...patch });
const err = (code: string, message = code) => Object.assign(new Error(message), { code });

describe('request per category', () => {
  it.each([
    ['outputs always read all and send the archive flag', q({ category: 'output', readState: 'unread', includeArchived: true, query: '  报价 ' }),
      { category: 'output', query: '报价', time_range: 'all', read_state: 'all', include_archived: true, limit: 20 }],
    ['shared keeps its read filter and archive flag', q({ category: 'shared', readState: 'unread', includeArchived: true, timeRange: '2026-11' }),
      { category: 'shared', time_range: '2026-11', read_state: 'unread', include_archived: true, limit: 20 }],
    ['reports send the group, never the archive flag', q({ category: 'report', group: 'mine', includeArchived: true, query: '   ' }),
      { category: 'report', time_range: 'all', group: 'mine', read_state: 'all', include_archived: false, limit: 20 }],
    ['all report groups send no group', q({ category: 'report', group: 'all' }),
      { category: 'report', time_range: 'all', read_state: 'all', include_archived: false, limit: 20 }],
  ])('%s', (_name, query, request) => {
    expect(materialsRequest(query)).toEqual(request);
  });

  it('pages carry the cursor', () => {
    expect(materialsRequest(q({}), 'c-20').cursor).toBe('c-20');
  });
});

describe('empty texts, first rule wins', () => {
  it.each([
    [q({ category: 'shared', query: '合同', readState: 'unread', timeRange: 'today' }), '没有匹配「合同」的分享材料'],
    [q({ category: 'report', readState: 'unread', timeRange: 'today' }), '没有未读的分享或别人提交的汇报'],
    [q({ category: 'output', readState: 'unread' }), '还没有登记产出'],
    [q({ category: 'output', timeRange: 'week', includeArchived: true }), '所选时间范围内没有产出材料'],
    [q({ category: 'shared', includeArchived: true }), '还没有已归档的分享材料'],
    [q({ category: 'output', includeArchived: true }), '还没有已归档的产出'],
    [q({ category: 'report', group: 'submitted_by_others' }), '还没有人给你提交汇报'],
    [q({ category: 'report', group: 'mine' }), '还没有登记汇报'],
    [q({ category: 'shared' }), '还没有人分享资料给你'],
    [q({ category: 'output' }), '还没有登记产出'],
  ])('%j → %s', (query, text) => {
    expect(emptyText(query)).toBe(text);
  });
});

describe('dates in Asia/Shanghai on a machine in Los Angeles', () => {
  const zone = process.env.TZ;
  beforeAll(() => {
    process.env.TZ = 'America/Los_Angeles';
  });
  afterAll(() => {
    process.env.TZ = zone;
  });
  // Wednesday 2026-12-16 01:30 in Shanghai, still Tuesday in Los Angeles.
  const now = Date.parse('2026-12-15T17:30:00Z');

  it.each([
    ['today', '2026-12-16T00:10:00+08:00', true],
    ['today', '2026-12-15T23:50:00+08:00', false],
    ['today', '2026-12-16 08:00:00', true],
    ['week', '2026-12-14T00:00:00+08:00', true],
    ['week', '2026-12-13T23:59:00+08:00', false],
    ['week', '2026-12-20T23:59:00+08:00', true],
    ['week', '2026-12-21T00:00:00+08:00', false],
    ['month', '2026-11-30T16:30:00Z', true],
    ['month', '2026-11-30T15:30:00Z', false],
    ['2026-12', '2026-12-01T00:00:00', true],
    ['2026-12-16', '2026-12-15T16:00:00Z', true],
    ['2026-12-15', '2026-12-15T16:00:00Z', false],
    ['all', 'not a time', true],
    ['today', 'not a time', false],
  ])('%s holds %s: %s', (range, time, inside) => {
    expect(inTimeRange(range, time, now)).toBe(inside);
  });

  it('shows the Shanghai time; a time without zone is UTC+8', () => {
    expect(formatMaterialTime('2026-12-15T17:30:00Z')).toBe('2026-12-16 01:30');
    expect(formatMaterialTime('2026-12-15 09:05:00')).toBe('2026-12-15 09:05');
    expect(formatMaterialTime('')).toBe('');
  });

  it.each([['all', '全部时间'], ['week', '本周'], ['2026-11', '2026年11月'], ['2026-11-03', '2026年11月3日'], ['昨天\u202e午下\u0007', '昨天午下']])('label of %s', (range, label) => {
    expect(timeRangeLabel(range)).toBe(label);
  });
});

const output = (patch: Partial<Plain<Material>> = {}): Material => read<Material>({
  id: 'o1', kind: 'output', title: '远航物流续约报价', sessionId: 's1', filePath: '/w/sessions/s1/artifacts/报价.md', referenceMode: 'local_file', ...patch,
});

describe('row menus and opening', () => {
  const labels = (m: Material, c: Parameters<typeof rowMenu>[1]) => rowMenu(m, c).map((e) => e.label + (e.disabled ? '(禁用)' : ''));

  it.each([
    ['an output of a conversation', output(), 'output',
      ['复制正文', '在文件管理器中打开', '引用到对话（本地文件）', '分享链接', '继续修改', '回到对话', '归档']],
    ['an archived output', output({ archivedAt: '2026-12-01' }), 'output',
      ['复制正文', '在文件管理器中打开', '引用到对话（本地文件）', '分享链接', '继续修改', '回到对话', '恢复', '删除']],
    ['an output with nothing to reference', output({ sessionId: null, filePath: null, referenceMode: null }), 'output',
      ['复制正文', '引用到对话（不可用）(禁用)', '回到对话(禁用)', '归档']],
    ['a shared item', { id: 'sh', kind: 'shared', referenceMode: 'server_fetch' }, 'shared', ['复制正文', '引用到对话（发送时按服务端权限读取正文）', '下载', '归档']],
    ['a report by others', { id: 'r', kind: 'report', group: 'submitted_by_others', referenceMode: 'server_fetch' }, 'report', ['复制正文', '引用到对话（发送时按服务端权限读取正文）', '下载']],
    ['my report', { id: 'r', kind: 'report', group: 'mine', referenceMode: 'local_file' }, 'report', ['复制正文', '在文件管理器中打开', '引用到对话（本地文件）']],
  ] as const)('%s', (_n, m, c, menu) => {
    expect(labels(m as Material, c)).toEqual(menu);
  });

  it.each([
    ['previewable output', output(), { kind: 'preview' }],
    ['shared markdown with a source', { id: 'x', kind: 'shared', ref: { sourceId: 'src-1', sourceRef: 'a/b.md' } }, { kind: 'preview' }],
    ['a local docx', { id: 'x', kind: 'report', filePath: '/w/r.docx' }, { kind: 'system', path: '/w/r.docx' }],
    ['a docx only at the source', { id: 'x', kind: 'shared', ref: { sourceId: 's', sourceRef: 'r.docx' } }, { kind: 'save-and-open' }],
    ['nothing at all', { id: 'x', kind: 'report', title: '周报.docx' }, { kind: 'error', text: '这条材料没有本地文件路径，无法交给系统默认应用打开' }],
  ])('%s', (_n, m, plan) => {
    expect(openPlan(m as Material)).toEqual(plan);
  });

  it.each([
    ['an output reads its artifact', output({ artifactId: 'art_9' }), { kind: 'artifact', sessionId: 's1', artifactId: 'art_9' }],
    ['a shared item resolves, then reads from the inbox', { id: 'sh', kind: 'shared', ref: { sourceId: 's' } }, { kind: 'resolve', sessionId: 'inbox' }],
    ['a report of a conversation reads from that conversation', { id: 'r', kind: 'report', sessionId: 'sess_4' }, { kind: 'resolve', sessionId: 'sess_4' }],
    ['without a conversation or source there is nothing to read', { id: 'r', kind: 'report', filePath: '/w/r.md' }, { kind: 'none' }],
  ])('detail body: %s', (_n, m, source) => {
    expect(bodySource(m as Material)).toEqual(source);
  });

  it('detail facts: the file type, read-only for what others own', () => {
    expect(detailFacts(read<Material>({ id: 'sh', kind: 'shared', sourceLabel: '陈墨 分享', ref: { sourceRef: 'shared/口径.md' }, archivedAt: '2026-12-01' })))
      .toMatchObject({ source: '陈墨 分享', type: 'MD', archived: true, readOnly: true });
    expect(detailFacts(read<Material>({ id: 'o', kind: 'output', title: '报价草稿' }))).toMatchObject({ type: '产出', archived: false, readOnly: false });
  });

  it('strips leading front matter blocks and HTML comments', () => {
    const text = '---\ntitle: a\n---\n---\nb: 1\n---\n# 标题\n<!-- context: x.md -->\n正文 --- 不动\n<!--\n多行\n-->尾';
    expect(stripForDetail(text)).toBe('# 标题\n\n正文 --- 不动\n尾');
  });
});

describe('copy, download and delete', () => {
  const deps = (over: Partial<Parameters<typeof copyBody>[1]> = {}) => {
    const written: string[] = [];
    return {
      written,
      deps: {
        outputText: async () => '# 报价正文',
        fetchSource: async () => ({ ok: true, text: '分享正文' }),
        localText: async () => '# 本机汇报',
        writeText: async (t: Promise<string>) => {
          written.push(await t);
        },
        ...over,
      },
    };
  };

  it.each([
    ['an output copies its content', output(), {}, '正文已复制', '# 报价正文'],
    // A table has a file but no body to copy: it says so, rather than that there is no file, and fetches no source.
    ['a table output', output({ ref: { sourceId: 'src' } }), { outputText: async () => null, fetchSource: async () => { throw new Error('fetched'); } }, '这类产物不支持复制正文', undefined],
    ['a local table file', { id: 'r', kind: 'report', filePath: '/w/reports/r.xlsx' }, { localText: async () => null }, '这类产物不支持复制正文', undefined],
    ['a refusal with a message', { id: 's', kind: 'shared', ref: { sourceId: 'src' } }, { fetchSource: async () => ({ ok: false, message: '已撤销' }) }, '已撤销', undefined],
    ['a refusal with a reason only', { id: 's', kind: 'shared', ref: { sourceId: 'src' } }, { fetchSource: async () => ({ ok: false, reason: 'forbidden' }) }, '没有权限读取该正文：服务端拒绝了当前账号的访问', undefined],
    // The runtime's message is read like any failure: English gives the place's own text.
    ['a refusal in English', { id: 's', kind: 'shared', ref: { sourceId: 'src' } }, { fetchSource: async () => ({ ok: false, message: 'access denied', reason: 'revoked' }) }, '没有权限读取该正文：内容已被撤销', undefined],
    // A reason code is read into words by the one error reader.
    ['a refusal with a reason code', { id: 's', kind: 'shared', ref: { sourceId: 'src' } }, { fetchSource: async () => ({ ok: false, reason: 'permission_denied' }) }, `没有权限读取该正文：${errorMessage('permission_denied')}`, undefined],
    ['no source at all', { id: 's', kind: 'shared' }, {}, '该材料既没有本地文件，也没有可拉取的服务端正文', undefined],
    ['my report copies its local file', { id: 'r', kind: 'report', filePath: '/w/reports/r.md' }, {}, '正文已复制', '# 本机汇报'],
    ['a local file marked missing is not read', { id: 'r', kind: 'report', filePath: '/w/reports/r.md', missingFile: true }, {}, '该材料既没有本地文件，也没有可拉取的服务端正文', undefined],
    ['a local file that cannot be read', { id: 'r', kind: 'report', filePath: '/w/reports/r.md' }, { localText: async () => { throw new Error('preview_file_missing'); } }, '复制失败：操作没有完成（preview_file_missing），请稍后重试', undefined],
    ['an empty body', { id: 's', kind: 'shared', ref: { sourceId: 'src' } }, { fetchSource: async () => ({ ok: true, text: '  ' }) }, '该材料没有可复制的正文', undefined],
    ['a clipboard refusal', output(), { writeText: async (t: Promise<string>) => { await t; throw new Error('NotAllowedError'); } }, '复制失败：操作没有完成（NotAllowedError），请稍后重试', undefined],
  ])('%s', async (_n, m, over, result, copied) => {
    const d = deps(over);
    const writes = vi.fn(d.deps.writeText);
    const copying = copyBody(m as Material, { ...d.deps, writeText: writes });
    // The write starts inside the click, before any await: later, page script may not use the clipboard.
    expect(writes).toHaveBeenCalledTimes(1);
    expect(await copying).toBe(result);
    expect(d.written[0]).toBe(copied);
  });

  it.each([
    [{ title: '季度复盘', filePath: '/w/a/复盘.PDF' }, '季度复盘.pdf'],
    [{ title: '季度复盘', ref: { sourceRef: 'docs/复盘.xlsx' } }, '季度复盘.xlsx'],
    [{ title: '季度复盘.docx' }, '季度复盘.docx'],
    [{ title: '季度复盘.pdf', filePath: '/w/a.pdf' }, '季度复盘.pdf'],
    [{ title: '季度复盘' }, '季度复盘.md'],
    [{ title: '  ', ref: { sourceRef: 'x.averyverylongext' } }, '材料.md'],
  ])('download name of %j is %s', (m, name) => {
    expect(downloadFileName(read<Material>({ id: 'x', kind: 'shared', ...m }))).toBe(name);
  });

  it.each([
    ['save_fetched_source_forbidden', '下载失败：保存位置不可用（不能写入应用数据目录）'],
    ['material_ref_unavailable', '下载失败：材料或文件已不在'],
    ['something_else', '下载失败，请重试'],
  ])('download error %s', (code, text) => {
    expect(downloadErrorText(err(code, '别的'))).toBe(text);
  });

  it.each([
    [{ already_deleted: true, file_removed: false }, '这条产出已经删除过了'],
    [{ already_deleted: false, file_removed: true }, '已删除本机那份产出文件，该条不再列出'],
    [{ already_deleted: false, file_removed: false }, '已登记为已删除（本机那份文件早已不在）'],
  ])('delete result %j', (reply, text) => {
    expect(deleteResultText(reply)).toBe(text);
  });

  it.each([
    [err('business_material_not_archived'), '只能删除已归档的产出：请先归档再删除'],
    [err('other_code', '磁盘只读'), '磁盘只读'],
    [err('other_code', ''), '删除失败，请重试'],
  ])('delete reason %#', (e, text) => {
    expect(deleteReasonText(e)).toBe(text);
  });

  it('reports a bulk delete with each failure', () => {
    expect(bulkDeleteText([{ title: 'A' }, { title: 'B', error: err('business_material_not_found') }, { title: 'C' }]))
      .toBe('已删除 2 条产出的本机文件（不可恢复）；「B」删除失败：这条产出已不在本机');
    expect(bulkDeleteText([{ title: 'B', error: err('business_material_deleted') }])).toBe('没有条目被删除；「B」删除失败：这条产出已被删除，无法再操作');
  });
});

describe('references', () => {
  it.each([
    [{ title: '回款表', localPath: '/w/回款表.csv', byteSize: 120 }, { name: '回款表.md', kind: 'document', mime_type: 'text/markdown' }],
    [{ title: '回款表.xlsx', localPath: '/w/a.xlsx' }, { name: '回款表.xlsx', kind: 'spreadsheet', mime_type: 'application/octet-stream' }],
    [{ localPath: '/w/录音/纪要.m4a' }, { name: '纪要.m4a', kind: 'audio' }],
    [{ filePath: '/w/p.PNG' }, { name: 'p.PNG', kind: 'image' }],
    [{}, { name: '材料.md', kind: 'document', local_path: '', size_bytes: 0 }],
    // A name as it reads, whether from the title or the file's own name.
    [{ title: '⟦t1⟧\u202e报价策略\u0007\u0085<b>x</b>', localPath: '/w/a.md' }, { name: '⟦t1⟧报价策略<b>x</b>.md', local_path: '/w/a.md' }],
    [{ title: ' \u202e\u0007 ', localPath: '/w/\u202e报价.pdf' }, { name: '报价.pdf', kind: 'document' }],
  ])('draft from %j', (resolved, expected) => {
    const draft = referenceDraft({ category: 'output', kind: 'output', id: 'o1', title: 't' }, resolved);
    expect(draft).toMatchObject({ id: 'material:output:o1', tag: '产出', ...expected });
  });

  const conv = (n: number): RefCandidate => ({ category: 'conversation', kind: 'session', id: `s${n}`, title: `对话${n}` });

  it('adds three conversations of four and reports the fourth', async () => {
    const out = await addReferences([conv(1), conv(2), conv(3), conv(4)], [], async (c) => ({ title: storedText(c.title) }));
    expect(out.drafts.map((d) => d.id)).toEqual(['material:session:s1', 'material:session:s2', 'material:session:s3']);
    expect(out.problem).toBe('有 1 项无法引用：对话4：一条消息最多引用 3 个对话，这一个没有加进来');
  });

  it('counts the conversations already in the draft, and a failed one frees its place', async () => {
    const existing = [{ id: 'material:session:s9', category: 'conversation' as const }, { id: 'material:session:s8', category: 'conversation' as const }];
    const resolve = async (c: RefCandidate) => {
      if (c.id === 's1') throw err('session_ref_empty');
      if (c.id === 'x') throw err('weird');
      return { title: storedText(c.title) };
    };
    const shared: RefCandidate = { category: 'shared', kind: 'shared', id: 'x', title: '分享A' };
    const out = await addReferences([conv(1), conv(2), conv(3), shared], existing, resolve);
    expect(out.drafts.map((d) => d.id)).toEqual(['material:session:s2']);
    expect(out.problem).toBe(
      '有 3 项无法引用：对话1：这段对话没有内容可以引用；对话3：一条消息最多引用 3 个对话，这一个没有加进来；分享A：引用失败，请稍后重试',
    );
  });

  it('searches at most 8 per category and 12 in all, each item once', () => {
    const list = (cat: 'output' | 'shared', n: number, prefix = cat) =>
      Array.from({ length: n }, (_, i) => ({ category: cat, kind: cat, id: `${prefix}${i}`, title: '' }));
    const merged = mergeSearch([list('output', 10), [...list('output', 2), ...list('shared', 10)]]);
    expect(merged).toHaveLength(12);
    expect(merged.filter((c) => c.kind === 'output')).toHaveLength(8);
    expect(new Set(merged.map((c) => c.id)).size).toBe(12);
  });
});

describe('materials list', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  function fakeApi() {
    const calls: MaterialsRequest[] = [];
    const pending: { req: MaterialsRequest; resolve: (p: MaterialsPage) => void }[] = [];
    const api = {
      listBusinessMaterials: (req: MaterialsRequest) => {
        calls.push(req);
        return new Promise<MaterialsPage>((resolve) => pending.push({ req, resolve }));
      },
    };
    const answer = (i: number, page: MaterialsPage) => pending[i].resolve(page);
    return { api, calls, pending, answer };
  }
  const page = (ids: string[], next: string | null = null, total = 30): MaterialsPage =>
    read<MaterialsPage>({ items: ids.map((id) => ({ id, kind: 'output', title: id })), total, next_cursor: next });

  it('drops the late page of a category left while it loaded', async () => {
    const f = fakeApi();
    const list = new MaterialsList(f.api);
    void list.reload();
    list.setCategory('shared');
    f.answer(1, { items: [{ id: 'sh1', kind: 'shared' }], total: 1 });
    f.answer(0, page(['o1', 'o2']));
    await vi.advanceTimersByTimeAsync(0);
    expect(list.getState().items.map((m) => m.id)).toEqual(['sh1']);
    expect(list.getState().query.category).toBe('shared');
  });

  it('pages by cursor without doubling an item, and a filter change starts over', async () => {
    const f = fakeApi();
    const list = new MaterialsList(f.api);
    void list.reload();
    f.answer(0, page(['o1', 'o2'], 'c2'));
    await vi.advanceTimersByTimeAsync(0);
    void list.loadMore();
    expect(f.calls[1].cursor).toBe('c2');
    f.answer(1, page(['o2', 'o3'], null));
    await vi.advanceTimersByTimeAsync(0);
    expect(list.getState().items.map((m) => m.id)).toEqual(['o1', 'o2', 'o3']);
    list.setTimeRange('2026-11');
    expect(f.calls[2]).toMatchObject({ time_range: '2026-11' });
    expect(f.calls[2].cursor).toBeUndefined();
    expect(list.getState().items).toEqual([]);
  });

  it('searches 250 ms after the last key', async () => {
    const f = fakeApi();
    const list = new MaterialsList(f.api);
    list.type('报');
    await vi.advanceTimersByTimeAsync(200);
    list.type('报价');
    await vi.advanceTimersByTimeAsync(249);
    expect(f.calls).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(f.calls.map((c) => c.query)).toEqual(['报价']);
  });

  it('counts with limit 1: reports count both groups, unknown counts stay null', async () => {
    const api = {
      listBusinessMaterials: async (req: MaterialsRequest): Promise<MaterialsPage> => {
        expect(req.limit).toBe(1);
        if (req.category === 'shared') throw new Error('离线');
        if (req.category === 'report') return { total: 2, groups: { mine: 2, submitted_by_others: 5 } };
        return { total: 24 };
      },
      recordingJobCount: async () => 6,
    };
    const list = new MaterialsList(api);
    await list.refreshCounts();
    expect(list.getState().counts).toEqual({ output: 24, shared: null, recording: 6, report: 7 });
  });
});

describe('artifact references for copy and reveal', () => {
  it.each([
    ['/home/ann/Quor/quor/users/ann/workspace/周报.md', 'quor/users/ann/workspace/周报.md'],
    ['/data/private-data/quor/users/ann/sources/processed/a/b.md', 'private-data/quor/users/ann/sources/processed/a/b.md'],
    ['C:\\Quor\\quor\\users\\ann\\workspace\\out\\周报.md', 'quor/users/ann/workspace/out/周报.md'],
    ['/srv/root/workspace/周报.md', 'workspace/周报.md'],
    ['workspace/周报.md', 'workspace/周报.md'],
    ['sources/processed/x.md', 'sources/processed/x.md'],
    ['artifacts/周报.md', 'artifacts/周报.md'],
    ['/home/ann/Quor/quor/users/ann/sessions/s1/artifacts/周报.md', '/home/ann/Quor/quor/users/ann/sessions/s1/artifacts/周报.md'],
  ])('%s', (path, want) => expect(artifactReference(path)).toBe(want));
});

describe('list failures', () => {
  it.each([
    ['a failure with a reason', new Error('服务暂时不可用'), '经营材料读取失败：服务暂时不可用'],
    ['a failure without one', new Error(''), '经营材料读取失败，请重试'],
    ['a bare rejection', null, '经营材料读取失败，请重试'],
    ['a code without a message', normalizeCommandError('{"code":"materials_unavailable","message":""}'), '经营材料读取失败，请重试'],
    ['English from the runtime', new Error('upstream timeout'), '经营材料读取失败，请重试'],
    ['the core\'s known English', new Error("Quor runtime action 'business-materials' timed out after 120s"), '经营材料读取失败：本机运行服务没有及时响应，请稍后重试'],
  ])('%s', async (_n, failure, want) => {
    const list = new MaterialsList({ listBusinessMaterials: async () => { throw failure; } });
    await list.reload();
    const { error } = list.getState();
    expect(error).not.toBeNull();
    expect(loadFailedText(error!)).toBe(want);
  });
});

describe('a material\'s body that cannot be read', () => {
  it.each([
    // The detail is a preview: a known refusal reads as the preview says it, never the reference's "不能引用".
    ['outside the controlled folders', '{"code":"material_ref_forbidden","message":""}', '正文读取失败：该材料在受控目录之外，不能预览'],
    // A body the server did not give reads as the panel's 引用到对话 says it.
    ['fetched without a body', '{"code":"material_ref_fetch_failed","message":"服务端没有返回正文"}', '正文读取失败：服务端没有返回正文（可能无权限或已撤销）'],
    ['an empty body', '{"code":"material_ref_not_readable","message":"empty body"}', '正文读取失败：没有可读正文'],
    ['a file that moved', 'artifact_missing', '正文读取失败：文件已移动或不存在'],
    ['a sentence of the runtime', '材料正在整理，请稍后再看', '正文读取失败：材料正在整理，请稍后再看'],
    ['an unknown code', '{"code":"body_gone","message":""}', '正文读取失败：暂时无法读取此文件'],
    ['English from the runtime', 'socket hang up', '正文读取失败：暂时无法读取此文件'],
  ])('%s', (_name, raw, shown) => {
    expect(detailFailureText(normalizeCommandError(raw))).toBe(shown);
  });
});

describe('category counts', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('the category on show counts its loaded total; every other its unfiltered count, also after leaving a filtered list', async () => {
    const api = {
      listBusinessMaterials: async (req: MaterialsRequest): Promise<MaterialsPage> => {
        if (req.limit === 1) return { total: req.category === 'output' ? 24 : 9 };
        if (req.query) return { items: [], total: 0, time_groups: [] };
        return { items: [{ id: `${req.category}-1`, kind: req.category }], total: req.category === 'output' ? 24 : 9, time_groups: [{ month: '2026-11', count: 3 }] };
      },
      recordingJobCount: async () => 54,
    };
    const list = new MaterialsList(api);
    list.open();
    await vi.advanceTimersByTimeAsync(0);
    list.type('没有这个');
    await vi.advanceTimersByTimeAsync(300);
    expect(shownCount(list.getState(), 'output')).toBe(0);
    list.setCategory('shared');
    await vi.advanceTimersByTimeAsync(0);
    expect(CATEGORIES.map((c) => shownCount(list.getState(), c))).toEqual([24, 9, 54, 9]);
    list.setCategory('recording');
    await vi.advanceTimersByTimeAsync(0);
    expect(shownCount(list.getState(), 'recording')).toBe(54);
    // The time filter under 录音 does not offer another category's months.
    expect(list.getState().timeGroups).toEqual([]);
  });
});

describe('重试 after a failed opening', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it.each([
    ['every read failed: the counts come back with the page', false, 3],
    ['only the page failed: the known counts are not read again', true, 0],
  ])('%s', async (_name, countsUp, countReads) => {
    let pageUp = false;
    const reads: string[] = [];
    const api = {
      listBusinessMaterials: async (req: MaterialsRequest): Promise<MaterialsPage> => {
        const counting = req.limit === 1;
        reads.push(`${req.category}:${req.limit}`);
        if (!(counting ? countsUp || pageUp : pageUp)) throw new Error('经营材料服务暂时不可用');
        if (counting) return { total: req.category === 'output' ? 24 : 9 };
        return { items: [{ id: `${req.category}-1`, kind: req.category }], total: 24 };
      },
      recordingJobCount: async () => {
        if (!countsUp && !pageUp) throw new Error('down');
        return 54;
      },
    };
    const list = new MaterialsList(api);
    list.open();
    await vi.advanceTimersByTimeAsync(0);
    expect(list.getState().error).not.toBeNull();
    pageUp = true;
    reads.length = 0;
    await list.retry();
    expect(list.getState().error).toBeNull();
    expect(CATEGORIES.map((c) => shownCount(list.getState(), c))).toEqual([24, 9, 54, 9]);
    expect(reads.filter((r) => r.endsWith(':1')).length).toBe(countReads);
  });
});

describe('time groups from moments', () => {
  const at = (iso: string) => Date.parse(iso);
  it.each([
    ['nothing gives no months', [], []],
    ['an unknown moment is left out', [null], []],
    ['months newest first, days newest first, each counted', [at('2026-11-03T02:00:00Z'), at('2026-12-01T02:00:00Z'), at('2026-12-05T02:00:00Z'), at('2026-12-05T03:00:00Z')], [
      { month: '2026-12', count: 3, days: [{ day: '2026-12-05', count: 2 }, { day: '2026-12-01', count: 1 }] },
      { month: '2026-11', count: 1, days: [{ day: '2026-11-03', count: 1 }] },
    ]],
    ['a late UTC evening is the next Shanghai day, in the next month', [at('2026-11-30T17:30:00Z')], [
      { month: '2026-12', count: 1, days: [{ day: '2026-12-01', count: 1 }] },
    ]],
  ])('%s', (_n, moments, groups) => {
    expect(timeGroupsOf(moments)).toEqual(groups);
  });
});

describe('counts that are no counts', () => {
  it.each([
    ['a negative total', { total: -1 }, 'output', null],
    ['a fractional total', { total: 2.5 }, 'shared', null],
    ['a total that is a text', { total: '3' }, 'output', null],
    ['a whole total', { total: 3 }, 'output', 3],
    ['a negative group counts as left out', { groups: { mine: -1, submitted_by_others: 2 } }, 'report', 2],
    ['groups, one left out', { groups: { mine: 2 } }, 'report', 2],
    ['zero', { total: 0 }, 'output', 0],
  ] as const)('%s', (_name, reply, category, shown) => {
    expect(countOf(category, normalizeMaterialsPage(reply))).toBe(shown);
  });

  it('a time group with a count that is no count keeps its month without a count', () => {
    expect(normalizeMaterialsPage({ time_groups: [{ month: '2026-11', count: -4 }] }).time_groups).toEqual([{ month: '2026-11' }]);
  });
});
