// Texts of the start page, the attention radar and an attention item's detail, exactly as shown.
export const START_TEXT = {
  headerWithRadar: (n: number) => `你好，今天有 ${n} 件事需要你关注`,
  subWithRadar: '逐条展开看建议下一步，或直接说你的需求，文字、文件都行。',
  headerPlain: '你好，今天要处理什么？',
  subPlain: '选一个任务开始，或者直接说你的需求，文字、文件都行。',

  todosTitle: '待办事项',
  todoFallbackTitle: '待办事项',
  todoNoDue: '未办',
  todoOpenOrigin: (title: string) => `打开关联对话：${title}`,
  todoComplete: '标记待办完成',
  todoCompleteNote: '用户在客户端标记完成',

  launcherTitle: '开始一项工作',
  weeklyText:
    '用户点击了「写一份周报」入口。请按周报任务主动开场：说明这期要交的是哪一周的周报和日期范围、可以怎么提供内容，逐条列出需要他补充说明的对象与字段，并说明你会先给出成稿草稿、经他确认后才正式提交。',
  weeklyFailed: (message: string) => `周报会话未能打开：${message}`,
  composerPlaceholder: '说事、贴原话、拖文件都行；输入 / 可调用 Skill；输入@可引用材料',

  radarTitle: 'Attention Radar',
  unverified: '待核实',
  nextAction: '建议下一步',
  whyNow: '为什么现在',
  whyYou: '为什么找你',
  from: '来自',
  goObject: '去经营对象',
  goS2m: '去核对建议',
  goConversation: '去对话',
  standingTitle: (n: number) => `积压事实 · ${n} 类（不紧急，可批量处理）`,
  standingMore: (n: number) => `展开全部 ${n} 条`,
  createdAt: (date: string) => `创建于 ${date}`,
  laneDecision: '判断',
  laneProgress: '推进',

  s2mUnavailable: '该S2M事项当前不可处理，可能已完成、撤回或不再对你可见。',
  s2mReadFailed: 'S2M事项暂时无法读取，请稍后再试。',

  backToRadar: '返回Radar',
  s2mSuffix: ' · S2M建议',
  send: '发送',
  detailPlaceholder: '说出你的判断，或让Quor先梳理当前状态',
  detailIntro: (title: string) => `关于今天的Attention事项「${title}」：`,
  detailWhyNow: (text: string) => `为什么现在：${text}`,
  detailWhyMe: (text: string) => `为什么找我：${text}`,
  detailNext: (text: string) => `建议下一步：${text}`,
  detailQuestion: (text: string) => `我的问题：${text}`,
  detailNoText: '请先基于以上事项和我附上的材料梳理当前状态。',
} as const;

/** Labels of an attention item's source kind; anything else reads "Attention". */
export const SOURCE_LABEL: Record<string, string> = {
  collection: '回款',
  action: '行动',
  delivery: '交付',
  p0: 'P0',
  l2c: '经营对象',
  pmo: 'PMO 项目台账',
  doc: '文档',
  s2m: 'S2M',
};
export const SOURCE_LABEL_OTHER = 'Attention';
