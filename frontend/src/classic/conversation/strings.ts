// Texts of the classic conversation view.
export const CLASSIC_CONVERSATION_TEXT = {
  adhocSubtitle: '来自开始页或任务模板',
  placeholder: '继续说，或拖入材料',
} as const;
