// Texts the workspace store itself produces.
export const STORE_TEXT = {
  /** The generic row of the send-error table: a start or send whose reply cannot be used. */
  sendFailed: '发送过程中出了点问题，请再试一次。',
  abortSummary: '用户已停止本轮',
  /** A conversation whose snapshot names no session. */
  conversationUnavailable: '对话暂时打不开，请稍后重试',
  searchResultPrompt: (title: string) => `帮我看一下「${title}」：它现在的状态、风险和下一步是什么？`,
  actionsSearchUnavailable: (error: string) => `待办搜索暂不可用：${error}`,
} as const;
