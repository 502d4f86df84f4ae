// The sentences the one error reader shows for failures that bring no
// sentence of their own: the core's English texts and the known reason codes,
// by kind, and the last resort that keeps a code or a foreign text.

export const ERROR_TEXT = {
  /** A failure that carries only a code, or a text in another language: the sentence keeps it for support. */
  notDone: (detail: string) => `操作没有完成（${detail}），请稍后重试`,

  // Artifact references, local paths and the clipboard.
  fileGone: '文件已不在本机，可能已被删除或移动',
  fileNoPath: '没有可用的文件路径',
  fileOutside: '文件不在当前用户的工作区内，不能使用',
  clipboardRefused: '系统剪贴板没有接受这个文件，请重试',
  pathNotOpenable: '不能打开这个位置',
  noFileManager: '没有文件管理器响应',
  /** Why a file was not shown in the file manager: its place is outside what the user may open. */
  revealOutside: '文件不在当前用户的工作区内',
  linkNotOpenable: '这个链接不能交给系统打开',
  notAllowed: '当前窗口不能执行这个操作',
  /** A link handed to the system that it could not open. */
  linkNotOpened: (reason: string) => `无法打开链接：${reason}`,
  linkFallback: '系统没能打开这个链接',

  // The system's error texts ("… (os error N)"), by error number.
  osMissing: '文件或文件夹已不在本机',
  osDenied: '系统拒绝访问这个文件或文件夹',
  osNoSpace: '磁盘空间不足',
  osReadOnly: '磁盘只读，不能写入',
  osNameTooLong: '文件路径过长',
  osOther: (errno: string) => `文件操作没有完成（系统错误 ${errno}），请稍后重试`,

  // The microphone recorder.
  recorderBusy: '上一个录音操作还没有完成，请稍后再试',
  alreadyRecording: '已有录音进行中',
  notRecording: '当前没有进行中的录音',
  alreadyPaused: '录音已经暂停',
  notPaused: '录音没有暂停',
  recordingCancelled: '录音已取消',
  recordingNeedsUser: '请先登录 Quor，再录音',
  noMicrophone: '没有找到麦克风，请在系统设置中检查输入设备',
  microphoneFailed: '麦克风无法使用，请检查输入设备后重试',
  microphoneFormat: '这个麦克风的录音格式无法读取，请换一个输入设备',
  recorderLost: '录音意外停止，这段录音没有保存下来',
  recorderNotStarted: '录音没有启动成功，请重试',
  recordingWriteFailed: '录音文件写入失败，请重试',
  recordingFileFailed: '录音文件无法保存到录音文件夹，请检查文件夹后重试',
  recordingChanged: '录音状态已经变化，请刷新后重试',
  recordingRoots: '无法列出可以查找录音的磁盘',
  recordingProbe: '录音档位检查没有完成',
  recordingSettings: '无法读取当前用户的录音设置',
  recordingEmpty: '录音没有录到声音，未能保存',
  recordingUnreadable: '录音文件无法读取',
  recordingUnrecoverable: '录音文件中的声音无法恢复',
  recordingUnfinished: '录音没有正常结束',
  recordingKept: '录音已保留在本机',
  recordingKeptOnly: '录音已保留在本机，暂时无法自动处理',

  // The voice recorder's files and transfers.
  deviceFileIncomplete: '录音文件不完整或已损坏（长度不对），无法解码',
  deviceFileNotRaw: '这个文件不是录音设备的原始录音格式',
  deviceFileCorrupt: '录音文件中有无法解码的内容',
  deviceSourceUnreadable: '录音设备的源文件无法读取',
  deviceWavFailed: '解码后的录音文件无法写入录音文件夹',
  deviceNameUnsafe: '录音文件名不安全，已拒绝',
  deviceDecoder: '录音解码器无法启动',
  deviceTransfer: '从录音设备传输录音失败，请重试',
  deviceData: '录音设备返回的数据无法识别，请重试',

  // Reason codes.
  permissionDenied: '服务端拒绝了当前账号的访问',
  revoked: '内容已被撤销',
  notFound: '内容已不存在',
  shuttingDown: 'Quor 正在退出，暂时不能处理新的请求',
  bindingRequired: '请先登录企业空间',
  deploymentUnusable: '企业空间配置不可用，请重新登录或联系管理员',
  credentialUnusable: '本机保存的登录凭据无法读写',
  authSettingsUnusable: '本机登录设置无法读写',
  versionTooOld: '当前 Quor 版本过旧，请先更新',
  versionTooNew: '企业空间暂不支持当前 Quor 版本',
  runtimeSlow: '本机运行服务没有及时响应，请稍后重试',
  runtimeGone: '本机运行服务没有答复，请稍后重试',
  /** The runtime shipped beside the program is not there. */
  installIncomplete: 'Quor 没有安装完整，请重新安装 Quor 后再试',
  /** The runtime no longer counts anyone signed in. */
  signedOut: '登录已失效，请重新登录',
} as const;
