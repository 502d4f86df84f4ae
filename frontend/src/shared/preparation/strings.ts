// Texts of the screen shown while a new user's operating view is prepared, exactly as shown.
export const PREPARATION_TEXT = {
  hello: (name: string) => `你好，${name}`,
  titleNeedsContext: '需要企业级上下文',
  titleUnfinished: '经营视图初始化未完成',
  titlePreparing: 'Quor 正在为你准备经营视图',
  bodyNeedsContext: '这是一个新组织，还没有企业级上下文。请先在服务端注入企业 context，Quor 才能生成经营视图。',
  bodyUnfinished: '初始化遇到问题，你可以重试或先进入 Quor 基础功能。',
  // One sentence that wraps where the width puts it (balanced), never at a break of its own.
  bodyPreparing: '首次使用需要一点时间，Quor 会基于你的角色和经营范围，生成一份个性化的经营面板。',

  steps: [
    { title: '正在读取你的经营事实投影', detail: '从企业知识库获取与你角色相关的事实' },
    { title: '正在理解你的经营范围', detail: '识别你负责的客户、产品、商机和组织关系' },
    { title: '正在生成经营视图', detail: '由 Quor 判断你现在最该长期盯住什么' },
    { title: '即将完成', detail: '左侧经营面板马上就好' },
  ],
  stepDone: '✓ ',
  footnote: '完成后你会看到左侧经营面板自动出现',

  lineWaitingHead: '正在从企业知识库拉取你的经营上下文，首次启动需要几秒…',
  lineWaitingPartial: '上一次同步仅部分完成，正在重试拉取服务端经营事实…',
  lineNoCredential: 'Quor 暂时无法生成经营视图。请重新登录后重试。',
  lineNoBrief: '这是一个新组织，还没有企业级上下文。请先在服务端注入企业 context（组织架构、业务事实等），Quor 才能生成经营视图。你也可以先进入 Quor 基础功能。',
  lineFailed: '经营视图生成失败。请重试；如果仍然失败，请联系管理员。',
  lineRunning: 'Quor 正在生成经营视图，请稍候。',
  lineUnknown: '正在确认经营视图生成状态…',

  recheck: '重新检查',
  retry: '重试生成经营视图',
  continue: '先进入 Quor',
} as const;
