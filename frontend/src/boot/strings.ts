export const BOOT_TEXT = {
  starting: 'Quor 正在启动',
  diagnosticKicker: 'Quor 启动诊断',
  // The system's version helps us; the wording names no particular system.
  diagnosticHelp: '请重新打开 Quor。如果仍然是一片空白，请把这段错误信息和系统版本发给我们。',
  bootFailed: '前端启动失败',
  assetsFailed: 'Quor 前端资源加载失败',
  renderFailed: 'Quor 前端渲染失败',
} as const;
