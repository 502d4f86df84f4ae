import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { parseOverview } from '../overview/model';
import {
  copyBodyRefusal, inboxIcon, outputIcon, isMaterialItem, isShareable, loadKey, lookedAtDetail, lookedAtLines, normaliseAnswerPath, onePerFile, outputTitle, panelItems,
  planView, previewErrorText, resolveAnswerPath, sourceIdOf, stripFrontMatter, toOutput, type InboxItem, type Output, type PanelContext,
} from './model';
import { PLAN_SHOWN, type ToolCall } from '../reducer';
import { cleanShown } from '../shape';
import { read as fixture, type Plain } from '../../test/runtimeTexts';
import { runtimeText } from '../displayText';

const tool = (t: Plain<ToolCall>): ToolCall => fixture<ToolCall>(t);
const out = (o: Plain<Output>): Output => fixture<Output>(o);

const zone = process.env.TZ;
beforeAll(() => { process.env.TZ = 'America/New_York'; });
afterAll(() => { if (zone === undefined) delete process.env.TZ; else process.env.TZ = zone; });
const NOW = Date.parse('2026-12-14T15:00:00Z');

const [entry] = parseOverview('# 客户\n## 宁德\n').entries;
const ND = { ...entry, id: 'nd-stable' };

describe('which to-dos the panel shows', () => {
  const items = [
    { id: 'a', updated_at: '2026-12-01T08:00:00Z', frontmatter: { origin_entry: { stable_id: 'nd-stable' } } },
    { id: 'b', updated_at: '2026-12-10T08:00:00Z', frontmatter: { origin_entry: { group: '客户', title: '宁德' } } },
    { id: 'c', status: 'done', frontmatter: { origin_entry: { group: 'x', title: 'nd-stable' } } },
    { id: 'd', updated_at: '2026-12-05T08:00:00Z', frontmatter: { origin_conversation_id: 's1', origin_entry: { stable_id: 'other', group: '客户', title: '华东' } } },
    { id: 'e', frontmatter: {} },
    { id: 'f', updated_at: 'not a time', frontmatter: {} },
  ];
  const ids = (r: { pending: { id: string }[]; history: { id: string }[] }) => [r.pending.map((i) => i.id), r.history.map((i) => i.id)];
  it.each<[string, PanelContext, string[][]]>([
    ['entry: stable id, legacy key, key equal to the entry id', { conversationId: null, entry: ND, home: false, outputOnly: false }, [['a', 'b'], []]],
    ['conversation', { conversationId: 's1', entry: null, home: false, outputOnly: false }, [['d'], []]],
    ['start page: every pending one, most recently updated first', { conversationId: null, entry: null, home: true, outputOnly: false }, [['b', 'd', 'a', 'e', 'f'], ['c']]],
  ])('%s', (_n, ctx, expected) => expect(ids(panelItems(items, ctx))).toEqual(expected));

  it('the entry id equal to a group/title key counts, and entry identity is part of the load key', () => {
    const keyed = { ...ND, id: 'x__nd-stable' };
    expect(ids(panelItems(items, { conversationId: null, entry: keyed, home: false, outputOnly: false }))).toEqual([['b'], ['c']]);
    const base: PanelContext = { conversationId: null, entry: ND, home: false, outputOnly: false };
    expect(loadKey(base)).not.toBe(loadKey({ ...base, entry: { ...ND, title: runtimeText('宁德时代') } }));
    expect(loadKey(base)).toBe(loadKey({ ...base, entry: { ...ND } }));
  });
});

describe('inbox', () => {
  it.each<[Record<string, unknown>, boolean]>([
    [{ source_id: 's' }, true], [{ category: '合同' }, true], [{ type: 'report' }, true],
    [{ type: 'report', notification_id: 'n' }, false], [{ title: 'x' }, false],
  ])('material %j → %s', (item, yes) => expect(isMaterialItem(item)).toBe(yes));
  it.each<[Record<string, unknown>, string]>([
    [{ file_name: 'a.xlsx' }, 'spreadsheet'], [{ file_type: 'pdf' }, 'pdf'], [{ file_name: 'x.m4a' }, 'audio'],
    [{ file_name: 'b.zip' }, 'archive'], [{ type: 'report' }, 'report'], [{ file_name: 'c.docx' }, 'document'],
  ])('icon %j → %s', (item, icon) => expect(inboxIcon(item as InboxItem)).toBe(icon));
  it.each<[Plain<Output>, string]>([
    [{ fileType: 'xlsx' }, 'spreadsheet'], [{ fileType: '.pdf' }, 'pdf'], [{ fileName: '图.png' }, 'pdf'], [{ filePath: 'a/b/录音.m4a' }, 'audio'],
    [{ materialType: 'report', fileName: '周期.md' }, 'report'], [{ fileName: '纪要.md' }, 'document'], [{}, 'document'],
  ])('output icon %j → %s', (o, icon) => expect(outputIcon(out(o))).toBe(icon));
});

describe('outputs and sources', () => {
  it.each<[Plain<Output>, boolean]>([
    [{ id: 'a', filePath: 'p', session_id: 's' }, true],
    [{ id: 'a', filePath: 'p', session_id: 's', status: 'generating' }, false],
    [{ id: 'a', filePath: 'p' }, false],
    [{ filePath: 'p', session_id: 's' }, false],
  ])('shareable %j → %s', (o, yes) => expect(isShareable(out(o))).toBe(yes));
  it.each<[Plain<Output>, string | null]>([
    [{ fileName: 'a.md' }, '产物缺少所属对话，无法读取正文'],
    [{ session_id: 's', fileName: 'a.pdf' }, '这类产物不支持复制正文'],
    [{ session_id: 's', fileType: 'xlsx' }, '这类产物不支持复制正文'],
    [{ session_id: 's', fileName: '续约经营回顾.pptx', fileType: 'pptx' }, '这类产物不支持复制正文'],
    [{ session_id: 's', fileName: '外链图片演示稿.pptx' }, '这类产物不支持复制正文'],
    [{ session_id: 's', fileName: 'a.md' }, null],
  ])('copy body %j', (o, refusal) => expect(copyBodyRefusal(out(o))).toBe(refusal));
  it.each<[Record<string, unknown>, string]>([
    [{ source_id: 'abc' }, 'abc'], [{ source_ref: 'lark://x/source_9f3e__合同.pdf' }, '9f3e'], [{ source_ref: 'plain' }, ''],
  ])('source id %j', (s, id) => expect(sourceIdOf(s)).toBe(id));
  it.each<[Record<string, unknown>, string]>([
    [{ title: '续约报价', fileName: 'q.md', filePath: 'sessions/s/artifacts/q.md' }, '续约报价'],
    [{ title: null, fileName: '续约报价.md' }, '续约报价.md'],
    [{ title: '   ', fileName: ' ', filePath: 'sessions/s/artifacts/回款对照.csv' }, '回款对照.csv'],
    [{ title: { text: '报价' }, filePath: 'C:\\work\\报价.xlsx' }, '报价.xlsx'],
    [{}, ''],
  ])('title %j → %s', (o, title) => expect(outputTitle(toOutput(o))).toBe(title));
});

describe('plans', () => {
  it.each<[Record<string, unknown>, unknown]>([
    [{ status: 'waiting_confirmation', status_text: '待确认', agent_name: '规划' }, { title: 'Morvane Plan', spinning: true, done: false, status: '待确认 · 规划', note: '等待确认后继续执行。' }],
    [{ status: 'completed', title: 'P', artifact_status: 'none' }, { title: 'P', spinning: false, done: true, status: '', note: '计划已完成，但没有产物。' }],
    [{ status: 'completed', artifact_status: 'expired' }, expect.objectContaining({ note: '产物下载签名已过期，请在 Morvane 计划详情中查看和下载。' })],
    [{ status: 'completed', artifact_status: 'unavailable' }, expect.objectContaining({ note: '计划已完成，但平台没有提供可下载地址。' })],
    [{ status: 'running', title: '\u202e门店验收\u0007\u0085\n核对' }, expect.objectContaining({ title: '门店验收 核对' })],
    [{ status: 'running', title: '\u202e\u0007' }, expect.objectContaining({ title: 'Morvane Plan' })],
    // As the page holds a plan: cleaned where the runtime's reply becomes its data.
  ])('%j', (p, view) => expect(planView(cleanShown(p, PLAN_SHOWN))).toEqual(view));
});

describe('preview', () => {
  it.each<[string, string]>([
    ['---\ntitle: A\nowner: 王\n\n---\n# 正文', '# 正文'],
    ['---\ntitle: A\n这不是键值\n---\n# 正文', '---\ntitle: A\n这不是键值\n---\n# 正文'],
    ['# 没有前置', '# 没有前置'],
  ])('front matter %#', (md, out) => expect(stripFrontMatter(md)).toBe(out));

  it.each<[string, string, string]>([
    ['pdf_size_exceeded', '', 'PDF 超过 12 MiB 阅读上限'],
    ['', 'xlsx file exceeds 268435456 byte safety limit', 'XLSX 超过 256 MiB 阅读上限'],
    ['pptx_eocd_missing', '', '文件不是有效的 PPTX'],
    ['pptx_zip64', '', 'PPTX 使用了不支持的压缩或加密格式'],
    ['', 'slide has external media relationship', 'PPTX 包含不允许的外部媒体'],
    ['', 'cell exceeds 4096 bytes', '表格包含超过 4,096 字节的单元格'],
    ['preview_source_not_found', '', '原文件已不存在，无法预览'],
    ['', 'HTTP 401 from store', '登录状态已失效，请重新登录后再下载文件'],
    ['preview_source_download_unavailable', '', '无法下载此文件'],
    ['preview_pdf_invalid', '', '文件不是有效的 PDF，可能已损坏'],
    ['pdf_signature_invalid', '', '文件不是有效的 PDF'],
    ['material_ref_forbidden', 'outside the user folder', '该材料在受控目录之外，不能预览'],
    ['', '{"code":"material_ref_forbidden","message":""}', '该材料在受控目录之外，不能预览'],
    ['weird', 'boom', '暂时无法读取此文件'],
  ])('code %j message %j', (code, message, text) => expect(previewErrorText(code, message)).toBe(text));
});

describe('answer paths', () => {
  it.each<[string, string]>([
    ['file:///home/u/quor/users/u1/sessions/s1/artifacts/a.md', 'sessions/s1/artifacts/a.md'],
    ['C:\\Data\\private-data\\quor\\users\\u1\\artifacts\\b%20c.md', 'artifacts/b c.md'],
    ['quor/users/u1/notes//x.md/', 'notes/x.md'],
    ['docs/100%.md', 'docs/100%.md'],
  ])('%s → %s', (raw, path) => expect(normaliseAnswerPath(raw)).toBe(path));

  const outputs: Output[] = [out({ id: 'o1', filePath: '/ws/quor/users/u1/sessions/s1/artifacts/report.md', fileName: 'report.md' })];
  it.each<[string, string, string | null, unknown]>([
    ['a matching output previews', 'artifacts/report.md', 's1', { kind: 'output', output: outputs[0] }],
    ['artifacts/ of the open conversation', 'artifacts/new.md', 's1', { kind: 'sessionFile', sessionId: 's1', path: 'sessions/s1/artifacts/new.md' }],
    ['artifacts/ without a conversation', 'artifacts/new.md', null, { kind: 'none' }],
    ['another conversation\'s outputs', 'sessions/s2/artifacts/x.md', 's1', { kind: 'none' }],
    ['another conversation\'s docx', 'sessions/s2/artifacts/x.docx', 's1', { kind: 'none' }],
    ['dot segments', 'notes/../x.md', 's1', { kind: 'none' }],
    ['an absolute .md outside the outputs', '/etc/notes.md', 's1', { kind: 'none' }],
    ['an absolute .docx opens with the system', '/home/u/合同.docx', 's1', { kind: 'system', path: '/home/u/合同.docx' }],
    ['a relative non-previewable opens with the system', 'notes/a.docx', 's1', { kind: 'system', path: 'notes/a.docx' }],
    ['an artifacts/ docx opens from the open conversation\'s folder', 'artifacts/合同.docx', 's1', { kind: 'system', path: 'sessions/s1/artifacts/合同.docx' }],
    ['an artifacts/ docx without a conversation', 'artifacts/合同.docx', null, { kind: 'none' }],
  ])('%s', (_n, raw, conv, action) => expect(resolveAnswerPath(raw, conv, outputs)).toEqual(action));
});

describe('what Quor looked at', () => {
  it.each<[Record<string, unknown>, string]>([
    [{ displayRef: 'a/b/c/d/e.md' }, '…/c/d/e.md'],
    [{ displayRef: '/c/d/e.md' }, '/c/d/e.md'],
    [{ args: '{"path":"x/y.md"}' }, 'x/y.md'],
    [{ args: { pattern: '报价' } }, '关键词：报价'],
    [{ args: { command: 'x'.repeat(85) } }, `${'x'.repeat(80)}…`],
    [{ args: { command: 'x'.repeat(80) } }, 'x'.repeat(80)],
    [{ args: 'not json' }, ''],
    // The runtime's arguments in their worst shape: overrides, controls and breaks dropped, a long one bounded.
    [{ args: { path: 'sources/\u202e华东区周报.md\u0007\u0085' } }, 'sources/华东区周报.md'],
    [{ displayRef: 'a/b\nc/d/\u202ee.md' }, '…/b c/d/e.md'],
    [{ args: { pattern: '\u202e报价\u0007' } }, '关键词：报价'],
    [{ args: { command: 'cd \u202ewc -l && context\u0007' } }, 'cd wc -l && context'],
    [{ args: { command: `\u202e${'x'.repeat(85)}` } }, `${'x'.repeat(80)}…`],
    [{ args: { path: `${'字'.repeat(400)}.md` } }, `${'字'.repeat(300)}…`],
  ])('%j', (call, detail) => expect(lookedAtDetail(call)).toBe(detail));

  it('labels a tool with the runtime\'s texts cleaned and bounded', () => {
    const [line] = lookedAtLines([{ tools: [tool({ id: 't1', name: 'read', status: 'completed', args: { path: 'x/\u202e周报\u0007.md' } })] }]);
    expect(line.label).not.toMatch(/[\u0000-\u001f\u007f-\u009f\u202e]/);
    expect(line.label).toContain('周报');
    const [titled] = lookedAtLines([{ tools: [tool({ id: 't2', name: 'read', status: 'completed', displayTitle: `\u202e${'读'.repeat(400)}` })] }]);
    expect(Array.from(titled.label)).toHaveLength(301);
  });

  it('lists each tool once across the conversation and the live run, without the loader or missing-path failures', () => {
    const read = (id: string, path: string, extra: Partial<ToolCall> = {}): ToolCall => tool({ id, name: 'read', args: { path }, status: 'completed', ...extra });
    const messages = [
      { tools: [read('t1', 'a.md'), tool({ id: 't0', name: 'quor_load_context_pack', status: 'completed' })] },
      { tools: [read('t2', 'gone.md', { status: 'failed', result: 'ENOENT: no such file or directory' }), read('t3', 'b.md', { status: 'failed', result: 'permission denied' })] },
    ];
    const lines = lookedAtLines(messages, [read('t3', 'b.md'), read('t4', 'c/d/e/f.md', { status: 'running' })]);
    expect(lines.map((l) => [l.id, l.detail])).toEqual([['t1', 'a.md'], ['t3', 'b.md'], ['t4', '…/d/e/f.md']]);
    expect(lines[0].label).not.toBe('');
  });

  it('lists a look a later run took again once', () => {
    const read = (id: string, path: string): ToolCall => tool({ id, name: 'read', args: { path }, status: 'completed' });
    const lines = lookedAtLines([{ tools: [read('r1-t1', 'a.md'), read('r1-t2', 'b.md')] }, { tools: [read('r2-t1', 'a.md'), read('r2-t2', 'c.md')] }]);
    expect(lines.map((l) => l.id)).toEqual(['r1-t1', 'r1-t2', 'r2-t2']);
  });
});

describe('outputs', () => {
  it.each([
    ['a file written by two runs: once, as last written, in its first place',
      [{ id: 'a1', filePath: '/w/周报.md', title: '第50周经营周报' }, { id: 'b', filePath: '/w/b.md' }, { id: 'a2', filePath: '/w/周报.md', title: '第50周经营周报', summary: '新' }],
      [['a2', '新'], ['b', undefined]]],
    ['outputs without a file all stay', [{ id: 'x' }, { id: 'y', filePath: '' }], [['x', undefined], ['y', undefined]]],
  ])('one row per file: %s', (_name, outputs, expected) => {
    expect(onePerFile(outputs as Output[]).map((o) => [o.id, o.summary])).toEqual(expected);
  });
});
