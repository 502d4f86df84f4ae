import { describe, expect, it } from 'vitest';
import { attributionMarkdown, readAttributionResult, type AttributionResult } from './attribution';

const base = {
  cost: { llm_calls: 3, drilldown_rounds: 1, elapsed_ms: 4200 },
  provenance: { timeline: 'full', evidence_ledger: 'read-args', thinking: 'absent', degraded: [] as string[] },
};

describe('attribution report', () => {
  it('renders an attributed result (golden)', () => {
    const result: AttributionResult = {
      ...base,
      status: 'attributed', user_label_agreement: 'agree', error_code: 'E42',
      hypotheses: [
        { rank: 1, cause_category: 'retrieval_gap', confidence: 0.8, note: '没有检索到合同。', evidence: [{ kind: 'search', ref: 'q=合同' }] },
        { rank: 2, cause_category: 'novel_cause', confidence: 0.1, note: '其他可能。' },
      ],
      provenance: { ...base.provenance, thinking: 'present', degraded: ['x-missing'] },
    };
    expect(attributionMarkdown(result, 'u1', 't9')).toBe([
      '# 回答错误归因', '',
      '- user_id: u1', '- trace_id: t9', '',
      '**已归因** · 与用户标注一致 · 错误码：E42', '',
      '## 假设 1：检索缺口（retrieval_gap）· 置信度 0.8', '', '没有检索到合同。', '', '证据：', '- search: q=合同', '',
      '## 假设 2：novel_cause（novel_cause）· 置信度 0.1', '', '其他可能。', '',
      '## 运行信息', '',
      '- LLM 调用 3 · 下钻轮次 1 · 耗时 4200ms · 状态 attributed',
      '- 时间线：完整事件流', '- 证据台账：文件读取区间', '- thinking 轨迹：present', '',
      '降级项：', '- x-missing', '',
    ].join('\n'));
  });

  it('names the model-call failure first when both stage-1 failures are listed (golden)', () => {
    const result: AttributionResult = {
      ...base, status: 'inconclusive', hypotheses: [],
      provenance: { ...base.provenance, timeline: 'summary-only', evidence_ledger: 'empty', degraded: ['stage1-parse-failed:x', 'stage1-llm-failed:timeout'] },
    };
    expect(attributionMarkdown(result)).toBe([
      '# 回答错误归因', '',
      '**未能归因**', '',
      '归因模型调用失败（stage1-llm-failed:timeout），本轮没有形成归因结论；重新打标可触发重试。', '',
      '## 运行信息', '',
      '- LLM 调用 3 · 下钻轮次 1 · 耗时 4200ms · 状态 inconclusive',
      '- 时间线：仅回合汇总（无事件流）', '- 证据台账：无（本回答未读取材料）', '',
      '降级项：', '- stage1-parse-failed:x', '- stage1-llm-failed:timeout', '',
    ].join('\n'));
  });

  it.each([
    ['degraded-inconclusive', [], '部分观测数据不可得，本轮归因在降级模式下运行，未能形成有效结论。'],
    ['inconclusive', ['stage1-parse-failed'], '归因模型输出解析失败（stage1-parse-failed），本轮没有形成归因结论；重新打标可触发重试。'],
    ['inconclusive', [], '证据不足以形成可靠的归因结论。'],
  ])('status %s with %j explains itself', (status, degraded, paragraph) => {
    const doc = attributionMarkdown({ ...base, status, provenance: { ...base.provenance, degraded } });
    expect(doc.split('\n')[4]).toBe(paragraph);
  });

  it.each([
    ['a kind as it came, cleaned', '\u202efile\u0007', '- file: a.md'],
    ['a long kind cut to a word\'s length', `file${'字'.repeat(3000)}`, `- file${'字'.repeat(36)}…: a.md`],
    ['no kind: a neutral word', '  ', '- 其他: a.md'],
  ])('an evidence line shows %s', (_what, kind, line) => {
    const result = readAttributionResult({ ...base, status: 'attributed', hypotheses: [{ rank: 1, cause_category: 'other', confidence: 1, note: 'n', evidence: [{ kind, ref: 'a.md' }] }] });
    expect(attributionMarkdown(result!).split('\n')).toContain(line);
  });
});
