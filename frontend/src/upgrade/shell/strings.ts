// Texts of the upgrade shell's frame, rail and toasts, exactly as shown.
export const SHELL_TEXT = {
  booting: '正在启动 Quor...',
  checkingUpdate: '正在检查更新...',
  startupFailed: 'Quor 启动遇到了一点问题，请重新打开试试。',
  updateAfterRecording: '需要更新，结束录音后将要求更新',
  badgeOverflow: '99+',
  todoLabel: (n: number) => `待办（${n} 条未处理）`,
} as const;

// Texts of the start page until its own screen fills the slot.
export const INTERIM_TEXT = {
  startHeading: '今天想推进什么？',
} as const;
