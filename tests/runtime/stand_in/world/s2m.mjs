// Solution-suggestion (S2M) items of the sample world: one per card case,
// with adopt, ignore, seen and the owner's material review.
//
// Reply shapes the page reads:
//   s2m-inbox → {items, pending_count, unread_count, handled_count} (pending items only)
//   s2m-inbox-adopt / -ignore / owner-material-review → {ok, item_id, status}
//   s2m-inbox-seen → {ok, seen}
// Every decision is recorded in the state's `decisions`, in order.
import { seedOnce, seededState } from '../lib/userState.mjs';
const iso = (ms) => new Date(ms).toISOString();

function seed(ctx) {
  const now = ctx.now();
  const at = (h) => iso(now - h * 3600_000);
  const items = [
    {
      item_id: 's2m_owner_ready', kind: 'owner_suggestion', origin_kind: 'owner_material_upload', disposition: 'ready_to_review',
      unread: true, created_at: at(1), summary: '负责人上传了新版报价口径', solution_codes: ['SOL-LOG'], solution_name: '物流 SaaS 方案', source_user_id: 'person_xu_ning',
      coverage: { source_count: 3, readable_count: 2, unreadable_count: 1 },
      revision_draft: { owner_title: '更新物流方案报价口径', owner_brief: '把大客户折扣上限从 10% 调到 15%，只适用于续约。', draft_content: '大客户续约折扣上限 15%。', rationale: '三家续约客户反馈', target_asset: 'solutions/SOL-LOG/报价口径.md' },
    },
    {
      item_id: 's2m_owner_collecting', kind: 'owner_suggestion', origin_kind: 'owner_material_upload', disposition: 'collecting', unread: false, created_at: at(30),
      summary: '负责人补充的交付清单', solution_codes: ['SOL-LOG'], source_user_id: 'person_xu_ning', reason: '交付清单缺少验收条款',
    },
    {
      item_id: 's2m_feedback_new', kind: 'feedback_signal', signal_id: 'sig_0001', unread: true, date: '2026-12-13',
      summary: '星河零售反馈验收口径不清', solution_codes: ['SOL-RET'], solution_name: '零售数据方案', source_user_id: 'batch:import-1212',
      proposed_excerpt: '在验收章节加入数据口径定义', impact: '缩短验收周期',
    },
    {
      item_id: 's2m_no_change', kind: 'feedback_signal', signal_id: 'sig_0002', unread: false, created_at: at(50), summary: '希望支持多仓调拨', solution_codes: ['SOL-LOG'],
      standardization_review: { standardization_disposition: 'no_change', disposition_reason: '问题：多仓调拨；依据：现有标准件第 3 章已覆盖；下一步：回复客户具体章节' },
    },
    {
      item_id: 's2m_customer', kind: 'feedback_signal', signal_id: 'sig_0003', unread: false, created_at: at(60), summary: '青禾医疗要求私有化部署', solution_codes: ['SOL-MED'],
      standardization_review: { standardization_disposition: 'customer_specific', disposition_reason: '仅青禾医疗的院区网络要求', gap: { source_claim: '必须私有化', current_standard: '标准为云上部署', actual_gap: '部署形态', generalizable_reason: '不可复用' } },
    },
    {
      item_id: 's2m_case', kind: 'feedback_signal', signal_id: 'sig_0004', unread: false, created_at: at(70), summary: '远航物流上线三个月节省 12% 运费', solution_codes: ['SOL-LOG'],
      standardization_review: { standardization_disposition: 'register_case' },
    },
    {
      item_id: 's2m_conflict', kind: 'feedback_signal', signal_id: 'sig_0005', unread: false, created_at: at(80), summary: '两份材料对 SLA 的说法不同', solution_codes: ['SOL-LOG', 'SOL-RET'],
      standardization_review: { standardization_disposition: 'conflict', disposition_reason: 'SLA 99.9% 与 99.5% 并存' },
    },
    {
      item_id: 's2m_evidence', kind: 'feedback_signal', signal_id: 'sig_0006', unread: false, created_at: at(90), summary: '客户说竞品报价低 20%', solution_codes: ['SOL-RET'],
      standardization_review: { standardization_disposition: 'needs_evidence' },
    },
    {
      item_id: 's2m_update_card', kind: 'feedback_signal', signal_id: 'sig_0007', unread: true, created_at: at(4), summary: '内部手册的报价章节过时', solution_codes: ['SOL-LOG'],
      revision_draft: { draft_content: '报价以年度合同额为基数。', target_asset: 'playbooks/gtm-internal-playbook.md', target_section: '报价' },
      standardization_review: {
        standardization_disposition: 'update_standard',
        owner_card: { card_title: '更新内部手册报价章节', conclusion: '建议按年度合同额重写报价基数。', problem: '章节仍按月报价', request: '按年度合同额', current_capability: '系统已支持年度报价', proposed_change: '报价以年度合同额为基数。', evidence: '三份续约合同', boundary: '不影响已签合同' },
      },
    },
    {
      item_id: 's2m_proposal', kind: 'owner_suggestion', unread: false, created_at: at(100), summary: '交付手册补充上线检查项', solution_codes: ['SOL-LOG'], source_user_id: 'person_chen_mo',
      proposed_update: '上线前检查接口限流配置', impact: '减少上线事故', target_path: 'solutions/SOL-LOG/交付手册.md',
      changed_fields: [{ field: '上线检查', before: '5 项', after: '6 项' }],
      revision_draft: { draft_content: '新增第 6 项：接口限流配置。【owner补充：许宁】', rationale: '两次上线事故' },
    },
  ];
  return { items: items.map((i) => ({ status: 'pending', ...i })), handled: 0, decisions: [] };
}

function stateOf(ctx) {
  return seededState(ctx, 's2m', seed, (data) => Array.isArray(data.items));
}

export function seedUser(ctx, userId) {
  seedOnce(ctx, 's2m', userId, seed);
}

function handle(ctx, id, status, record) {
  const st = stateOf(ctx);
  const item = st.data.items.find((i) => i.item_id === id);
  if (!item) throw new ctx.WorldError('s2m_item_not_found', `没有这条建议：${id}`);
  if (ctx.scenario().s2m_fail === id) throw new ctx.WorldError('s2m_unavailable', '服务暂时不可用');
  if (item.status === 'pending') {
    item.status = status;
    st.data.handled += 1;
  }
  st.data.decisions.push({ item_id: id, ...record });
  st.save();
  return { ok: true, item_id: id, status: item.status };
}

export const actions = {
  's2m-inbox'(_input, ctx) {
    const { data } = stateOf(ctx);
    const pending = data.items.filter((i) => i.status === 'pending');
    return { items: pending, pending_count: pending.length, unread_count: pending.filter((i) => i.unread).length, handled_count: data.handled };
  },

  's2m-inbox-seen'(input, ctx) {
    const st = stateOf(ctx);
    const ids = new Set(Array.isArray(input.ids) ? input.ids : []);
    let seen = 0;
    for (const item of st.data.items) {
      if (ids.has(item.item_id) && item.unread) {
        item.unread = false;
        seen += 1;
      }
    }
    st.save();
    return { ok: true, seen };
  },

  's2m-inbox-adopt': (input, ctx) => handle(ctx, input.id, 'adopted', { action: 'adopt' }),
  's2m-inbox-ignore': (input, ctx) => handle(ctx, input.id, 'ignored', { action: 'ignore' }),

  'owner-material-review'(input, ctx) {
    const action = String(input.action ?? '');
    const status = action === 'accept_candidate' ? 'adopted' : 'ignored';
    return handle(ctx, input.id, status, { action, adjusted_content: input.adjusted_content ?? null });
  },
};
