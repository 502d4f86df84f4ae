// Answer feedback of the sample world: the feedback log, adjudications per
// session, and the error attribution that follows a bad answer.
//
// Replies:
// - `adjudicate-answer`: {case_id, status: "recorded", target_path, attribution_triggered}
//   (triggered for bad answers).
// - `list-adjudications`: an array of {trace_id, state: "finished", decision, scene, answer_bad_types}.
// - `get-attribution`: {task: {state: "pending", attempts}} for the first two
//   asks after a bad answer, then {result}; {} when nothing was asked for.

function requireUser(ctx) {
  const userId = ctx.currentUserId();
  if (!userId) throw new ctx.WorldError('not_signed_in', '请先登录');
  return userId;
}

function state(ctx, userId) {
  const file = ctx.userState('feedback', userId);
  return { file, data: file.read({ adjudications: [], attribution_asks: {}, log: [] }) };
}

const text = (v) => (typeof v === 'string' ? v : '');

function attributionResult(badTypes) {
  return {
    status: 'attributed',
    user_label_agreement: 'agree',
    error_code: null,
    hypotheses: [
      {
        rank: 1, cause_category: 'read_coverage_gap', confidence: 0.72,
        note: `回答引用了上周的回款数字，本周的回款表没有读到（用户标注：${badTypes.join('、') || '未标注'}）。`,
        evidence: [{ kind: 'file', ref: 'sources/pipeline-q4.csv' }],
      },
      { rank: 2, cause_category: 'reasoning_or_synthesis_error', confidence: 0.31, note: '两个客户的阶段在汇总时被对调。', evidence: [] },
    ],
    cost: { llm_calls: 4, drilldown_rounds: 2, elapsed_ms: 18_400 },
    provenance: { timeline: 'full', evidence_ledger: 'read-args', thinking: 'present', degraded: [] },
  };
}

export function seedUser(ctx, userId) {
  const { file } = state(ctx, userId);
  if (file.exists()) return;
  // The weekly brief was already marked a good answer.
  file.write({
    adjudications: [{
      session_id: 'sess_sample_04', trace_id: 'trace_sample_4', state: 'finished', decision: 'good', scene: 'pmo',
      answer_bad_types: [], case_id: 'case_sample_4',
    }],
    attribution_asks: {},
    log: [],
  });
}

export const actions = {
  'log-answer-feedback'(input, ctx) {
    const userId = ctx.currentUserId();
    if (!userId) return { ok: true };
    const { file, data } = state(ctx, userId);
    data.log.push({ at: new Date(ctx.now()).toISOString(), level: text(input.level), message: text(input.message), fields: input.fields ?? null });
    data.log = data.log.slice(-200);
    file.write(data);
    return { ok: true };
  },

  'list-adjudications'(input, ctx) {
    const userId = ctx.currentUserId();
    if (!userId) return [];
    return state(ctx, userId).data.adjudications
      .filter((a) => a.session_id === input.session_id)
      .map(({ trace_id, state: st, decision, scene, answer_bad_types }) => ({ trace_id, state: st, decision, scene, answer_bad_types }));
  },

  'adjudicate-answer'(input, ctx) {
    const userId = requireUser(ctx);
    const sessionId = text(input.session_id);
    const traceId = text(input.trace_id);
    if (!sessionId || !traceId) throw new ctx.WorldError('invalid_input', '缺少会话或 trace_id');
    const decision = input.decision === 'bad' ? 'bad' : 'good';
    const { file, data } = state(ctx, userId);
    const caseId = `case_${ctx.now().toString(36)}_${data.adjudications.length + 1}`;
    data.adjudications = data.adjudications.filter((a) => a.trace_id !== traceId);
    data.adjudications.push({
      session_id: sessionId, trace_id: traceId, state: 'finished', decision, scene: text(input.scene),
      answer_bad_types: Array.isArray(input.answer_bad_types) ? input.answer_bad_types.filter((t) => typeof t === 'string') : [],
      case_id: caseId, turn_end: input.turn_end ?? null,
    });
    if (decision === 'bad') data.attribution_asks[traceId] = 0;
    file.write(data);
    return { case_id: caseId, status: 'recorded', target_path: `quor/adjudications/${caseId}.json`, attribution_triggered: decision === 'bad' };
  },

  'get-attribution'(input, ctx) {
    const userId = requireUser(ctx);
    const traceId = text(input.trace_id);
    const { file, data } = state(ctx, userId);
    const bad = data.adjudications.find((a) => a.trace_id === traceId && a.decision === 'bad');
    if (!bad) return {};
    const asks = (data.attribution_asks[traceId] ?? 0) + 1;
    data.attribution_asks[traceId] = asks;
    file.write(data);
    if (asks <= 2) return { task: { state: 'pending', attempts: asks } };
    return { result: attributionResult(bad.answer_bad_types) };
  },
};
