// Texts of the global search dialog, exactly as shown.
export const SEARCH_TEXT = {
  placeholder: '搜索会话、正在经营、经营本体、待办、产出',
  submitAll: (query: string) => `查看「${query}」的全部结果（回车）`,
  loading: '正在查找',
  failed: '搜索失败，请稍后重试',
  noMatch: '当前范围没有匹配结果。请更换关键词或搜索范围。',
  nothing: '当前没有可搜索内容',
  actionsUnavailable: (error: string) => `待办搜索暂不可用：${error}`,
  askAbout: (title: string) => `帮我看一下「${title}」：它现在的状态、风险和下一步是什么？`,
  cannotOpen: (title: string, error: string) => `无法打开「${title}」：${error}`,
  outputPathMissing: (title: string) => `暂时无法直接打开「${title}」：产出文件路径缺失`,
  filePathUnavailable: (title: string) => `暂时无法直接打开「${title}」：文件路径不可用`,
} as const;

export const SCOPE = {
  all: '全部', session: '会话', view: '正在经营', object: '经营本体', todo: '待办', artifact: '产出',
  source: '材料', knowledge: '企业知识', other: '其他',
} as const;

export const TYPE_LABEL: Record<string, string> = {
  view: '正在经营', object: '经营本体', session: '最近的对话', item: '待办', action: '待办', proposal: '待确认',
  artifact: '产出', source: '原始材料', knowledge: '企业知识',
};
export const TYPE_LABEL_OTHER = '线索';
