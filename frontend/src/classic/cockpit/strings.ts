// Texts of the classic right panel (the cockpit), exactly as shown.
export const COCKPIT_TEXT = {
  titleHome: '收件箱与待跟进',
  homeSub: (n: number) => `别人发给我的 · ${n} 份未读`,
  titleEntry: '这件事的工作台',
  titleConversation: '产出与待办',
  loadFailed: (message: string) => `右侧面板加载失败:${message}`,
  homeEmpty: '现在没有别人发来的新材料，也没有待跟进事项。',

  inboxHeading: '材料收件箱',
  inboxUnread: (n: number) => `${n} 未读`,
  inboxEmpty: '同事同步给你的材料会出现在这里。',
  from: (from: string) => `来自 ${from}`,
  /** Group labels besides the report types, which read as the materials name them. */
  kinds: { report: '报告', material: '材料' } as Record<string, string>,
  buckets: { up_1: '上 1 级', down_1: '下 1 级', same_group_peer: '同组其他人', related_to_me: '和我有关的' } as Record<string, string>,
  /** A bucket the page has no word for. */
  otherBucket: '其他',
  archive: '归档',

  followUps: '待跟进事项',
  followUpsNote: (n: number) => `共 ${n} 个，按最近更新显示。`,
  followUpsEmpty: '现在没有待跟进事项。',

  outputsEntry: '这件事的产出',
  outputs: '产出',
  outputsEmptyEntry: '这件事暂时没有当前产出。',
  outputsEmpty: '这段对话产生的周报、会议包、消息草稿会出现在这里。',
  todosEntry: '这件事的待办',
  todos: '待办',
  todosEmptyEntry: '这件事暂时没有待跟进事项。',
  todosEmpty: '这段对话暂时没有待跟进事项。',
  allTodos: '全部待办',

  drawerClose: '关闭',
  completeTitle: '标记为已完成',
  backToConversation: '回到对话',
  backLabel: '回到相关对话',

  s2mMaterialRule:
    '- 修改正式标准售前材料必须走 owner-material admission / owner_material_review：当前会话 Source 进入提案后，按 exact bundle/item 读取候选，prepare 展示确认句，用户在下一条消息确认后 finalize。不得在同一回合代替我确认；不得使用 s2m_materials 写入，不得绕过 owner-material 直接写 canonical/公司级材料。finalize 成功并完成 readback 后再删除 draft 文件；失败或未确认时 draft 保留。',
  s2mSignalRule: (prefix: string) =>
    `- 落库后（同一回合）用 quor_declare_context_delta 声明归账标记：delta_type 填 action、object_ref 填本次落库的材料文档、claim 以 ${prefix} 开头（后面可接一句人读说明）。不要改任何账本文件——方案级卡只有在同一行所有方案都完成后才由服务端**当夜确定性翻账本**；我拒绝或未确认时不声明该标记。`,
} as const;
