// Workspace search of the sample world (`search`): the current user's
// conversations whose title or first question matches, and a small catalogue
// of the other kinds the classic sidebar lists (operating view, proposal,
// source material, company knowledge, lead).
//
// Reply: an array of {id, type, title, subtitle, session_id?}; only
// conversation results carry a session_id. A blank query answers nothing.

const CATALOGUE = [
  { id: 'view-yuanhang', type: 'view', title: '远航物流续约', subtitle: '关键交易对象' },
  { id: 'proposal-xinghe', type: 'proposal', title: '星河零售试点验收标准', subtitle: '待你确认' },
  { id: 'source-interview', type: 'source', title: '门店负责人访谈记录.docx', subtitle: '星河零售' },
  { id: 'knowledge-pricing', type: 'knowledge', title: '续约报价审批规则', subtitle: '销售运营手册' },
  { id: 'lead-qinghe', type: 'lead', title: '青禾医疗新院区', subtitle: '新机会' },
];

const matches = (text, q) => typeof text === 'string' && text.toLowerCase().includes(q);

export const actions = {
  search(input, ctx) {
    const q = typeof input.query === 'string' ? input.query.trim().toLowerCase() : '';
    if (!q || !ctx.currentUserId()) return [];
    const sessions = ctx.has('list-sessions') ? ctx.call('list-sessions', {}) : [];
    const found = sessions
      .filter((s) => matches(s.title, q) || matches(s.last_message_text, q))
      .map((s) => ({ id: `session-${s.session_id}`, type: 'session', title: s.title, subtitle: s.last_message_text ?? '', session_id: s.session_id }));
    const others = CATALOGUE.filter((r) => matches(r.title, q) || matches(r.subtitle, q)).map((r) => ({ ...r }));
    return [...found, ...others];
  },
};
