import { describe, expect, it } from 'vitest';
import type { RunDiagnostics, RunStep, ToolCall } from '../reducer';
import { read as fixture, type Plain } from '../../test/runtimeTexts';
import { storedText } from '../displayText';
import { followRun, formatTokens, stepGroupView, toggleExpansion, visibleProgressSteps } from './steps';
import { displayName, shellCommandLabel, toolKind, toolLabel } from './tools';

const tool = (over: Partial<Plain<ToolCall>>): ToolCall => fixture<ToolCall>({ id: String(Math.random()), status: 'completed', ...over });
const steps = (list: Plain<RunStep[]>): RunStep[] => fixture<RunStep[]>(list);
const figures = (d: Plain<RunDiagnostics>): RunDiagnostics => fixture<RunDiagnostics>(d);

describe('tool kind', () => {
  it.each([
    ['run_data_query', 'read'], ['Read', 'read'], ['table_peek', 'read'], ['write_file', 'write'],
    ['apply_patch', 'edit'], ['str_edit', 'edit'], ['grep', 'search'], ['web_search', 'search'],
    ['ls', 'list'], ['list_dir', 'list'], ['bash', 'command'], ['powershell', 'command'], ['think', 'other'],
  ])('%s → %s', (name, kind) => expect(toolKind(tool({ name }))).toBe(kind));

  it('a given display kind wins', () => expect(toolKind(tool({ name: 'bash', displayKind: 'write' }))).toBe('write'));
});

describe('tool label', () => {
  it.each([
    ['display title when done', { displayTitle: '回顾了 合同', status: 'completed' }, '回顾了 合同'],
    ['past title while running', { displayTitle: '回顾了合同', status: 'running' }, '正在回顾 合同'],
    ['three characters then 了', { displayTitle: '检索完了 报价', status: 'running' }, '正在检索完 报价'],
    ['other title while running', { displayTitle: '读取报价单', status: 'running' }, '正在读取报价单'],
    ['read with path', { name: 'read', args: '{"path":"file:///a/b/周报-draft-1234567890.md"}' }, '回顾「周报」'],
    ['read without name', { name: 'read', args: 'not json' }, '回顾了一份资料'],
    ['data tool', { name: 'run_data_script', args: { file_path: 'x/销售.csv' } }, '分析「销售」表格'],
    ['data tool without name', { name: 'run_data_script' }, '分析了表格数据'],
    ['display ref first', { name: 'write', displayRef: 'out/计划.yaml', args: '{"path":"x"}' }, '写下「计划」'],
    ['write without name', { name: 'write' }, '写下了一份新内容'],
    ['edit', { name: 'edit', args: '{"filePath":"a/note-1734000000000.txt"}' }, '更新「note」'],
    ['edit without name', { name: 'edit' }, '更新了一份资料'],
    ['search pattern', { name: 'grep', args: '{"pattern":"合同.*金额"}' }, '搜索「合同 金额」'],
    ['long pattern falls back to name', { name: 'grep', args: JSON.stringify({ pattern: 'x'.repeat(31), path: 'docs/' }) }, '在「docs」中搜索'],
    ['search without anything', { name: 'search' }, '搜索了相关内容'],
    ['list', { name: 'list_dir', args: '{"path":"inbox/"}' }, '整理「inbox」目录'],
    ['list without name', { name: 'ls' }, '整理资料目录'],
    ['command', { name: 'bash', args: '{"command":"cat /tmp/报价.md"}' }, '回顾「报价.md」'],
    ['command without command', { name: 'bash' }, '执行了一项操作'],
    ['other', { name: 'think' }, '思考中'],
  ])('%s', (_, over, want) => expect(toolLabel(tool(over as Partial<Plain<ToolCall>>))).toBe(want));

  it('display names drop scheme, extension and stamps only at the end', () => {
    expect(displayName('quor://x/y/a.b.json')).toBe('a.b');
    expect(displayName('C:\\docs\\plan-12345.md')).toBe('plan-12345');
  });
});

describe('shell command labels', () => {
  const long = 'a'.repeat(41);
  it.each([
    ['ls -la /srv/data/', '整理「data」目录'],
    ['cd /w && set -e && export A=1 && tree', '整理目录'],
    ['stat ./报告', '整理「报告」目录'],
    ['head -n 20 docs/plan.md | wc -l', '回顾「plan.md」'],
    ['cat', '回顾文件'],
    ['grep -rn "合同 金额" ./src /abs', '搜索「合同 金额」'],
    ['rg -i ./only/paths', '搜索相关内容'],
    ['find . -iname "*报价*"', '查找「报价」'],
    ['find . -type f', '查找相关文件'],
    ['fd plan', '查找「plan」'],
    ['wc -c a', '统计篇幅'], ['jq . a.json', '整理文本'], ['diff a b', '对比差异'], ['printf x', '输出文本'],
    ['whoami', '查看环境'], ['cp a b', '复制文件'], ['mv a b', '重命名文件'], ['mkdir x', '创建目录'],
    ['touch x', '创建文件'], ['python3 run.py', '执行了一项操作'], ['', '执行了一项操作'],
    [`cat /x/${long}`, `回顾「${'a'.repeat(35)}…」`],
    [`cat /x/${'a'.repeat(40)}`, `回顾「${'a'.repeat(40)}」`],
  ])('%j', (command, want) => expect(shellCommandLabel(command)).toBe(want));
});

describe('step group', () => {
  const read = tool({ name: 'read', args: '{"path":"a.md"}' });
  const grep = tool({ name: 'grep', args: '{"pattern":"x"}' });
  const listing = tool({ name: 'ls' });
  const pack = tool({ name: 'quor_load_context_pack' });
  const failed = tool({ name: 'write', status: 'failed' });
  const think = tool({ name: 'think' });

  it('is hidden for a finished run with nothing to show', () => {
    expect(stepGroupView({ tools: [pack, failed], progress: [], running: false }).hidden).toBe(true);
    expect(stepGroupView({ tools: [], progress: [], running: true }).hidden).toBe(false);
    expect(stepGroupView({ tools: [], progress: [], running: false, diagnostics: { timing: { total_ms: 5 }, warnings: [] } }).hidden).toBe(false);
  });

  it.each([
    ['latest running tool', [read, tool({ name: 'bash', status: 'running', args: '{"command":"ls /a/b"}', displaySubtitle: '3 个文件' })], [], 'Quor 整理「b」目录 · 3 个文件'],
    ['tools, none running', [read], [{ id: 'p', title: '读资料', active: true }], 'Quor 正在写内容…'],
    ['progress step', [pack], [{ id: 'plan', title: '理解问题', active: true }], 'Quor 正在理解问题'],
    ['nothing yet', [], [], 'Quor 正在整理…'],
  ])('header while running: %s', (_, tools, progress, want) => {
    expect(stepGroupView({ tools, progress: steps(progress), running: true }).header).toBe(want);
  });

  it('counts by kind in a fixed order, without "other"', () => {
    const view = stepGroupView({ tools: [grep, read, think, listing, read, pack, failed], progress: [], running: false });
    expect(view.header).toBe('Quor 回顾了 2 份资料、搜索了 1 处、整理了 1 个目录');
    expect(stepGroupView({ tools: [think], progress: [], running: false }).header).toBe('Quor 已完成处理');
    const all = ['read', 'grep', 'ls', 'write', 'edit', 'bash'].map((name) => tool({ name }));
    expect(stepGroupView({ tools: all, progress: [], running: false }).header)
      .toBe('Quor 回顾了 1 份资料、搜索了 1 处、整理了 1 个目录、写下了 1 份内容、更新了 1 处、执行了 1 项操作');
  });

  it('filters progress steps', () => {
    const shown = visibleProgressSteps(steps([
      { id: 'created', title: '已创建' }, { id: 'context', title: '上下文' },
      { id: 'sources', title: '材料', meta: '0 份' }, { id: 'sources', title: '材料', meta: '10 份' },
      { id: 'plan', title: '理解问题' }, { id: 'runner', title: '理解问题' }, { id: 'sdk', title: '生成回答' },
      { id: 'other', title: '理解问题' },
    ]));
    expect(shown.map((s) => `${s.id ?? ''}:${storedText(s.title)}`)).toEqual(['sources:材料', 'plan:理解问题', 'sdk:生成回答', 'other:理解问题']);
  });

  it.each([
    [0, 4, 8], [1, 10, 10], [1, 2, 50], [4, 4, 92], [0, 0, 8],
  ])('progress %d/%d → %d %%', (done, total, want) => {
    const tools = Array.from({ length: total }, (_, i) => tool({ name: 'read', status: i < done ? 'completed' : 'running' }));
    const view = stepGroupView({ tools, progress: [], running: true });
    expect(view.progressPercent).toBe(want);
    expect(view.stepCount).toBe(`${done}/${total} 步`);
  });

  it('lists steps with marks, developer detail and diagnostics after the run, none of them running', () => {
    const view = stepGroupView({
      tools: [tool({ id: 't1', name: 'read', skill: 'brevanta-insight', args: '{"path":"a.md"}' }), tool({ id: 't2', name: 'grep', status: 'running' })],
      // A step and a tool the run left marked as going on: the run has ended, so neither is.
      progress: steps([{ id: 'plan', title: '理解问题', meta: '2 项', active: true }]),
      running: false,
      developerDetail: true,
      diagnostics: figures({
        timing: { total_ms: 61_000, first_tool_ms: 800 },
        usage: { model_call_count: 3, sum_prompt: 12_345 },
        warnings: [{ code: 'a', message: '上下文偏长' }, { code: 'b', message: '工具超时' }, { code: 'c', message: '第三条' }],
      }),
    });
    expect(view.steps.map((s) => `${s.mark} ${s.text}`)).toEqual([
      '✓ 理解问题 · 2 项', '✓ 回顾「a」 · SKILL: brevanta-insight', '✓ 搜索了相关内容 · Tool: grep',
    ]);
    expect(view.stepCount).toBe('3 步');
    const hostile = stepGroupView({
      tools: [tool({ id: 't1', name: 'read', skill: `\u202ebrevanta\u0007\n${'x'.repeat(400)}` }), tool({ id: 't2', name: '\u202egrep\u0085' })],
      progress: [], running: false, developerDetail: true,
    });
    expect(hostile.steps.map((s) => s.text)).toEqual([`回顾了一份资料 · SKILL: brevanta ${'x'.repeat(51)}…`, '搜索了相关内容 · Tool: grep']);
    expect(view.progressPercent).toBeNull();
    expect(view.diagnostics).toEqual(['总耗时 1m1s', '开始看资料 800ms', 'Tessivo 调用 3 次', '上下文 12.3k tokens', '上下文偏长', '工具超时']);
  });

  it('opens while running, closes when the run ends, and keeps a toggle until then', () => {
    let e = followRun(null, true);
    expect(e.expanded).toBe(true);
    e = toggleExpansion(e);
    expect(followRun(e, true).expanded).toBe(false);
    e = followRun(e, false);
    expect(e.expanded).toBe(false);
    expect(toggleExpansion(e).expanded).toBe(true);
  });
});

describe('token counts', () => {
  it.each([
    [0, '0'], [9_999, '9999'], [10_000, '10.0k'], [12_345, '12.3k'], [99_940, '99.9k'],
    [100_000, '100k'], [123_456, '123k'], [-5, null], [undefined, null],
  ])('tokens %s → %s', (n, want) => expect(formatTokens(n)).toBe(want));
});
