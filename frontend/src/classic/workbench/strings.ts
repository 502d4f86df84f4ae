// Texts of the classic business-object workbench, exactly as shown. The
// object page's own texts are the shared ones.
export const WORKBENCH_TEXT = {
  back: '返回',
  backToPrevious: '返回上一对象',
  ellipsis: '…',
  trailJoin: ' › ',
  trail: '浏览路径',
  objectArea: '经营对象',
  switchObject: '切换对象',
  switchObjectLabel: '切换经营对象',
  candidateOption: (type: string, name: string) => `${type} · ${name}`,
  localEvidence: '本地证据',
  lists: { sessions: '会话', materials: '已登记材料', artifacts: '产出', actions: '行动' } as const,
  partCount: (shown: number, total: number) => `前 ${shown} · 共 ${total}`,
  actionsFailed: (message: string) => `行动区加载失败：${message}`,
  nothingFound: (query: string) => `本地暂无「${query}」相关的会话、材料或产出；可以直接在下方提问。`,
  askPlaceholder: (query: string) => `就「${query}」提问，将开启一个新会话`,
  ask: '提问',
} as const;
