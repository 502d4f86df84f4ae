// Texts of the shared dialogs, sheets and menus, exactly as shown.
export const UI_TEXT = {
  closeDetail: '关闭详情',
  close: '关闭',
  confirm: '确定',
  saving: '保存中…',
  cancel: '取消',
  showAll: '显示全部',
  /** A part of the window that failed to draw (the rest keeps working), in the phrases a narrow line breaks between. */
  slotFailed: ['这部分内容', '没能显示出来。'],
  answerFailed: '这条回答没能按格式显示，下面是原文。',
  retry: '重试',
} as const;
