// Scripted runs of the sample world: the events one answer produces (steps,
// every kind of tool, an artifact, the answer streamed in pieces, timing and
// usage), each with its offset in milliseconds from the start of the run.
import { CUSTOMERS } from './people.mjs';

const TOOLS = [
  // [tool name, kind shown, arguments, display title, skill]
  ['read', 'read', { path: 'sources/华东区-第50周销售周报.md' }, null, null],
  ['grep', 'search', { pattern: '续约|回款', path: 'context/customers' }, null, null],
  ['ls', 'list', { path: 'context/customers' }, null, null],
  ['run_data_script', 'read', { file: 'sources/pipeline-q4.csv' }, null, 'pipeline-analysis'],
  ['bash', 'command', { command: 'cd context && wc -l customers/远航物流.md' }, null, null],
  ['write', 'write', { path: 'artifacts/weekly-brief-w50.md' }, null, null],
  ['apply_patch', 'edit', { path: 'context/customers/远航物流.md' }, null, null],
  ['plan_next_steps', 'other', { focus: '下周行动' }, '梳理了下周行动', null],
];

export function answerFor(question, { intentId = 'question', runId = 'run' } = {}) {
  if (intentId === 'feedback') {
    return '你好，我是 Quor。谢谢你愿意花时间给我们反馈！\n\n最近用下来，哪一步让你觉得最顺手，哪一步最卡？可以直接说场景，比如「整理周报时表格对不齐」。';
  }
  const topic = String(question || '本周经营').trim().slice(0, 40);
  const a = CUSTOMERS.yuanhang.name;
  const b = CUSTOMERS.xinghe.name;
  const c = CUSTOMERS.qinghe.name;
  return [
    `关于「${topic}」，先说结论：**${a}续约进入最后确认，${b}试点验收卡在数据口径，${c}需要尽快安排演示。**`,
    '',
    '| 客户 | 阶段 | 本周变化 | 下一步 |',
    '| --- | --- | --- | --- |',
    `| ${a} | 续约谈判 | 采购确认了明年预算 | 周三前发出报价 |`,
    `| ${b} | 试点验收 | 数据口径仍未对齐 | 约对方财务对一次口径 |`,
    `| ${c} | 方案评估 | 新增两位决策人 | 下周安排演示 |`,
    '',
    '| 指标 | 本周 | 上周 | |---|---|---| | 回款 | 320 万 | 280 万 | | 新签 | 2 单 | 1 单 |',
    '',
    '完整整理已写入 artifacts/weekly-brief-w50.md，可以直接打开查看。',
    `${a}的续约合同原件：[合同原件](quor-pmo-material://open?project_id=pj-yuanhang-renewal&material_id=mat-contract-2027)`,
    '',
    ':::action-card',
    `pending_id: act-${runId}`,
    'status: confirm_ready',
    `title: 给${a}发出续约报价`,
    '会发生什么：',
    `  生成报价邮件草稿，抄送陈墨，并在${a}的跟进记录里登记。`,
    '一句话判断：',
    '  预算已确认，越早报价越能锁定续约。',
    '关键依据：',
    '  - 采购在周二的会上确认了预算',
    '  - 竞品报价预计下周到达',
    ':::',
  ].join('\n');
}

/** Splits a text into about `parts` pieces at character boundaries. */
function pieces(text, parts) {
  const chars = Array.from(text);
  const size = Math.max(1, Math.ceil(chars.length / parts));
  const out = [];
  for (let i = 0; i < chars.length; i += size) out.push(chars.slice(i, i + size).join(''));
  return out;
}

/**
 * The events of one run, each {at, event}. Options: runId, traceId,
 * sessionId, question, intentId, outcome ("completed" or "failed"),
 * withTools (default true).
 */
export function runScript({ runId, sessionId, question, intentId = 'question', outcome = 'completed', withTools }) {
  const script = [];
  const at = (ms, event) => script.push({ at: ms, event: { run_id: runId, ...event } });
  const tools = withTools ?? intentId !== 'feedback';
  at(0, { type: 'run.started' });
  at(80, { type: 'agent.progress', step: { id: 'context', title: '读取上下文', meta: '', active: true, done: false } });
  at(160, { type: 'agent.progress', step: { id: 'sources', title: '查看资料', meta: '3 份资料', active: true, done: false } });
  let t = 240;
  if (tools) {
    TOOLS.forEach(([name, kind, args, title, skill], i) => {
      const id = `${runId}-tool-${i + 1}`;
      const started = { type: 'agent.tool.started', tool_call_id: id, tool_name: name, args: JSON.stringify(args), display_kind: kind };
      if (title) started.display_title = title;
      if (skill) started.skill = skill;
      at(t, started);
      if (name === 'write') {
        at(t + 120, {
          type: 'artifact.created',
          artifact: {
            id: `artifact-${runId}`, session_id: sessionId, run_id: runId, title: '第50周经营周报',
            kind: 'markdown', path: args.path, file_name: 'weekly-brief-w50.md',
          },
        });
      }
      at(t + 200, { type: 'agent.tool.ended', tool_call_id: id, tool_name: name, is_error: false, result: 'ok' });
      t += 280;
    });
  }
  at(t, { type: 'agent.progress', step: { id: 'writing', title: '撰写回答', meta: '', active: true, done: false } });
  t += 80;
  if (outcome === 'failed') {
    at(t + 200, { type: 'run.failed', failure: { kind: 'model_error', message: '模型服务暂时不可用，请稍后重试。' } });
    return script;
  }
  const text = answerFor(question, { intentId, runId });
  for (const delta of pieces(text, 10)) {
    at(t, { type: 'agent.text_delta', delta });
    t += 110;
  }
  at(t, { type: 'agent.progress', step: { id: 'writing', title: '撰写回答', meta: '', active: false, done: true } });
  at(t + 20, { type: 'run.timing', total_ms: t + 20, first_text_ms: t - 1100, first_tool_ms: 240 });
  at(t + 30, { type: 'run.usage', model_call_count: tools ? 6 : 1, sum_prompt: tools ? 48210 : 3120, warnings: [] });
  if (tools) {
    at(t + 35, { type: 'run.context_warning', warning: { code: 'context_trimmed', message: '上下文较长，较早的两份资料只读取了摘要。' } });
  }
  at(t + 40, { type: 'run.completed' });
  return script;
}

/** How long a script runs, in unscaled milliseconds. */
export function scriptLength(script) {
  return script.length === 0 ? 0 : script[script.length - 1].at;
}
