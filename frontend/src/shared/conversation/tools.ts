// What a tool step is called: its kind and its label, shell commands included.
import { displayTitle, storedText } from '../displayText';
import type { ToolCall } from '../reducer';
import { CONVERSATION_TEXT as T } from './strings';

export type ToolKind = 'read' | 'write' | 'edit' | 'search' | 'list' | 'command' | 'other';

const KINDS: readonly ToolKind[] = ['read', 'write', 'edit', 'search', 'list', 'command', 'other'];
const DATA_TOOL = /run_data|data_script|table/;

const text = (v: unknown): string => (typeof v === 'string' ? v : '');

export function toolKind(tool: Pick<ToolCall, 'name' | 'displayKind'>): ToolKind {
  const given = tool.displayKind ?? '';
  if ((KINDS as readonly string[]).includes(given)) return given as ToolKind;
  const name = storedText(tool.name).toLowerCase();
  if (DATA_TOOL.test(name) || name.includes('read')) return 'read';
  if (name.includes('write')) return 'write';
  if (/edit|patch|apply/.test(name)) return 'edit';
  if (/grep|find|search/.test(name)) return 'search';
  if (/ls|list/.test(name)) return 'list';
  if (/bash|powershell|shell|command/.test(name)) return 'command';
  return 'other';
}

/** The tool's arguments: a JSON object text, or already an object. */
export function toolArgs(args: unknown): Record<string, unknown> {
  let value = args;
  if (typeof value === 'string') {
    try { value = JSON.parse(value); } catch { return {}; }
  }
  return value && typeof value === 'object' && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
}

/** A readable name for a path: its last segment without scheme, common extension or draft stamp. */
export function displayName(ref: string): string {
  let s = ref.trim().replace(/^[a-z][a-z0-9+.-]*:(\/\/)?/i, '');
  s = s.replace(/[\\/]+$/, '');
  const parts = s.split(/[\\/]/);
  s = parts[parts.length - 1] ?? '';
  s = s.replace(/\.(md|json|yaml|yml|txt|csv)$/i, '');
  s = s.replace(/-draft-\d{10,}$/, '').replace(/-\d{13,}$/, '');
  return s;
}

function nameOf(tool: ToolCall, args: Record<string, unknown>): string {
  for (const ref of [tool.displayRef, args.path, args.file, args.file_path, args.filePath]) {
    const name = typeof ref === 'string' ? displayName(ref) : '';
    if (name) return name;
  }
  return '';
}

function searchPattern(args: Record<string, unknown>): string {
  for (const v of [args.pattern, args.query, args.glob]) {
    if (typeof v !== 'string') continue;
    const cleaned = v.replace(/[.*+?^${}()|[\]\\/]/g, ' ').replace(/\s+/g, ' ').trim();
    if (cleaned.length >= 1 && cleaned.length <= 30) return cleaned;
  }
  return '';
}

// A title such as "回顾了 合同" reads "正在回顾 合同" while the step runs.
const PAST_TITLE = /^([\u4e00-\u9fff]{1,3})了\s*(.*)$/s;

export function runningTitle(title: string): string {
  const m = PAST_TITLE.exec(title);
  if (m) return `${T.toolDoing}${m[1]} ${m[2]}`.trimEnd();
  return `${T.toolDoing}${title}`;
}

export function toolLabel(tool: ToolCall): string {
  const title = displayTitle(tool.displayTitle ?? '');
  if (title) return tool.status === 'running' ? runningTitle(title) : title;
  const args = toolArgs(tool.args);
  const name = nameOf(tool, args);
  switch (toolKind(tool)) {
    case 'read':
      if (DATA_TOOL.test(storedText(tool.name).toLowerCase())) return name ? T.readData(name) : T.readDataNone;
      return name ? T.read(name) : T.readNone;
    case 'write': return name ? T.write(name) : T.writeNone;
    case 'edit': return name ? T.edit(name) : T.editNone;
    case 'search': {
      const pattern = searchPattern(args);
      if (pattern) return T.search(pattern);
      return name ? T.searchIn(name) : T.searchNone;
    }
    case 'list': return name ? T.list(name) : T.listNone;
    case 'command': return typeof args.command === 'string' ? shellCommandLabel(args.command) : T.commandNone;
    default: return T.toolThinking;
  }
}

const MAX_NAME = 40;

/** Names over 40 characters are cut to 35 and an ellipsis. */
export function shortName(name: string): string {
  const chars = Array.from(name);
  return chars.length > MAX_NAME ? `${chars.slice(0, 35).join('')}…` : name;
}

function lastSegment(path: string): string {
  const trimmed = path.replace(/[\\/]+$/, '');
  const parts = trimmed.split(/[\\/]/);
  const last = parts[parts.length - 1] ?? '';
  return last === '.' || last === '..' ? '' : last;
}

function unquote(token: string): string {
  return token.replace(/^(['"])(.*)\1$/s, '$2');
}

/** Splits the first simple command into words; a pipe, list or redirection ends it. */
function words(command: string): string[] {
  const out: string[] = [];
  const re = /"[^"]*"|'[^']*'|[^\s|;&<>]+|[|;&<>]+/g;
  for (const m of command.matchAll(re)) {
    if (/^[|;&<>]+$/.test(m[0])) break;
    out.push(unquote(m[0]));
  }
  return out;
}

// Leading "cd <dir> &&", "set -<flags> &&" and "export <k>=<v> &&" say nothing about the work.
const PREAMBLE = /^\s*(?:cd\s+(?:"[^"]*"|'[^']*'|\S+)|set\s+-\S+|export\s+[^\s=]+=(?:"[^"]*"|'[^']*'|\S*))\s*&&\s*/;

export function shellCommandLabel(command: string): string {
  let rest = command;
  for (let m = PREAMBLE.exec(rest); m; m = PREAMBLE.exec(rest)) rest = rest.slice(m[0].length);
  const [head = '', ...argv] = words(rest);
  const program = lastSegment(head);
  const operands = argv.filter((a) => !a.startsWith('-'));
  const named = (name: string, withName: (n: string) => string, none: string) =>
    name ? withName(shortName(name)) : none;
  switch (program) {
    case 'ls': case 'tree': case 'stat':
      return named(lastSegment(operands[operands.length - 1] ?? ''), T.shellDir, T.shellDirNone);
    case 'cat': case 'head': case 'tail': case 'less': case 'more':
      return named(lastSegment(operands[operands.length - 1] ?? ''), T.shellRead, T.shellReadNone);
    case 'grep': case 'rg': case 'ag': case 'ack':
      return named(operands.find((a) => !a.startsWith('/') && !a.startsWith('.')) ?? '', T.shellSearch, T.shellSearchNone);
    case 'find': {
      const at = argv.findIndex((a) => a === '-name' || a === '-iname');
      const value = at >= 0 ? (argv[at + 1] ?? '').replace(/^\*+|\*+$/g, '') : '';
      return named(value, T.shellFind, T.shellFindNone);
    }
    case 'fd':
      return named(argv[0] ?? '', T.shellFind, T.shellFindNone);
    case 'wc': return T.shellCount;
    case 'awk': case 'sed': case 'sort': case 'uniq': case 'cut': case 'paste': case 'jq': return T.shellText;
    case 'diff': return T.shellDiff;
    case 'echo': case 'printf': return T.shellEcho;
    case 'date': case 'pwd': case 'whoami': case 'uname': return T.shellEnv;
    case 'cp': return T.shellCopy;
    case 'mv': return T.shellMove;
    case 'mkdir': return T.shellMkdir;
    case 'touch': return T.shellTouch;
    default: return T.commandNone;
  }
}
