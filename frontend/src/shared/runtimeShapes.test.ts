// The readers of runtime answers: whatever shape an answer comes in, what
// they give the screens has texts as strings and lists of objects only, and
// the screens' rules run on it without throwing.
import { describe, expect, it } from 'vitest';
import { attributionMarkdown, readAttributionResult } from './attribution';
import { headerSubtitle, sessionTitle, streamPlacement } from './conversation/view';
import { normalizeMaterialsPage, reportMeta, rowMenu, statusPill } from './materials/model';
import { readReplyOf } from './objects/model';
import { normalizeSnapshot } from './reducer';
import { findConversation, type Entry } from './overview/model';
import { filterSessions, readSessions } from './sessionFilter';
import { aggregateResults, readSearchResults } from './workspace/conversation';
import { chartPoints, normalizeUsage, rankText } from './settingsSections/model';
import { normalizeHomeBriefFeed, radarItems, radarSections, splitTitle, standingItems, standingMembers } from './startPage/model';
import { notificationBody, readNotification } from './todo/model';
import { readPreview } from './workpanel/previewContent';
import { relatedSessions } from './workpanel/service';
import { read } from '../test/runtimeTexts';

type Bend = (v: unknown) => unknown;
const isObject = (v: unknown): v is Record<string, unknown> => v !== null && typeof v === 'object' && !Array.isArray(v);
const mapTree = (value: unknown, leaf: Bend, list: (l: unknown[]) => unknown, obj: (o: Record<string, unknown>) => unknown): unknown => {
  if (Array.isArray(value)) return list(value.map((v) => mapTree(v, leaf, list, obj)));
  if (isObject(value)) return obj(Object.fromEntries(Object.entries(value).map(([k, v]) => [k, mapTree(v, leaf, list, obj)])));
  return leaf(value);
};
const same = <T,>(v: T) => v;
const BENDS: Array<[string, Bend]> = [
  ['as it came', same],
  ['texts become objects', (v) => mapTree(v, (x) => (typeof x === 'string' ? { zh: x } : x), same, same)],
  ['null and 7 head every list', (v) => mapTree(v, same, (l) => [null, 7, ...l], same)],
  ['every plain field null', (v) => mapTree(v, () => null, same, same)],
  ['lists and objects swapped', (v) => mapTree(v, same, (l) => ({ ...l }), (o) => Object.values(o))],
  ['the whole answer null', () => null],
];

/** Every named text field anywhere in the tree is a string or absent; every list holds only objects (or only texts). */
function wellShaped(value: unknown, textKeys: readonly string[], path = '$'): string[] {
  const bad: string[] = [];
  if (Array.isArray(value)) {
    const objects = value.every(isObject);
    const texts = value.every((v) => typeof v === 'string');
    if (!objects && !texts) bad.push(`${path}: mixed list`);
    value.forEach((v, i) => bad.push(...wellShaped(v, textKeys, `${path}[${i}]`)));
  } else if (isObject(value)) {
    for (const [k, v] of Object.entries(value)) {
      if (textKeys.includes(k) && v !== undefined && typeof v !== 'string') bad.push(`${path}.${k}: ${JSON.stringify(v)}`);
      bad.push(...wellShaped(v, textKeys, `${path}.${k}`));
    }
  }
  return bad;
}

const FEED = {
  has_summary: true, title: '今日简报', updated_date: '2026-12-14', summary_line: '三件事', unread: true, content: '# 简报',
  attention_radar: {
    status: 'ready', updated_date: '2026-12-14', deferred_count: 2,
    items: [{
      item_id: 'att_1', title: '远航物流 · 待报价', why_now: '周三前', why_you: '你负责', next_action: '发报价', lane: 'decision',
      source_kind: 'l2c', route_status: 'ok', destination: { kind: 'object', object_type: 'customer', object_id: 'C-1' },
    }],
    standing: [{
      item_id: 'st_1', title: '逾期回款', why_now: '积压', lane: 'push', source_kind: 'collection',
      cohort: { members: [{ name: '星河零售', object_id: 'C-2', source_created_at: '2026-11-01', destination: { kind: 'object', object_id: 'C-2' } }] },
    }],
  },
};

const SNAPSHOT = {
  session: {
    session_id: 'sess_1', status: 'done', title: '报价复盘', session_kind: 'adhoc', last_message_text: '看一下',
    intent: { id: 'question', title: '提问' }, user_profile: { display_name: '林晓岚', avatar_initial: '林' },
    source_envelopes: [{ source_id: 'src_1', kind: 'document', file_name: '报价.md', size_bytes: 1200 }],
  },
  conversation: [
    { id: 'm1', role: 'user', text: '看一下报价', created_at: '2026-12-14T08:00:00Z', sources: [{ source_id: 'src_1', file_name: '报价.md' }] },
    { id: 'm2', role: 'assistant', text: '## 结论\n可以发', completed: true, trace_id: 'tr_1', tools: [{ id: 't1', name: 'read', status: 'completed' }] },
  ],
  agentStream: { output: '', tools: [], completed: true },
  progressSteps: [{ id: 'sources', title: '读取材料', meta: '1 份' }],
  runDiagnostics: { timing: { total_ms: 1200 }, warnings: [{ code: 'w', message: '上下文较长' }] },
  artifacts: [{ id: 'a1', title: '报价单' }],
  plans: [],
};

const READ = {
  status: 'ready',
  brief: {
    object_header: { type: 'customer', id: 'C-1', display_name: '远航物流', customer: '远航物流', owning_department: '华东区', status: '正常' },
    facts: [{ label: '客户级别', value: 'A' }],
    relationship_sections: [{ key: 'opportunities', source: { key: 'quillmart', permission_state: 'allowed' }, items: [{ id: 'O-1', title: '续约', fields: { 金额: '120 万' } }] }],
    judgement: { statement: '续约可期', risks: [{ statement: '价格敏感', evidence_refs: [{ source: 'ostrel', path: 'a.b' }] }] },
  },
  judgement_view: { current_judgement: { statement: '续约可期' } },
  linked_project_diagnoses: [{ project_id: 'P-1', status: 'ready' }],
};

const USAGE = {
  name: '林晓岚', updated_label: '12:00',
  last7Days: {
    totals: { totalTokens: 12345, requestCount: 12, officialCostUsd: 1.5 }, rankings: { rank: 3 }, ranking_totals: { total: 40 },
    series: [{ key: 'd1', label: '12/14', date: '2026-12-14', totalTokens: 12345, requestCount: 12, officialCostUsd: 1.5 }],
  },
};

const ATTRIBUTION = {
  status: 'attributed', user_label_agreement: 'agree',
  hypotheses: [{ rank: 1, cause_category: 'retrieval_gap', confidence: 0.8, note: '没检索到合同', evidence: [{ kind: 'search', ref: '合同' }] }],
  cost: { llm_calls: 2, drilldown_rounds: 1, elapsed_ms: 900 },
  provenance: { timeline: 'full', evidence_ledger: 'read-args', thinking: 'absent', degraded: ['stage1-llm-failed: x'] },
};

const MATERIALS = {
  items: [{
    id: 'm1', kind: 'shared', title: '合同摘要', summary: '续约条款', sourceLabel: '许宁', statusLabel: '已提交', unread: true,
    occurredAt: '2026-12-14 08:00', filePath: 'workspace/a.md', referenceMode: 'server_fetch', ref: { sourceId: 'src_1', sourceRef: 'a.md' },
  }],
  total: 1, groups: { mine: 1, submitted_by_others: 0 }, time_groups: [{ month: '2026-12', count: 1, days: [{ day: '2026-12-14', count: 1 }] }],
  next_cursor: null,
};
const MATERIAL_TEXTS = ['id', 'kind', 'title', 'summary', 'sourceLabel', 'statusLabel', 'occurredAt', 'filePath', 'referenceMode', 'sourceId',
  'sourceRef', 'month', 'day'];

const SEARCH = [{ id: 's1', type: 'session', title: '远航物流续约', subtitle: '2 天前', session_id: 'sess_1' }];
const SEARCH_TEXTS = ['id', 'type', 'title', 'subtitle', 'session_id'];

const FEED_TEXTS = ['title', 'updated_date', 'summary_line', 'content', 'status', 'item_id', 'why_now', 'why_you', 'next_action', 'lane',
  'source_kind', 'route_status', 'kind', 'object_type', 'object_id', 'name', 'source_created_at'];
const SNAPSHOT_TEXTS = ['session_id', 'status', 'title', 'session_kind', 'last_message_text', 'display_name', 'avatar_initial', 'source_id',
  'file_name', 'id', 'role', 'text', 'trace_id', 'name', 'output', 'meta'];
const READ_TEXTS = ['status', 'type', 'id', 'display_name', 'customer', 'owning_department', 'label', 'value', 'key', 'permission_state',
  'title', 'statement', 'path', 'project_id'];
const USAGE_TEXTS = ['name', 'updated_label', 'key', 'label', 'date'];

describe('runtime answers of the wrong shape', () => {
  describe.each(BENDS)('%s', (_name, bend) => {
    it('home brief feed: the radar rows and members draw', () => {
      const feed = normalizeHomeBriefFeed(bend(structuredClone(FEED)));
      expect(wellShaped(feed, FEED_TEXTS)).toEqual([]);
      for (const item of [...radarItems(feed), ...standingItems(feed)]) {
        splitTitle(item.title);
        radarSections(item);
        standingMembers(item, true);
      }
    });

    it('session snapshot and session list: messages have texts', () => {
      const snap = normalizeSnapshot(bend(structuredClone(SNAPSHOT)));
      expect(wellShaped(snap, SNAPSHOT_TEXTS)).toEqual([]);
      for (const m of snap.conversation) expect(typeof m.text).toBe('string');
      streamPlacement(snap.conversation, snap.session.status === 'running');
      sessionTitle(snap.session);
      headerSubtitle({ session: snap.session, entryTitle: null, entryCardCollapsed: false });
      expect(wellShaped(filterSessions(bend([structuredClone(SNAPSHOT.session)])), SNAPSHOT_TEXTS)).toEqual([]);
    });

    it('session list, plain search and aggregate search: objects only, texts as texts', () => {
      const sessions = readSessions(bend([structuredClone(SNAPSHOT.session), { session_id: 'sess_2', entry: { stable_id: 'E-1' } }]));
      expect(wellShaped(sessions, SNAPSHOT_TEXTS)).toEqual([]);
      expect(wellShaped(readSearchResults(bend(structuredClone(SEARCH))), SEARCH_TEXTS)).toEqual([]);
      expect(wellShaped(aggregateResults(bend({ sessions: structuredClone(SEARCH), actions: structuredClone(SEARCH) }) as never, null), SEARCH_TEXTS)).toEqual([]);
    });

    it('object workbench read: the header and relations are texts', () => {
      expect(wellShaped(readReplyOf(bend(structuredClone(READ))), READ_TEXTS)).toEqual([]);
    });

    it('personal token usage: the figures and chart draw', () => {
      const usage = normalizeUsage(bend(structuredClone(USAGE)));
      expect(wellShaped(usage, USAGE_TEXTS)).toEqual([]);
      rankText(usage.last7Days);
      chartPoints(usage.last7Days?.series ?? [], 100, 40);
    });

    it('business materials: the rows and their menus draw', () => {
      const page = normalizeMaterialsPage(bend(structuredClone(MATERIALS)));
      expect(wellShaped(page, MATERIAL_TEXTS)).toEqual([]);
      for (const m of page.items ?? []) {
        rowMenu(m, 'shared');
        statusPill(m);
        reportMeta(m);
      }
    });

    it('attribution: readable results give the report, the rest are unreadable', () => {
      const result = readAttributionResult(bend(structuredClone(ATTRIBUTION)));
      if (result) expect(attributionMarkdown(result)).toMatch(/^# 回答错误归因\n/);
    });
  });

  it.each([
    ['an item with null first and an object as next action', { items: [null, { item_id: 'a', title: '续约', next_action: { zh: '发报价' } }] }, [{ item_id: 'a', next_action: '' }]],
    ['a member name as an object', { standing: [{ item_id: 's', title: '逾期', cohort: { members: [7, { name: { zh: '星河' } }] } }] }, []],
  ])('feed: %s', (_name, radar, items) => {
    const feed = normalizeHomeBriefFeed({ attention_radar: { status: 'ready', ...radar } });
    expect(radarItems(feed)).toMatchObject(items);
    for (const s of feed?.attention_radar?.standing ?? []) expect(s.cohort?.members).toEqual([{ name: '' }]);
    // A member without a name to show is not listed.
    for (const s of standingItems(feed)) expect(standingMembers(s, true).members).toEqual([]);
  });

  it.each([
    ['no provenance', { ...ATTRIBUTION, provenance: undefined }],
    ['no cost', { ...ATTRIBUTION, cost: null }],
    ['a list', [ATTRIBUTION]],
  ])('attribution without its parts is unreadable: %s', (_name, value) => {
    expect(readAttributionResult(value)).toBeNull();
  });

  it('an entry finds its own conversation in a session list headed by null', () => {
    const entry = read<Entry>({ id: 'E-renew', legacyId: 'legacy', title: '远航物流续约', group: '客户', folderSlug: 'renew', meta: '', headline: '', bodyMarkdown: '', contextFiles: [] });
    const list = [null, 7, { session_id: 'sess_minutes', title: '远航物流采购会议纪要' }, { session_id: 'sess_renew', entry: { stable_id: 'E-renew' } }];
    expect(findConversation(entry, {}, readSessions(list))).toEqual({ sessionId: 'sess_renew', via: 'session' });
  });

  it('a message text given as null or an object becomes an empty text', () => {
    const snap = normalizeSnapshot({ session: { session_id: 's' }, conversation: [{ id: 'a', role: 'assistant', text: null }, { id: 'b', role: 'user', text: { zh: '你好' } }] });
    expect(snap.conversation.map((m) => m.text)).toEqual(['', '']);
  });
});

describe('bent answers the preview, the to-do page and an entry\'s rows read', () => {
  const bytes = new Uint8Array([37, 80, 68, 70]);
  // What the preview draws: null is a refusal inside the sheet ("暂时无法读取此文件"), never "[object Object]" or a blank.
  it.each<[string, unknown, unknown]>([
    ['a table headed by a null sheet', { kind: 'table', sheets: [null, { name: 'b', rows: [['a']] }] }, { kind: 'table', sheets: [{ name: 'b', rows: [['a']] }] }],
    ['a table whose rows are plain values', { kind: 'table', sheets: [{ name: 'b', rows: ['abc', 5, null, { x: 1 }] }] }, { sheets: [{ name: 'b', rows: [['abc'], ['5']] }] }],
    ['a table with cells of every kind and no names', { kind: 'table', sheets: [{ rows: [[null, 7, { zh: '客户' }, true]] }], truncation_messages: ['只显示前 100 行', 3, null, ''] },
      { sheets: [{ name: '1', rows: [['', '7', '', 'true']] }], notes: ['只显示前 100 行', '3'] }],
    ['a table whose sheets are no list', { kind: 'table', sheets: { name: 'b' } }, { sheets: [] }],
    ['a table whose sheet name and cells carry controls and direction marks', { kind: 'table', sheets: [{ name: '\u202e回款\u0007\n明细', rows: [['\u202e客户\u0085', '甲\n乙']] }] },
      { sheets: [{ name: '回款 明细', rows: [['客户', '甲\n乙']] }] }],
    ['a Markdown body that is an object', { kind: 'markdown', body: { zh: '# 报价' } }, null],
    ['a text body that is a list', { kind: 'text', content: ['a'] }, null],
    ['the whole answer null', null, null],
    ['Markdown in the content field, the body null', { kind: 'markdown', body: null, content: '# 报价' }, { kind: 'markdown', text: '# 报价' }],
    ['Markdown without any body', { kind: 'markdown' }, { kind: 'markdown', text: '' }],
    ['a PDF without its bytes', { kind: 'pdf', data_base64: 'JVBERg==' }, null],
    ['a PDF with its bytes', { kind: 'pdf', data: bytes }, { kind: 'pdf', data: bytes, text: '' }],
    ['a kind that is an object', { kind: { zh: 'markdown' }, body: '正文' }, { kind: '', text: '正文' }],
  ])('preview: %s', (_name, answer, read) => {
    if (read === null) expect(readPreview(answer)).toBeNull();
    else expect(readPreview(answer)).toMatchObject(read as object);
  });

  it.each<[string, Record<string, unknown>, string]>([
    ['a body that is an object gives way to the summary', { body: { zh: '合同已签' }, summary: '合同已签回' }, '合同已签回'],
    ['an empty body gives way to the summary', { body: '', summary: '合同已签回' }, '合同已签回'],
    ['a body of spaces gives way to the summary', { body: '  ', summary: '合同已签回' }, '合同已签回'],
    ['a body of text is shown', { body: '请确认回款', summary: '回款' }, '请确认回款'],
    ['neither is text', { body: null, summary: { zh: 'x' } }, ''],
  ])('notification: %s', (_name, n, line) => {
    expect(notificationBody(readNotification({ id: 'n1', ...n })!)).toBe(line);
  });

  it('an entry\'s conversations: one without an id to open is left out; a title that is no text shows the rail\'s title', () => {
    const rows = relatedSessions([null, { session_id: { id: 's' }, title: '无法打开' }, { session_id: 7, title: { zh: '报价' } }, { session_id: 'sess_2', title: '回款跟进' }]);
    expect(rows.map((r) => [r.session_id, r.title])).toEqual([['7', '新对话'], ['sess_2', '回款跟进']]);
    // Shown cleaned; a rename starts from the title as stored.
    const [row] = relatedSessions([{ session_id: 's3', title: '\u202e倒序\u0007' }]);
    expect([row.title, row.stored_title]).toEqual(['倒序', '\u202e倒序\u0007']);
    expect(relatedSessions({ session_id: 'x' })).toEqual([]);
  });
});

