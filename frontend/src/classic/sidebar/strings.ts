// Texts of the classic sidebar, exactly as shown.
export const SIDEBAR_TEXT = {
  markTitle: '回到开始页',
  searchPlaceholder: '搜索客户、商机、行动、材料',
  searching: '正在查找',
  noResults: '没找到相关内容',
  aggregateLine: (text: string) => `查看「${text}」的全部聚合（回车）`,
  newConversation: '新对话',
  newConversationTitle: '开启一段临时新对话，不绑定左侧关注点',
  newS2p: '新对话(S2P)',
  newS2pTitle: '走 Decision POC runtime 的新对话',
  recent: '最近的对话',
  groups: '分组',
  ungrouped: '未分组会话',
  expand: '展开',
  fold: '折叠',
  startInGroup: '在此分组开始对话',
  feedback: '反馈意见',
  feedbackTitle: '反馈使用问题或建议',
  settings: '设置',
  settingsTitle: '账户 / 用量 / 外观等偏好',
  settingsUpdateTitle: '有新版本可更新',
  updateBadge: '更新',
  deleteGroupBody: (group: string, n: number) => `删除「${group}」后，里面的 ${n} 条会话会移到未分组，会话本身不会被删除。`,
} as const;

/** Search result categories by result type; any other type reads "线索". */
export const SEARCH_CATEGORY: Record<string, string> = {
  view: '我们正在经营的',
  session: '最近的对话',
  proposal: '待确认',
  source: '原始材料',
  knowledge: '企业知识',
};
export const SEARCH_CATEGORY_OTHER = '线索';

/** How long "已复制标题" / "复制标题失败" stays on the menu item. */
export const COPY_FEEDBACK_MS = 1_600;
/** The search runs this long after the last keystroke. */
export const SEARCH_DELAY_MS = 180;

export const FEEDBACK_PROMPT = '用户点击了反馈意见按钮，请你主动开场打招呼，引导用户说出反馈。';
