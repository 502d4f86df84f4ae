// Texts of the classic frame's own controls.
export const FRAME_TEXT = {
  collapseLeft: '收起侧栏',
  expandLeft: '展开侧栏',
  collapseRight: '收起驾驶舱',
  expandRight: '展开驾驶舱',
  cockpit: '驾驶舱',
  outputs: '产出',
  outputsEmpty: '这段对话产生的周报、会议包、消息草稿会出现在这里。',
} as const;

