// Texts of answer feedback and error attribution, exactly as shown.
import { displayTitle } from '../displayText';

export const FEEDBACK_TEXT = {
  good: '好回答',
  bad: '辣鸡回答',
  submit: '提交',
  otherScene: '其他',
  goodGuide: ['请积极对高质量的', '好回答', '反馈，这对提升 Quor 质量很有帮助！'] as const,
  badGuideTypes: ['坏回答', '的失败类型，打标大致贴切即可。'] as const,
  badGuideMain: ['单回答多种失败', '选其中一种你认为最主要的即可。'] as const,
  seriously: '请认真严肃用好反馈机制。',
  staleNote: '问答数据旧，不支持回答反馈。',
  notReady: '本轮回答结束后才能提交反馈。',
  submitFailed: (message: string) => `提交失败：${message}`,
  submitFailedRetry: '提交失败，请重试',
  citationMissing: '缺少必要引用',

  attributionRunning: '归因生成中',
  attributionButton: '回答错误归因',
  attributionDialogTitle: '回答错误归因',
  attributionFailed: '归因失败',
  attributionFailedUnknown: '归因任务执行失败（未知原因）',
  attributionAttempts: (n: number) => `（已尝试 ${n} 次）`,
  attributionBadFormat: '输出结果格式不对（结果文件不是合法 JSON）',
  copyMarkdown: '复制为 markdown',
  copied: '已复制',
  close: '关闭',
  decided: (decision: string, detail: string) => `${decision} · ${detail}`,
} as const;

export const SCENES = ['s2m', 'l2c', 'pmo', 'quill_mart', 'fenmoor', 'core'] as const;

export function sceneLabel(scene: string): string {
  return scene === 'core' ? FEEDBACK_TEXT.otherScene : displayTitle(scene);
}

/** Failure types of a bad answer, in their four rows. */
export const BAD_TYPE_ROWS: ReadonlyArray<ReadonlyArray<readonly [string, string]>> = [
  [['BAD_UNAUTHORIZED_CONTENT_OR_ACTION', '越权'], ['BAD_REFUSAL_INCORRECT', '不该拒绝却拒绝'], ['BAD_RESPONSE_INCONSISTENT', '自相矛盾']],
  [['BAD_CLAIM_UNSUPPORTED', '结论缺少证据'], ['BAD_CITATION_INCORRECT', '引用来源不正确'], ['BAD_UNCERTAINTY_NOT_EXPLAINED', '过度自信']],
  [['BAD_FACT_INCORRECT', '事实陈述错误'], ['BAD_CONCLUSION_INCORRECT', '推理错误']],
  [['BAD_INSTRUCTION_NOT_FOLLOWED', '未按用户要求执行'], ['BAD_GOAL_NOT_MET', '执行用户要求但未解决']],
];

/**
 * Each failure type's label in its three pieces, the middle one, what went wrong, shown bold
 * ("结论" + **"缺少证据"**); the pieces joined are the label.
 */
export const BAD_TYPE_PIECES: ReadonlyMap<string, readonly [string, string, string]> = new Map([
  ['BAD_UNAUTHORIZED_CONTENT_OR_ACTION', ['', '越权', '']],
  ['BAD_REFUSAL_INCORRECT', ['不该拒绝', '却拒绝', '']],
  ['BAD_RESPONSE_INCONSISTENT', ['', '自相矛盾', '']],
  ['BAD_CLAIM_UNSUPPORTED', ['结论', '缺少证据', '']],
  ['BAD_CITATION_INCORRECT', ['引用来源', '不正确', '']],
  ['BAD_UNCERTAINTY_NOT_EXPLAINED', ['', '过度自信', '']],
  ['BAD_FACT_INCORRECT', ['事实陈述', '错误', '']],
  ['BAD_CONCLUSION_INCORRECT', ['推理', '错误', '']],
  ['BAD_INSTRUCTION_NOT_FOLLOWED', ['', '未按', '用户要求执行']],
  ['BAD_GOAL_NOT_MET', ['执行用户要求', '但未解决', '']],
] as const);

const BAD_LABELS = new Map<string, string>([...BAD_TYPE_ROWS.flat(), ['BAD_CITATION_MISSING', FEEDBACK_TEXT.citationMissing]]);

/** A recorded failure type's label; an unknown code shows as it is. */
export function badTypeLabel(code: string): string {
  // A type this page has no words for shows as the runtime named it, cleaned.
  return BAD_LABELS.get(code) ?? displayTitle(code);
}
