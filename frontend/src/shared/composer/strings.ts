// Texts of the composer, exactly as shown.
export const COMPOSER_TEXT = {
  placeholder: '继续补充内容，或输入 / 调用 Skill…',
  recording: '录音进行中 · 结束或取消录音后才能继续对话',
  recordingPaused: '录音已暂停 · 继续或结束录音后才能继续对话',
  recordingProcessing: '录音整理中 · 处理完成后可继续对话',
  send: '发送',
  addFiles: '添加文件',
  removeFile: '移除文件',
  skillListLabel: '选择 Skill',
  stop: '停止本轮整理（ESC）',
  removeSkill: '移除',
  skillChip: (name: string, title: string) => `/${name} · ${title}`,
  dropHere: '松手添加材料',

  fileTooLarge: '单个 PDF 或 PPT 文件不能超过 100 MiB，其他文件不能超过 50 MiB，请压缩后重新上传。',
  filesTotalTooLarge: '一次添加的文件总大小不能超过 500 MiB，请移除部分文件后再试。',
  tooManyFiles: '一次最多添加 10 个文件，请先移除部分文件后再添加。',
  pdfTooLarge: '该 PDF 超过 100 MiB，当前无法处理，请压缩后重新上传。输入的文字仍可正常发送。',
  fileFailed: '这份材料没能加进来，再试一次或换一份看看。',

  slowResponse: 'Quor 这次响应有点慢，超过了 60 秒。要不要再试一次？',
  errorTimeout: '这次有点慢，Quor 没能在限时内接住消息。再试一次试试。',
  errorApiKey: 'Quor 暂时无法响应。请重新登录后重试。',
  errorLocalService: 'Quor 本地服务连不上了，重启一下应该能好。',
  errorOther: '发送过程中出了点问题，请再试一次。',
  errorEmpty: '这次没能到达 Quor，请再试一次。',
} as const;
