// The settings sections' data: the user's Lark connection with a browser
// login, the connected knowledge folder, personal token usage and the
// preference prompt. State is kept per user.
//
// Reply shapes (the runtime's):
//   lark-auth-status → {applicable, configured, connected, identity, binding, error, error_code, pending_login}
//   start-lark-login / complete-lark-login → {login_id, status, verification_url, user_code, error}
//   knowledge-folder-* → {connected, root_path, allow_relative_dirs, error}; list-children → {root_path, root_name, children}
//   personal-token-usage → {name, updated_label, today, last7Days, last30Days}
//   get-/set-user-profile-prompt → {text, max_chars}
import fs from 'node:fs';
import path from 'node:path';

const MAX_CHARS = 500;

function stateOf(ctx) {
  const userId = ctx.currentUserId();
  if (!userId) throw new ctx.WorldError('not_authenticated', 'not authenticated');
  const doc = ctx.userState('settings', userId);
  const data = doc.read() ?? {
    lark: { connected: false, login: null, completions: 0 },
    folder: { connected: false, root_path: null, allow_relative_dirs: [] },
    prompt: '我负责华东区的大客户销售，回答先给结论再给证据。',
  };
  return { data, save: () => doc.write(data) };
}

function larkStatus(data) {
  const lark = data.lark;
  return {
    applicable: true,
    configured: true,
    connected: lark.connected,
    identity: lark.connected ? { display_name: '林晓岚', lark_open_id: 'ou_stand_in_lin' } : null,
    binding: lark.connected ? { lark_open_id: 'ou_stand_in_lin' } : null,
    error: null,
    error_code: null,
    pending_login: lark.login && lark.login.status === 'pending' ? lark.login : null,
  };
}

function series(n, stepLabel, base) {
  return Array.from({ length: n }, (_, i) => ({
    key: `p${i}`,
    label: stepLabel(i),
    date: stepLabel(i),
    totalTokens: base + ((i * 3731) % 9000),
    requestCount: 3 + (i % 5),
    officialCostUsd: Math.round((base + i * 100) / 1000) / 100,
  }));
}

export const actions = {
  'lark-auth-status'(_input, ctx) {
    return larkStatus(stateOf(ctx).data);
  },
  'start-lark-login'(_input, ctx) {
    const st = stateOf(ctx);
    const n = (st.data.lark.started ?? 0) + 1;
    st.data.lark.started = n;
    st.data.lark.completions = 0;
    st.data.lark.login = {
      login_id: `lark_login_${n}`, status: 'pending', verification_url: `https://lark.glimhaven.test/verify?code=QX${n}42`, user_code: `QX-${n}42`,
    };
    st.save();
    return { ...st.data.lark.login, status: 'awaiting_browser' };
  },
  'complete-lark-login'(input, ctx) {
    const st = stateOf(ctx);
    const login = st.data.lark.login;
    if (!login || login.login_id !== input.login_id) return { login_id: input.login_id, status: 'expired', error: '授权已过期，请重新连接' };
    st.data.lark.completions += 1;
    if (st.data.lark.completions === 1) {
      st.save();
      return { ...login, status: 'pending' };
    }
    st.data.lark.connected = true;
    st.data.lark.login = null;
    st.save();
    return { login_id: login.login_id, status: 'success' };
  },
  'cancel-lark-login'(_input, ctx) {
    const st = stateOf(ctx);
    st.data.lark.login = null;
    st.save();
    return { ok: true };
  },
  'lark-logout'(_input, ctx) {
    const st = stateOf(ctx);
    st.data.lark = { connected: false, login: null, completions: 0 };
    st.save();
    return { ok: true };
  },

  'knowledge-folder-status'(_input, ctx) {
    return { ...stateOf(ctx).data.folder, error: null };
  },
  'knowledge-folder-list-children'(input, ctx) {
    const root = String(input.root_path ?? '');
    if (!root || !fs.existsSync(root)) throw new ctx.WorldError('knowledge_folder_missing', '知识库文件夹不存在');
    const children = fs.readdirSync(root, { withFileTypes: true })
      .filter((d) => d.isDirectory() && !d.name.startsWith('.')).map((d) => d.name).sort();
    return { root_path: root, root_name: path.basename(root), children };
  },
  'knowledge-folder-connect'(input, ctx) {
    const st = stateOf(ctx);
    const root = String(input.root_path ?? '');
    if (!root || !fs.existsSync(root)) throw new ctx.WorldError('knowledge_folder_missing', '知识库文件夹不存在');
    st.data.folder = { connected: true, root_path: root, allow_relative_dirs: Array.isArray(input.allow_relative_dirs) ? input.allow_relative_dirs : [] };
    st.save();
    return { ...st.data.folder, error: null };
  },
  'knowledge-folder-disconnect'(_input, ctx) {
    const st = stateOf(ctx);
    st.data.folder = { connected: false, root_path: null, allow_relative_dirs: [] };
    st.save();
    return { ...st.data.folder, error: null };
  },

  'personal-token-usage'(_input, ctx) {
    stateOf(ctx);
    return {
      name: '林晓岚',
      updated_label: '今天 12:00',
      today: { totals: { totalTokens: 12_345, requestCount: 18, officialCostUsd: 0.42 }, rankings: { rank: 4 }, ranking_totals: null, series: series(12, (i) => `${String(i).padStart(2, '0')}:00`, 500) },
      last7Days: { totals: { totalTokens: 186_400, requestCount: 1_204, officialCostUsd: 6.3 }, rankings: { rank: 3 }, ranking_totals: { total: 48 }, series: series(7, (i) => `12/${8 + i}`, 20_000) },
      last30Days: { totals: { totalTokens: 812_000, requestCount: 5_230, officialCostUsd: 1_234.5 }, rankings: null, ranking_totals: { total: 48 }, series: series(30, (i) => `D${i + 1}`, 20_000) },
    };
  },

  'get-user-profile-prompt'(_input, ctx) {
    return { text: stateOf(ctx).data.prompt, max_chars: MAX_CHARS };
  },
  'set-user-profile-prompt'(input, ctx) {
    const st = stateOf(ctx);
    const text = String(input.text ?? '');
    if (text.length > MAX_CHARS) throw new ctx.WorldError('profile_prompt_too_long', `最多 ${MAX_CHARS} 字`);
    st.data.prompt = text;
    st.save();
    return { text, max_chars: MAX_CHARS };
  },
};
