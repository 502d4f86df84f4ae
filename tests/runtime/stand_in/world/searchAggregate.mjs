// The upgrade UI's workspace search (`search-aggregate`): conversations,
// registered materials, outputs and actions matching the query, at most
// five of each, with `totals` giving how many matched in all. An empty query
// lists the most recent of each.
//
// Reply: {query, sessions, materials, artifacts, actions, totals: {sessions,
// materials, artifacts, actions}, actions_error?}; each row {id, type, title,
// subtitle, session_id?}. A registered material is one of the materials
// panel's shared items: it names its category and id there
// (`category`, `material_id`) and its processed file in the user's folder as
// an artifact reference (`path`, sources/processed/…), which the page reveals
// through the core.
//
// Older conversations about 远航物流 are archived and counted in the total
// only ("前 3 · 共 12"); the action index cannot be read for 星河零售, so its
// reply carries `actions_error` and no actions.

import { sharedInbox } from './materials.mjs';

const SHOWN = 5;

const ACTIONS = [
  { id: 'act-yuanhang-quote', title: '给远航物流发出续约报价', subtitle: '周三前 · 待确认' },
  { id: 'act-xinghe-metrics', title: '约星河零售财务对一次数据口径', subtitle: '本周 · 进行中' },
  { id: 'act-qinghe-demo', title: '安排青禾医疗新院区演示', subtitle: '下周 · 待安排' },
];

const matches = (q, ...fields) => q === '' || fields.some((f) => typeof f === 'string' && f.toLowerCase().includes(q));

/** Matching conversations no longer listed, by a query naming their customer. */
const ARCHIVED_SESSIONS = { 远航物流: 9 };
const ACTIONS_UNREADABLE = { 星河零售: '行动索引暂时不可读，请稍后重试' };

function section(rows) {
  return { shown: rows.slice(0, SHOWN), total: rows.length };
}

export const actions = {
  'search-aggregate'(input, ctx) {
    const query = typeof input.query === 'string' ? input.query : '';
    const q = query.trim().toLowerCase();
    const signedIn = !!ctx.currentUserId();
    const sessions = signedIn && ctx.has('list-sessions') ? ctx.call('list-sessions', {}) : [];
    const sessionRows = sessions
      .filter((s) => matches(q, s.title, s.last_message_text))
      .map((s) => ({ id: `session:${s.session_id}`, type: 'session', title: s.title || s.last_message_text || '新对话', subtitle: s.last_message_text ?? '', session_id: s.session_id }));
    const artifactRows = [];
    for (const s of sessions) {
      if (!ctx.has('session')) break;
      let snap = null;
      try { snap = ctx.call('session', { session_id: s.session_id }); } catch { snap = null; }
      for (const a of snap?.artifacts ?? []) {
        if (matches(q, a.title, a.file_name)) {
          artifactRows.push({ id: `artifact:${a.id}`, type: 'artifact', title: a.title ?? a.file_name ?? a.id, subtitle: s.title ?? '', session_id: s.session_id, artifact_id: a.id });
        }
      }
    }
    const materialRows = signedIn
      ? sharedInbox.list(ctx).filter((m) => !m.archivedAt && matches(q, m.title, m.sourceLabel)).map((m) => ({
        id: `material:${m.id}`, type: 'material', title: m.title, subtitle: m.sourceLabel, category: m.kind, material_id: m.id, path: m.processed,
      }))
      : [];
    const actionRows = signedIn ? ACTIONS.filter((a) => matches(q, a.title, a.subtitle)).map((a) => ({ ...a, id: `action:${a.id}`, type: 'action', action_id: a.id })) : [];
    const parts = { sessions: section(sessionRows), materials: section(materialRows), artifacts: section(artifactRows), actions: section(actionRows) };
    const reply = {
      query,
      sessions: parts.sessions.shown,
      materials: parts.materials.shown,
      artifacts: parts.artifacts.shown,
      actions: parts.actions.shown,
      totals: { sessions: parts.sessions.total, materials: parts.materials.total, artifacts: parts.artifacts.total, actions: parts.actions.total },
    };
    const archived = Object.entries(ARCHIVED_SESSIONS).find(([name]) => q !== '' && q.includes(name.toLowerCase()));
    if (signedIn && archived && parts.sessions.total > 0) reply.totals.sessions += archived[1];
    const unreadable = Object.entries(ACTIONS_UNREADABLE).find(([name]) => q !== '' && q.includes(name.toLowerCase()));
    if (signedIn && unreadable) {
      reply.actions = [];
      reply.totals.actions = 0;
      reply.actions_error = unreadable[1];
    }
    return reply;
  },
};
