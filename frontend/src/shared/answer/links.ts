// Local paths and links in answer text: what becomes a file button, a
// material action, an external link, or stays inert.
import { errorMessage } from '../errors';
import { ANSWER_TEXT as T } from './strings';

export interface PathOptions {
  /** In answers, any relative name with a document extension counts too. */
  answer?: boolean;
}

const WEB = /^(?:https?|mailto):/i;
const SCHEME = /^[a-z][a-z0-9+.-]*:/i;
const ABSOLUTE = /^(?:file:\/\/|\/Users\/|\/private\/|\/var\/|\/tmp\/|\/Volumes\/|\/home\/|\/media\/|\/mnt\/|\/run\/media\/|~\/|[A-Za-z]:[\\/])/;
const WORKSPACE = /^(?:\.\.?\/)*(?:quor\/users\/|private-data\/quor\/|workspace\/|context\/|sources\/|inbox\/|outbox\/|sessions\/|artifacts\/|conversations\/|receipts\/)/;
const DOCUMENT = /\.(?:md|markdown|txt|html|htm|csv|xlsx|pdf|pptx)$/i;
const TRAILING = /[.,;:!?。，；：！？、]+$/;

function decode(s: string): string {
  try { return decodeURIComponent(s); } catch { return s; }
}

/** The file a candidate names (URL-decoded, without "file://"), or null when it is no local path. */
export function localPathOf(candidate: string, options: PathOptions = {}): string | null {
  const s = candidate.trim().replace(TRAILING, '');
  if (!s || WEB.test(s)) return null;
  const known = ABSOLUTE.test(s) || WORKSPACE.test(s);
  const document = !!options.answer && DOCUMENT.test(s) && !(SCHEME.test(s) && !/^[A-Za-z]:[\\/]/.test(s));
  if (!known && !document) return null;
  const decoded = decode(s);
  return decoded.startsWith('file://') ? decoded.slice('file://'.length) : decoded;
}

export type TextPart = { kind: 'text'; text: string } | { kind: 'path'; text: string; path: string };

// Characters that never belong to a path written in prose.
const BREAK = /[\s<>"'`()[\]{}「」《》“”‘’，。；：！？、]/;
const PATH_CHAR = /[A-Za-z0-9_.~/\\-]/;

function pathInToken(token: string, options: PathOptions): { start: number; end: number; path: string } | null {
  if (SCHEME.test(token) && !/^[A-Za-z]:[\\/]/.test(token) && !token.startsWith('file://')) return null;
  for (let i = 0; i < token.length; i++) {
    if (i > 0 && PATH_CHAR.test(token[i - 1])) continue;
    const rest = token.slice(i);
    // A relative document name only counts as the whole word.
    const path = localPathOf(rest, i === 0 ? options : {});
    if (path === null) continue;
    const kept = rest.replace(TRAILING, '');
    return { start: i, end: i + kept.length, path };
  }
  return null;
}

/** Closing punctuation that may lead the text after a path: it stays on the line of the path's button. */
const CLOSING = /^[。，、；：！？）」』】》〉”’.,;:!?)\]]+/u;

/** The closing punctuation at the start of a text (empty when there is none). */
export function leadingClosing(text: string): string {
  return CLOSING.exec(text)?.[0] ?? '';
}

/** Splits prose into text and local paths. Code blocks are never passed here. */
export function splitLocalPaths(text: string, options: PathOptions = {}): TextPart[] {
  const parts: TextPart[] = [];
  let plain = '';
  let i = 0;
  while (i < text.length) {
    if (BREAK.test(text[i])) { plain += text[i]; i++; continue; }
    let j = i;
    while (j < text.length && !BREAK.test(text[j])) j++;
    const token = text.slice(i, j);
    const found = pathInToken(token, options);
    if (found) {
      plain += token.slice(0, found.start);
      if (plain) parts.push({ kind: 'text', text: plain });
      plain = '';
      parts.push({ kind: 'path', text: token.slice(found.start, found.end), path: found.path });
      plain += token.slice(found.end);
    } else {
      plain += token;
    }
    i = j;
  }
  if (plain) parts.push({ kind: 'text', text: plain });
  return parts;
}

/**
 * The local paths of a Markdown text as the renderer turns them into buttons:
 * in prose and in inline code, never inside fenced code.
 */
export function localPathsInMarkdown(markdown: string, options: PathOptions = {}): string[] {
  const found: string[] = [];
  let fence: string | null = null;
  for (const line of markdown.split('\n')) {
    const marker = /^\s*(`{3,}|~{3,})/.exec(line);
    if (fence) {
      if (marker && marker[1][0] === fence[0] && marker[1].length >= fence.length) fence = null;
      continue;
    }
    if (marker) { fence = marker[1]; continue; }
    const prose = line.replace(/`([^`]+)`/g, (_, code: string) => {
      const path = localPathOf(code, options);
      if (path !== null) found.push(path);
      return ' ';
    });
    for (const part of splitLocalPaths(prose, options)) if (part.kind === 'path') found.push(part.path);
  }
  return found;
}

export interface MaterialLink {
  action: 'open' | 'download';
  projectId: string;
  materialId: string;
}

const MATERIAL_SCHEME = /^quor-pmo-material:/i;
// "." and ".." are refused: a runtime that joins ids into a path must not step out of its folder.
const MATERIAL_ID = /^(?!\.\.?$)[A-Za-z0-9_.-]{1,128}$/;

/** A project-material action link, or null when it is not exactly one. */
export function parseMaterialLink(href: string): MaterialLink | null {
  const raw = href.trim();
  if (!MATERIAL_SCHEME.test(raw) || raw.includes('#')) return null;
  let url: URL;
  try { url = new URL(raw); } catch { return null; }
  if (url.username || url.password || url.port || url.pathname !== '') return null;
  const action = url.hostname.toLowerCase();
  if (action !== 'open' && action !== 'download') return null;
  const entries = [...url.searchParams];
  if (entries.length !== 2) return null;
  const params = new Map(entries);
  const projectId = params.get('project_id');
  const materialId = params.get('material_id');
  if (params.size !== 2 || projectId === undefined || materialId === undefined) return null;
  if (!MATERIAL_ID.test(projectId) || !MATERIAL_ID.test(materialId)) return null;
  return { action, projectId, materialId };
}

export type LinkTarget =
  | { kind: 'material'; link: MaterialLink; label: string }
  | { kind: 'external'; href: string }
  | { kind: 'local'; path: string }
  | { kind: 'inert'; tooltip: string };

/**
 * What a link in an answer does. Only http, https, mailto and tel reach the
 * opener: a model's answer must not be able to launch any other scheme.
 */
export function classifyLink(href: string | null | undefined, options: PathOptions = { answer: true }): LinkTarget {
  const raw = (href ?? '').trim();
  if (MATERIAL_SCHEME.test(raw)) {
    const link = parseMaterialLink(raw);
    return link
      ? { kind: 'material', link, label: link.action === 'open' ? T.materialOpen : T.materialDownload }
      : { kind: 'inert', tooltip: T.materialInvalid };
  }
  if (/^(?:https?|mailto|tel):/i.test(raw)) return { kind: 'external', href: raw };
  const path = raw ? localPathOf(raw, options) : null;
  if (path !== null) return { kind: 'local', path };
  return { kind: 'inert', tooltip: T.linkInvalid };
}

export type MaterialActionState =
  | { kind: 'idle' }
  | { kind: 'busy' }
  | { kind: 'done' }
  | { kind: 'failed'; label: string; short: string; reason: string };

/** Runs a material action: busy, then a check; a cancelled save dialog returns to idle; a failure says why. */
export async function runMaterialAction(
  call: (input: { action: MaterialLink['action']; projectId: string; materialId: string }) => Promise<unknown>,
  link: MaterialLink,
  onState: (s: MaterialActionState) => void,
): Promise<MaterialActionState> {
  onState({ kind: 'busy' });
  let next: MaterialActionState;
  try {
    const reply = await call({ action: link.action, projectId: link.projectId, materialId: link.materialId });
    const cancelled = !!reply && typeof reply === 'object' && (reply as { status?: unknown }).status === 'cancelled';
    next = cancelled ? { kind: 'idle' } : { kind: 'done' };
  } catch (e) {
    const label = link.action === 'open' ? T.materialOpen : T.materialDownload;
    next = { kind: 'failed', label: T.materialFailed(label), short: T.materialFailedShort, reason: errorMessage(e) };
  }
  onState(next);
  return next;
}
