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
  headerKind: (typeLabel: string, id: string) => (id ? `${typeLabel} · ${id}` : typeLabel),
  /** A type the page does not know. */
  otherType: '对象',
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
  /** A relation section the page has no name for. */
  otherSection: '其他关联',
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

export const DETAIL_TEXT = {
  tabOverview: '概览',
  tabDiagnosis: '智能诊断',
  tabRelations: '关联情况',
  keyFigures: '关键指标',
  modelAttribution: '≈ 模型归因 · 待运营确认',
  winRate: '赢率',
  salesRate: '销售赢率',
  aiRate: 'AI 赢率',
  none: '暂无',
  aiUnreadable: '暂时无法读取',
  stages: '阶段推进',
  stageRaw: '阶段原值',
  stageReadOnly: '赢单转订单由系统完成，这里只读不做操作。',
  basicInfo: '基本信息',
  keyFacts: '关键事实',
  recent: '最近动态',
  nextStep: (text: string) => `下一步：${text}`,
  allActivities: '全部销售活动见「关联情况」。',
  nineQuestions: '赢单九问',
  nineUnreadable: '赢单九问暂时读不到，请稍后重试。',
  evidence: '证据',
  activityEvidence: (type: string, time: string, owner: string) => `销售活动 · ${type} · ${time} · 负责人：${owner}`,
  todayDue: '今天到期',
  daysToClose: (n: number) => `距成交 ${n} 天`,
  modelDiagnosis: '模型诊断',
  emptyBlock: '暂无内容',
  readFailed: '读取失败',
  diagnosisUnreadable: '诊断内容暂时读不到，请稍后重试。',
  risksAndOpportunities: '风险与机会',
  factHint: '事实提示',
  riskMark: '⚠ 风险',
  opportunityMark: '◆ 机会',
  next: '下一步',
  actionOwner: (owner: string, due: string) => `责任人 ${owner} · 时间 ${due}`,
  actionOwnerUnknown: '责任人与时间待确认',
  linkedProjects: '关联项目的交付情况',
  linkedTag: '来自关联项目',
  linkedNote: '以下结论属于关联的项目对象，不是本订单的诊断。',
  linkedProject: (id: string) => `项目 ${id}`,
  materialLine: (name: string, date: string, provider: string, uploader: string) => `${name} · ${date}（提供人：${provider} · 上传人：${uploader}）`,
} as const;

export const AMOUNT_TEXT = {
  byProduct: '金额构成 · 按产品',
  /** Column heads of the product rows: product, order-line count, amount with tax. */
  columns: ['产品', '订单行数', '含税金额'] as const,
  total: '合计',
  weighted: '加权预测',
  byLines: '已按商机产品行汇总',
  wholeNoLines: '整单 · 尚无订单明细',
  formula: (amount: string, rate: string, forecast: string) => `${amount} × 填报赢率 ${rate} = ${forecast}`,
  linesNote: '按商机产品行合计与填报赢率计算；下方保留产品拆分。',
  linesNoRate: '未提供填报赢率，不推算加权预测；下方保留产品拆分。',
  openNote: '按整单金额与填报赢率直接相乘；本次没有可用的商机产品行，无法按产品拆分。',
  openNoRate: '未提供填报赢率，不推算加权预测。',
  amount: '商机金额',
  closedNote: '该商机已结束且没有可用的产品行，不再给出加权预测。',
  bounded: (total: number, n: number) => `◐ 共 ${total} · 仅显示前 ${n} 条`,
} as const;

export const NINE_MARK: Record<string, string> = { ok: '✓ 正常', warn: '⚠ 需关注', part: '◐ 待补', no_data: '— 暂无数据' };

export const DIAGNOSIS_TAB_TEXT = {
  header: '智能诊断',
  nightly: (time: string) => `每晚自动分析，诊断时间：${time}`,
  notRecorded: '未记录',
  loading: '正在读取项目诊断',
  unreadable: '诊断暂时读不到，请稍后重试',
  notGenerated: '尚未生成项目诊断',
  notEnough: '暂无足够数据判断',
  risks: '风险',
  riskMark: '⚠ 需关注',
  opportunities: '机会',
  other: '其他建议',
  otherMark: '建议',
  delivery: '交付',
  amounts: '金额',
  cost: '成本',
  noRisks: '本次未识别到有依据的风险',
  noOpportunities: '本次未识别到明确机会',
  suggestion: (text: string) => `下一步建议：${text}`,
  noAction: '暂无对应行动',
  noOther: '暂无其他建议',
} as const;

export const PROJECT_TEXT = {
  loading: '正在加载项目详情…',
  failed: '项目详情暂时无法加载，请稍后重试。',
  invalidId: '项目编号无效，无法加载详情。',
  invalidResponse: '项目详情数据异常，请稍后重试。',
  refresh: '刷新项目详情',
  info: '项目信息',
  noRows: '暂无信息',
  acceptance: '交付与验收',
  acceptanceFailed: '验收计划暂时无法加载',
  milestones: (n: number) => `验收里程碑 · ${n} 个阶段`,
  milestoneGroup: (product: string, order: string, line: string) => [product, order, line].filter(Boolean).join(' · '),
  productAmount: (amount: string) => `产品金额 ${amount}`,
  allocated: (amount: string) => `已分配 ${amount}`,
  unallocated: (amount: string) => `剩余 ${amount}`,
  plansCount: (n: number) => `共 ${n} 条`,
  noPlans: '暂无计划',
  remaining: (sum: string) => `剩余金额 ${sum}`,
  cost: '交付成本',
  marginUnknown: '暂无法计算',
  costPartial: '部分成本尚未填报，合计仅含已填金额。',
} as const;
