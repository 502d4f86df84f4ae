// The operating overview's preparation: a user without an overview (the
// first-run account, or anyone when a scenario says so) gets one about 8 s
// after the preparation starts. Meanwhile the status reports "running" with
// a progress line; then the memo is written where the page reads it,
// `quor/users/<user folder>/quor/operating-overview.md`.
//
// Reply shapes (the runtime's):
//   operating-overview-bootstrap-status → {status, reason, progress, runtime_credential_available}
//     status: "ready" (the memo exists), "not_started", "running", "failed", "blocked"
//   operating-overview-bootstrap-start ({reason, force}) → {accepted, ...the status after the start};
//     only "not_started" or "failed" starts (forced or not)
//
// Scenario keys: `overview_absent` (no memo is seeded at login; identity.mjs
// reads it), `overview_bootstrap` "failed" (every start fails), "blocked"
// (no operating brief: blocked, missing_operating_brief) or "no_credential"
// (blocked, missing_runtime_credential, no runtime credential).
import fs from 'node:fs';
import path from 'node:path';
import { hostileMarkdown, hostilePlaces } from '../lib/hostile.mjs';
import { personFor } from '../lib/people.mjs';
import { requireUser } from '../lib/userState.mjs';

/** How long a preparation runs before the memo is there (times the world's time scale). */
export const BUILD_MS = 8000;

const PROGRESS = [
  [0, '正在读取你的经营事实投影…'],
  [3000, '正在理解你的经营范围…'],
  [6000, '正在生成经营视图…'],
];

function memoFile(ctx, userId) {
  return path.join(ctx.userDir(userId), 'quor', 'operating-overview.md');
}

/** The memo written for a user: their unit's customers, one opportunity and their goal, in the parser's shape. */
function memoFor(userId) {
  const person = personFor(userId, userId);
  return `# 客户

## 南屿食品渠道拓展
> 渠道签约 · ${person.display_name}负责
<!-- context: customers/南屿食品.md -->
两家经销商已确认意向，下周确定首批铺货城市。

## 海川医药区域续约
> 续约 · 高越协助
合同月底到期，对方希望把培训服务打包进来。

# 商机

## 云帆科技门店数字化
> 方案评估
对方 IT 负责人要一份分阶段的实施计划。

# 经营单元

## ${person.operating_unit_name}季度目标
> Q4 · 完成率 64%
渠道新签落后计划，回款节奏正常。
`;
}

function state(ctx, userId) {
  return ctx.userState('overview', userId);
}

function blocked(sc) {
  if (sc.overview_bootstrap === 'blocked') return { status: 'blocked', reason: 'missing_operating_brief', runtime_credential_available: true };
  if (sc.overview_bootstrap === 'no_credential') return { status: 'blocked', reason: 'missing_runtime_credential', runtime_credential_available: false };
  return null;
}

function writeMemo(ctx, userId) {
  const file = memoFile(ctx, userId);
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(`${file}.tmp`, hostilePlaces(ctx.scenario()) ? hostileMarkdown(memoFor(userId)) : memoFor(userId));
  fs.renameSync(`${file}.tmp`, file);
}

/** Whether the memo is there, writing it when the running preparation has run long enough. */
function finishIfDue(ctx, userId, run) {
  if (fs.existsSync(memoFile(ctx, userId))) return true;
  if (!run || run.failed || ctx.now() - run.started_at < BUILD_MS * ctx.timeScale) return false;
  writeMemo(ctx, userId);
  return true;
}

function statusOf(ctx, userId) {
  const sc = ctx.scenario();
  const run = state(ctx, userId).read();
  if (finishIfDue(ctx, userId, run)) return { status: 'ready', runtime_credential_available: true };
  const stop = blocked(sc);
  if (stop) return stop;
  if (!run) return { status: 'not_started', runtime_credential_available: true };
  if (run.failed) return { status: 'failed', runtime_credential_available: true };
  const elapsed = (ctx.now() - run.started_at) / ctx.timeScale;
  const progress = PROGRESS.filter(([at]) => elapsed >= at).at(-1)[1];
  return { status: 'running', progress, runtime_credential_available: true };
}

export const actions = {
  'operating-overview-bootstrap-status'(_input, ctx) {
    return statusOf(ctx, requireUser(ctx));
  },

  'operating-overview-bootstrap-start'(input, ctx) {
    const userId = requireUser(ctx);
    const now = statusOf(ctx, userId);
    // Only a preparation that has not started or that failed starts; `force` does not replace an existing memo here.
    if (now.status !== 'not_started' && now.status !== 'failed') return { accepted: false, ...now };
    const run = { started_at: ctx.now(), reason: typeof input.reason === 'string' ? input.reason : null, failed: ctx.scenario().overview_bootstrap === 'failed' };
    state(ctx, userId).write(run);
    // The memo appears by itself, whether or not anyone asks for the status.
    if (!run.failed) {
      ctx.schedule(BUILD_MS * ctx.timeScale, () => {
        const current = state(ctx, userId).read();
        if (current && current.started_at === run.started_at && !fs.existsSync(memoFile(ctx, userId))) writeMemo(ctx, userId);
      });
    }
    return { accepted: true, ...statusOf(ctx, userId) };
  },
};
