// The operating overview: the memo parsed into entries, the registry that
// gives each entry a stable identity across renames, and the map of entries
// to their conversations. Pure functions; the store does the file work.
import { displayTitle, runtimeText, storedText, type RuntimeText } from '../displayText';
import { OVERVIEW_TEXT as T } from './strings';

export interface Entry {
  id: string;
  legacyId: string;
  /** As written in the memo: it makes the entry's identity, and is shown through the display path. */
  title: RuntimeText;
  folderSlug: string;
  group: string;
  meta: RuntimeText;
  headline: RuntimeText;
  bodyMarkdown: string;
  contextFiles: string[];
}

export interface OverviewGroup {
  key: string;
  title: string;
  entries: Entry[];
}

export interface Overview {
  groups: OverviewGroup[];
  entries: Entry[];
  rawMarkdown: string;
  exists: boolean;
  parseFailed: boolean;
  mtimeMs: number | null;
}

/** The entry reference carried by runs and sessions. */
export interface EntryRef {
  stable_id: string;
  slug: string;
  group: string;
  title: string;
  contextFiles: string[];
}

// ---------------------------------------------------------------- slug

const STRIPPED = /[\\`~!@#$%^&*()+=[\]{};:'",.<>?]/g;

export function slug(text: string): string {
  const s = text.trim().toLowerCase()
    .replace(/[\s/|]+/g, '-')
    .replace(STRIPPED, '')
    .replace(/-{2,}/g, '-')
    .replace(/^-+|-+$/g, '');
  return s === '' ? 'entry' : s;
}

/** The group/title key: the legacy id's form. */
export const legacyId = (group: string, title: string) => `${slug(group)}__${slug(title)}`;

// ---------------------------------------------------------------- parsing

export function normaliseGroup(name: string): string {
  const n = name.trim();
  if (n === '') return T.ungrouped;
  const parts = n.split(/[/／]/).map((p) => p.trim());
  const [head, ...rest] = parts;
  const only = (allowed: string[]) => rest.every((p) => allowed.includes(p.toLowerCase()));
  if (head === '产品' && only(['方案', '能力'])) return '产品';
  if (head === '合作' && only(['交付', 'poc', '共创'])) return '合作';
  if (head === '商机' && only(['机会', 'pipeline'])) return '商机';
  if (rest.length === 0 && ['经营单元', '部门', '事业部', '业务线'].includes(head)) return '经营单元';
  return n;
}

const CONTEXT_COMMENT = /^\s*<!--\s*context:([\s\S]*?)-->\s*$/i;
const CONTEXT_ANYWHERE = /<!--\s*context:([\s\S]*?)-->/gi;

function contextList(text: string): string[] {
  return text.split(/[,;，；\r\n]+/).map((p) => p.trim().replace(/^context\//, '')).filter((p) => p !== '');
}

interface Draft {
  group: string;
  title: string;
  lines: string[];
}

interface CardParts {
  meta: string[];
  headline: string;
  /** The body's lines without the leading meta lines and without the headline's line. */
  rest: string[];
}

/** The leading ">" lines are the meta; the headline is the first later line of plain text. */
function cardParts(body: string): CardParts {
  const lines = body.split('\n');
  let i = 0;
  while (i < lines.length && lines[i].trim() === '') i++;
  const meta: string[] = [];
  while (i < lines.length && lines[i].trimStart().startsWith('>')) {
    meta.push(lines[i].trimStart().replace(/^>+\s?/, '').trim());
    i++;
  }
  const after = i;
  let headline = '';
  let at = -1;
  for (; i < lines.length; i++) {
    const t = lines[i].trim().replace(/^[-*]\s+/, '');
    if (t === '' || t.startsWith('---') || t.startsWith('#') || t.startsWith('**') || t.startsWith('>')) continue;
    headline = Array.from(t).slice(0, 120).join('');
    at = i;
    break;
  }
  return { meta, headline, rest: lines.filter((_l, n) => n >= after && n !== at) };
}

/**
 * What the state card renders below its title, meta line and headline: the
 * body without the meta lines and the headline's line, which the card shows
 * on their own; empty when nothing else is left.
 */
export function cardBody(entry: Pick<Entry, 'bodyMarkdown'>): string {
  return cardParts(entry.bodyMarkdown).rest.join('\n').trim();
}

function finishCard(d: Draft): Entry {
  let body = d.lines.join('\n').trim();
  const contextFiles: string[] = [];
  body = body.replace(CONTEXT_ANYWHERE, (_m, list: string) => {
    for (const f of contextList(list)) if (!contextFiles.includes(f)) contextFiles.push(f);
    return '';
  });
  body = body.replace(/(?:\r?\n[ \t]*){3,}/g, '\n\n').trim();
  const { meta, headline } = cardParts(body);
  const folderSlug = slug(d.title);
  return {
    id: '', legacyId: legacyId(d.group, d.title), title: runtimeText(d.title), folderSlug, group: d.group,
    // The meta line and the headline are only shown; the title and the group also make the entry's identity,
    // so they stay as written and are cleaned where they are shown.
    meta: runtimeText(meta.map(displayTitle).filter((m) => m !== '').join(' · ')), headline: runtimeText(displayTitle(headline) || T.noHeadline),
    bodyMarkdown: body, contextFiles,
  };
}

/** Parses the memo; ids are left empty for the registry to fill. */
export function parseOverview(content: string, mtimeMs: number | null = null): Overview {
  const raw = content;
  if (raw.trim() === '') return { groups: [], entries: [], rawMarkdown: raw, exists: false, parseFailed: false, mtimeMs };
  const entries: Entry[] = [];
  let group: string = T.ungrouped;
  let card: Draft | null = null;
  let held: string[] = [];
  const flushHeld = () => {
    if (held.length && card) card.lines.push(...held);
    held = [];
  };
  const end = () => {
    if (card) entries.push(finishCard(card));
    card = null;
  };
  for (const line of raw.split(/\r?\n/)) {
    const h1 = /^#[ \t]+(.*)$/.exec(line);
    const h2 = /^##[ \t]+(.*)$/.exec(line);
    if (h2) {
      const comments = held;
      held = [];
      end();
      card = { group, title: h2[1].trim(), lines: comments };
    } else if (h1) {
      flushHeld();
      end();
      group = normaliseGroup(h1[1]);
    } else if (CONTEXT_COMMENT.test(line)) {
      held.push(line);
    } else {
      flushHeld();
      if (card) (card as Draft).lines.push(line);
    }
  }
  flushHeld();
  end();
  return { groups: groupEntries(entries), entries, rawMarkdown: raw, exists: true, parseFailed: entries.length === 0, mtimeMs };
}

/** Groups in order of first appearance. */
export function groupEntries(entries: Entry[]): OverviewGroup[] {
  const groups: OverviewGroup[] = [];
  for (const e of entries) {
    let g = groups.find((x) => x.title === e.group);
    if (!g) groups.push((g = { key: slug(e.group), title: e.group, entries: [] }));
    g.entries.push(e);
  }
  return groups;
}

// ---------------------------------------------------------------- registry

export interface RecordIdentity {
  id: string;
  slug: string;
  group: string;
  title: string;
}

export interface RegistryRecord {
  stable_id: string;
  current: RecordIdentity;
  aliases: RecordIdentity[];
  context_files: string[];
  updated_at: string;
  [key: string]: unknown;
}

/** Records as read; unusable ones are kept as they were, for writing back. */
export interface Registry {
  version: unknown;
  entries: unknown[];
  [key: string]: unknown;
}

const isObj = (v: unknown): v is Record<string, unknown> => !!v && typeof v === 'object' && !Array.isArray(v);

function usable(r: unknown): r is RegistryRecord {
  return isObj(r) && typeof r.stable_id === 'string' && r.stable_id !== '' && isObj(r.current) && Array.isArray(r.aliases);
}

/** Missing, blank or invalid text reads as an empty registry. */
export function readRegistry(text: string): Registry {
  if (text.trim() === '') return { version: 1, entries: [] };
  try {
    const parsed: unknown = JSON.parse(text);
    if (isObj(parsed) && Array.isArray(parsed.entries)) return parsed as Registry;
  } catch {
    // unreadable: empty
  }
  return { version: 1, entries: [] };
}

const identityOf = (e: Entry): RecordIdentity => ({ id: e.legacyId, slug: e.folderSlug, group: e.group, title: storedText(e.title) });
const sameIdentity = (a: unknown, b: RecordIdentity) =>
  isObj(a) && a.id === b.id && a.slug === b.slug && a.group === b.group && a.title === b.title;
const strList = (v: unknown): string[] => (Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : []);

export interface Reconciled {
  entries: Entry[];
  registry: Registry;
  changed: boolean;
}

/**
 * Gives every entry a stable id. Matching runs in tiers over all entries
 * (current id, alias id, current slug, alias slug, then a shared context
 * file), so an earlier card cannot take a later card's record through a
 * weaker match. New ids are unique among every record, so a retired card's
 * conversation is never inherited.
 */
export function reconcile(entries: Entry[], registry: Registry, nowIso: string): Reconciled {
  const records = registry.entries.map((r) => (usable(r) ? r : null));
  const claimed = new Set<number>();
  const match = new Map<number, number>(); // entry index -> record index
  const tiers: Array<(r: RegistryRecord, e: Entry) => boolean> = [
    (r, e) => r.current.id === e.legacyId,
    (r, e) => r.aliases.some((a) => isObj(a) && a.id === e.legacyId),
    (r, e) => r.current.slug === e.folderSlug,
    (r, e) => r.aliases.some((a) => isObj(a) && a.slug === e.folderSlug),
    (r, e) => e.contextFiles.length > 0 && strList(r.context_files).some((f) => e.contextFiles.includes(f)),
  ];
  for (const test of tiers) {
    entries.forEach((e, ei) => {
      if (match.has(ei)) return;
      const ri = records.findIndex((r, i) => r !== null && !claimed.has(i) && test(r, e));
      if (ri >= 0) {
        claimed.add(ri);
        match.set(ei, ri);
      }
    });
  }
  const taken = new Set(registry.entries.filter(isObj).map((r) => r.stable_id).filter((id): id is string => typeof id === 'string'));
  const out = registry.entries.slice();
  let changed = false;
  const result = entries.map((e, ei) => {
    const identity = identityOf(e);
    const ri = match.get(ei);
    if (ri !== undefined) {
      const r = records[ri]!;
      let updated: RegistryRecord = r;
      if (!sameIdentity(r.current, identity)) updated = { ...updated, current: identity };
      if (!r.aliases.some((a) => isObj(a) && a.id === identity.id)) updated = { ...updated, aliases: [...r.aliases, identity] };
      const files = strList(r.context_files);
      const merged = [...files, ...e.contextFiles.filter((f) => !files.includes(f))];
      if (merged.length !== files.length || !Array.isArray(r.context_files)) updated = { ...updated, context_files: merged };
      if (updated !== r) {
        updated = { ...updated, updated_at: nowIso };
        out[ri] = updated;
        changed = true;
      }
      return { ...e, id: r.stable_id };
    }
    const base = e.folderSlug || 'entry';
    let id = base;
    for (let n = 2; taken.has(id); n++) id = `${base}-${n}`;
    taken.add(id);
    out.push({ stable_id: id, current: identity, aliases: [identity], context_files: e.contextFiles.slice(), updated_at: nowIso });
    changed = true;
    return { ...e, id };
  });
  return { entries: result, registry: { ...registry, version: registry.version ?? 1, entries: out }, changed };
}

function orderedIdentity(v: unknown): unknown {
  if (!isObj(v)) return v;
  const { id, slug: s, group, title, ...rest } = v;
  return { id, slug: s, group, title, ...rest };
}

function orderedRecord(r: unknown): unknown {
  if (!usable(r)) return r;
  const { stable_id, current, aliases, context_files, updated_at, ...rest } = r;
  return { stable_id, current: orderedIdentity(current), aliases: aliases.map(orderedIdentity), context_files, updated_at, ...rest };
}

/** The registry file: 2-space JSON with a final line break, keys in their fixed order. */
export function serializeRegistry(registry: Registry): string {
  const { version, entries, ...rest } = registry;
  return `${JSON.stringify({ version, entries: entries.map(orderedRecord), ...rest }, null, 2)}\n`;
}

// ---------------------------------------------------------------- entry sessions

export type EntrySessions = Record<string, string>;

/** Only non-empty string values count; anything unreadable is empty. */
export function readEntrySessions(text: string): EntrySessions {
  try {
    const parsed: unknown = JSON.parse(text);
    if (!isObj(parsed)) return {};
    const out: EntrySessions = {};
    for (const [k, v] of Object.entries(parsed)) if (typeof v === 'string' && v !== '') out[k] = v;
    return out;
  } catch {
    return {};
  }
}

export const serializeEntrySessions = (map: EntrySessions) => `${JSON.stringify(map, null, 2)}\n`;

// ---------------------------------------------------------------- lookups

export interface SessionLike {
  session_id?: unknown;
  id?: unknown;
  entry?: unknown;
  [key: string]: unknown;
}

const sessionIdOf = (s: SessionLike) => (typeof s.session_id === 'string' ? s.session_id : typeof s.id === 'string' ? s.id : '');

/** Whether an entry reference (of a session or an action item) names this entry. */
export function refMatches(entry: Entry, ref: unknown): boolean {
  if (!isObj(ref)) return false;
  const s = (k: string) => (typeof ref[k] === 'string' ? (ref[k] as string) : '');
  if (s('stable_id') !== '' && s('stable_id') === entry.id) return true;
  if (s('slug') !== '' && s('slug') === entry.folderSlug) return true;
  if (s('title') !== '' && legacyId(s('group'), s('title')) === entry.legacyId) return true;
  return s('title') === storedText(entry.title) && (s('group') === '' || s('group') === entry.group);
}

export type Found = { sessionId: string; via: 'stable' | 'legacy' | 'session' } | null;

/** The entry's conversation: its stable id's mapping, its legacy id's, then a session that carries it. */
export function findConversation(entry: Entry, map: EntrySessions, sessions: readonly SessionLike[]): Found {
  if (map[entry.id]) return { sessionId: map[entry.id], via: 'stable' };
  if (map[entry.legacyId]) return { sessionId: map[entry.legacyId], via: 'legacy' };
  const s = sessions.find((x) => sessionIdOf(x) !== '' && refMatches(entry, x.entry));
  return s ? { sessionId: sessionIdOf(s), via: 'session' } : null;
}

/** The entry a conversation's reference names, if any. */
export function entryOfRef(entries: readonly Entry[], ref: unknown): Entry | null {
  if (!isObj(ref)) return null;
  return entries.find((e) => typeof ref.stable_id === 'string' && ref.stable_id === e.id)
    ?? entries.find((e) => refMatches(e, ref)) ?? null;
}

/**
 * The active entry as its state card shows it: the memo's current version of
 * it. Once the memo has been read (`entries` not null), an entry it no longer
 * lists has no card, also when the memo no longer parses and so lists none;
 * before the first read, the entry as it was opened.
 */
export function cardEntry(active: Entry | null, entries: readonly Entry[] | null): Entry | null {
  if (!active) return null;
  if (entries === null) return active;
  return entries.find((e) => e.id === active.id) ?? null;
}

export function entryRef(entry: Entry): EntryRef {
  return { stable_id: entry.id, slug: entry.folderSlug, group: entry.group, title: storedText(entry.title), contextFiles: entry.contextFiles };
}

/** Whether a session is bound to any entry (such sessions stay out of the rail's lists). */
export function isEntryBound(session: SessionLike, map: EntrySessions): boolean {
  const id = sessionIdOf(session);
  if (id !== '' && Object.values(map).includes(id)) return true;
  return isObj(session.entry) && Object.values(session.entry).some((v) => typeof v === 'string' && v !== '');
}

// ---------------------------------------------------------------- group styles

/** One table for both UIs: the style key of a group name. */
export const GROUP_STYLES = [
  '经营单元', '客户', '产品', '商机', '合作', '专项', '经营目标', '经营链路', '责任单元', '关键交易对象',
  '机制卡点 / 数据质量', '风险与决策', '我的行动', '合同订单回款', '采购成本毛利', '未分组',
] as const;
export type GroupStyle = (typeof GROUP_STYLES)[number];

const GROUP_PATTERNS: Array<[RegExp, GroupStyle]> = [
  [/链路|L2C|流程/i, '经营链路'],
  [/目标|P0|OKR|Forecast|Must/i, '经营目标'],
  [/责任|单元|部门|事业部|团队/, '责任单元'],
  [/客户|商机|订单|合同|交易|回款/, '关键交易对象'],
  [/卡点|数据|质量|口径|机制/, '机制卡点 / 数据质量'],
  [/风险|决策|升级|异常/, '风险与决策'],
  [/行动|待办|任务/, '我的行动'],
];

export function groupStyle(group: string): GroupStyle {
  const g = group.trim();
  if ((GROUP_STYLES as readonly string[]).includes(g)) return g as GroupStyle;
  for (const [pattern, style] of GROUP_PATTERNS) if (pattern.test(g)) return style;
  return '未分组';
}

/** Whether a click on the state card should collapse it: not on a link or control, nor while text is selected. */
export function clickCollapsesCard(target: { closest?(sel: string): unknown } | null, selectedText: string, card: unknown = null): boolean {
  if (selectedText.trim() !== '') return false;
  const hit = target?.closest?.('a, button, input, textarea, select, summary, [role="button"], [contenteditable="true"]');
  return !hit || hit === card;
}
