// Texts of the classic home screen and the attention detail, exactly as shown.
export const HOME_TEXT = {
  greeting: '你好,',
  intentHeading: '今天要处理什么？',
  intentLine: '选一个任务开始，或者直接说你的需求——文字、文件都行。',
  intentPlaceholder: '说事、贴原话、拖文件都行；输入 / 可调用 Skill',
  cancelTask: '取消选择任务',
  radarCaption: 'Attention Radar',
  radarHeading: (n: number) => `今天你需要关注的 ${n} 件事`,
  today: '今日',
  loading: '正在读取今日Attention',
  standingHeading: (n: number) => `积压事实 · ${n} 类（不紧急，可批量处理）`,
  emptyToday: '今天没有需要你关注的事。这里只放只有你能处理的事。',
  loadFailed: '今天没读上。重试一下，不影响你直接用对话框。',
  notYet: 'Attention Radar 尚无今日内容，生成后会显示在这里。',
  attentionPlaceholder: '直接说你要处理的事，或拖入材料',
  weeklyFailed: (message: string) => `周报会话未能打开：${message}`,
  back: '返回 Attention Radar',
  s2mSuffix: ' · S2M建议',
  detailBody: (nextAction: string) => `这件事目前在你手上：${nextAction}。先把状态和你要的判断说出来，Quor 会接着往下走。`,
  detailPlaceholder: '说出你的判断，或让Quor先梳理当前状态',
  s2mReadFailed: 'S2M事项暂时无法读取，请稍后再试。',
} as const;

/** The hidden opening request of the "weekly" intent. */
export const WEEKLY_PROMPT = '用户点击了「写一份周报」入口。请按周报任务主动开场：说明这期要交的是哪一周的周报和日期范围、可以怎么提供内容，逐条列出需要他补充说明的对象与字段，并说明你会先给出成稿草稿、经他确认后才正式提交。';

/** The lines a message from the attention detail starts with. */
export const DETAIL_LINES = {
  about: (title: string) => `关于今天的Attention事项「${title}」：`,
  whyNow: (text: string) => `为什么现在：${text}`,
  whyYou: (text: string) => `为什么找我：${text}`,
  next: (text: string) => `建议下一步：${text}`,
  question: (text: string) => `我的问题：${text}`,
  filesOnly: '请先基于以上事项和我附上的材料梳理当前状态。',
} as const;
