// Texts of the operating-overview entries, exactly as shown.
export const OVERVIEW_TEXT = {
  ungrouped: '未分组',
  noHeadline: 'Quor 还没写这件事的状态。',
  parseFailed: 'Quor 写的备忘格式我没读懂。你可以在对话里让它按当前角色重写为 4-7 个一级标题分组，每张卡使用二级标题。',
  railGroup: '正在经营',
  generating: '正在生成经营视图',
  restart: '重新开一段对话',
  updatedBy: (time: string) => `Quor · ${time}`,
  updatedTip: 'Quor 上次更新这份备忘的时间',
  readDone: '读完点击这里，回到对话',
  cardLabel: '状态卡，点击收起回到对话',
  cardTip: '点击状态卡收起，回到对话',
  collapsed: (group: string, title: string) => `${group} · ${title}`,
  expand: '展开',
} as const;
