// Texts of the sidebar's operating-overview panel, exactly as shown.
export const PANEL_TEXT = {
  heading: '我们正在经营的',
  updatedBy: (time: string) => `Quor · ${time}`,
  updatedTip: 'Quor 上次更新这份备忘的时间',
  parseFailed: 'Quor 写的备忘格式我没读懂。你可以在对话里让它按当前角色重写为 4-7 个一级标题分组，每张卡使用二级标题。',
  groupCount: (n: number) => ` · ${n}`,
  generating: '正在生成你的经营视图…',
  none: 'Quor 还没有生成经营视图。',
  noneHint: '可以在主页对话框告诉它：“盘一下我现在在经营什么”。',
} as const;

/** How many placeholder cards show while the first overview loads. */
export const PLACEHOLDER_CARDS = 3;
