// The core's forwarding of page commands to runtime actions, for the browser
// stand-in: the command table (tests/commands/command_table.golden) gives each
// command's action and arguments; the rules below add what the table does
// not spell out (input keys that differ from the snake_case form, defaults of
// absent arguments, the commands that pass their argument through whole or
// shape the input themselves). The argument checks answer the core's texts.
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';

export const TABLE_FILE = resolve(__dirname, '..', '..', 'tests', 'commands', 'command_table.golden');

export type ArgWord = 'string' | 'string?' | 'bool' | 'bool?' | 'value' | 'value?' | 'list' | 'list?'
  | 'u8' | 'u32' | 'u32?' | 'i64?' | 'u64' | 'u64?' | 'files';

export interface CommandRow {
  name: string;
  sync: boolean;
  /** The runtime action, or null for commands the core answers itself. */
  action: string | null;
  args: Array<{ key: string; type: ArgWord }>;
}

export function readCommandTable(file = TABLE_FILE): Map<string, CommandRow> {
  const rows = new Map<string, CommandRow>();
  for (const line of readFileSync(file, 'utf8').split('\n')) {
    if (line.trim() === '' || line.startsWith('#')) continue;
    const [name, kind, action, args = ''] = line.split('\t');
    rows.set(name, {
      name, sync: kind === 'sync', action: action === '-' ? null : action,
      args: args.trim() === '' ? [] : args.split(',').map((a) => {
        const [key, type] = a.split(':');
        return { key, type: type as ArgWord };
      }),
    });
  }
  return rows;
}

// ------------------------------------------------------------ argument checks

type Json = unknown;

function found(value: Json): string {
  if (value === null) return 'null';
  if (typeof value === 'boolean') return `boolean \`${value}\``;
  if (typeof value === 'number') return Number.isInteger(value) ? `integer \`${value}\`` : `floating point \`${value}\``;
  if (typeof value === 'string') return `string ${JSON.stringify(value)}`;
  return Array.isArray(value) ? 'sequence' : 'map';
}

const EXPECTED: Record<ArgWord, string> = {
  string: 'a string', 'string?': 'a string', bool: 'a boolean', 'bool?': 'a boolean', value: 'any valid JSON value',
  'value?': 'any valid JSON value', list: 'a sequence', 'list?': 'a sequence', files: 'a sequence', u8: 'u8', u32: 'u32',
  'u32?': 'u32', 'i64?': 'i64', u64: 'u64', 'u64?': 'u64',
};
const MAX: Partial<Record<ArgWord, number>> = {
  u8: 255, u32: 4294967295, 'u32?': 4294967295, u64: 18446744073709551615, 'u64?': 18446744073709551615,
};

/** The reason a value does not convert, or null when it does. */
function badValue(value: Json, type: ArgWord): string | null {
  const want = EXPECTED[type];
  const invalidType = (v: Json, w: string) => `invalid type: ${found(v)}, expected ${w}`;
  switch (type) {
    case 'string': case 'string?':
      return typeof value === 'string' ? null : invalidType(value, want);
    case 'bool': case 'bool?':
      return typeof value === 'boolean' ? null : invalidType(value, want);
    case 'value': case 'value?': case 'files':
      return null;
    case 'list': case 'list?': {
      if (!Array.isArray(value)) return invalidType(value, want);
      const odd = value.find((v) => typeof v !== 'string');
      return odd === undefined ? null : invalidType(odd, 'a string');
    }
    case 'i64?':
      if (typeof value !== 'number' || !Number.isInteger(value)) return invalidType(value, want);
      return Math.abs(value) > 9223372036854775807 ? `invalid value: ${found(value)}, expected ${want}` : null;
    default:
      if (typeof value !== 'number' || !Number.isInteger(value)) return invalidType(value, want);
      return value < 0 || value > MAX[type]! ? `invalid value: ${found(value)}, expected ${want}` : null;
  }
}

export class ArgError extends Error {}

/** The arguments in table order: a value, or undefined for an absent optional one. */
export function extractArgs(row: CommandRow, args: Record<string, Json>): Array<Json | undefined> {
  return row.args.map(({ key, type }) => {
    const optional = type.endsWith('?');
    const has = Object.prototype.hasOwnProperty.call(args, key);
    const value = has ? args[key] : undefined;
    if (!has || (optional && value === null)) {
      if (optional) return undefined;
      throw new ArgError(`invalid args \`${key}\` for command \`${row.name}\`: command ${row.name} missing required key ${key}`);
    }
    const reason = badValue(value, type);
    if (reason !== null) throw new ArgError(`invalid args \`${key}\` for command \`${row.name}\`: ${reason}`);
    return value;
  });
}

// ------------------------------------------------------------- input shaping

/** Input keys that are not the snake_case form of the argument key. */
const TARGETS: Record<string, Record<string, string>> = {
  quor_get_session_snapshot: { id: 'session_id' },
  quor_delete_session: { id: 'session_id' },
  quor_update_session_entry: { id: 'session_id' },
  quor_fetch_source: { sourceId: 'sourceId' },
  quor_follow_object: { objectName: 'objectName' },
  quor_sync_now: { resolveConflicts: 'resolveConflicts' },
};

type Absent = { omit: true } | { value: Json };
/** What an absent optional argument becomes (otherwise null). */
const ABSENT: Record<string, Record<string, Absent>> = {
  quor_list_skills: { agentRuntime: { omit: true } },
  quor_business_flow_tasks: { status: { omit: true } },
  quor_recordings_snapshot: { forceScan: { value: false } },
  quor_recordings_templates: { setDefault: { value: false } },
  quor_lark_auth_status: { verify: { value: false } },
  quor_sync_up: { reason: { value: 'manual' } },
  quor_sync_now: { reason: { value: 'manual' }, resolveConflicts: { value: false } },
  quor_start_operating_overview_bootstrap: { reason: { value: 'manual-retry' }, force: { value: false } },
  quor_knowledge_folder_connect: { allowRelativeDirs: { value: [] } },
};

/** Commands whose one argument is the whole input. */
const WHOLE_INPUT = new Set([
  'quor_adjudicate_answer', 'quor_get_attribution', 'quor_log_answer_feedback', 'quor_recordings_live_transcription',
]);

const snake = (key: string) => key.replace(/[A-Z]/g, (c) => `_${c.toLowerCase()}`);
const isObject = (v: Json): v is Record<string, Json> => !!v && typeof v === 'object' && !Array.isArray(v);

export function withoutPrivateKeys(value: Record<string, Json>): Record<string, Json> {
  return Object.fromEntries(Object.entries(value).filter(([k]) => !k.startsWith('_quor_private_')));
}

export interface RuntimeRequest {
  action: string;
  input: Record<string, Json>;
}

/**
 * The runtime request the core sends for a forwarded command, or an ArgError
 * with the core's text. `quor_submit_user_message` gets its input wrapper and
 * `defer_runner`; resuming the deferred turn is the caller's part.
 */
export function runtimeRequest(row: CommandRow, args: Record<string, Json>): RuntimeRequest {
  if (!row.action) throw new Error(`${row.name} is answered by the core itself`);
  const values = extractArgs(row, isObject(args) ? args : {});
  const name = row.name;
  if (WHOLE_INPUT.has(name)) {
    const whole = values[0] ?? null;
    if (whole === null) return { action: row.action, input: {} };
    if (!isObject(whole)) throw new ArgError('Quor runtime request input must be a JSON object');
    return { action: row.action, input: withoutPrivateKeys(whole) };
  }
  if (name === 'quor_submit_user_message') {
    const message = values[0];
    if (!isObject(message) || typeof message.session_id !== 'string') throw new ArgError('session_id is required');
    return { action: row.action, input: { input: { ...message, defer_runner: true } } };
  }
  if (name === 'quor_object_workbench_judgement') {
    const request = values[0];
    const pick = (k: string) => (isObject(request) && k in request ? request[k] : null);
    return { action: row.action, input: { object_ref: pick('object_ref'), owner_tuple: pick('owner_tuple'), personal_signals: pick('personal_signals') } };
  }
  const input: Record<string, Json> = {};
  row.args.forEach(({ key }, i) => {
    const target = TARGETS[name]?.[key] ?? snake(key);
    const value = values[i];
    if (value !== undefined) {
      input[target] = value;
      return;
    }
    const absent = ABSENT[name]?.[key];
    if (absent && 'omit' in absent) return;
    input[target] = absent ? absent.value : null;
  });
  if (name === 'quor_recordings_snapshot') input.device_roots = [];
  // The flow decisions always send a form, null when the command takes none.
  if (name === 'quor_business_flow_confirm' || name === 'quor_business_flow_reject') input.form_data = null;
  return { action: row.action, input };
}
