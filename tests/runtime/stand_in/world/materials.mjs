// Business materials: the outputs the agent wrote into the sample
// conversations, materials colleagues shared, and reports (mine and those
// submitted to me), spread over three months. The list filters, pages and
// groups them by month and day in Asia/Shanghai; references resolve to
// files the composer can attach; archived outputs can be deleted.
//
// Reply shapes the page reads (the runtime's, not the core's):
//   business-materials → {items, total, groups: {mine, submitted_by_others},
//     time_groups: [{month, count, days: [{day, count}]}], next_cursor}
//   resolve-business-material-ref → {title, localPath, filePath, kind, materialId, byteSize}
//   fetch-source → {ok, text, title} or {ok: false, reason, message}
//   save-fetched-source → {status: "saved", file_path, file_name}
//   delete-output-material → {ok, already_deleted, file_removed}
//   project-material-download → {file_path, file_name}: the file, downloaded into the
//     user's cache .state/quillmart-project-material-downloads/<project>/<material>/
//     (the core checks that place before it opens or saves the file)
//
// Shared items are inbox items. Until the work panel's inbox module keeps
// them, their list lives here; it marks and archives them through
// `sharedInbox` below.
import fs from 'node:fs';
import path from 'node:path';
import { COLLEAGUES, CUSTOMERS } from '../lib/people.mjs';
import { recordingNoteMaterial } from './recordings.mjs';
import { tinyPdf } from './workpanel.mjs';
import { seededState } from '../lib/userState.mjs';

const DAY = 86_400_000;
const SHANGHAI = 8 * 3600_000;
const iso = (ms) => new Date(ms).toISOString();

const REPORT_BODY = (title) => `---
title: ${title}
author: 林晓岚
---
<!-- generated from the weekly ledger -->
# ${title}

## 本期重点
- ${CUSTOMERS.yuanhang.name}续约报价周三前发出，采购已确认预算。
- ${CUSTOMERS.xinghe.name}试点验收卡在数据口径，需要和对方财务对齐。

## 风险
- 两笔大单待签，回款节奏可能后移一周。
`;

const TABLE_BODY = `客户,合同额（万元）,已回款（万元）,回款率
${CUSTOMERS.yuanhang.name},320,240,75%
${CUSTOMERS.xinghe.name},180,90,50%
${CUSTOMERS.qinghe.name},260,0,0%
`;

const OUTPUT_TITLES = [
  '远航物流续约报价策略', '远航物流采购会议纪要', '合同违约条款风险清单', '华东区第50周周报', 'Q4 回款预测',
  '星河零售试点验收清单', '青禾医疗新院区方案要点', '星河零售门店访谈纪要', '渠道伙伴激励方案草稿', '下周团队安排',
  '远航物流报价对比表', '华东区第49周周报', '星河零售数据口径说明', '青禾医疗决策人地图', '渠道返点测算',
  '华东区第48周周报', '远航物流续约时间线', '星河零售验收会议纪要', '青禾医疗演示脚本', 'Q3 经营复盘',
  '华东区第47周周报', '远航物流客户画像', '星河零售二期机会评估', '团队季度目标拆解',
];

/** The materials of one user, written once and then kept in the user's world state. */
function seed(ctx, userId) {
  const now = ctx.now();
  const outputs = OUTPUT_TITLES.map((title, i) => {
    const sessionId = `sess_sample_${String((i % 10) + 1).padStart(2, '0')}`;
    const isTable = i === 10;
    const file = isTable ? '远航物流报价对比表.csv' : `${title}.md`;
    return {
      id: `out_${String(i + 1).padStart(2, '0')}`, kind: 'output', title, summary: `${title}，由 Quor 在对话中整理。`,
      sourceLabel: '对话产出', statusLabel: i % 4 === 3 ? '未提交' : '已提交',
      occurredAt: iso(now - i * 3.7 * DAY - (i % 3) * 3600_000),
      archivedAt: i === 5 || i === 12 || i === 20 ? iso(now - i * 3.7 * DAY + DAY) : null,
      filePath: path.join(ctx.userDir(userId), 'workspace', 'outputs', file),
      artifactId: `artifact_out_${i + 1}`, sessionId, referenceMode: 'local_file', missingFile: false,
      body: isTable ? TABLE_BODY : REPORT_BODY(title),
    };
  });
  // The last output's file is gone and it has no source: nothing to reference.
  Object.assign(outputs[23], { referenceMode: null, missingFile: true, sessionId: null });

  const shared = [
    ['sh_01', '远航物流历史合同摘要', 0, true, 'src_sh_01', 'shared/远航物流历史合同摘要.md', 0.4],
    ['sh_02', '星河零售试点数据口径', 1, true, 'src_sh_02', 'shared/星河零售试点数据口径.md', 2],
    ['sh_03', '青禾医疗院区建设规划', 2, true, 'src_sh_03', 'shared/青禾医疗院区建设规划.docx', 6],
    ['sh_04', '华东区大客户名单', 0, false, 'src_sh_04', 'shared/华东区大客户名单.csv', 12],
    ['sh_05', '渠道政策 2027 草案', 1, false, 'src_forbidden', 'shared/渠道政策2027草案.md', 20],
    ['sh_06', '竞品报价参考', 2, false, 'src_revoked', 'shared/竞品报价参考.md', 34],
    ['sh_07', '星河零售门店分布', 0, false, 'src_sh_07', 'shared/星河零售门店分布.md', 48],
    ['sh_08', '去年四季度复盘', 1, false, 'src_sh_08', 'shared/去年四季度复盘.md', 70],
  ].map(([id, title, who, unread, sourceId, sourceRef, daysAgo]) => ({
    id, kind: 'shared', title, summary: `${COLLEAGUES[who].display_name}分享给你的资料。`,
    sourceLabel: `${COLLEAGUES[who].display_name} 分享`, unread, occurredAt: iso(now - daysAgo * DAY),
    archivedAt: id === 'sh_08' ? iso(now - 60 * DAY) : null, filePath: null,
    path: `inbox/shared/${id}${path.extname(sourceRef) || '.md'}`, referenceMode: 'server_fetch', missingFile: false,
    ref: { sourceId, sourceRef, authorUserId: COLLEAGUES[who].user_id },
    // The runtime's processed copy in the user's folder, as an artifact reference the core resolves.
    processed: `sources/processed/${sourceRef}`,
  }));

  const reports = [
    ['rep_01', 'mine', 'weekly', '2026 第50周', '已提交', false, 1],
    ['rep_02', 'mine', 'weekly', '2026 第49周', '已提交', false, 8],
    ['rep_03', 'mine', 'monthly', '2026年11月', '未提交', false, 15],
    ['rep_04', 'mine', 'quarterly', '2026 Q3', '已提交', false, 75],
    ['rep_05', 'submitted_by_others', 'daily', '12月14日', '已提交', true, 0.2],
    ['rep_06', 'submitted_by_others', 'weekly', '2026 第50周', '已提交', true, 2],
    ['rep_07', 'submitted_by_others', 'weekly', '2026 第49周', '已提交', false, 9],
    ['rep_08', 'submitted_by_others', 'semiannual', '2026 上半年', '已提交', false, 40],
    ['rep_09', 'submitted_by_others', 'annual', '2025 年度', '已提交', false, 85],
  ].map(([id, group, reportType, period, statusLabel, unread, daysAgo], i) => {
    const who = COLLEAGUES[i % COLLEAGUES.length];
    const mine = group === 'mine';
    return {
      id, kind: 'report', title: `${mine ? '林晓岚' : who.display_name}的${period}汇报`, summary: '经营进展、风险与下期计划。',
      sourceLabel: mine ? '我提交的' : `${who.display_name} 提交`, group, reportType, period, statusLabel, unread,
      occurredAt: iso(now - daysAgo * DAY), archivedAt: null,
      filePath: mine ? path.join(ctx.userDir(userId), 'reports', `${id}.md`) : null,
      referenceMode: id === 'rep_09' ? 'server_fetch' : mine ? 'local_file' : 'server_fetch', missingFile: false,
      ref: mine ? { filePath: `reports/${id}.md` } : { sourceId: id === 'rep_09' ? 'src_empty' : `src_${id}`, sourceRef: `reports/${id}.md`, authorUserId: who.user_id },
      body: REPORT_BODY(`${period}汇报`),
    };
  });

  for (const m of [...outputs, ...reports]) {
    if (m.filePath && !m.missingFile) {
      fs.mkdirSync(path.dirname(m.filePath), { recursive: true });
      fs.writeFileSync(m.filePath, m.body);
    }
  }
  for (const m of shared) {
    const file = path.join(ctx.userDir(userId), ...m.processed.split('/'));
    fs.mkdirSync(path.dirname(file), { recursive: true });
    fs.writeFileSync(file, sourceText(m));
  }
  return { outputs, shared, reports };
}

// A state from before the shared items had their processed copies is seeded again.
function stateOf(ctx) {
  return seededState(ctx, 'materials', seed, (data) => Array.isArray(data.outputs) && Array.isArray(data.shared) && data.shared.every((m) => typeof m.processed === 'string'));
}

/** The shared items of the current user, for the inbox module: read, and change one by path. */
export const sharedInbox = {
  list: (ctx) => stateOf(ctx).data.shared,
  /** Reports colleagues submitted: the inbox lists them too. */
  submittedReports: (ctx) => stateOf(ctx).data.reports.filter((m) => m.group === 'submitted_by_others'),
  update(ctx, itemPath, change) {
    const st = stateOf(ctx);
    const item = st.data.shared.find((m) => m.path === itemPath || m.id === itemPath);
    if (!item) throw new ctx.WorldError('inbox_item_not_found', `没有这条分享：${itemPath}`);
    change(item);
    st.save();
    return item;
  },
  /** A submitted report by its inbox file: its read mark, as the materials list shows it. */
  reportByFile(ctx, itemPath) {
    return stateOf(ctx).data.reports.find((m) => m.group === 'submitted_by_others' && reportInboxFile(m) === itemPath) ?? null;
  },
  markReportRead(ctx, id, readAt) {
    const st = stateOf(ctx);
    const item = st.data.reports.find((m) => m.id === id);
    if (!item) return;
    item.unread = false;
    item.readAt ??= readAt;
    st.save();
  },
};

/** The outputs as artifacts of their conversations: the work panel reads their content through this. */
export const outputArtifacts = {
  find(ctx, sessionId, artifactId) {
    const m = stateOf(ctx).data.outputs.find((o) => o.artifactId === artifactId && o.sessionId === sessionId);
    if (!m || m.deletedAt || m.missingFile) return null;
    return { filePath: m.filePath, fileName: path.basename(m.filePath) };
  },
};

// ---- time in Asia/Shanghai ------------------------------------------------

function shanghaiDay(ms) {
  return new Date(ms + SHANGHAI).toISOString().slice(0, 10);
}

function inRange(range, occurredAt, now) {
  if (!range || range === 'all') return true;
  const ms = Date.parse(occurredAt);
  if (Number.isNaN(ms)) return false;
  const day = shanghaiDay(ms);
  const today = shanghaiDay(now);
  if (range === 'today') return day === today;
  if (range === 'month') return day.slice(0, 7) === today.slice(0, 7);
  if (range === 'week') {
    const dayNo = Math.floor((ms + SHANGHAI) / DAY);
    const nowNo = Math.floor((now + SHANGHAI) / DAY);
    const weekday = new Date(now + SHANGHAI).getUTCDay();
    const monday = nowNo - ((weekday + 6) % 7);
    return dayNo >= monday && dayNo < monday + 7;
  }
  if (/^\d{4}-\d{2}$/.test(range)) return day.slice(0, 7) === range;
  if (/^\d{4}-\d{2}-\d{2}$/.test(range)) return day === range;
  return false;
}

function timeGroups(items) {
  const months = new Map();
  for (const m of items) {
    const ms = Date.parse(m.occurredAt);
    if (Number.isNaN(ms)) continue;
    const day = shanghaiDay(ms);
    const month = day.slice(0, 7);
    if (!months.has(month)) months.set(month, new Map());
    const days = months.get(month);
    days.set(day, (days.get(day) ?? 0) + 1);
  }
  return [...months.entries()].sort((a, b) => (a[0] < b[0] ? 1 : -1)).map(([month, days]) => ({
    month,
    count: [...days.values()].reduce((a, b) => a + b, 0),
    days: [...days.entries()].sort((a, b) => (a[0] < b[0] ? 1 : -1)).map(([day, count]) => ({ day, count })),
  }));
}

/** The item as listed; a shared item keeps its inbox `path` for the inbox actions. */
function publicItem(m) {
  const { body: _b, processed: _p, ...rest } = m;
  return rest;
}

function listOf(data, category) {
  if (category === 'output') return data.outputs.filter((m) => !m.deletedAt);
  if (category === 'shared') return data.shared;
  if (category === 'report') return data.reports;
  return null;
}

// ---- bodies and references ---------------------------------------------------

function findMaterial(data, kind, id) {
  const list = kind === 'output' ? data.outputs : kind === 'shared' ? data.shared : kind === 'report' ? data.reports : null;
  const found = list ? list.find((m) => m.id === id) ?? null : null;
  if (found || kind !== 'shared') return found;
  // The inbox opens its items by path: shared items by theirs, submitted reports under inbox/reports/.
  return data.shared.find((m) => m.path === id) ?? data.reports.find((m) => m.group === 'submitted_by_others' && reportInboxFile(m) === id) ?? null;
}

function sourceText(m) {
  if (m.body) return m.body;
  if (/\.csv$/i.test(m.ref?.sourceRef ?? '')) return TABLE_BODY;
  return REPORT_BODY(m.title);
}

function fetchBySource(data, sourceId) {
  if (sourceId === 'src_forbidden') return { ok: false, reason: 'permission_denied' };
  if (sourceId === 'src_revoked') return { ok: false, reason: 'revoked', message: '分享人已撤销这份资料' };
  const m = [...data.shared, ...data.reports].find((x) => x.ref?.sourceId === sourceId);
  if (!m) return { ok: false, reason: 'not_found', message: '找不到这份资料' };
  if (sourceId === 'src_empty') return { ok: true, title: m.title, text: '' };
  return { ok: true, title: m.title, text: sourceText(m) };
}

// A source the server will not give (no permission, or revoked) is a failed fetch; material_ref_forbidden
// means a file outside the user's folder, which no source refusal is.
const FETCH_CODE = { permission_denied: 'material_ref_fetch_failed', revoked: 'material_ref_fetch_failed', not_found: 'material_ref_unavailable' };

function resolveMaterial(ctx, st, input) {
  const { WorldError } = ctx;
  const kind = input.kind;
  if (kind === 'session') return resolveSession(ctx, st, input);
  if (kind === 'recording') {
    if (ctx.scenario().recording_ledger_unreadable) throw new WorldError('recording_ledger_unreadable', 'recording ledger unreadable');
    const note = recordingNoteMaterial(ctx, input.id);
    const file = path.join(ctx.userDir(st.userId), 'materials-cache', `recording-${input.id}.md`);
    fs.mkdirSync(path.dirname(file), { recursive: true });
    fs.writeFileSync(file, note.content);
    return { title: note.title, localPath: file, filePath: file, kind: 'recording', materialId: input.id, byteSize: fs.statSync(file).size };
  }
  const m = findMaterial(st.data, kind, input.id);
  if (!m) throw new WorldError(kind === 'output' || kind === 'shared' || kind === 'report' ? 'material_ref_unavailable' : 'material_ref_invalid', 'no such material');
  if (m.filePath && !m.missingFile) {
    if (!m.filePath.startsWith(ctx.userDir(st.userId))) throw new WorldError('material_ref_forbidden', 'outside the user folder');
    const size = fs.existsSync(m.filePath) ? fs.statSync(m.filePath).size : -1;
    if (size < 0) throw new WorldError('material_ref_unavailable', 'the file is gone');
    return { title: m.title, localPath: m.filePath, filePath: m.filePath, kind: m.kind, materialId: m.id, byteSize: size };
  }
  const sourceId = input.source_id ?? m.ref?.sourceId;
  if (!sourceId) throw new WorldError('material_ref_unavailable', 'no file and no source');
  const fetched = fetchBySource(st.data, sourceId);
  if (!fetched.ok) throw new WorldError(FETCH_CODE[fetched.reason] ?? 'material_ref_fetch_failed', fetched.message ?? fetched.reason);
  if (!fetched.text.trim()) throw new WorldError('material_ref_not_readable', 'empty body');
  const ext = (/\.([A-Za-z0-9]{1,10})$/.exec(input.source_ref ?? m.ref?.sourceRef ?? '') ?? [])[1] ?? 'md';
  // An inbox material lands in the user's inbox folder and is named by its
  // file there (the form the inbox marks and archives by); others in a cache.
  const inboxFile = inboxFileOf(m);
  const file = inboxFile ? path.join(ctx.userDir(st.userId), inboxFile) : path.join(ctx.userDir(st.userId), 'materials-cache', `${m.id}.${ext}`);
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, fetched.text);
  return { title: m.title, localPath: file, filePath: inboxFile ?? file, kind: m.kind, materialId: m.id, byteSize: Buffer.byteLength(fetched.text) };
}

/** The inbox-relative file of a shared item or of a report submitted to the user; null for anything else. */
function inboxFileOf(m) {
  if (m.kind === 'shared') return m.path;
  if (m.kind === 'report' && m.group === 'submitted_by_others') return reportInboxFile(m);
  return null;
}

export function reportInboxFile(m) {
  return `inbox/reports/${m.id}${path.extname(m.ref?.sourceRef ?? '') || '.md'}`;
}

function resolveSession(ctx, st, input) {
  const { WorldError } = ctx;
  let snap;
  try {
    snap = ctx.call('session', { session_id: input.id });
  } catch {
    throw new WorldError('session_ref_unreadable', 'the conversation cannot be read');
  }
  const turns = Array.isArray(snap?.conversation) ? snap.conversation : [];
  if (turns.length === 0) throw new WorldError('session_ref_empty', 'the conversation is empty');
  const text = turns.map((t) => `${t.role === 'user' ? '我' : 'Quor'}：${t.text ?? t.content ?? ''}`).join('\n\n');
  const title = snap.session?.title || snap.title || '对话';
  const file = path.join(ctx.userDir(st.userId), 'materials-cache', `session-${input.id}.md`);
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, `# ${title}\n\n${text}\n`);
  return { title, localPath: file, filePath: file, kind: 'session', materialId: input.id, byteSize: fs.statSync(file).size };
}

function delay(ctx, value) {
  const ms = Number(ctx.scenario().materials_delay_ms ?? 0) * ctx.timeScale;
  if (!(ms > 0)) return value;
  return new Promise((resolve) => ctx.schedule(ms, () => resolve(value)));
}

/** The original files of project materials that answers link to ("打开原件" / "下载原件"). */
const PROJECT_MATERIALS = {
  'pj-yuanhang-renewal': {
    'mat-contract-2027': { name: '远航物流续约合同（2027 版草案）.pdf', pdf: 'Yuanhang renewal contract 2027 draft' },
  },
};

export const actions = {
  'project-material-download'(input, ctx) {
    const project = Object.hasOwn(PROJECT_MATERIALS, String(input.project_id)) ? PROJECT_MATERIALS[input.project_id] : null;
    const material = project && Object.hasOwn(project, String(input.material_id)) ? project[input.material_id] : null;
    if (!material) {
      throw new ctx.WorldError('project_material_not_found', `没有这份项目材料：${input.project_id}/${input.material_id}`);
    }
    const userId = ctx.currentUserId();
    if (!userId) throw new ctx.WorldError('not_signed_in', 'no user is signed in');
    const file = path.join(ctx.userDir(userId), '.state', 'quillmart-project-material-downloads', input.project_id, input.material_id, material.name);
    fs.mkdirSync(path.dirname(file), { recursive: true });
    fs.writeFileSync(file, tinyPdf(material.pdf));
    return { file_path: file, file_name: material.name };
  },

  'business-materials'(input, ctx) {
    const st = stateOf(ctx);
    const category = input.category;
    const all = listOf(st.data, category);
    if (!all) throw new ctx.WorldError('business_material_category_invalid', `未知的材料分类：${category}`);
    if (ctx.scenario().materials_fail) throw new ctx.WorldError('business_materials_unavailable', '经营材料服务暂时不可用');
    const query = typeof input.query === 'string' ? input.query.trim().toLowerCase() : '';
    const archivable = category === 'output' || category === 'shared';
    const base = all.filter((m) => {
      if (archivable && (input.include_archived === true) !== Boolean(m.archivedAt)) return false;
      if (input.read_state === 'unread' && !m.unread) return false;
      if (query && !`${m.title} ${m.sourceLabel ?? ''}`.toLowerCase().includes(query)) return false;
      return true;
    });
    const groups = category === 'report'
      ? { mine: base.filter((m) => m.group === 'mine').length, submitted_by_others: base.filter((m) => m.group === 'submitted_by_others').length }
      : undefined;
    const grouped = category === 'report' && input.group ? base.filter((m) => m.group === input.group) : base;
    const now = ctx.now();
    const items = grouped.filter((m) => inRange(input.time_range, m.occurredAt, now))
      .sort((a, b) => (a.occurredAt < b.occurredAt ? 1 : a.occurredAt > b.occurredAt ? -1 : a.id < b.id ? -1 : 1));
    const offset = Math.max(0, Number.parseInt(input.cursor ?? '0', 10) || 0);
    const limit = typeof input.limit === 'number' && input.limit > 0 ? input.limit : 20;
    const page = items.slice(offset, offset + limit).map(publicItem);
    const next = offset + limit < items.length ? String(offset + limit) : null;
    return delay(ctx, { items: page, total: items.length, groups, time_groups: timeGroups(grouped), next_cursor: next });
  },

  'resolve-business-material-ref'(input, ctx) {
    return resolveMaterial(ctx, stateOf(ctx), input);
  },

  'fetch-source'(input, ctx) {
    return fetchBySource(stateOf(ctx).data, input.sourceId);
  },

  'save-fetched-source'(input, ctx) {
    const st = stateOf(ctx);
    const target = typeof input.target_path === 'string' ? input.target_path : '';
    if (!target || !path.isAbsolute(target)) throw new ctx.WorldError('save_fetched_source_invalid', 'the target path is not absolute');
    if (target.startsWith(path.join(ctx.workspace, 'quor'))) throw new ctx.WorldError('save_fetched_source_forbidden', 'the target lies in the app data');
    const m = findMaterial(st.data, input.kind, input.id);
    let text;
    if (m?.filePath && !m.missingFile && fs.existsSync(m.filePath)) text = fs.readFileSync(m.filePath, 'utf8');
    else {
      const sourceId = input.source_id ?? m?.ref?.sourceId;
      if (!sourceId) throw new ctx.WorldError('material_ref_unavailable', 'no file and no source');
      const fetched = fetchBySource(st.data, sourceId);
      if (!fetched.ok) throw new ctx.WorldError(FETCH_CODE[fetched.reason] ?? 'material_ref_fetch_failed', fetched.message ?? fetched.reason);
      if (!fetched.text.trim()) throw new ctx.WorldError('material_ref_not_readable', 'empty body');
      text = fetched.text;
    }
    try {
      fs.mkdirSync(path.dirname(target), { recursive: true });
      fs.writeFileSync(target, text);
    } catch (e) {
      throw new ctx.WorldError('save_fetched_source_failed', String(e.message ?? e));
    }
    return { status: 'saved', file_path: target, file_name: path.basename(target) };
  },

  'archive-output-material'(input, ctx) {
    const st = stateOf(ctx);
    const m = st.data.outputs.find((x) => x.id === input.id);
    if (!m) throw new ctx.WorldError('business_material_not_found', 'no such output');
    if (m.deletedAt) throw new ctx.WorldError('business_material_deleted', 'deleted');
    m.archivedAt ??= iso(ctx.now());
    st.save();
    return { ok: true, id: m.id, archived_at: m.archivedAt };
  },

  'restore-output-material'(input, ctx) {
    const st = stateOf(ctx);
    const m = st.data.outputs.find((x) => x.id === input.id);
    if (!m) throw new ctx.WorldError('business_material_not_found', 'no such output');
    if (m.deletedAt) throw new ctx.WorldError('business_material_deleted', 'deleted');
    m.archivedAt = null;
    st.save();
    return { ok: true, id: m.id };
  },

  'delete-output-material'(input, ctx) {
    const st = stateOf(ctx);
    const m = st.data.outputs.find((x) => x.id === input.id);
    if (!m) throw new ctx.WorldError('business_material_not_found', 'no such output');
    if (m.deletedAt) return { ok: true, already_deleted: true, file_removed: false };
    if (!m.archivedAt) throw new ctx.WorldError('business_material_not_archived', 'only archived outputs can be deleted');
    let removed = false;
    if (m.filePath && fs.existsSync(m.filePath)) {
      fs.rmSync(m.filePath, { force: true });
      removed = true;
    }
    m.deletedAt = iso(ctx.now());
    st.save();
    return { ok: true, already_deleted: false, file_removed: removed };
  },

  'restore-inbox-item'(input, ctx) {
    const item = sharedInbox.update(ctx, input.path, (m) => {
      m.archivedAt = null;
    });
    return { ok: true, path: item.path };
  },
};
