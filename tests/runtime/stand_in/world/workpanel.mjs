// The work panel's part of the sample world: the material inbox (shared
// items from the materials module and reports colleagues submitted), the
// files of outputs and of the inbox, the outputs and conversations of an
// operating-overview entry, and the home brief.
//
// Reply shapes the page reads:
//   list-inbox-items → {items: [{id, rel_path, title, file_name, file_type, type, category, report_type, period, bucket,
//     source_id, source_ref, from, summary, received_at, unread, read_at}], unread_count}
//   mark-inbox-item-read → {ok, read_at}; archive-inbox-item → {ok}
//   artifact-content → {kind: markdown|html|text|table|pdf|pptx, body, file_name, local_path,
//     sheets: [{name, rows}], truncation_messages, data_base64 (pdf, pptx)}
//   entry-workspace → {artifacts, sessions}
//   home-brief-feed's brief part: {has_summary, title, updated_date, summary_line, unread, content}
//
// Scenario keys: `inbox_archive_fails` (archiving answers an error), `artifact_error`
// ({code, message} for every content read).
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { CUSTOMERS } from '../lib/people.mjs';
import { outputArtifacts, reportInboxFile, sharedInbox } from './materials.mjs';
import { seedOnce, seededState } from '../lib/userState.mjs';

const iso = (ms) => new Date(ms).toISOString();
const DAY = 86_400_000;

/** A PDF of `pages` pages, each with a line of text and its page number, offsets computed. */
export function tinyPdf(text, pages = 1) {
  const clean = text.replace(/[()\\]/g, '');
  const kids = Array.from({ length: pages }, (_, i) => `${4 + i * 2} 0 R`).join(' ');
  const objects = [
    '<< /Type /Catalog /Pages 2 0 R >>',
    `<< /Type /Pages /Kids [${kids}] /Count ${pages} >>`,
    '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>',
  ];
  for (let i = 0; i < pages; i++) {
    const stream = `BT /F1 18 Tf 30 100 Td (${clean}${pages > 1 ? ` - ${i + 1}` : ''}) Tj ET`;
    objects.push(`<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents ${5 + i * 2} 0 R /Resources << /Font << /F1 3 0 R >> >> >>`);
    objects.push(`<< /Length ${stream.length} >>\nstream\n${stream}\nendstream`);
  }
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

/** A ZIP archive of the given entries, deflated. */
function zip(entries) {
  const locals = [];
  const centrals = [];
  let offset = 0;
  for (const [name, text] of entries) {
    const raw = Buffer.from(text, 'utf8');
    const body = zlib.deflateRawSync(raw);
    const crc = zlib.crc32(raw);
    const nameBytes = Buffer.from(name, 'utf8');
    const local = Buffer.alloc(30);
    local.writeUInt32LE(0x04034b50, 0); local.writeUInt16LE(20, 4); local.writeUInt16LE(0x800, 6); local.writeUInt16LE(8, 8);
    local.writeUInt32LE(crc, 14); local.writeUInt32LE(body.length, 18); local.writeUInt32LE(raw.length, 22); local.writeUInt16LE(nameBytes.length, 26);
    const central = Buffer.alloc(46);
    central.writeUInt32LE(0x02014b50, 0); central.writeUInt16LE(20, 4); central.writeUInt16LE(20, 6); central.writeUInt16LE(0x800, 8);
    central.writeUInt16LE(8, 10); central.writeUInt32LE(crc, 16); central.writeUInt32LE(body.length, 20); central.writeUInt32LE(raw.length, 24);
    central.writeUInt16LE(nameBytes.length, 28); central.writeUInt32LE(offset, 42);
    locals.push(local, nameBytes, body);
    centrals.push(central, nameBytes);
    offset += 30 + nameBytes.length + body.length;
  }
  const directory = Buffer.concat(centrals);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0); end.writeUInt16LE(entries.length, 8); end.writeUInt16LE(entries.length, 10);
  end.writeUInt32LE(directory.length, 12); end.writeUInt32LE(offset, 16);
  return Buffer.concat([...locals, directory, end]);
}

const NS = {
  p: 'http://schemas.openxmlformats.org/presentationml/2006/main', a: 'http://schemas.openxmlformats.org/drawingml/2006/main',
  r: 'http://schemas.openxmlformats.org/officeDocument/2006/relationships', c: 'http://schemas.openxmlformats.org/drawingml/2006/chart',
  rels: 'http://schemas.openxmlformats.org/package/2006/relationships', rel: 'http://schemas.openxmlformats.org/officeDocument/2006/relationships',
};
const rels = (list) => `<Relationships xmlns="${NS.rels}">${list.map(([id, type, target, mode]) => `<Relationship Id="${id}" Type="${type}" Target="${target}"${mode ? ` TargetMode="${mode}"` : ''}/>`).join('')}</Relationships>`;
const xfrm = (tag, x, y, w, h) => `<${tag}><a:off x="${x}" y="${y}"/><a:ext cx="${w}" cy="${h}"/></${tag}>`;
/** A text box whose runs are `pt` points (titles 36, body text 24, as decks are usually written). */
const textBox = (x, y, w, h, lines, pt = 24) => `<p:sp><p:spPr>${xfrm('a:xfrm', x, y, w, h)}</p:spPr><p:txBody>${lines.map((l) => `<a:p><a:r><a:rPr sz="${pt * 100}"/><a:t>${l}</a:t></a:r></a:p>`).join('')}</p:txBody></p:sp>`;
const slideTitle = (text) => textBox(600000, 300000, 11000000, 900000, [text], 36);
const chartFrame = (id, x, y, w, h) => `<p:graphicFrame>${xfrm('p:xfrm', x, y, w, h)}<a:graphic><a:graphicData><c:chart r:id="${id}"/></a:graphicData></a:graphic></p:graphicFrame>`;
const slideXml = (shapes) => `<p:sld xmlns:p="${NS.p}" xmlns:a="${NS.a}" xmlns:r="${NS.r}" xmlns:c="${NS.c}"><p:cSld><p:spTree>${shapes.join('')}</p:spTree></p:cSld></p:sld>`;
const points = (values) => `<c:ptCount val="${values.length}"/>${values.map((v, i) => `<c:pt idx="${i}"><c:v>${v}</c:v></c:pt>`).join('')}`;
const chartXml = (type, categories, series) => `<c:chartSpace xmlns:c="${NS.c}"><c:chart><c:plotArea><c:${type}>${series.map(([name, values]) => (
  `<c:ser><c:tx><c:strRef><c:strCache>${points([name])}</c:strCache></c:strRef></c:tx><c:cat><c:strRef><c:strCache>${points(categories)}</c:strCache></c:strRef></c:cat><c:val><c:numRef><c:numCache>${points(values)}</c:numCache></c:numRef></c:val></c:ser>`
)).join('')}</c:${type}></c:plotArea></c:chart></c:chartSpace>`;

/**
 * A small 16:9 deck: slides of text, two with a chart. `externalImage` adds a
 * picture linked from outside the file, which the preview refuses.
 */
export function tinyPptx({ externalImage = false } = {}) {
  const W = 12192000;
  const H = 6858000;
  const slides = [
    [slideTitle('续约经营回顾'), chartFrame('rId2', 600000, 1400000, 6400000, 4800000),
      textBox(7300000, 1400000, 4300000, 4800000, ['合同额逐季上升', '回款节奏稳定', '二期机会待评估'])],
    [slideTitle('续约要点'), textBox(600000, 1400000, 11000000, 4800000, ['续约折扣 8%', '周三前发出报价', '付款周期待确认'])],
    [slideTitle('回款趋势'), chartFrame('rId2', 600000, 1400000, 11000000, 5000000)],
    [slideTitle('下一步'), textBox(600000, 1400000, 11000000, 4800000, ['林晓岚确认付款周期', '周五前约采购复盘'])],
    [slideTitle('风险'), textBox(600000, 1400000, 11000000, 4800000, ['竞品低价试探', '决策人变动'])],
    [slideTitle('附录'), textBox(600000, 1400000, 11000000, 4800000, ['数据截至本周一'])],
  ];
  if (externalImage) slides[1].push(`<p:pic><p:blipFill><a:blip r:link="rId3"/></p:blipFill><p:spPr>${xfrm('a:xfrm', 8000000, 4000000, 3000000, 2000000)}</p:spPr></p:pic>`);
  const charts = {
    1: ['barChart', ['Q1', 'Q2', 'Q3', 'Q4'], [['合同额', [320, 360, 410, 480]], ['已回款', [240, 300, 330, 390]]]],
    3: ['lineChart', ['9月', '10月', '11月', '12月'], [['回款率', [62, 68, 71, 75]]]],
  };
  const entries = [
    ['[Content_Types].xml', '<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>'],
    ['_rels/.rels', rels([['rId1', `${NS.rel}/officeDocument`, 'ppt/presentation.xml']])],
    ['ppt/presentation.xml', `<p:presentation xmlns:p="${NS.p}" xmlns:r="${NS.r}"><p:sldIdLst>${slides.map((_, i) => `<p:sldId id="${256 + i}" r:id="rId${i + 2}"/>`).join('')}</p:sldIdLst><p:sldSz cx="${W}" cy="${H}"/></p:presentation>`],
    ['ppt/_rels/presentation.xml.rels', rels(slides.map((_, i) => [`rId${i + 2}`, `${NS.rel}/slide`, `slides/slide${i + 1}.xml`]))],
  ];
  slides.forEach((shapes, i) => {
    const n = i + 1;
    entries.push([`ppt/slides/slide${n}.xml`, slideXml(shapes)]);
    const own = [];
    if (charts[n]) {
      own.push(['rId2', `${NS.rel}/chart`, `../charts/chart${n}.xml`]);
      entries.push([`ppt/charts/chart${n}.xml`, chartXml(...charts[n])]);
    }
    if (externalImage && n === 2) own.push(['rId3', `${NS.rel}/image`, 'https://example.invalid/logo.png', 'External']);
    if (own.length) entries.push([`ppt/slides/_rels/slide${n}.xml.rels`, rels(own)]);
  });
  return zip(entries);
}

const TABLE_ROWS = [['客户', '合同额（万元）', '已回款（万元）'], [CUSTOMERS.yuanhang.name, '320', '240'], [CUSTOMERS.xinghe.name, '180', '90']];

/**
 * The entry outputs, written as files into the user's workspace folder, where
 * the core's artifact references reach them to copy and reveal them.
 */
function seedArtifacts(ctx, userId) {
  const now = ctx.now();
  const dir = () => path.join(ctx.userDir(userId), 'workspace', 'outputs');
  const list = [
    { id: 'art_quote_md', session_id: 'sess_sample_01', title: '远航物流续约报价方案', fileName: '远航物流续约报价方案.md', fileType: 'md', hours: 1.5,
      body: '---\ntitle: 远航物流续约报价方案\nowner: 林晓岚\n---\n# 远航物流续约报价方案\n\n- 续约折扣 8%\n- 周三前发出\n', provenance: '- 引用：远航物流采购会议纪要\n- 推断：预算已确认\n- 待确认：付款周期' },
    { id: 'art_brief_html', session_id: 'sess_sample_01', title: '续约要点网页版', fileName: '续约要点.html', fileType: 'html', hours: 30,
      body: '<html><body><h1>续约要点</h1><script>document.title="x"</script><p>周三前发出报价。</p></body></html>' },
    { id: 'art_collect_csv', session_id: 'sess_sample_01', title: '回款对照表', fileName: '回款对照表.csv', fileType: 'csv', hours: 50,
      body: TABLE_ROWS.map((r) => r.join(',')).join('\n') + '\n' },
    { id: 'art_contract_pdf', session_id: 'sess_sample_01', title: '续约合同草案', fileName: '续约合同草案.pdf', fileType: 'pdf', hours: 200, pdf: 'Renewal draft', pages: 8 },
    { id: 'art_review_pptx', session_id: 'sess_sample_01', title: '续约经营回顾', fileName: '续约经营回顾.pptx', fileType: 'pptx', hours: 220, pptx: {} },
    { id: 'art_linked_pptx', session_id: 'sess_sample_01', title: '外链图片演示稿', fileName: '外链图片演示稿.pptx', fileType: 'pptx', hours: 240, pptx: { externalImage: true } },
    { id: 'art_old_md', session_id: 'sess_sample_01', title: '旧版报价', fileName: '旧版报价.md', fileType: 'md', hours: 400, status: 'superseded', body: '# 旧版报价\n' },
    { id: 'art_acceptance_md', session_id: 'sess_sample_06', title: '星河零售验收清单', fileName: '星河零售验收清单.md', fileType: 'md', hours: 3, body: '# 验收清单\n\n1. 数据口径\n' },
  ];
  return list.map((a) => {
    const file = path.join(dir(), a.fileName);
    fs.mkdirSync(path.dirname(file), { recursive: true });
    fs.writeFileSync(file, a.pdf ? tinyPdf(a.pdf, a.pages) : a.pptx ? tinyPptx(a.pptx) : a.body);
    const { body: _b, pdf: _p, pages: _n, pptx: _x, hours, ...rest } = a;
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
      id: m.id, rel_path: reportInboxFile(m), title: m.title, file_name: `${m.title}.md`, file_type: 'md', type: 'report',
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
  const report = sharedInbox.reportByFile(ctx, relPath);
  if (report) {
    const next = change(st.data.reports[report.id] ?? {});
    st.data.reports[report.id] = next;
    st.save();
    // The materials list shows the same read mark.
    if (next.read_at) sharedInbox.markReportRead(ctx, report.id, next.read_at);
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
  if (ext === 'pdf' || ext === 'pptx') return { ...base, kind: ext, data_base64: fs.readFileSync(file).toString('base64') };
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
      const mine = st.data.artifacts.find((a) => a.id === input.artifact_id)
        ?? outputArtifacts.find(ctx, input.session_id, input.artifact_id);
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
    // A conversation names its own outputs under artifacts/; their files live in the workspace folder.
    const own = /^(?:sessions\/([^/]+)\/)?artifacts\/([^/]+)$/.exec(raw.replace(/\\/g, '/'));
    const listed = own && st.data.artifacts.find((a) => a.session_id === (own[1] ?? input.session_id) && a.fileName === own[2]);
    if (listed && !fs.existsSync(file)) return contentOf(ctx, listed.filePath, listed.fileName);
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
