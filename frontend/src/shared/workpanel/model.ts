// The work panel's rules: what it loads for which context, which to-dos
// belong to an entry, how outputs and sources read, which preview error
// text applies, and how a path named in an answer is opened. Pure functions.
import { CONTEXT_PACK_TOOL } from '../conversation/steps';
import { toolArgs, toolLabel } from '../conversation/tools';
import { fileSizeText } from '../conversation/view';
import { bounded, displayTitle, optRuntimeText, runtimeLine, storedText, type RuntimeText } from '../displayText';
import type { ActionItem } from '../todo/model';
import { ARTIFACT_SHOWN, type ToolCall } from '../reducer';
import { cleanShown, withTexts, type ShownFields } from '../shape';
import type { Entry } from '../overview/model';
import { legacyId } from '../overview/model';
import { PREVIEW_ERRORS as E, WORKPANEL_TEXT as T } from './strings';

type Rec = Record<string, unknown>;
const isObj = (v: unknown): v is Rec => !!v && typeof v === 'object' && !Array.isArray(v);
const str = (v: unknown): string => (typeof v === 'string' ? v.trim() : typeof v === 'number' && Number.isFinite(v) ? String(v) : '');

// ---------------------------------------------------------------- context and loading

export interface PanelContext {
  conversationId: string | null;
  entry: Entry | null;
  /** The start page with no conversation. */
  home: boolean;
  /** The to-do and workbench views: outputs only. */
  outputOnly: boolean;
  objectMode?: boolean;
}

/** Loads are keyed by this text; a reply for another key is dropped. */
export function loadKey(c: PanelContext): string {
  return JSON.stringify([c.conversationId ?? '', c.entry?.id ?? '', c.entry ? `${c.entry.legacyId}\u0000${storedText(c.entry.title)}` : '', c.home, c.outputOnly]);
}

export type PanelMode = 'outputOnly' | 'home' | 'entry' | 'conversation';

export function panelMode(c: PanelContext): PanelMode {
  if (c.outputOnly) return 'outputOnly';
  if (c.entry) return 'entry';
  if (c.home && !c.conversationId) return 'home';
  return 'conversation';
}

export function panelTitle(c: PanelContext): string {
  switch (panelMode(c)) {
    case 'outputOnly': return T.titleOutputs;
    case 'home': return T.titleInbox;
    case 'entry': return T.titleEntry;
    default: return T.titleConversation;
  }
}

export function emptyOutputsText(c: PanelContext): string {
  if (c.objectMode) return T.emptyOutputs.outputOnly;
  switch (panelMode(c)) {
    case 'outputOnly': return T.emptyOutputs.outputOnly;
    case 'entry': return T.emptyOutputs.entry;
    default: return T.emptyOutputs.conversation;
  }
}

export function emptyTodosText(c: PanelContext): string {
  if (c.objectMode) return T.emptyTodos.object;
  return c.entry ? T.emptyTodos.entry : T.emptyTodos.conversation;
}

// ---------------------------------------------------------------- action items

/** A to-do as the to-do reader gives it. */
export interface PanelActionItem extends ActionItem {
  [k: string]: unknown;
}

/** Whether an action item's origin names the entry: its stable id, or its group/title key equals the entry id or legacy id. */
export function itemOfEntry(item: PanelActionItem, entry: Entry): boolean {
  const origin = isObj(item.frontmatter) && isObj(item.frontmatter.origin_entry) ? item.frontmatter.origin_entry : null;
  if (!origin) return false;
  if (str(origin.stable_id) !== '' && str(origin.stable_id) === entry.id) return true;
  if (str(origin.title) === '') return false;
  const key = legacyId(str(origin.group), str(origin.title));
  return key === entry.id || key === entry.legacyId;
}

const statusOf = (item: PanelActionItem) => str(item.status) || (isObj(item.frontmatter) ? str(item.frontmatter.status) : '') || 'pending';

/** The items the panel shows: all pending on the start page, else those of the entry or conversation. */
export function panelItems(items: PanelActionItem[], c: PanelContext): { pending: PanelActionItem[]; history: PanelActionItem[] } {
  let mine: PanelActionItem[];
  const home = panelMode(c) === 'home';
  if (home) mine = items;
  else if (c.entry) mine = items.filter((i) => itemOfEntry(i, c.entry!));
  else if (c.conversationId) mine = items.filter((i) => isObj(i.frontmatter) && str(i.frontmatter.origin_conversation_id) === c.conversationId);
  else mine = [];
  const pending = mine.filter((i) => statusOf(i) === 'pending');
  // 待跟进事项 on the start page lists the most recently updated first.
  return { pending: home ? byRecentUpdate(pending) : pending, history: mine.filter((i) => statusOf(i) !== 'pending') };
}

/** Newest `updated_at` first; items without a readable time keep their order after the others. */
function byRecentUpdate(items: PanelActionItem[]): PanelActionItem[] {
  const time = (i: PanelActionItem) => {
    const t = Date.parse(str(i.updated_at));
    return Number.isNaN(t) ? -Infinity : t;
  };
  return items.map((item, at) => ({ item, at, t: time(item) }))
    .sort((a, b) => (b.t === a.t ? a.at - b.at : b.t > a.t ? 1 : -1))
    .map((x) => x.item);
}

export function historyLabel(item: PanelActionItem): string {
  const s = statusOf(item);
  return s === 'done' ? T.done : s === 'dropped' ? T.dropped : T.historic;
}

// ---------------------------------------------------------------- inbox

/** A material in the inbox: its ids, path, kinds and times are compared or sent back; its names, sender and period are shown. */
export interface InboxItem {
  id?: unknown;
  rel_path?: unknown;
  title?: RuntimeText;
  file_name?: RuntimeText;
  from?: RuntimeText;
  period?: RuntimeText;
  file_path?: unknown;
  file_type?: unknown;
  type?: unknown;
  category?: unknown;
  report_type?: unknown;
  source_id?: unknown;
  source_ref?: unknown;
  notification_id?: unknown;
  received_at?: unknown;
  unread?: unknown;
  read_at?: unknown;
  [k: string]: unknown;
}

const INBOX_TEXTS = ['title', 'file_name', 'from', 'period'];

/** An inbox item of a reply with its shown texts as runtime texts (cleaned), or null when it is no object. */
export function readInboxItem(value: unknown): InboxItem | null {
  return isObj(value) ? cleanShown<InboxItem>(withTexts(value, INBOX_TEXTS), INBOX_SHOWN) : null;
}

/** The texts of an inbox item that the panels only show: who sent it, its period and its names. */
export const INBOX_SHOWN: ShownFields = { lines: INBOX_TEXTS };

/** Material items only: no notification id, and a source id, a category, or a report. */
export function isMaterialItem(item: InboxItem): boolean {
  if (str(item.notification_id) !== '') return false;
  return str(item.source_id) !== '' || str(item.category) !== '' || item.type === 'report';
}

export const inboxKey = (item: InboxItem) => str(item.rel_path) || str(item.id);

export type InboxIcon = 'spreadsheet' | 'pdf' | 'audio' | 'archive' | 'report' | 'document';

function kindOf(parts: unknown[]): InboxIcon {
  const hay = parts.map((v) => str(v).toLowerCase()).join(' ');
  if (/xlsx|xls|csv|sheet|表格/.test(hay)) return 'spreadsheet';
  if (/pdf|png|jpe?g|gif|webp|image|图片/.test(hay)) return 'pdf';
  if (/audio|mp3|m4a|wav|aac|录音/.test(hay)) return 'audio';
  if (/zip|rar|7z|tar|gz|archive/.test(hay)) return 'archive';
  if (/report|报告|周报/.test(hay)) return 'report';
  return 'document';
}

export function inboxIcon(item: InboxItem): InboxIcon {
  return kindOf([item.type, item.category, item.report_type, item.file_type, extensionOf(storedText(item.file_name))]);
}

/** An output's icon, from its file type, material type and file name. */
export function outputIcon(o: Output): InboxIcon {
  return kindOf([str(o.fileType).replace(/^\./, ''), o.materialType, extensionOf(storedText(o.fileName).trim() || str(o.filePath))]);
}

// ---------------------------------------------------------------- outputs

/** An output: its ids, path, type, status and time are compared, opened or sent back; its names, status line, summary and provenance are shown. */
export interface Output {
  id?: unknown;
  session_id?: unknown;
  origin_conversation_id?: unknown;
  title?: RuntimeText;
  fileName?: RuntimeText;
  filePath?: unknown;
  fileType?: unknown;
  status?: unknown;
  statusText?: RuntimeText;
  summary?: RuntimeText;
  meta?: unknown;
  materialType?: unknown;
  provenance?: RuntimeText;
  deletedAt?: unknown;
  [k: string]: unknown;
}

const PREVIEWABLE = new Set(['md', 'markdown', 'html', 'htm', 'txt', 'csv', 'xlsx', 'pdf', 'pptx']);

export function extensionOf(name: string): string {
  const base = name.split(/[\\/]/).pop() ?? '';
  const dot = base.lastIndexOf('.');
  return dot > 0 ? base.slice(dot + 1).toLowerCase() : '';
}

export function isPreviewable(output: { fileType?: unknown; fileName?: RuntimeText; filePath?: unknown } | string): boolean {
  if (typeof output === 'string') return PREVIEWABLE.has(extensionOf(output));
  const type = str(output.fileType).toLowerCase().replace(/^\./, '');
  return PREVIEWABLE.has(type) || PREVIEWABLE.has(extensionOf(storedText(output.fileName).trim())) || PREVIEWABLE.has(extensionOf(str(output.filePath)));
}

/** The name an output shows: its title, else its file name, else the last part of its path; a blank text names nothing. */
export function outputTitle(o: Output): string {
  return displayTitle(o.title ?? '') || displayTitle(o.fileName ?? '') || displayTitle(str(o.filePath).split(/[\\/]/).pop() ?? '');
}

export const isCurrentOutput = (o: Output) => o.status !== 'superseded' && o.status !== 'archived';
export const isDeleted = (o: Output) => o.deletedAt !== undefined && o.deletedAt !== null && o.deletedAt !== '';

/** Shareable outputs: an id, a path, a conversation, and not being written. */
export function isShareable(o: Output): boolean {
  return str(o.id) !== '' && str(o.filePath) !== '' && (str(o.session_id) !== '' || str(o.origin_conversation_id) !== '')
    && o.status !== 'generating' && o.status !== 'waiting';
}

/** The reason "复制正文" cannot run, or null. */
export function copyBodyRefusal(o: Output): string | null {
  if (str(o.session_id) === '' && str(o.origin_conversation_id) === '') return T.noConversation;
  const type = (str(o.fileType) || extensionOf(storedText(o.fileName).trim()) || extensionOf(str(o.filePath))).toLowerCase();
  if (['pdf', 'pptx', 'xlsx', 'csv', 'table'].includes(type)) return T.bodyUnsupported;
  return null;
}

// ---------------------------------------------------------------- sources

/** A conversation's source: its ids, reference, path and kind are sent back or compared; its names are shown. */
export interface SourceEnvelope {
  source_id?: unknown;
  source_ref?: unknown;
  local_path?: unknown;
  storage_scope?: unknown;
  name?: RuntimeText;
  file_name?: RuntimeText;
  kind?: unknown;
  size_bytes?: unknown;
  [k: string]: unknown;
}

export function sourceKindLabel(kind: unknown): string {
  return T.sourceKinds[str(kind)] ?? T.sourceKindOther;
}

/** A source's name as its row and its preview show it: its file name, else its name; "" without either. */
export function sourceName(s: SourceEnvelope): string {
  return displayTitle(s.file_name ?? '') || displayTitle(s.name ?? '');
}

/** A source row's size, the same text as on the message's chip ("" without one). */
export function sizeLabel(bytes: unknown): string {
  return fileSizeText(bytes) ?? '';
}

/** The four lines "复制来源" copies. */
export function sourceCopyText(s: SourceEnvelope): string {
  return [`source_id: ${str(s.source_id)}`, `source_ref: ${str(s.source_ref)}`, `local_path: ${str(s.local_path)}`, `storage_scope: ${str(s.storage_scope)}`].join('\n');
}

/** The source id, or one read from a reference holding "source_<id>__". */
export function sourceIdOf(s: SourceEnvelope): string {
  const id = str(s.source_id);
  if (id) return id;
  const m = /source_([A-Za-z0-9-]+?)__/.exec(str(s.source_ref));
  return m ? m[1] : '';
}

// ---------------------------------------------------------------- plans

/** A plan: its id, states and links are compared or opened; its title, status line and agent are shown. */
export interface Plan {
  plan_id?: unknown;
  title?: RuntimeText;
  status?: unknown;
  status_text?: RuntimeText;
  agent_name?: RuntimeText;
  progress?: unknown;
  plan_url?: unknown;
  artifact_status?: unknown;
  artifact_error_code?: unknown;
  artifact_url?: unknown;
  [k: string]: unknown;
}

const PLAN_RUNNING = new Set(['planning', 'waiting_confirmation', 'waiting_selection', 'running', 'unknown']);

export function planView(p: Plan): { title: string; spinning: boolean; done: boolean; status: string; note: string | null } {
  const status = str(p.status);
  const done = status === 'completed';
  let note: string | null = null;
  if (status === 'waiting_confirmation') note = T.planConfirm;
  else if (status === 'waiting_selection') note = T.planSelect;
  else if (done) {
    const a = str(p.artifact_status);
    if (a === 'none') note = T.planNoArtifact;
    else if (a === 'expired') note = T.planExpired;
    else if (a === 'unavailable' || (a !== '' && str(p.artifact_url) === '')) note = T.planNoDownload;
  }
  const agent = displayTitle(p.agent_name ?? '');
  return { title: displayTitle(p.title ?? '') || T.planDefault, spinning: PLAN_RUNNING.has(status), done, status: displayTitle(p.status_text ?? '') + (agent ? T.planAgent(agent) : ''), note };
}

// ---------------------------------------------------------------- preview

/** Drops a leading front-matter block only when every non-empty line in it is "key: value". */
export function stripFrontMatter(markdown: string): string {
  const m = /^---[ \t]*\r?\n([\s\S]*?)\r?\n---[ \t]*(?:\r?\n|$)/.exec(markdown);
  if (!m) return markdown;
  const lines = m[1].split(/\r?\n/).filter((l) => l.trim() !== '');
  return lines.every((l) => /^[A-Za-z0-9_.-]+[ \t]*:[ \t]*\S.*$|^[A-Za-z0-9_.-]+[ \t]*:[ \t]*$/.test(l)) ? markdown.slice(m[0].length) : markdown;
}

/** One ordered table: the first row any of whose tokens equals the code or appears in the message wins. */
const PREVIEW_ERROR_TABLE: Array<[string[], string]> = [
  [['pdf_size_exceeded'], E.pdfSize],
  [['pptx_size_exceeded'], E.pptxSize],
  [['xlsx file exceeds 268435456 byte preview limit', 'xlsx file exceeds 268435456 byte safety limit'], E.xlsxSize],
  [['pdf_signature_invalid'], E.pdfInvalid],
  [['pptx_signature', 'pptx_eocd', 'pptx_central_directory', 'pptx_local_header', 'pptx_content_type', 'pptx_required_part', 'pptx_archive', 'pptx_entry'], E.pptxInvalid],
  [['pptx_encrypted', 'pptx_zip64', 'pptx_multidisk', 'pptx_compression', 'pptx_duplicate'], E.pptxFormat],
  [['external media relationship', '不允许的外部媒体'], E.pptxMedia],
  [['cell_size_exceeded', 'cell exceeds'], E.cellSize],
  [['artifact_path', 'artifact_not_regular'], E.unreadable],
  [['artifact_not_registered'], E.notRegistered],
  [['session_identity_mismatch'], E.identity],
  [['artifact_missing'], E.missing],
  [['preview_source_not_found', 'source_not_found', 'material_ref_not_readable'], E.sourceGone],
  [['preview_file_missing', 'local_source_missing'], E.localMissing],
  [['preview_source_access_denied', 'source_access_denied'], E.denied],
  [['preview_source_auth_unavailable', '401', 'unauthorized', 'auth expired', '请先登录'], E.auth],
  [['preview_source_download_unavailable'], E.noDownload],
  [['preview_source_local_write_failed'], E.localWrite],
  [['preview_source_download_failed', 'material_ref_fetch_failed', 'source_fetch_failed', 'source_content_unavailable'], E.downloadFailed],
  [['preview_source_integrity_mismatch'], E.integrity],
  [['preview_file_permission_denied'], E.permission],
  [['preview_pdf_invalid'], E.pdfBroken],
  [['artifact_type_unsupported'], E.unsupported],
  [['material_ref_forbidden'], E.outsideControlled],
];

/** The preview's sentence for a failure it knows by its code or text; null for any other. */
export function knownPreviewError(code: string, message: string): string | null {
  const c = code.toLowerCase();
  const m = message.toLowerCase();
  for (const [tokens, text] of PREVIEW_ERROR_TABLE) {
    if (tokens.some((t) => c === t || c.startsWith(`${t}_`) || m.includes(t.toLowerCase()))) return text;
  }
  return null;
}

export function previewErrorText(code: string, message: string): string {
  return knownPreviewError(code, message) ?? E.other;
}

// ---------------------------------------------------------------- answer paths

function decode(text: string): string {
  try {
    return decodeURIComponent(text);
  } catch {
    return text;
  }
}

/** The path as the panel compares it: decoded, forward slashes, relative to the user's folder where it lies inside one. */
export function normaliseAnswerPath(raw: string): string {
  let p = raw.trim().replace(/^file:\/\//i, '');
  p = decode(p).replace(/\\/g, '/').replace(/\/{2,}/g, '/');
  if (p.length > 1) p = p.replace(/\/+$/, '');
  const inside = /(?:^|\/)(?:private-data\/)?quor\/users\/[^/]+\/(.+)$/.exec(p);
  return inside ? inside[1] : p;
}

export type PathAction =
  | { kind: 'output'; output: Output }
  | { kind: 'sessionFile'; sessionId: string; path: string }
  | { kind: 'system'; path: string }
  | { kind: 'none' };

const samePath = (a: string, b: string) => a === b || a.endsWith(`/${b}`) || b.endsWith(`/${a}`);
const isAbsolute = (p: string) => p.startsWith('/') || /^[A-Za-z]:\//.test(p);

/** What opening a path named in an answer does. */
export function resolveAnswerPath(raw: string, conversationId: string | null, outputs: Output[]): PathAction {
  const path = normaliseAnswerPath(raw);
  if (path === '') return { kind: 'none' };
  const match = outputs.find((o) => {
    const p = normaliseAnswerPath(str(o.filePath));
    return p !== '' && samePath(p, path);
  });
  if (match && isPreviewable(match)) return { kind: 'output', output: match };
  const previewable = isPreviewable(path);
  const segments = path.split('/');
  const safe = !isAbsolute(path) && segments.every((s) => s !== '' && s !== '.' && s !== '..');
  if (safe) {
    let rel: string | null = path;
    if (segments[0] === 'artifacts') rel = conversationId ? `sessions/${conversationId}/${path}` : null;
    else if (segments[0] === 'sessions' && segments[2] === 'artifacts') rel = segments[1] === conversationId ? path : null;
    if (rel === null) return { kind: 'none' };
    if (previewable) return conversationId ? { kind: 'sessionFile', sessionId: conversationId, path: rel } : { kind: 'none' };
    // An output named by its place in the conversation opens from that conversation's folder.
    return { kind: 'system', path: rel };
  }
  if (previewable) return { kind: 'none' };
  return { kind: 'system', path };
}

// ---------------------------------------------------------------- tools looked at

export interface LookedAtLine {
  id: string;
  label: string;
  detail: string;
}

/** A tool argument as a line shows it: clean, on one line. */
const argLine = (v: unknown): string => displayTitle(str(v));

/** The detail of a "Quor 这次看了什么" line: a shortened reference, a pattern, or a command, each cleaned and bounded. */
export function lookedAtDetail(call: Pick<ToolCall, 'args' | 'displayRef'>): string {
  const args = toolArgs(call.args);
  const ref = argLine(call.displayRef) || argLine(args.path) || argLine(args.file_path) || argLine(args.url);
  if (ref) {
    const parts = ref.split('/').filter((p) => p !== '');
    return runtimeLine(parts.length > 3 ? `…/${parts.slice(-3).join('/')}` : ref);
  }
  const pattern = argLine(args.pattern) || argLine(args.query);
  if (pattern) return runtimeLine(T.keyword(pattern));
  const command = argLine(args.command);
  if (command) return bounded(command, 80);
  return '';
}

const MISSING_PATH = /ENOENT|no such file|not found|does not exist|不存在/i;

/** Whether a call is listed: not the context-pack loader, not a failure over a missing path. */
export function isLookedAt(call: Pick<ToolCall, 'name' | 'status' | 'result'>): boolean {
  if (storedText(call.name) === CONTEXT_PACK_TOOL) return false;
  if (call.status === 'failed') {
    const result = typeof call.result === 'string' ? call.result : JSON.stringify(call.result ?? '');
    if (MISSING_PATH.test(result)) return false;
  }
  return true;
}

/**
 * One line per look of the conversation and the live run, in order: each
 * tool once, and a look a later run took again (the same line and detail)
 * once too.
 */
export function lookedAtLines(messages: readonly { tools?: readonly ToolCall[] }[], live: readonly ToolCall[] = []): LookedAtLine[] {
  const seen = new Set<string>();
  const looks = new Set<string>();
  const out: LookedAtLine[] = [];
  const add = (tool: ToolCall) => {
    if (!tool || typeof tool !== 'object' || seen.has(tool.id) || !isLookedAt(tool)) return;
    seen.add(tool.id);
    const line = { id: tool.id, label: runtimeLine(toolLabel(tool)), detail: lookedAtDetail(tool) };
    const look = `${line.label}\n${line.detail}`;
    if (looks.has(look)) return;
    looks.add(look);
    out.push(line);
  };
  for (const m of messages) for (const tool of m.tools ?? []) add(tool);
  for (const tool of live) add(tool);
  return out;
}

/** One output per file: a file written again by a later run is listed once, as last written, where it was first listed. */
export function onePerFile(outputs: readonly Output[]): Output[] {
  const last = new Map<string, Output>();
  for (const o of outputs) {
    const file = str(o.filePath);
    if (file !== '') last.set(file, o);
  }
  const listed = new Set<string>();
  const out: Output[] = [];
  for (const o of outputs) {
    const file = str(o.filePath);
    if (file === '') out.push(o);
    else if (!listed.has(file)) {
      listed.add(file);
      out.push(last.get(file)!);
    }
  }
  return out;
}

/** An artifact of a snapshot or an entry workspace in the output row's shape. */
export function toOutput(raw: Record<string, unknown>, sessionId: string | null = null): Output {
  const a = cleanShown(withTexts(raw, OUTPUT_TEXTS), ARTIFACT_SHOWN);
  const pick = (...keys: string[]) => keys.map((k) => a[k]).find((v): v is string => typeof v === 'string' && v !== '');
  return {
    ...a,
    id: a.id,
    session_id: pick('session_id', 'sessionId') ?? sessionId ?? undefined,
    title: optRuntimeText(pick('title', 'fileName', 'file_name') ?? ''),
    fileName: optRuntimeText(pick('fileName', 'file_name')),
    filePath: pick('filePath', 'file_path', 'local_path', 'path'),
    fileType: pick('fileType', 'file_type'),
    statusText: optRuntimeText(a.statusText),
    summary: optRuntimeText(a.summary),
    provenance: optRuntimeText(a.provenance),
    meta: a.meta ?? a.updated_at ?? a.created_at,
  };
}

/** The texts of an artifact an output row reads (names, paths, kinds and what it shows). */
const OUTPUT_TEXTS = [
  'id', 'session_id', 'sessionId', 'title', 'fileName', 'file_name', 'filePath', 'file_path', 'local_path', 'path', 'fileType', 'file_type',
  'statusText', 'summary', 'provenance',
];

/** Where a shared material (an inbox item or a conversation's source) sits on this machine; '' when the core names no file. */
export async function sharedMaterialPath(
  api: { resolveBusinessMaterialRef(r: { kind: string; id: string; sourceId: string | null; sourceRef: string | null }): Promise<unknown> },
  id: string, sourceId: string | null, sourceRef: string | null,
): Promise<string> {
  const resolved = (await api.resolveBusinessMaterialRef({ kind: 'shared', id, sourceId, sourceRef })) as { filePath?: unknown } | null;
  return typeof resolved?.filePath === 'string' ? resolved.filePath : '';
}
