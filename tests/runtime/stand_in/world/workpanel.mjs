// The work panel's part of the sample world: the material inbox (shared
// items from the materials module and reports colleagues submitted), the
// files of outputs and of the inbox, the outputs and conversations of an
// operating-overview entry, and the home brief.
//
// Reply shapes the page reads:
//   list-inbox-items → {items: [{id, rel_path, title, file_name, file_type, type, category, report_type, period, bucket,
//     source_id, source_ref, from, summary, received_at, unread, read_at}], unread_count}
//   mark-inbox-item-read → {ok, read_at}; archive-inbox-item → {ok}
//   artifact-content → {kind: markdown|html|text|table|pdf, body, file_name, local_path,
//     sheets: [{name, rows}], truncation_messages, data_base64 (pdf)}
//   entry-workspace → {artifacts, sessions}
//   home-brief-feed's brief part: {has_summary, title, updated_date, summary_line, unread, content}
//
// Scenario keys: `inbox_archive_fails` (archiving answers an error), `artifact_error`
// ({code, message} for every content read).
import fs from 'node:fs';
import path from 'node:path';
import { CUSTOMERS } from '../lib/people.mjs';
import { sharedInbox } from './materials.mjs';
import { seedOnce, seededState } from '../lib/userState.mjs';

const iso = (ms) => new Date(ms).toISOString();
const DAY = 86_400_000;

/** A one-page PDF with a line of text, offsets computed. */
export function tinyPdf(text) {
  const objects = [
    '<< /Type /Catalog /Pages 2 0 R >>',
    '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>',
    null,
    '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>',
  ];
  const stream = `BT /F1 18 Tf 30 100 Td (${text.replace(/[()\\]/g, '')}) Tj ET`;
  objects[3] = `<< /Length ${stream.length} >>\nstream\n${stream}\nendstream`;
  let out = '%PDF-1.4\n';
  const offsets = [];
  objects.forEach((body, i) => {
    offsets.push(out.length);
    out += `${i + 1} 0 obj\n${body}\nendobj\n`;
  });
  const xref = out.length;
  out += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n${offsets.map((o) => `${String(o).padStart(10, '0')} 00000 n \n`).join('')}`;
  out += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return Buffer.from(out, 'latin1');
}

const TABLE_ROWS = [['客户', '合同额（万元）', '已回款（万元）'], [CUSTOMERS.yuanhang.name, '320', '240'], [CUSTOMERS.xinghe.name, '180', '90']];

/** The entry outputs, written as files into the user's folder so the core can open and copy them. */
function seedArtifacts(ctx, userId) {
  const now = ctx.now();
  const dir = (sid) => path.join(ctx.userDir(userId), 'sessions', sid, 'artifacts');
  const list = [
    { id: 'art_quote_md', session_id: 'sess_sample_01', title: '远航物流续约报价方案', fileName: '远航物流续约报价方案.md', fileType: 'md', hours: 1.5,
      body: '---\ntitle: 远航物流续约报价方案\nowner: 林晓岚\n---\n# 远航物流续约报价方案\n\n- 续约折扣 8%\n- 周三前发出\n', provenance: '- 引用：远航物流采购会议纪要\n- 推断：预算已确认\n- 待确认：付款周期' },
    { id: 'art_brief_html', session_id: 'sess_sample_01', title: '续约要点网页版', fileName: '续约要点.html', fileType: 'html', hours: 30,
      body: '<html><body><h1>续约要点</h1><script>document.title="x"</script><p>周三前发出报价。</p></body></html>' },
    { id: 'art_collect_csv', session_id: 'sess_sample_01', title: '回款对照表', fileName: '回款对照表.csv', fileType: 'csv', hours: 50,
      body: TABLE_ROWS.map((r) => r.join(',')).join('\n') + '\n' },
    { id: 'art_contract_pdf', session_id: 'sess_sample_01', title: '续约合同草案', fileName: '续约合同草案.pdf', fileType: 'pdf', hours: 200, pdf: 'Renewal draft' },
    { id: 'art_old_md', session_id: 'sess_sample_01', title: '旧版报价', fileName: '旧版报价.md', fileType: 'md', hours: 400, status: 'superseded', body: '# 旧版报价\n' },
    { id: 'art_acceptance_md', session_id: 'sess_sample_06', title: '星河零售验收清单', fileName: '星河零售验收清单.md', fileType: 'md', hours: 3, body: '# 验收清单\n\n1. 数据口径\n' },
  ];
  return list.map((a) => {
    const file = path.join(dir(a.session_id), a.fileName);
    fs.mkdirSync(path.dirname(file), { recursive: true });
    fs.writeFileSync(file, a.pdf ? tinyPdf(a.pdf) : a.body);
    const { body: _b, pdf: _p, hours, ...rest } = a;
    return { status: 'completed', summary: `${a.title}，Quor 整理。`, ...rest, filePath: file, meta: iso(now - hours * 3600_000), updated_at: iso(now - hours * 3600_000) };
  });
}

const ENTRY_SESSIONS = {
  '远航物流续约': ['sess_sample_01', 'sess_sample_02', 'sess_sample_03'],
  '星河零售试点': ['sess_sample_06'],
};

function seed(ctx, userId) {
  const now = ctx.now();
  return {
    artifacts: seedArtifacts(ctx, userId),
    reports: {},
    brief: {
      has_summary: true, title: '今日经营简报', updated_date: new Date(now + 8 * 3600_000).toISOString().slice(0, 10),
      summary_line: `${CUSTOMERS.yuanhang.name}报价周三前发出；${CUSTOMERS.xinghe.name}验收待对齐口径。`, unread: true,
      content: `# 今日经营简报\n\n- ${CUSTOMERS.yuanhang.name}：报价周三前发出。\n- ${CUSTOMERS.xinghe.name}：验收卡在数据口径。\n`,
    },
  };
}

function stateOf(ctx) {
  return seededState(ctx, 'workpanel', seed, (data) => Array.isArray(data.artifacts));
}

export function seedUser(ctx, userId) {
  seedOnce(ctx, 'workpanel', userId, seed);
}

/** Where the sender stands to the user; the last one is a kind the client shows as given. */
const REPORT_BUCKETS = ['up_1', 'down_1', 'same_group_peer', 'related_to_me', 'cross_region'];

/** Reports colleagues submitted to the user, as inbox items (read and archive marks kept here). */
function reportItems(ctx, data) {
  return sharedInbox.submittedReports(ctx).map((m, i) => {
    const st = data.reports[m.id] ?? {};
    return {
      id: m.id, rel_path: `inbox/reports/${m.id}.md`, title: m.title, file_name: `${m.title}.md`, file_type: 'md', type: 'report',
      report_type: m.reportType, period: m.period ?? '', bucket: REPORT_BUCKETS[i % REPORT_BUCKETS.length],
      category: '', source_id: m.ref?.sourceId ?? '', source_ref: m.ref?.sourceRef ?? '',
      from: m.sourceLabel, summary: m.summary, received_at: m.occurredAt,
      unread: st.read_at ? false : m.unread === true, read_at: st.read_at ?? null, archived: st.archived === true,
    };
  });
}

function inboxItems(ctx) {
  const st = stateOf(ctx);
  const shared = sharedInbox.list(ctx).filter((m) => !m.archivedAt).map((m) => ({
    id: m.id, rel_path: m.path, title: m.title, file_name: path.basename(m.ref?.sourceRef ?? `${m.title}.md`),
    file_type: path.extname(m.ref?.sourceRef ?? '.md').slice(1), type: 'shared', category: '共享资料', report_type: '',
    source_id: m.ref?.sourceId ?? '', source_ref: m.ref?.sourceRef ?? '', from: m.sourceLabel, summary: m.summary,
    received_at: m.occurredAt, unread: m.unread === true, read_at: m.readAt ?? null,
  }));
  const reports = reportItems(ctx, st.data).filter((r) => !r.archived).map(({ archived: _a, ...r }) => r);
  const note = { id: 'inbox_note', rel_path: 'inbox/notes/n1.md', title: '系统通知', notification_id: 'ntf_1', received_at: iso(ctx.now()), unread: true };
  return { st, items: [...shared, ...reports, note].sort((a, b) => (a.received_at < b.received_at ? 1 : -1)) };
}

function changeInbox(ctx, relPath, change) {
  const st = stateOf(ctx);
  const report = /^inbox\/reports\/([A-Za-z0-9_]+)\.md$/.exec(relPath ?? '');
  if (report) {
    st.data.reports[report[1]] = change(st.data.reports[report[1]] ?? {});
    st.save();
    return;
  }
  sharedInbox.update(ctx, relPath, (m) => {
    const next = change({ read_at: m.readAt ?? null, archived: !!m.archivedAt });
    m.readAt = next.read_at ?? null;
    if (next.read_at) m.unread = false;
    m.archivedAt = next.archived ? m.archivedAt ?? iso(ctx.now()) : null;
  });
}

function contentOf(ctx, file, name) {
  const error = ctx.scenario().artifact_error;
  if (error) throw new ctx.WorldError(error.code ?? 'artifact_missing', error.message ?? 'artifact_missing');
  if (!fs.existsSync(file)) throw new ctx.WorldError('artifact_missing', `artifact_missing: ${name}`);
  const ext = path.extname(file).slice(1).toLowerCase();
  const base = { file_name: name || path.basename(file), local_path: file };
  if (ext === 'pdf') return { ...base, kind: 'pdf', data_base64: fs.readFileSync(file).toString('base64') };
  const text = fs.readFileSync(file, 'utf8');
  if (ext === 'csv') {
    const rows = text.trim().split('\n').map((l) => l.split(','));
    return { ...base, kind: 'table', body: '', sheets: [{ name: 'Sheet1', rows }, { name: '空表', rows: [] }], truncation_messages: [] };
  }
  if (ext === 'html' || ext === 'htm') return { ...base, kind: 'html', body: text };
  if (ext === 'md' || ext === 'markdown') return { ...base, kind: 'markdown', body: text };
  return { ...base, kind: 'text', body: text };
}

function snapshotArtifacts(ctx, sessionId) {
  try {
    const snap = ctx.call('session', { session_id: sessionId });
    return Array.isArray(snap?.artifacts) ? snap.artifacts : [];
  } catch {
    return [];
  }
}

function entryMatches(entry, title) {
  if (!entry || typeof entry !== 'object') return false;
  return entry.title === title || entry.slug === title || entry.stable_id === title;
}

export function homeBrief(ctx) {
  return stateOf(ctx).data.brief;
}

export const actions = {
  'list-inbox-items'(_input, ctx) {
    const { items } = inboxItems(ctx);
    return { items, unread_count: items.filter((i) => i.unread && !i.notification_id).length };
  },

  'mark-inbox-item-read'(input, ctx) {
    const readAt = iso(ctx.now());
    changeInbox(ctx, input.path, (s) => ({ ...s, read_at: s.read_at ?? readAt }));
    return { ok: true, read_at: readAt };
  },

  'archive-inbox-item'(input, ctx) {
    if (ctx.scenario().inbox_archive_fails) throw new ctx.WorldError('inbox_archive_failed', '归档失败');
    changeInbox(ctx, input.path, (s) => ({ ...s, archived: true }));
    return { ok: true };
  },

  'artifact-content'(input, ctx) {
    const st = stateOf(ctx);
    if (typeof input.artifact_id === 'string') {
      const mine = st.data.artifacts.find((a) => a.id === input.artifact_id);
      if (mine) return contentOf(ctx, mine.filePath, mine.fileName);
      const other = snapshotArtifacts(ctx, input.session_id).find((a) => a.id === input.artifact_id);
      if (!other) throw new ctx.WorldError('artifact_not_registered', 'artifact_not_registered');
      const file = other.local_path ?? other.filePath ?? other.file_path;
      if (typeof file === 'string' && fs.existsSync(file)) return contentOf(ctx, file, other.file_name ?? other.fileName);
      return { kind: 'markdown', body: `# ${other.title ?? '产出'}\n\n${other.summary ?? ''}\n`, file_name: other.file_name ?? '' };
    }
    const raw = String(input.file_path ?? '');
    if (raw.split(/[\\/]/).includes('..')) throw new ctx.WorldError('artifact_path', 'artifact_path');
    const file = path.isAbsolute(raw) ? raw : input.session_id === 'inbox'
      ? path.join(ctx.userDir(st.userId), raw) : path.join(ctx.userDir(st.userId), raw.startsWith('sessions/') ? '' : path.join('sessions', String(input.session_id)), raw);
    if (!file.startsWith(ctx.userDir(st.userId))) throw new ctx.WorldError('artifact_path', 'artifact_path');
    if (!fs.existsSync(file)) throw new ctx.WorldError('preview_file_missing', 'preview_file_missing');
    return contentOf(ctx, file, path.basename(file));
  },

  'entry-workspace'(input, ctx) {
    const st = stateOf(ctx);
    const entry = input.entry ?? {};
    const title = Object.keys(ENTRY_SESSIONS).find((t) => entryMatches(entry, t) || entry.title === t);
    const ids = title ? ENTRY_SESSIONS[title] : [];
    let listed = [];
    try {
      const reply = ctx.call('list-sessions', {});
      listed = Array.isArray(reply) ? reply : Array.isArray(reply?.sessions) ? reply.sessions : Array.isArray(reply?.items) ? reply.items : [];
    } catch {
      listed = [];
    }
    const sessions = listed.filter((s) => ids.includes(s.session_id) || entryMatches(s.entry, title ?? '\u0000'));
    return { artifacts: st.data.artifacts.filter((a) => ids.includes(a.session_id)), sessions };
  },

  'home-brief-feed-mark-read'(_input, ctx) {
    const st = stateOf(ctx);
    st.data.brief.unread = false;
    st.save();
    return { ok: true };
  },
};
