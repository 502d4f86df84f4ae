// Texts of the object workbench and the object page, exactly as shown.
export const OBJECT_TEXT = {
  cannotOpenObject: '暂时打不开这个经营对象',
  cannotOpenRelated: (name: string) => `暂时无法直接打开「${name}」`,
  relatedSubtitle: '关联对象',
  revealFailed: (title: string, message: string) => `无法在文件管理器中显示「${title}」：${message}`,
  verifying: '正在核验可访问的经营对象',
  readingFacts: '正在加载经营事实',
  follow: '关注',
  following: '已关注',
  followSent: '已发送关注请求，Quor 正在生成左栏关注卡（稍后刷新左栏可见）。',
  unfollowSent: '已发送取消关注请求，Quor 会移除左栏关注卡。',
  followFailed: (message: string) => `关注请求发送失败：${message}`,
  unfollowFailed: (message: string) => `取消关注请求发送失败：${message}`,
  breadcrumb: '›',
  headerKind: (typeLabel: string, id: string) => `${typeLabel} · ${id}`,
  missing: '—',
  overdue: (days: number) => `已过期 ${days} 天`,
  refreshed: (time: string) => `更新 ${time}`,
  flowTitle: '经营流转',
  flowNote: '覆盖情况，不是推进顺序',
  coverageTitle: '经营覆盖',
  bounded: '◐ 有界读取',
  judgementTitle: '当前判断',
  judgementUnreadable: '当前判断暂时读不到，请稍后重试。',
  judgementNone: '暂无',
  factBoundary: (text: string) => `事实边界：${text}`,
  signals: (sessions: number, materials: number) => `你有 ${sessions} 条相关会话 · ${materials} 份材料`,
  openSignalSessions: '打开相关会话',
  openSignalMaterials: '打开相关材料',
  detailTitle: '详细经营事实',
  focusCard: (group: string) => `经营关注点 · ${group}`,
  relatedCards: (n: number) => `相关经营卡（${n}）`,
  aggregating: '正在聚合本地工作痕迹',
  aggregateFailed: (message: string) => `聚合失败：${message}`,
  history: '历史会话',
  historyCount: (n: number) => `${n} 条`,
  continueSession: (title: string) => `继续会话：${title}`,
  currentConversation: '当前对话',
  backToTop: '回到对象顶部',
  askPlaceholder: (query: string) => `就「${query}」提问`,
  continuePlaceholder: '继续这段对话',
  composedOpening: '我正在看这个对象的经营工作台，当前授权范围内已读到的事实（覆盖：',
  composedClosing: '请基于以上事实回答；需要更多信息时用授权查询补齐，不要重新检索这个对象是什么。',
  composedOmitted: (n: number) => `（以上为节选，另有 ${n} 项未列入）`,
  aboutQuery: (query: string, question: string) => `关于「${query}」：${question}`,
  aboutRef: (type: string, id: string, question: string) => `关于${type}（${id}）：${question}`,
  aboutObject: (type: string, name: string, id: string, question: string) => `关于${type}「${name}」（${id}）：${question}`,
  projectDiagnosisUnreadable: '关联项目诊断读取失败',
} as const;

export const TYPE_LABEL: Record<string, string> = {
  customer: '客户经营', opportunity: '商机推进', project: '项目交付', order: '订单履约', solution: '解决方案经营',
};

/** Names of the types as the composed question says them. */
export const TYPE_NAME: Record<string, string> = {
  customer: '客户', opportunity: '商机', project: '项目', order: '订单', solution: '解决方案',
};

export const HEADER_LABEL = {
  status: '状态', owner: '负责人', customer: '客户', department: '归属部门', level: '客户级别', industry: '行业',
  lifeStatus: '生命状态', amount: '金额', winRate: '填报赢率', expectedClose: '预计成交', created: '建单',
} as const;

export const PERMISSION_TEXT: Record<string, string> = {
  not_connected: '未接入',
  not_found: '没有找到或当前无权查看',
  query_failed: '关联数据暂时无法查询',
  forbidden: '当前账号没有读取权限或字段授权不足',
  missing_key: '缺少关联标识',
};

export const SOURCE_LABEL: Record<string, string> = {
  ostrel: 'Ostrel 项目事实', quillmart: 'Quillmart 经营事实', material: '项目材料',
};

export const RELATION_TEXT = {
  count: (n: number) => `共 ${n}`,
  firstOnly: (n: number) => `仅显示前 ${n} 条`,
  countFirst: (total: number, n: number) => `共 ${total} · 仅显示前 ${n} 条`,
  empty: '当前授权范围没有可展示的关联记录',
  showAll: (n: number) => `展开全部 ${n} 条`,
  collapse: '收起',
  expandRow: '展开该行完整字段',
  collapseRow: '收起该行完整字段',
  nameColumn: '名称',
} as const;

export const QUICK_QUESTIONS: Record<string, readonly string[]> = {
  customer: ['客户当前处于什么状态', '还有哪些关键商机', '下一次有效互动是什么'],
  opportunity: ['当前阶段和金额是什么', '关闭日期是否可信', '最大的推进卡点是什么'],
  project: ['项目现在到哪一步', '验收与收入预测怎么样', '行动项还有哪些缺口'],
  order: ['订单金额和执行情况怎么样', '合同开票回款到哪一步', '关联项目和验收状态是什么'],
  solution: ['当前经营覆盖怎么样', '哪些关系和案例仍缺失', '下一步优先补什么'],
  other: ['当前状态', '风险和下一步'],
};

export const PROJECT_LINE_TEXT = {
  diagnosedAt: (time: string) => `诊断时间：${time}`,
  recommendation: (text: string) => `建议：${text}`,
  latestHeading: '项目最新信息（刷新时读取；订单金额仅属该订单，不等于项目合计；与已生成诊断分开）：',
  planCount: (plan: string, n: number) => `${plan}：已返回 ${n} 条`,
  notProvided: '未提供',
  excerpt: '（节选）',
  omitted: (n: number) => `以上摘要省略或节选了 ${n} 项；需要明细请按项目编号授权查询。`,
  last: '最新事实优先；已生成的诊断是历史分析，不能覆盖较新的事实，也不能因本次刷新冒充已重算。',
} as const;
