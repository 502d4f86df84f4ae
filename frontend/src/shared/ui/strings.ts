// Texts of the shared dialogs, sheets and menus, exactly as shown.
export const UI_TEXT = {
  closeDetail: '关闭详情',
  close: '关闭',
  confirm: '确定',
  saving: '保存中…',
  cancel: '取消',
  showAll: '显示全部',
} as const;
