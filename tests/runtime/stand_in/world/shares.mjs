// Document shares of the sample world. A creation runs for three status asks,
// is then ready while its receipt is saved for two more, then saved.
//
// Status record (every create, status, retry and regenerate reply):
// {operation_id, status: "running" | "ready" | "cancelled" | "not_found", phase,
//  remote_state, persistence_state: "pending" | "saved", title, url, view_code,
//  expires_at, duration_days, ticket_id}.

const RUNNING_ASKS = 3;
const SAVING_ASKS = 2;
const DAY = 86_400_000;

function requireUser(ctx) {
  const userId = ctx.currentUserId();
  if (!userId) throw new ctx.WorldError('not_signed_in', '请先登录');
  return userId;
}

function store(ctx, userId) {
  const file = ctx.userState('shares', userId);
  return { file, data: file.read({ next: 1, operations: {}, tickets: {} }) };
}

const text = (v) => (typeof v === 'string' ? v : '');
const days = (v) => (Number.isInteger(v) && v > 0 ? v : 7);

function titleOf(ctx, target) {
  if (target.kind === 'recording-note') return '会议纪要';
  if (!ctx.has('session') || !target.session_id) return 'Quor 整理';
  try {
    const snap = ctx.call('session', { session_id: target.session_id });
    const title = text(snap?.session?.title);
    if (target.kind === 'artifact') {
      const artifact = (snap?.artifacts ?? []).find((a) => a.id === target.artifact_id);
      return text(artifact?.title) || title || 'Quor 产出';
    }
    return title || 'Quor 回答';
  } catch {
    return 'Quor 回答';
  }
}

function issue(ctx, data, op) {
  const n = data.next;
  data.next += 1;
  const ticketId = `ticket_${ctx.now().toString(36)}_${n}`;
  op.ticket_id = ticketId;
  op.url = `https://share.glimhaven.test/d/${ticketId}`;
  op.view_code = String(100000 + ((ctx.now() + n * 7919) % 900000)).slice(0, 6);
  op.expires_at = new Date(ctx.now() + op.duration_days * DAY).toISOString();
  data.tickets[ticketId] = op.operation_id;
}

function record(op) {
  if (op.status === 'cancelled') return { operation_id: op.operation_id, status: 'cancelled' };
  if (op.status === 'running') return { operation_id: op.operation_id, status: 'running', phase: 'creating', remote_state: 'pending' };
  return {
    operation_id: op.operation_id, status: 'ready', phase: 'done', remote_state: 'created', persistence_state: op.persistence,
    title: op.title, url: op.url, view_code: op.view_code, expires_at: op.expires_at, duration_days: op.duration_days,
    ticket_id: op.ticket_id,
  };
}

function create(ctx, target, input) {
  const userId = requireUser(ctx);
  const operationId = text(input.operation_id);
  if (!operationId) throw new ctx.WorldError('invalid_input', '缺少分享操作 ID');
  const { file, data } = store(ctx, userId);
  const existing = data.operations[operationId];
  if (existing) return record(existing);
  const op = {
    operation_id: operationId, target, title: titleOf(ctx, target), duration_days: days(input.duration_days),
    status: 'running', asks: 0, persistence: 'pending',
  };
  data.operations[operationId] = op;
  file.write(data);
  return record(op);
}

/**
 * A status ask about the operation `input.operation_id` of the current user:
 * `step` moves it on, then it is saved and its record answered.
 */
function onOperation(ctx, input, step) {
  const userId = requireUser(ctx);
  const { file, data } = store(ctx, userId);
  const op = data.operations[text(input.operation_id)];
  if (!op) return { operation_id: text(input.operation_id), status: 'not_found' };
  step(op, data);
  file.write(data);
  return record(op);
}

export const actions = {
  'create-answer-document-share'(input, ctx) {
    return create(ctx, { kind: 'answer', session_id: text(input.session_id), message_id: text(input.message_id) }, input);
  },
  'create-artifact-document-share'(input, ctx) {
    return create(ctx, { kind: 'artifact', session_id: text(input.session_id), artifact_id: text(input.artifact_id) }, input);
  },
  'create-recording-note-document-share'(input, ctx) {
    return create(ctx, { kind: 'recording-note', job_id: text(input.job_id) }, input);
  },

  'document-share-creation-status'(input, ctx) {
    return onOperation(ctx, input, (op, data) => {
      if (op.status === 'cancelled') return;
      op.asks += 1;
      if (op.status === 'running' && op.asks >= RUNNING_ASKS) {
        op.status = 'ready';
        issue(ctx, data, op);
      } else if (op.status === 'ready' && op.persistence === 'pending' && op.asks >= RUNNING_ASKS + SAVING_ASKS) {
        op.persistence = 'saved';
      }
    });
  },

  'cancel-document-share-creation'(input, ctx) {
    return onOperation(ctx, input, (op) => {
      if (op.status === 'running') op.status = 'cancelled';
    });
  },

  'retry-document-share-persistence'(input, ctx) {
    return onOperation(ctx, input, (op) => {
      if (op.status === 'ready') op.persistence = 'saved';
    });
  },

  'revoke-document-share'(input, ctx) {
    const userId = requireUser(ctx);
    const { file, data } = store(ctx, userId);
    const opId = data.tickets[text(input.ticket_id)];
    if (!opId) throw new ctx.WorldError('share_not_found', '找不到这个分享链接');
    data.operations[opId].revoked = true;
    file.write(data);
    return { ok: true, ticket_id: text(input.ticket_id), status: 'revoked' };
  },

  'regenerate-document-share'(input, ctx) {
    const userId = requireUser(ctx);
    const { file, data } = store(ctx, userId);
    const opId = data.tickets[text(input.ticket_id)];
    if (!opId) throw new ctx.WorldError('share_not_found', '找不到这个分享链接');
    const op = data.operations[opId];
    delete data.tickets[op.ticket_id];
    op.duration_days = days(input.duration_days);
    op.revoked = false;
    op.persistence = 'saved';
    issue(ctx, data, op);
    file.write(data);
    return record(op);
  },
};
