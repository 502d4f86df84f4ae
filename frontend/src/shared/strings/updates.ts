export const UPDATE_TEXT = {
  disabled: '当前企业部署未启用应用内更新。',
  checking: '正在检查新版本…',
  latest: '当前已经是最新版本。',
  required: '当前版本过低，必须更新后才能继续使用。',
  unsupported: '当前运行环境不支持应用内更新；请使用打包后的 Quor 桌面应用。',
  noRelease: '当前没有发现可用更新。',
  checkNetwork: '检查更新超时或网络不可用，请稍后重试。',
  badManifest: '远程更新信息暂时不可用，请稍后再试。',
  checkFailed: '检查更新失败，请稍后重试。',
  nothingToInstall: '当前没有可安装的新版本。',
  packageMissing: '更新包暂未发布完整，请稍后再试。',
  installNetwork: '下载更新超时或网络不可用，请稍后重试。',
  signature: '更新包校验失败，请联系管理员重新发布。',
  installFailed: '安装更新失败，请稍后重试。',
  taskRunning: 'Quor 正在执行任务，请等当前任务结束后再更新。',
  recording: '正在录音，请结束录音后再更新',
  downloading: '正在下载更新…',
  restarting: '更新已安装，正在重启…',
  installed: '更新已安装，重启后生效。',
  checkTimedOut: 'updater check timed out',
  promptTitle: '发现 Quor 新版本',
  requiredTitle: '需要先更新 Quor',
  notesTitle: '更新说明',
  later: '稍后再说',
  dismissTitle: '暂不更新',
  installNow: '立即更新',
  installedButton: '已安装',
  busyTitle: 'Quor 正在执行任务，请结束后再更新',
  requiredAfterRecording: '需要更新，结束录音后将要求更新',
  bootChecking: '正在检查更新...',
  recordingBlocked: '正在安装更新，暂时不能开始录音',
} as const;

export function versionLine(current: string | undefined, next: string | undefined, minimum?: string): string {
  const cur = current || 'Unknown';
  const nxt = next || '最新版本';
  return minimum ? `当前版本 ${cur}，最低支持 ${minimum}， 可更新到 ${nxt}。` : `当前版本 ${cur}， 可更新到 ${nxt}。`;
}

export function installButtonLabel(status: string, progress: number | null): string {
  if (status === 'installed') return UPDATE_TEXT.installedButton;
  if (status === 'installing') return progress === null ? '更新中 下载中' : `更新中 ${Math.round(progress * 100)}%`;
  return UPDATE_TEXT.installNow;
}
