// Texts of the upgrade UI's object workbench column and frame, exactly as shown.
export const OBJECTS_TEXT = {
  column: '经营本体',
  collapsed: '经营本体栏已收起',
  collapse: '收起经营本体栏',
  expand: '展开经营本体栏',
  search: '搜索经营本体',
  clearSearch: '清空经营本体搜索',
  filter: '筛选经营本体目录',
  all: '全部',
  latestYear: (year: string) => `最新年份（${year}）`,
  year: (year: number) => `${year} 年`,
  yearLabel: '年份',
  customerFilter: '客户 生命状态',
  opportunityFilter: '商机 阶段状态',
  projectFilter: '项目 项目状态',
  bookmarks: '我的收藏',
  noBookmarks: '在对象行点书签收藏常用对象，收藏会固定在这里',
  loading: '加载中…',
  failed: '加载失败',
  retry: '重试',
  permissionLimited: '目录暂不可用',
  unavailable: '暂不可用',
  empty: '暂无对象',
  expandRest: (n: number) => `展开其余 ${n} 个`,
  expandMore: '展开更多',
  loadMore: '加载更多',
  collapseList: '收起',
  bookmark: (name: string) => `收藏 ${name}`,
  unbookmark: (name: string) => `取消收藏 ${name}`,
  bookmarkFailed: (message: string) => `收藏失败：${message}`,
  unbookmarkFailed: (message: string) => `取消收藏失败：${message}`,
  placeholderTitle: (label: string) => `经营对象 · ${label}`,
  placeholderHint: '从经营对象工作台搜索并打开对象',
  directoryLoading: '正在读取经营对象',
  overviewUnreadable: '正在经营的内容暂时无法读取',
  nothingOperating: '暂无正在经营的内容',
  close: '关闭',
} as const;

export const TYPE_SECTION: Record<string, string> = { customer: '客户', opportunity: '商机', project: '项目', solution: '方案' };

export const TONE_LABEL: Record<string, string> = { ok: '状态正常', attention: '需关注', danger: '存在风险' };
export const TONE_TERMINAL = '已终态';
