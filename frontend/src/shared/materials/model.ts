// Rules of the business materials panel: the request of each category, the
// empty texts, the Asia/Shanghai dates of the time filter, the row menus,
// how a material opens, copying, downloading, deleting, and references
// attached to a message. Pure functions.
import { labelOf } from '../labels';
import { displayTitle, runtimeLine, type RuntimeText, type ShownSource } from '../displayText';
import { cleanShown, optCount, shaped, type Fields, type ShownFields } from '../shape';
import { errorCode, errorDetail, errorMessage, ownMessage } from '../errors';
import { knownPreviewError } from '../workpanel/model';
import { PREVIEW_ERRORS } from '../workpanel/strings';
import {
  CATEGORY_LABEL, DELETE_REASON, DOWNLOAD_ERROR, MATERIALS_TEXT as T, REFERENCE_REASON, REPORT_TYPE_LABEL,
} from './strings';

export type Category = 'output' | 'shared' | 'report' | 'recording';
export type RefCategory = Category | 'conversation';
export type ReportGroup = 'all' | 'mine' | 'submitted_by_others';
export const LIST_CATEGORIES: readonly Category[] = ['output', 'shared', 'recording', 'report'];
export const PAGE_SIZE = 20;
export const SEARCH_DEBOUNCE_MS = 250;

export interface MaterialRef {
  sessionId?: string | null;
  artifactId?: string | null;
  filePath?: string | null;
  sourceId?: string | null;
  sourceRef?: string | null;
  authorUserId?: string | null;
}

/** A material: its kind, report type, times and references are compared or sent back; the texts it shows are runtime texts. */
export interface Material {
  id: string;
  kind: string;
  title?: RuntimeText;
  summary?: RuntimeText;
  sourceLabel?: RuntimeText;
  /** A report's group code ("mine", "submitted_by_others"). */
  group?: string;
  reportType?: string;
  period?: RuntimeText;
  statusLabel?: RuntimeText;
  unread?: boolean;
  occurredAt?: string;
  archivedAt?: string | null;
  filePath?: string | null;
  artifactId?: string | null;
  sessionId?: string | null;
  referenceMode?: 'local_file' | 'server_fetch' | null;
  missingFile?: boolean;
  ref?: MaterialRef | null;
}

export interface TimeGroup {
  month: string;
  count: number;
  days?: { day: string; count: number }[];
}

/** The reply of `quor_business_materials`. */
export interface MaterialsPage {
  items?: Material[];
  total?: number;
  groups?: { mine?: number; submitted_by_others?: number };
  time_groups?: TimeGroup[];
  next_cursor?: string | null;
}

const MATERIAL: Fields = {
  id: 'text', kind: 'text', title: 'text', summary: 'text', sourceLabel: 'text', group: 'text', reportType: 'text', period: 'text',
  statusLabel: 'text', unread: 'bool', occurredAt: 'text', archivedAt: 'text', filePath: 'text', artifactId: 'text', sessionId: 'text',
  referenceMode: 'text', missingFile: 'bool',
  ref: { obj: { sessionId: 'text', artifactId: 'text', filePath: 'text', sourceId: 'text', sourceRef: 'text', authorUserId: 'text' } },
};

/** The texts of a material that the panel only shows. */
export const MATERIAL_SHOWN: ShownFields = { lines: ['title', 'summary', 'sourceLabel', 'reportType', 'period', 'statusLabel'] };

/**
 * `quor_business_materials` as the panel reads it: items are objects with
 * texts as texts (an item without an id or kind is left out), counts numbers.
 */
export function normalizeMaterialsPage(value: unknown): MaterialsPage {
  const page = shaped<MaterialsPage>(value, {
    items: { list: MATERIAL }, total: 'count', groups: { obj: { mine: 'count', submitted_by_others: 'count' } },
    time_groups: { list: { month: 'text', count: 'count', days: { list: { day: 'text', count: 'count' } } } }, next_cursor: 'text',
  }) ?? {};
  if (page.items) {
    page.items = page.items.filter((m) => typeof m.id === 'string' && m.id !== '' && typeof m.kind === 'string')
      .map((m) => cleanShown<Material>(m as unknown as Record<string, unknown>, MATERIAL_SHOWN));
  }
  return page;
}

export interface QueryState {
  category: Category;
  query: string;
  timeRange: string;
  readState: 'all' | 'unread';
  includeArchived: boolean;
  group: ReportGroup;
}

export const INITIAL_QUERY: QueryState = {
  category: 'output', query: '', timeRange: 'all', readState: 'all', includeArchived: false, group: 'all',
};

/** The parameters of `listBusinessMaterials` (the row turns them into the command's keys). */
export interface MaterialsRequest {
  category: Category;
  query?: string;
  time_range: string;
  group?: string;
  read_state: string;
  include_archived: boolean;
  cursor?: string;
  limit: number;
}

const str = (v: unknown): string => (typeof v === 'string' ? v : '');

export function materialsRequest(q: QueryState, cursor?: string | null): MaterialsRequest {
  const req: MaterialsRequest = {
    category: q.category,
    time_range: q.timeRange || 'all',
    read_state: q.category === 'output' ? 'all' : q.readState,
    include_archived: q.category === 'output' || q.category === 'shared' ? q.includeArchived : false,
    limit: PAGE_SIZE,
  };
  const query = q.query.trim();
  if (query) req.query = query;
  if (q.category === 'report' && q.group !== 'all') req.group = q.group;
  if (cursor) req.cursor = cursor;
  return req;
}

/** The count request of a category button, read with limit 1. */
export function countRequest(category: Exclude<Category, 'recording'>): MaterialsRequest {
  return { ...materialsRequest({ ...INITIAL_QUERY, category }), limit: 1 };
}

/** A category's count from its reply: reports count both groups. */
export function countOf(category: Category, page: MaterialsPage | null | undefined): number | null {
  if (!page || typeof page !== 'object') return null;
  if (category === 'report' && page.groups) {
    const mine = page.groups.mine === undefined ? 0 : optCount(page.groups.mine);
    const others = page.groups.submitted_by_others === undefined ? 0 : optCount(page.groups.submitted_by_others);
    if (mine !== undefined && others !== undefined) return mine + others;
  }
  return optCount(page.total) ?? null;
}

export function countText(n: number | null | undefined): string {
  return typeof n === 'number' ? String(n) : T.unknownCount;
}

export function categoryLabel(c: RefCategory): string {
  return CATEGORY_LABEL[c];
}

/** Appends a page, leaving out items already loaded. */
export function mergePage(loaded: readonly Material[], incoming: readonly Material[] | undefined): Material[] {
  const seen = new Set(loaded.map(materialKey));
  const out = [...loaded];
  for (const m of incoming ?? []) {
    const key = materialKey(m);
    if (!seen.has(key)) {
      seen.add(key);
      out.push(m);
    }
  }
  return out;
}

export function materialKey(m: Pick<Material, 'kind' | 'id'>): string {
  return `${m.kind}:${m.id}`;
}

export function emptyText(q: QueryState): string {
  const label = categoryLabel(q.category);
  const query = q.query.trim();
  if (query) return T.emptyQuery(query, label);
  if (q.category !== 'output' && q.readState === 'unread') return T.emptyUnread;
  if (q.timeRange && q.timeRange !== 'all') return T.emptyTime(label);
  if (q.category === 'shared' && q.includeArchived) return T.emptyArchivedShared;
  if (q.category === 'output' && q.includeArchived) return T.emptyArchivedOutputs;
  if (q.category === 'report') return q.group === 'submitted_by_others' ? T.emptyReportsByOthers : T.emptyReports;
  if (q.category === 'shared') return T.emptyShared;
  return T.emptyOutputs;
}

// ---- Asia/Shanghai dates -----------------------------------------------

const SHANGHAI_OFFSET_MS = 8 * 3600_000;
const ZONED = /(Z|[+-]\d{2}:?\d{2})$/i;

/** A time in ms; a time without a zone is read as UTC+8 (the service's local time). */
export function parseMaterialTime(text: string | null | undefined): number | null {
  const t = str(text).trim();
  if (!t) return null;
  let iso = t.replace(' ', 'T');
  if (/^\d{4}-\d{2}-\d{2}$/.test(iso)) iso += 'T00:00:00';
  if (!ZONED.test(iso)) iso += '+08:00';
  const ms = Date.parse(iso);
  return Number.isNaN(ms) ? null : ms;
}

interface Parts { year: number; month: number; day: number; hour: number; minute: number; weekday: number }

function shanghai(ms: number): Parts {
  const d = new Date(ms + SHANGHAI_OFFSET_MS);
  return {
    year: d.getUTCFullYear(), month: d.getUTCMonth() + 1, day: d.getUTCDate(),
    hour: d.getUTCHours(), minute: d.getUTCMinutes(), weekday: d.getUTCDay(),
  };
}

const pad = (n: number) => String(n).padStart(2, '0');

/** "2026-12-14 09:30" in Asia/Shanghai, whatever the machine's zone. */
export function formatMaterialTime(text: string | null | undefined): string {
  const ms = parseMaterialTime(text);
  if (ms === null) return '';
  const p = shanghai(ms);
  return `${p.year}-${pad(p.month)}-${pad(p.day)} ${pad(p.hour)}:${pad(p.minute)}`;
}

/**
 * The time filter's months and days for moments that no materials reply
 * groups (the recordings): Asia/Shanghai days, newest first, each counted.
 */
export function timeGroupsOf(moments: readonly (number | null)[]): TimeGroup[] {
  const months = new Map<string, Map<string, number>>();
  for (const ms of moments) {
    if (ms === null || !Number.isFinite(ms)) continue;
    const p = shanghai(ms);
    const month = `${p.year}-${pad(p.month)}`;
    const day = `${month}-${pad(p.day)}`;
    const days = months.get(month) ?? new Map<string, number>();
    months.set(month, days.set(day, (days.get(day) ?? 0) + 1));
  }
  const newestFirst = <T>(entries: [string, T][]) => entries.sort((a, b) => (a[0] < b[0] ? 1 : -1));
  return newestFirst([...months.entries()]).map(([month, days]) => ({
    month,
    count: [...days.values()].reduce((a, b) => a + b, 0),
    days: newestFirst([...days.entries()]).map(([day, count]) => ({ day, count })),
  }));
}

/** The Shanghai calendar day as a day number, for comparing days. */
function dayNumber(ms: number): number {
  return Math.floor((ms + SHANGHAI_OFFSET_MS) / 86_400_000);
}

export function isTimeRange(text: string): boolean {
  return ['all', 'today', 'week', 'month'].includes(text) || /^\d{4}-\d{2}(-\d{2})?$/.test(text);
}

/** Whether a time lies in the range, in Asia/Shanghai; 本周 is Monday to Sunday. */
export function inTimeRange(range: string, text: string | null | undefined, nowMs: number): boolean {
  if (!range || range === 'all') return true;
  const ms = parseMaterialTime(text);
  if (ms === null) return false;
  const p = shanghai(ms);
  const n = shanghai(nowMs);
  switch (range) {
    case 'today':
      return dayNumber(ms) === dayNumber(nowMs);
    case 'week': {
      const monday = dayNumber(nowMs) - ((n.weekday + 6) % 7);
      const day = dayNumber(ms);
      return day >= monday && day < monday + 7;
    }
    case 'month':
      return p.year === n.year && p.month === n.month;
    default: {
      const m = /^(\d{4})-(\d{2})(?:-(\d{2}))?$/.exec(range);
      if (!m) return false;
      if (p.year !== Number(m[1]) || p.month !== Number(m[2])) return false;
      return m[3] === undefined || p.day === Number(m[3]);
    }
  }
}

export function monthLabel(month: string): string {
  const m = /^(\d{4})-(\d{2})$/.exec(month);
  return m ? T.monthLabel(Number(m[1]), Number(m[2])) : runtimeLine(month);
}

export function dayLabel(day: string): string {
  const m = /^\d{4}-(\d{2})-(\d{2})$/.exec(day);
  return m ? T.dayLabel(Number(m[1]), Number(m[2])) : runtimeLine(day);
}

/** The time button's text for the current choice. */
export function timeRangeLabel(range: string): string {
  if (!range || range === 'all') return T.timeAll;
  if (range === 'today') return T.timeToday;
  if (range === 'week') return T.timeWeek;
  if (range === 'month') return T.timeMonth;
  if (/^\d{4}-\d{2}$/.test(range)) return monthLabel(range);
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(range);
  return m ? `${monthLabel(`${m[1]}-${m[2]}`)}${Number(m[3])}日` : runtimeLine(range);
}

// ---- rows and menus -------------------------------------------------------

export function isByOthers(m: Material): boolean {
  return m.kind === 'report' && m.group === 'submitted_by_others';
}

/** Shared items and reports by others carry an unread mark. */
export function showsUnread(m: Material): boolean {
  return m.unread === true && (m.kind === 'shared' || isByOthers(m));
}

export function reportMeta(m: Material): string | null {
  if (m.kind !== 'report') return null;
  const type = labelOf(REPORT_TYPE_LABEL, str(m.reportType), T.reportTypeOther);
  return T.reportMeta(type, str(m.period));
}

export function statusPill(m: Material): string | null {
  if (isByOthers(m)) return null;
  return str(m.statusLabel).trim() || null;
}

export type MenuAction =
  | 'copy' | 'folder' | 'reference' | 'share' | 'continue' | 'conversation' | 'download' | 'archive' | 'restore' | 'delete';

export interface MenuEntry {
  action: MenuAction;
  label: string;
  disabled?: boolean;
  title?: string;
}

const sessionOf = (m: Material) => str(m.sessionId) || str(m.ref?.sessionId);

/** Where a material's resolved file is read: its conversation, else the inbox. */
export const fileSessionOf = (m: Material) => sessionOf(m) || 'inbox';
const localPathOf = (m: Material) => str(m.filePath) || str(m.ref?.filePath);

export function canReference(m: Material): boolean {
  return m.referenceMode === 'local_file' || m.referenceMode === 'server_fetch';
}

export function referenceHint(m: Material): string | null {
  if (m.referenceMode === 'local_file') return T.hintLocal;
  if (m.referenceMode === 'server_fetch') return T.hintServer;
  return null;
}

/** The row menu "材料操作" of a material in its category. */
export function rowMenu(m: Material, category: Category): MenuEntry[] {
  const out: MenuEntry[] = [{ action: 'copy', label: T.copyBody }];
  if (m.referenceMode === 'local_file') out.push({ action: 'folder', label: T.openInFolder });
  out.push(canReference(m)
    ? { action: 'reference', label: referenceHint(m) ?? T.reference }
    : { action: 'reference', label: T.referenceUnavailable, disabled: true, title: T.referenceUnavailableReason });
  if (category === 'output' && sessionOf(m) && localPathOf(m)) {
    out.push({ action: 'share', label: T.shareLink }, { action: 'continue', label: T.continueEditing });
  }
  if (category === 'output') {
    out.push({ action: 'conversation', label: T.backToConversation, disabled: !sessionOf(m) && !canReference(m) });
  }
  if (category === 'shared' || isByOthers(m)) out.push({ action: 'download', label: T.download });
  if (category === 'output' || category === 'shared') {
    out.push(m.archivedAt ? { action: 'restore', label: T.restore } : { action: 'archive', label: T.archive });
  }
  if (category === 'output' && m.archivedAt) out.push({ action: 'delete', label: T.delete });
  return out;
}

// ---- opening -----------------------------------------------------------------

const PREVIEWABLE = new Set(['md', 'markdown', 'html', 'htm', 'txt', 'csv', 'xlsx', 'pdf', 'pptx']);

/** The extension of a name or path (1-10 letters or digits), lower case, or null. */
export function extensionOf(name: string | null | undefined): string | null {
  const base = str(name).split(/[\\/]/).pop() ?? '';
  const m = /\.([A-Za-z0-9]{1,10})$/.exec(base);
  return m ? m[1].toLowerCase() : null;
}

function nameOf(m: Material): string {
  return localPathOf(m) || str(m.ref?.sourceRef) || str(m.title);
}

export function isPreviewable(m: Material): boolean {
  const base = nameOf(m).split(/[\\/]/).pop() ?? '';
  if (!/\.[^.]+$/.test(base)) return true;
  const ext = extensionOf(base);
  return ext !== null && PREVIEWABLE.has(ext);
}

export type OpenPlan =
  | { kind: 'preview' }
  | { kind: 'system'; path: string }
  | { kind: 'save-and-open' }
  | { kind: 'error'; text: string };

export function openPlan(m: Material): OpenPlan {
  const sourceId = str(m.ref?.sourceId);
  const isOutput = m.kind === 'output' && !!sessionOf(m);
  if (isPreviewable(m) && (isOutput || sourceId)) return { kind: 'preview' };
  const path = localPathOf(m);
  if (path && m.missingFile !== true) return { kind: 'system', path };
  if (sourceId) return { kind: 'save-and-open' };
  return { kind: 'error', text: T.noLocalFile };
}

/** Opening an unread shared item or report by others marks it read. */
export function marksReadOnOpen(m: Material): boolean {
  return showsUnread(m);
}

// ---- detail view -------------------------------------------------------------

export type BodySource =
  | { kind: 'artifact'; sessionId: string; artifactId: string }
  | { kind: 'resolve'; sessionId: string }
  | { kind: 'none' };

/**
 * Where the detail view reads a material's body: an output of a conversation
 * directly; anything else through its reference, resolved into a file that is
 * then read from the conversation (or the inbox); neither: nothing to read.
 */
export function bodySource(m: Material): BodySource {
  const session = sessionOf(m);
  if (m.kind === 'output' && session) return { kind: 'artifact', sessionId: session, artifactId: str(m.artifactId) || m.id };
  if (session || str(m.ref?.sourceId)) return { kind: 'resolve', sessionId: fileSessionOf(m) };
  return { kind: 'none' };
}

export interface DetailFacts {
  source: string;
  time: string;
  /** The file's type (its extension in capitals), else the category. */
  type: string;
  archived: boolean;
  /** Only outputs are the user's own; shared items and reports are read only. */
  readOnly: boolean;
}

export function detailFacts(m: Material): DetailFacts {
  const ext = extensionOf(nameOf(m));
  return {
    source: str(m.sourceLabel),
    time: formatMaterialTime(m.occurredAt),
    type: ext ? ext.toUpperCase() : categoryLabel(m.kind as Category),
    archived: !!m.archivedAt,
    readOnly: m.kind !== 'output',
  };
}

/** The detail's 复制正文 is offered for text bodies only. */
export function copiesBody(contentKind: string): boolean {
  return contentKind === 'markdown' || contentKind === 'text' || contentKind === 'html';
}

/** Leading front-matter blocks and HTML comments are not part of the body shown. */
export function stripForDetail(text: string): string {
  let body = text.replace(/^\uFEFF/, '');
  for (;;) {
    const m = /^\s*---[ \t]*\r?\n[\s\S]*?\r?\n---[ \t]*(?:\r?\n|$)/.exec(body);
    if (!m) break;
    body = body.slice(m[0].length);
  }
  return body.replace(/<!--[\s\S]*?-->/g, '').replace(/^\s*\n/, '');
}

// ---- copy, download, delete -----------------------------------------------------

export interface FetchSourceReply {
  ok?: boolean;
  text?: string;
  title?: string;
  message?: string;
  reason?: string;
}

export interface CopyDeps {
  /** The output's content as text, or null when its kind has no body (a table, a PDF, a deck). */
  outputText(m: Material): Promise<string | null>;
  fetchSource(sourceId: string): Promise<FetchSourceReply>;
  /** The material's local file as text, read as the preview reads it; null when its kind has no body. */
  localText(m: Material): Promise<string | null>;
  /** Called at once, inside the click, with the text still to come. */
  writeText(text: Promise<string>): Promise<void>;
}

/**
 * 复制正文's body: the output's content, else the fetched source, else the
 * local file; the text to say instead when there is none. A file whose kind
 * has no body (a table) says so: it has a file, and a source would not be
 * its body either.
 */
async function bodyToCopy(m: Material, deps: CopyDeps): Promise<{ text: string } | { say: string }> {
  let text: string | null = null;
  if (m.kind === 'output' && sessionOf(m)) {
    text = await deps.outputText(m);
    if (text === null) return { say: T.copyUnsupported };
  }
  const sourceId = str(m.ref?.sourceId);
  if (text === null && sourceId) {
    const reply = await deps.fetchSource(sourceId);
    if (!reply || reply.ok === false) return { say: ownMessage(reply?.message) || T.copyForbidden(errorMessage(str(reply?.reason))) };
    text = str(reply.text);
  }
  if (text === null && localPathOf(m) && m.missingFile !== true) {
    text = await deps.localText(m);
    if (text === null) return { say: T.copyUnsupported };
  }
  if (text === null) return { say: T.copyNoSource };
  return text.trim() === '' ? { say: T.copyEmpty } : { text };
}

/**
 * 复制正文. The clipboard write starts at once, inside the click, with the
 * body still to come (page script may write the clipboard only then); a body
 * that cannot be had cancels it.
 */
export async function copyBody(m: Material, deps: CopyDeps): Promise<string> {
  const outcome = bodyToCopy(m, deps);
  const written = deps.writeText(outcome.then((o) => ('text' in o ? o.text : Promise.reject(new Error(o.say)))));
  written.catch(() => undefined);
  try {
    const o = await outcome;
    if ('say' in o) return o.say;
    await written;
    return T.copied;
  } catch (e) {
    return T.copyFailed(errorMessage(e));
  }
}

/** The saved file's name: the title with the extension of the file path or source, else the title's, else ".md". */
export function downloadFileName(m: Material): string {
  const title = str(m.title).trim() || T.materialFallbackName;
  const ext = extensionOf(localPathOf(m)) ?? extensionOf(m.ref?.sourceRef);
  if (ext) return extensionOf(title) === ext ? title : `${title}.${ext}`;
  if (extensionOf(title)) return title;
  return `${title}.md`;
}

export interface SaveReply {
  status?: string;
  file_path?: string;
  file_name?: string;
}

/** Whether a save went through: the save dialog was not cancelled. */
export const isSaved = (reply: SaveReply | null | undefined): reply is SaveReply => !!reply && reply.status !== 'cancelled';

export function downloadResultText(reply: SaveReply | null | undefined): string {
  if (!isSaved(reply)) return T.cancelled;
  return T.savedTo(str(reply.file_path) || str(reply.file_name));
}

export function downloadErrorText(e: unknown): string {
  return DOWNLOAD_ERROR[codeOf(e)] ?? T.downloadFailed;
}

export interface DeleteReply {
  already_deleted?: boolean;
  file_removed?: boolean;
}

export function deleteResultText(reply: DeleteReply | null | undefined): string {
  if (reply?.already_deleted) return T.deletedAlready;
  if (reply?.file_removed) return T.deletedFile;
  return T.deletedGone;
}

export function deleteReasonText(e: unknown): string {
  return DELETE_REASON[codeOf(e)] ?? errorMessage(e, T.deleteFailed);
}

/** The bulk result: how many were deleted, then each failure. */
export function bulkDeleteText(results: { title: string; error?: unknown }[]): string {
  const done = results.filter((r) => r.error === undefined).length;
  const head = done > 0 ? T.deletedMany(done) : T.deletedNone;
  return head + results.filter((r) => r.error !== undefined).map((r) => T.deleteItemFailed(r.title, deleteReasonText(r.error))).join('');
}

/** Only archived outputs can be deleted. */
export function deletable(m: Material): boolean {
  return m.kind === 'output' && !!m.archivedAt;
}

// ---- references ---------------------------------------------------------------

/** The reply of `quor_resolve_business_material_ref`. */
export interface ResolvedRef {
  title?: string;
  localPath?: string;
  filePath?: string;
  kind?: string;
  materialId?: string;
  byteSize?: number;
}

/** A reference attached to a message, as the composer's draft keeps it. */
export interface ReferenceDraft {
  id: string;
  name: string;
  kind: 'spreadsheet' | 'image' | 'audio' | 'document';
  local_path: string;
  mime_type: string;
  size_bytes: number;
  /** The category label shown as the chip's tag. */
  tag: string;
  category: RefCategory;
}

export interface RefCandidate {
  category: RefCategory;
  kind: string;
  id: string;
  title: ShownSource;
  sourceId?: string | null;
  sourceRef?: string | null;
}

const KIND_BY_EXT: Record<string, ReferenceDraft['kind']> = {
  csv: 'spreadsheet', tsv: 'spreadsheet', xls: 'spreadsheet', xlsx: 'spreadsheet',
  png: 'image', jpg: 'image', jpeg: 'image', gif: 'image', webp: 'image', bmp: 'image',
  mp3: 'audio', m4a: 'audio', wav: 'audio', aac: 'audio', flac: 'audio',
};
const MIME_BY_EXT: Record<string, string> = {
  md: 'text/markdown', markdown: 'text/markdown', pdf: 'application/pdf', html: 'text/html', htm: 'text/html', txt: 'text/plain',
};

export function referenceDraft(c: RefCandidate, r: ResolvedRef): ReferenceDraft {
  const path = str(r.localPath) || str(r.filePath);
  const fileName = path.split(/[\\/]/).pop() ?? '';
  // The chip shows the name as it reads, and that name is the one the message carries.
  let name = displayTitle(str(r.title)) || displayTitle(fileName) || T.materialFallbackName;
  if (!name.includes('.')) name += '.md';
  const ext = extensionOf(name) ?? extensionOf(path) ?? '';
  return {
    id: `material:${c.kind}:${c.id}`,
    name,
    kind: KIND_BY_EXT[ext] ?? 'document',
    local_path: path,
    mime_type: MIME_BY_EXT[ext] ?? 'application/octet-stream',
    size_bytes: typeof r.byteSize === 'number' && r.byteSize >= 0 ? r.byteSize : 0,
    tag: categoryLabel(c.category),
    category: c.category,
  };
}

export function referenceReasonText(e: unknown): string {
  return REFERENCE_REASON[codeOf(e)] ?? T.referenceFallback;
}

export const CONVERSATION_LIMIT = 3;

export interface AddOutcome {
  drafts: ReferenceDraft[];
  /** One message for everything that was not added, or null. */
  problem: string | null;
}

/**
 * Resolves the chosen items in order and builds their drafts. Conversations
 * beyond the third in the message (counting those already in the draft)
 * are skipped; failures are collected into one message.
 */
export async function addReferences(
  chosen: readonly RefCandidate[],
  existing: readonly { id: string; category?: RefCategory }[],
  resolve: (c: RefCandidate) => Promise<ResolvedRef>,
): Promise<AddOutcome> {
  const have = new Set(existing.map((d) => d.id));
  let conversations = existing.filter((d) => d.category === 'conversation' || d.id.startsWith('material:session:')).length;
  const drafts: ReferenceDraft[] = [];
  const problems: string[] = [];
  for (const c of chosen) {
    const id = `material:${c.kind}:${c.id}`;
    if (have.has(id)) continue;
    if (c.category === 'conversation') {
      if (conversations >= CONVERSATION_LIMIT) {
        problems.push(T.conversationSkipped(displayTitle(c.title)));
        continue;
      }
      conversations += 1;
    }
    try {
      const r = await resolve(c);
      drafts.push(referenceDraft(c, r ?? {}));
      have.add(id);
    } catch (e) {
      if (c.category === 'conversation') conversations -= 1;
      problems.push(T.referenceFailure(displayTitle(c.title), referenceReasonText(e)));
    }
  }
  return { drafts, problem: problems.length ? T.referenceFailures(problems.length, problems.join('；')) : null };
}

/** Picker selection: a fourth conversation cannot be ticked. */
export function canSelectConversation(selectedConversations: number, inDraft: number): boolean {
  return selectedConversations + inDraft < CONVERSATION_LIMIT;
}

export const candidateKey = (c: RefCandidate) => `${c.kind}:${c.id}`;

/**
 * The picker's 全选 (or 取消全选 once every shown item is ticked) and 反选
 * over the shown items. Conversations are ticked only while the message has
 * room for them (counting those already in the draft); `refused` tells that
 * some were left unticked for that.
 */
export function bulkSelect(
  picked: ReadonlyMap<string, RefCandidate>, shown: readonly RefCandidate[], mode: 'all' | 'invert', inDraft: number,
): { picked: Map<string, RefCandidate>; refused: boolean } {
  const next = new Map(picked);
  const every = shown.every((c) => picked.has(candidateKey(c)));
  const untick = mode === 'all' ? (every ? shown : []) : shown.filter((c) => picked.has(candidateKey(c)));
  const tick = mode === 'all' ? (every ? [] : shown) : shown.filter((c) => !picked.has(candidateKey(c)));
  for (const c of untick) next.delete(candidateKey(c));
  let conversations = [...next.values()].filter((c) => c.category === 'conversation').length;
  let refused = false;
  for (const c of tick) {
    if (next.has(candidateKey(c))) continue;
    if (c.category === 'conversation') {
      if (!canSelectConversation(conversations, inDraft)) {
        refused = true;
        continue;
      }
      conversations += 1;
    }
    next.set(candidateKey(c), c);
  }
  return { picked: next, refused };
}

/** Search across categories: at most 8 of each and 12 in all, each item once. */
export function mergeSearch(perCategory: readonly (readonly RefCandidate[])[]): RefCandidate[] {
  const seen = new Set<string>();
  const out: RefCandidate[] = [];
  for (const list of perCategory) {
    let taken = 0;
    for (const c of list) {
      if (out.length >= 12 || taken >= 8) break;
      const key = candidateKey(c);
      if (seen.has(key)) continue;
      seen.add(key);
      out.push(c);
      taken += 1;
    }
  }
  return out;
}

// ---- errors -----------------------------------------------------------------------

function codeOf(e: unknown): string {
  const code = errorCode(e);
  if (code) return code;
  const msg = errorMessage(e);
  return /^[a-z0-9_]+$/.test(msg) ? msg : '';
}

// ---- replies, as far as the panel reads them ---------------------------------------

declare module '../desktopApi' {
  interface ApiResults {
    listBusinessMaterials: MaterialsPage;
    resolveBusinessMaterialRef: ResolvedRef;
    fetchSource: FetchSourceReply;
    saveFetchedSource: SaveReply;
    deleteOutputMaterial: DeleteReply;
  }
}

/** Whether opening a material's conversation failed because that conversation no longer exists. */
export function sessionGone(error: unknown): boolean {
  if (errorCode(error) === 'session_not_found') return true;
  return /session not found|会话不存在/i.test(errorMessage(error));
}

/**
 * The artifact reference the core's copy and reveal commands accept for a
 * file path: "workspace/…" or "sources/processed/…", kept behind
 * "quor/users/<user>/" or "private-data/quor/users/<user>/" when the path
 * names it. A path of another form is passed on as it is, for the core to refuse.
 */
export function artifactReference(filePath: string): string {
  const parts = filePath.trim().replace(/\\/g, '/').split('/');
  const userRelative = (i: number) => parts[i] === 'workspace' && i + 1 < parts.length
    || parts[i] === 'sources' && parts[i + 1] === 'processed' && i + 2 < parts.length;
  for (let i = 0; i + 3 < parts.length; i++) {
    if (parts[i] === 'quor' && parts[i + 1] === 'users' && parts[i + 2] !== '' && userRelative(i + 3)) {
      const start = i > 0 && parts[i - 1] === 'private-data' ? i - 1 : i;
      return parts.slice(start).join('/');
    }
  }
  for (let i = parts.length - 2; i >= 0; i--) if (userRelative(i)) return parts.slice(i).join('/');
  return filePath;
}

/** The list's failure line: the reason when there is one, else the plain retry text. */
/** Body failures the materials panel words itself, as its references do: the server gave no body, or an empty one. */
const DETAIL_REASON_CODES = ['material_ref_fetch_failed', 'material_ref_not_readable'];

/**
 * 材料详情's line for a body that could not be read: a body the server did
 * not give reads as the panel's references say it; another failure the
 * preview knows reads as the preview words it; else its message; else the
 * preview's own line.
 */
export function detailFailureText(e: unknown): string {
  const code = errorCode(e);
  const own = DETAIL_REASON_CODES.includes(code) ? REFERENCE_REASON[code] : null;
  return T.detailFailed(own ?? knownPreviewError(code, errorDetail(e)) ?? errorMessage(e, PREVIEW_ERRORS.other));
}

export function loadFailedText(message: string): string {
  return message.trim() ? T.loadFailed(message.trim()) : T.loadFailedPlain;
}
