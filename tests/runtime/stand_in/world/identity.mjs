// Signing in and out, the bootstrap and the setup state: who the user is
// (profile), which intents the start page offers, and the rest of the
// bootstrap gathered from the modules that own it.
import fs from 'node:fs';
import path from 'node:path';
import { loginResult, SERVER_MODEL_CONFIG, withBootstrapCredential } from '../lib/auth.mjs';
import { COMPANY, personFor, POC_S2P_USERS, userIdFor } from '../lib/people.mjs';
import { hostileMarkdown, hostilePlaces } from '../lib/hostile.mjs';
import { updateSettings } from '../lib/workspace.mjs';

export const INTENTS = [
  {
    id: 'weekly', title: '我有一份周报', helper: '生成本周重点、风险和下周行动', icon: 'clipboard',
    placeholder: '把周报贴进来，或者说说这周最重要的三件事…',
    seed_text: '帮我把这周的周报整理成重点、风险和下周行动。',
    task_brief: '读取用户提供的周报材料，按客户和项目归纳本周重点、风险与下周行动，给出结论先行的周报。',
  },
  {
    id: 'meeting', title: '我刚开完一个会', helper: '抽取行动项、决策和待确认问题', icon: 'mic',
    placeholder: '贴上会议纪要或录音转写…',
    seed_text: '帮我从这次会议里整理出决策、行动项和待确认的问题。',
    task_brief: '从会议材料中抽取已作出的决策、带负责人和时间的行动项，以及仍待确认的问题。',
  },
  {
    id: 'interview', title: '我刚访谈了客户', helper: '识别痛点、机会和下一步推进', icon: 'users',
    placeholder: '说说客户提到了什么…',
    seed_text: '帮我整理这次客户访谈的痛点、机会和下一步。',
    task_brief: '根据访谈记录识别客户痛点、潜在机会和推进所需的下一步。',
  },
  {
    id: 'opportunity', title: '分析客户 / 商机', helper: '判断健康度、赢率和升级事项', icon: 'goal',
    placeholder: '哪个客户或商机？',
    seed_text: '帮我看一下远航物流续约商机的健康度和赢率。',
    task_brief: '评估指定客户或商机的健康度、赢率和需要升级处理的事项。',
  },
  {
    id: 'offering', title: '判断产品 / 方案机会', helper: '提炼市场信号和下一步验证', icon: 'layers',
    placeholder: '描述你看到的市场信号…',
    seed_text: '帮我判断这个方案机会值不值得投入。',
    task_brief: '提炼产品或方案机会背后的市场信号，给出需要验证的假设和下一步。',
  },
  {
    id: 'quillmart', title: '经营分析 / 项目进展', helper: '查经营事实、识风险、推项目', icon: 'chart-combined',
    placeholder: '想看哪块经营数据或哪个项目？',
    seed_text: '帮我看一下华东区本季度的经营进展和风险。',
    task_brief: '查询经营事实与项目进展，识别风险并提出推进建议。',
  },
  {
    id: 'feedback', title: '反馈意见', helper: '告诉我们哪里好用、哪里不好用', icon: 'message-circle',
    placeholder: '说说你的感受…',
    seed_text: '我想反馈一些使用 Quor 的感受。',
    task_brief: '主动问候用户，引导用户说出对 Quor 的具体反馈，并复述确认。',
  },
];

const OPERATING_OVERVIEW = `# 客户

## 远航物流续约
> 续约谈判 · 陈墨跟进
<!-- context: customers/远航物流.md, deals/远航物流-续约.md -->
采购已确认明年预算，报价需在周三前发出。

## 星河零售试点
> 试点验收 · 许宁支持
验收卡在数据口径，需要和对方财务对齐一次。

## 远航物流回款跟进
> 回款 · 高越协助
第二笔回款已到账，第三笔约定在月底。

# 商机

## 青禾医疗新院区
> 方案评估
新增两位决策人，下周安排演示。

# 经营单元

## 华东大客户部季度目标
> Q4 · 完成率 82%
回款比上周好转，仍有两笔大单待签。
`;

function state(ctx, userId) {
  return ctx.userState('identity', userId);
}

function profileOf(ctx, userId) {
  const stored = state(ctx, userId).read();
  if (stored && stored.profile && stored.profile.user_id === userId) return stored.profile;
  return personFor(userId, userId);
}

function signedInUser(ctx) {
  const sc = ctx.scenario();
  const userId = ctx.currentUserId();
  return !sc.bootstrap_not_ready && userId ? userId : null;
}

function setupState(ctx, input) {
  const userId = signedInUser(ctx);
  const deployment = input._quor_private_deployment;
  return {
    status: userId ? 'ready' : 'needs_login',
    service_authenticated: userId !== null,
    service_auth_expires_at: userId ? new Date(ctx.now() + 3600_000).toISOString() : null,
    current_company_slug: (deployment && deployment.company_slug) || COMPANY.slug,
    current_user_id: userId,
    model_configured: true,
  };
}

function optional(ctx, action, fallback) {
  return ctx.has(action) ? ctx.call(action, {}) : fallback;
}

export function seedUser(ctx, userId) {
  const profile = profileOf(ctx, userId);
  const marker = state(ctx, userId).read() ?? {};
  if (marker.overview_seeded) return;
  // Without a memo the start page shows the preparation (overview.mjs builds one).
  if (!profile.first_run && !ctx.scenario().overview_absent) {
    const file = path.join(ctx.userDir(userId), 'quor', 'operating-overview.md');
    if (!fs.existsSync(file)) {
      fs.mkdirSync(path.dirname(file), { recursive: true });
      // The hostile world writes its memo hostile, as it sends its replies (lib/hostile.mjs).
      fs.writeFileSync(file, hostilePlaces(ctx.scenario()) ? hostileMarkdown(OPERATING_OVERVIEW) : OPERATING_OVERVIEW);
    }
  }
  state(ctx, userId).write({ ...marker, profile, overview_seeded: true });
}

export const actions = {
  login(input, ctx) {
    const deployment = input._quor_private_deployment;
    const userId = userIdFor(input.username);
    const profile = personFor(userId, input.username);
    const previous = state(ctx, userId).read() ?? {};
    state(ctx, userId).write({ ...previous, profile });
    updateSettings(ctx.workspace, (s) => {
      s.current_user_id = userId;
    });
    ctx.seedUser(userId);
    return loginResult(input, {
      userId,
      displayName: profile.display_name,
      companySlug: (deployment && deployment.company_slug) || COMPANY.slug,
      role: profile.role,
    });
  },

  logout(_input, ctx) {
    updateSettings(ctx.workspace, (s) => {
      delete s.current_user_id;
    });
    return { ok: true };
  },

  'initialize-user'(input) {
    return { ok: true, user_id: input.user_id ?? null };
  },

  bootstrap(input, ctx) {
    const userId = signedInUser(ctx);
    const result = {
      setupState: setupState(ctx, input),
      profile: userId ? profileOf(ctx, userId) : null,
      devToolsAllowed: false,
      pocS2pEnabled: userId ? POC_S2P_USERS.has(userId) : false,
      intents: userId ? INTENTS : [],
      workspaceOverview: userId ? optional(ctx, 'overview', null) : null,
      sessions: userId ? optional(ctx, 'list-sessions', []) : [],
      sessionGroups: userId ? optional(ctx, 'list-session-groups', null) : null,
      serverModelConfig: SERVER_MODEL_CONFIG,
    };
    return withBootstrapCredential(result, input, ctx.scenario().refresh_on_bootstrap);
  },

  'setup-state'(input, ctx) {
    return setupState(ctx, input);
  },

  profile(_input, ctx) {
    const userId = ctx.currentUserId();
    return userId ? profileOf(ctx, userId) : null;
  },

  // As a runtime answers: signed in only while it holds a user (a logout that failed after clearing it included).
  'validate-service-auth'(_input, ctx) {
    return ctx.currentUserId()
      ? { authenticated: true, serverModelConfig: SERVER_MODEL_CONFIG }
      : { authenticated: false, reason: 'missing', serverModelConfig: SERVER_MODEL_CONFIG };
  },
};

