// Texts of the answer renderer that the conversation texts do not carry.
export const ANSWER_TEXT = {
  cardOutcome: '会发生什么',
  cardVerdict: '一句话判断',
  cardEvidence: '关键依据',
} as const;
