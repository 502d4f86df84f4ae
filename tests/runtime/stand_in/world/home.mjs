// The home brief feed: the day's attention radar the start page shows, and
// the brief the work panel shows beside it. The radar names the same
// customers, objects and conversations as the other modules.
//
// Scenario keys: `home_radar` "empty", "unavailable" or "absent" (no radar
// for the day yet: the classic UI's intent home) replaces the radar by that
// status without items.
//
// Reply shape (the runtime's): {attention_radar: {status, items, standing,
// updated_date, deferred_count}, ...the work panel's brief fields}.
import { CUSTOMERS } from '../lib/people.mjs';
import { homeBrief as brief } from './workpanel.mjs';

const SHANGHAI = 8 * 3600_000;

function shanghaiDay(ms) {
  return new Date(ms + SHANGHAI).toISOString().slice(0, 10);
}

const STANDING_MEMBERS = [
  '东岳制造', '北辰电子', '南屿食品', '西岭建材', '中港物流', '海川医药',
  '云帆科技', '金穗农业', '天衡能源', '青石地产', '银河航运', '远山文旅',
];

export function attentionRadar(now) {
  const day = 86_400_000;
  return {
    status: 'ready',
    updated_date: shanghaiDay(now),
    deferred_count: 2,
    items: [
      {
        item_id: 'att_yuanhang_quote',
        title: `${CUSTOMERS.yuanhang.name}续约 · 待报价`,
        why_now: '采购已确认明年预算，报价需在周三前发出。',
        why_you: '你是这个续约商机的负责人。',
        next_action: '今天把续约报价发给采购负责人，并约周三的评审会。',
        evidence: ['远航物流采购会议纪要'],
        lane: 'decision',
        source_kind: 'l2c',
        route_status: 'ok',
        destination: { kind: 'object', object_type: 'opportunity', object_id: 'O-2002' },
      },
      {
        item_id: 'att_xinghe_acceptance',
        title: `${CUSTOMERS.xinghe.name}试点验收 · 数据口径仍未对齐需复核`,
        why_now: '验收会定在下周一，数据口径还没有和对方财务对齐。',
        why_you: '试点由你牵头，财务 BP 在等你的结论。',
        next_action: '和许宁一起准备口径说明，周五前发给对方财务。',
        evidence: [],
        lane: 'progress',
        source_kind: 'delivery',
        route_status: 'ok',
        destination: { kind: 'conversation' },
      },
      {
        item_id: 'att_playbook_s2m',
        title: '标准方案材料 · 待确认',
        why_now: '一条客户反馈建议修改内部手册的报价章节。',
        why_you: '你负责这份方案材料。',
        next_action: '核对反馈和现有标准，决定是否修改。',
        evidence: [],
        lane: 'decision',
        source_kind: 's2m',
        route_status: 'ok',
        destination: { kind: 's2m', s2m_inbox_item_id: 's2m_item_dup' },
      },
      {
        item_id: 'att_collection_q4',
        title: `${CUSTOMERS.qinghe.name}回款 · 逾期`,
        why_now: '第二笔回款已逾期 12 天。',
        why_you: '合同由你签署。',
        next_action: '确认对方付款流程卡在哪一步。',
        evidence: [],
        lane: 'progress',
        source_kind: 'collection',
        route_status: 'unavailable',
        destination: { kind: 'conversation' },
      },
    ],
    standing: [
      {
        item_id: 'standing_stale_customers',
        title: '超过 90 天没有跟进的客户',
        why_now: '这些客户超过 90 天没有任何跟进记录。',
        why_you: '他们都在你的客户名单里。',
        next_action: '逐个确认是否仍在经营，或者移出名单。',
        lane: 'progress',
        source_kind: 'pmo',
        cohort: {
          members: STANDING_MEMBERS.map((name, i) => ({
            name,
            object_id: `cust_standing_${String(i + 1).padStart(2, '0')}`,
            source_created_at: new Date(now - (95 + i * 7) * day).toISOString(),
            destination: { kind: 'object', object_type: 'customer', object_id: `cust_standing_${String(i + 1).padStart(2, '0')}` },
          })),
        },
      },
    ],
  };
}


export const actions = {
  'home-brief-feed'(_input, ctx) {
    if (!ctx.currentUserId()) throw new ctx.WorldError('not_authenticated', 'not authenticated');
    const status = ctx.scenario().home_radar;
    const attention_radar = status === 'empty' || status === 'unavailable' || status === 'absent'
      ? { status, items: [], standing: [], updated_date: shanghaiDay(ctx.now()), deferred_count: 0 }
      : attentionRadar(ctx.now());
    return { ...brief(ctx), attention_radar };
  },
};
