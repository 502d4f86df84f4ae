// Texts of the workbench frame's own controls.
export const LAYOUT_TEXT = {
  collapseLeft: '收起侧栏',
  expandLeft: '展开侧栏',
  expandRight: '展开驾驶舱',
} as const;
