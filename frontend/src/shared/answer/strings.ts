// Texts of a rendered answer (its links, file buttons and action cards), exactly as shown.
export const ANSWER_TEXT = {
  actionCardDefaultTitle: '待处理事项',
  openLocalFile: '打开本地文件',
  materialOpen: '打开原件',
  materialDownload: '下载原件',
  materialFailed: (label: string) => `${label}失败，请重试`,
  materialFailedShort: '操作失败',
  materialInvalid: '无效的材料原件操作',
  linkInvalid: '链接无效或不是当前会话文件',
};
