// Action items, notifications and business flows (the order performance
// split) of the sample world, with the 45 people of the person picker.
//
// Reply shapes the page reads (declared beside the page's code too):
//   list-action-items → {items: [{id, body, status, updated_at, frontmatter: {title, due_label, owner,
//     origin_conversation_id, origin_entry}}]}
//   update-action-item-status → {ok, item}
//   list-notifications → {notifications}; mark-notification-read / archive-notification → {notification}
//   business-flows → {flows}; business-flow-task → {status, allowed_actions, flow}
//   business-flow-form → {data, previous_submission, round_result}
//   business-flow-people → {people: [{user_id, label}], next_cursor}
//   users-by-ids → {users: [{user_id, display_name}]}
//   business-flow-submit / -confirm / -reject → {ok, status}; one decision per idempotency key.
//
// Scenario keys: `flow_submit_timeout_once` makes the first submit of a key
// record the decision but answer with a time-out, as a runtime that finished
// after the client gave up. `action_item_conflict` and `action_item_journal_invalid`
// name an action item whose completion fails with a state conflict or an
// unreadable sync journal.
import { COLLEAGUES, CUSTOMERS } from '../lib/people.mjs';
import { seedOnce, seededState } from '../lib/userState.mjs';

const DAY = 86_400_000;
const iso = (ms) => new Date(ms).toISOString();

const SURNAMES = '赵钱孙李周吴郑王冯陈褚卫蒋沈韩杨朱秦尤许何吕施张孔曹严华金魏陶姜戚谢邹喻柏水窦章云苏潘葛';
const GIVEN = ['伟', '芳', '娜', '敏', '静', '磊', '洋', '艳', '勇', '军', '杰', '娟', '涛', '明', '超'];

/** 45 people: the three colleagues, then 42 more. */
export const PEOPLE = [
  ...COLLEAGUES.map((c) => ({ user_id: c.user_id, label: c.display_name })),
  ...Array.from({ length: 42 }, (_, i) => ({
    user_id: `person_${String(i + 1).padStart(2, '0')}`,
    label: `${SURNAMES[i % SURNAMES.length]}${GIVEN[i % GIVEN.length]}`,
  })),
];

function seed(ctx) {
  const now = ctx.now();
  // A card of the memo (identity.mjs) as the page registers it: its stable id
  // and slug are the slug of its first title, which for these titles is the title.
  const entry = (group, title) => ({ stable_id: title, slug: title, group, title });
  const item = (id, title, hours, fm = {}, status = 'pending') => ({
    id, status, body: `${title}\n\n由 Quor 从对话中整理。`, updated_at: iso(now - hours * 3600_000),
    frontmatter: { title, due_label: '', owner: '林晓岚', ...fm },
  });
  const items = [
    item('ai_quote', '周三前把续约报价发给远航物流采购', 3, { due_label: '周三', origin_conversation_id: 'sess_sample_01', origin_entry: entry('客户', '远航物流续约') }),
    item('ai_review', '约远航物流采购做报价评审', 20, { origin_entry: entry('客户', '远航物流续约') }),
    item('ai_caliber', '和星河零售财务对齐数据口径', 6, { due_label: '本周五', owner: '许宁', origin_entry: entry('客户', '星河零售试点') }),
    item('ai_demo', '给青禾医疗新决策人准备演示', 30, { origin_conversation_id: 'sess_sample_07' }),
    item('ai_weekly', '', 50, {}),
    item('ai_old', '整理远航物流去年合同', 200, { origin_entry: entry('客户', '远航物流续约') }, 'done'),
  ];
  items[4].body = '';
  const flow = (id, status, hours, extra = {}) => ({
    flow_instance_id: id, flow_title: `订单业绩拆分 · ${extra.customer ?? CUSTOMERS.yuanhang.name}`, business_ref: `SO-2026-${id.slice(-3)}`,
    flow_status: status, failure_code: null, failure_details: null, detail_task_id: `task_${id}`,
    created_at: iso(now - (hours + 48) * 3600_000), updated_at: iso(now - hours * 3600_000),
    completed_at: status === 'completed' ? iso(now - hours * 3600_000) : null,
    failed_at: status === 'failed' ? iso(now - hours * 3600_000) : null, ...extra,
  });
  const flows = [
    flow('flow_101', 'pending', 2),
    flow('flow_102', 'pending', 26, { customer: CUSTOMERS.xinghe.name, detail_task_id: null }),
    flow('flow_103', 'in_progress', 5, { customer: CUSTOMERS.qinghe.name }),
    flow('flow_104', 'completed', 72),
    flow('flow_105', 'failed', 30, { failure_code: 'pmo_order_already_split', failure_details: { message: '该订单已在 PMO 系统中拆分。' } }),
    flow('flow_106', 'failed', 10, { failure_code: 'pmo_unreachable', failure_details: { message: 'PMO 系统暂时不可用' } }),
    // Returned by the sales owner: its form keeps the values and says who returned it and why.
    flow('flow_107', 'failed', 4, { customer: CUSTOMERS.xinghe.name, failure_code: 'flow_rejected', failure_details: { message: '销售退回了本轮拆分' } }),
  ];
  for (const f of flows) delete f.customer;
  const tasks = {
    task_flow_101: {
      task: { status: 'pending', allowed_actions: ['submit'], flow: { status: 'pending', business_ref: 'SO-2026-101' } },
      form: {
        data: {
          customerName: CUSTOMERS.yuanhang.name, orderAmount: '3,200,000', opportunityId: 'OPP-8812', opportunityName: '远航物流 2027 续约',
          orderStatus: '已签约', businessLine: '物流 SaaS', ownerName: '林晓岚', orderNumber: '', splits: [],
        },
        previous_submission: {
          round: 1, rejected_by_user_id: 'person_chen_mo', rejection_reason: '比例需按合同签署人调整',
          data: { splits: [{ salesUserId: 'person_xu_ning', ratio: 60 }, { salesUserId: 'person_01', ratio: 40 }] },
        },
        round_result: null,
      },
    },
    task_flow_103: {
      task: { status: 'pending', allowed_actions: ['confirm', 'reject'], flow: { status: 'in_progress', business_ref: 'SO-2026-103' } },
      form: { data: { customerName: CUSTOMERS.qinghe.name, orderNumber: 'SO-2026-103', splits: [{ salesUserId: 'person_gao_yue', ratio: 100 }] }, previous_submission: null, round_result: null },
    },
    task_flow_104: {
      task: { status: 'done', allowed_actions: [], flow: { status: 'completed', business_ref: 'SO-2026-104' } },
      form: { data: { orderNumber: 'SO-2026-104', splits: [{ salesUserId: 'person_chen_mo', ratio: 50 }, { salesUserId: 'person_02', ratio: 50 }] } },
    },
    task_flow_105: {
      task: { status: 'done', allowed_actions: [], flow: { status: 'failed', business_ref: 'SO-2026-105', failure_code: 'pmo_order_already_split', failure_details: { message: '该订单已在 PMO 系统中拆分。' } } },
      form: { data: { orderNumber: 'SO-2026-105', splits: [] } },
    },
    task_flow_106: {
      task: { status: 'done', allowed_actions: [], flow: { status: 'failed', business_ref: 'SO-2026-106', failure_code: 'pmo_unreachable' } },
      form: { data: { orderNumber: 'SO-2026-106', splits: [] }, round_result: { status: 'rejected', rejected_by_user_id: 'person_chen_mo', rejection_reason: '' } },
    },
    task_flow_107: {
      task: { status: 'done', allowed_actions: [], flow: { status: 'failed', business_ref: 'SO-2026-107', failure_code: 'flow_rejected', failure_details: { message: '销售退回了本轮拆分' } } },
      form: {
        data: {
          customerName: CUSTOMERS.xinghe.name, orderAmount: '1,280,000', opportunityId: 'OPP-9031', opportunityName: '星河零售门店试点',
          orderStatus: '已签约', businessLine: '零售 SaaS', ownerName: '林晓岚', orderNumber: 'SO-2026-107',
          splits: [{ salesUserId: 'person_xu_ning', ratio: 70 }, { salesUserId: 'person_01', ratio: 30 }],
        },
        previous_submission: null,
        round_result: { status: 'rejected', rejected_by_user_id: 'person_chen_mo', rejection_reason: '比例需按合同签署人调整，许宁只负责实施部分' },
      },
    },
  };
  const notification = (id, title, hours, unread, extra = {}) => ({
    id, notification_id: id, title, body: `${title}。`, summary: title, received_at: iso(now - hours * 3600_000), unread, archived_at: null, ...extra,
  });
  const notifications = [
    notification('ntf_1', '陈墨评论了你的续约报价', 1, true),
    notification('ntf_2', '星河零售验收会改到下周一', 28, true),
    notification('ntf_3', '本周经营周报已生成', 80, false),
    notification('ntf_4', '旧通知', 400, false, { archived_at: iso(now - 300 * 3600_000) }),
  ];
  return { items, flows, tasks, notifications, decisions: {} };
}

function stateOf(ctx) {
  return seededState(ctx, 'todo', seed, (data) => Array.isArray(data.items));
}

export function seedUser(ctx, userId) {
  seedOnce(ctx, 'todo', userId, seed);
}

function findNotification(ctx, data, id) {
  const n = data.notifications.find((x) => x.notification_id === id || x.id === id);
  if (!n) throw new ctx.WorldError('notification_not_found', `没有这条通知：${id}`);
  return n;
}

function taskOf(ctx, data, taskId) {
  const t = data.tasks[taskId];
  if (!t) throw new ctx.WorldError('flow_task_not_found', '任务不存在');
  return t;
}

function hundredths(ratio) {
  return Math.round(Number(ratio) * 100);
}

function decide(ctx, action, input) {
  const st = stateOf(ctx);
  const key = typeof input.idempotency_key === 'string' ? input.idempotency_key : '';
  if (!key) throw new ctx.WorldError('flow_form_invalid', 'idempotency_key is required');
  const done = st.data.decisions[key];
  if (done) return done.reply;
  const t = taskOf(ctx, st.data, input.task_id);
  if (t.task.status !== 'pending' || !t.task.allowed_actions.includes(action)) throw new ctx.WorldError('flow_task_not_found', '任务已处理');
  if (action === 'submit') {
    const data = input.form_data ?? {};
    const splits = Array.isArray(data.splits) ? data.splits : [];
    if (!String(data.orderNumber ?? '').trim() || splits.length === 0) throw new ctx.WorldError('flow_form_invalid', 'form incomplete');
    if (splits.some((s) => !s.salesUserId || !PEOPLE.some((p) => p.user_id === s.salesUserId))) throw new ctx.WorldError('flow_recipient_invalid', 'unknown person');
    if (splits.reduce((sum, s) => sum + hundredths(s.ratio), 0) !== 10_000) throw new ctx.WorldError('flow_split_total_invalid', 'ratios must add up to 100');
    t.form.data = { ...t.form.data, ...data };
  }
  t.task = { ...t.task, status: 'done', allowed_actions: [] };
  if (action === 'reject') t.form.round_result = { status: 'rejected', rejected_by_user_id: ctx.currentUserId(), rejection_reason: input.comment ?? '' };
  const flowId = input.task_id.replace(/^task_/, '');
  const flow = st.data.flows.find((f) => f.flow_instance_id === flowId);
  if (flow) {
    flow.flow_status = action === 'reject' ? 'failed' : action === 'submit' ? 'in_progress' : 'completed';
    flow.updated_at = iso(ctx.now());
    if (flow.flow_status === 'completed') flow.completed_at = flow.updated_at;
  }
  const reply = { ok: true, status: t.task.status };
  st.data.decisions[key] = { action, task_id: input.task_id, reply };
  st.save();
  if (action === 'submit' && ctx.scenario().flow_submit_timeout_once && !st.data.timed_out) {
    st.data.timed_out = true;
    st.save();
    throw new ctx.WorldError('runtime_timeout', 'runtime request timed out after 120 s');
  }
  return reply;
}

export const actions = {
  'list-action-items'(input, ctx) {
    const { data } = stateOf(ctx);
    const status = input.status;
    return { items: data.items.filter((i) => !status || i.status === status) };
  },

  'update-action-item-status'(input, ctx) {
    const st = stateOf(ctx);
    const item = st.data.items.find((i) => i.id === input.id);
    if (!item) throw new ctx.WorldError('action_item_not_found', `没有这条待办：${input.id}`);
    if (ctx.scenario().action_item_conflict === input.id) throw new ctx.WorldError('action_item_state_conflict', 'action_item_state_conflict');
    if (ctx.scenario().action_item_journal_invalid === input.id) throw new ctx.WorldError('sync_intent_journal_invalid', 'sync_intent_journal_invalid: journal entry unreadable');
    item.status = String(input.status ?? 'done');
    item.note = input.note ?? null;
    item.updated_at = iso(ctx.now());
    st.save();
    return { ok: true, item };
  },

  'list-notifications'(_input, ctx) {
    return { notifications: stateOf(ctx).data.notifications };
  },

  'mark-notification-read'(input, ctx) {
    const st = stateOf(ctx);
    const n = findNotification(ctx, st.data, input.notification_id);
    n.unread = false;
    st.save();
    return { notification: n };
  },

  'archive-notification'(input, ctx) {
    const st = stateOf(ctx);
    const n = findNotification(ctx, st.data, input.notification_id);
    n.archived_at = iso(ctx.now());
    st.save();
    return { notification: n };
  },

  'restore-notification'(input, ctx) {
    const st = stateOf(ctx);
    const n = findNotification(ctx, st.data, input.notification_id);
    n.archived_at = null;
    st.save();
    return { notification: n };
  },

  'business-flows'(input, ctx) {
    return { flows: stateOf(ctx).data.flows.filter((f) => f.flow_status === input.status) };
  },

  'business-flow-tasks'(input, ctx) {
    const { data } = stateOf(ctx);
    return { tasks: Object.entries(data.tasks).filter(([, t]) => !input.status || t.task.status === input.status).map(([id, t]) => ({ task_id: id, ...t.task })) };
  },

  'business-flow-task'(input, ctx) {
    return taskOf(ctx, stateOf(ctx).data, input.task_id).task;
  },

  'business-flow-form'(input, ctx) {
    return taskOf(ctx, stateOf(ctx).data, input.task_id).form;
  },

  'business-flow-people'(input) {
    const q = String(input.q ?? '').trim().toLowerCase();
    const limit = Number.isInteger(input.limit) && input.limit > 0 ? input.limit : 20;
    const cursor = Number.isInteger(input.cursor) && input.cursor > 0 ? input.cursor : 0;
    const hits = PEOPLE.filter((p) => !q || p.label.toLowerCase().includes(q) || p.user_id.toLowerCase().includes(q));
    const page = hits.slice(cursor, cursor + limit);
    return { people: page, next_cursor: cursor + limit < hits.length ? cursor + limit : null };
  },

  'users-by-ids'(input) {
    const ids = Array.isArray(input.user_ids) ? input.user_ids : [];
    return { users: ids.map((id) => PEOPLE.find((p) => p.user_id === id)).filter(Boolean).map((p) => ({ user_id: p.user_id, display_name: p.label })) };
  },

  'business-flow-submit': (input, ctx) => decide(ctx, 'submit', input),
  'business-flow-confirm': (input, ctx) => decide(ctx, 'confirm', input),
  'business-flow-reject': (input, ctx) => decide(ctx, 'reject', input),
};
