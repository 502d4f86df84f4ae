// The hostile world: every reply of the sample world in the worst shape the
// page must still show cleanly. It wraps, never replaces: each string keeps
// its words between a tag that tells its item apart and the characters a
// display must drop or escape, so that a test still finds its targets by name.
//
// Every string of a reply becomes
//   ⟦tN⟧ U+202E <the words> U+0007 U+0085 <b>x</b>
// unless VERBATIM declares its place (the action and the key path) one that the
// page or the core reads as it is: an id, an enum or status code, a time, a
// path the page opens, a URL, a code the page validates, encoded bytes. A place
// on no list is hostile, so a field the world gains later fails closed. A
// string holding a JSON object or list (a tool's arguments) is wrapped inside,
// key by key, and written back as JSON. N is stable for the same item's same
// field across replies; in one item of each list (its second, or its only one)
// every text is padded to 3,000 characters after the words. In each list of
// objects of two or more items its last two lose their ids (and any key
// repeating them), and a null is appended to every list of objects. In each
// reply the first count (by key, COUNT_KEYS) turns negative and the second
// fractional. Empty strings stay empty; the world's own state is never touched
// (replies are copied).
//
// With `places` (the scenario's "hostile_places": true) every place read as it
// is gets a hostility of its own where the page still works: in the padded item
// of each list a time becomes one no formatter reads, an enum one nobody knows,
// and a path's name carries U+202E (ODD); every id comes bent (ID_BEND) and is
// read back without the bend; the shown parts of `bootstrap` (SHOWN_PARTS),
// error messages (wrapError) and the operating overview the world writes
// (hostileMarkdown) are wrapped alike.

/** The places of one kind: `keys` under `action` ('*': any), each with its reason. */
const rows = (kind, reason, action, keys) => keys.map((key) => [action, key, kind, reason]);

/**
 * The places whose strings the page or the core reads as they are: [action ('*': any), key path, kind, reason].
 * A key path names keys from the reply's top, `[]` for an item of a list; `**.` at its start stands for any
 * depth, and `*` inside a key for any run of characters. The kind says what hostility the place gets of its own
 * when a test asks for it (VERBATIM_HOSTILITY).
 */
export const VERBATIM = [
  // Before the ids below: a relation section's key and its source's look like ids, but the page names them from its
  // own tables.
  ...rows('enum', "a relation section or its source, which the page names from its own table", '*', [
    '**.relationship_sections[].key', '**.relationship_sections[].source.key',
  ]),
  ...rows('id', 'an id the page looks items up by and sends back; the world finds nothing by a wrapped one', '*', [
    '**.id', '**.*_id', '**.sessionId', '**.artifactId', '**.materialId', '**.sourceId', '**.userId', '**.authorUserId',
    '**.templateId', '**.salesUserId', '**.session_ids[]', '**.ungrouped_session_ids[]', '**.recent_session_ids[]', '**.ids[]',
    '**.slug', '**.key', '**.binding_digest', '**.next_cursor',
  ]),
  ...rows('id', 'the trace ids the page looks answers up by', 'list-session-trace-ids', ['[]']),
  ...rows('enum', 'an enum or status code the page compares with its own words', '*', [
    '**.status', '**.kind', '**.type', '**.role', '**.phase', '**.lane', '**.source_kind', '**.route_status', '**.object_type',
    '**.session_kind', '**.agent_runtime', '**.terminal_status', '**.event_publish_status', '**.displayKind', '**.display_kind',
    '**.ingestion_status', '**.mime_type', '**.file_type', '**.fileType', '**.report_type', '**.reportType', '**.bucket',
    '**.category', '**.referenceMode', '**.materialType', '**.artifact_status', '**.remote_state', '**.persistence_state',
    '**.allowed_actions[]', '**.flow_status', '**.failure_code', '**.code', '**.error_code', '**.decision', '**.scene', '**.state',
    '**.icon', '**.disposition', '**.standardization_disposition', '**.origin_kind', '**.status_tone', '**.shareStatus',
    '**.connection', '**.completionReason', '**.tool_name', '**.skill', '**.tools[].name', '**.provider', '**.model_id',
  ]),
  ...rows('enum', 'the report group (mine, submitted_by_others) the page compares', 'business-materials', ['items[].group']),
  ...rows('enum', 'the core reads whether the file was saved', 'save-fetched-source', ['status']),
  ...rows('time', 'a time the page parses and shows in its own words', '*', [
    '**.*_at', '**.*At', '**.data_time', '**.*_date', '**.date', '**.day', '**.month', '**.artifacts[].meta',
  ]),
  ...rows('number', 'an amount the page parses and formats', 'project-api-overview-read', ['**.*_amount', '**.*_cost', '**.overdue_days']),
  ...rows('path', 'a path the page or the core opens or sends back', '*', [
    '**.local_path', '**.localPath', '**.filePath', '**.file_path', '**.rel_path', '**.source_ref', '**.sourceRef', '**.notePath',
    '**.sourcePath', '**.decodeSourcePath', '**.decodeDestPath', '**.raw_folder_path', '**.inputPath', '**.root_path',
    '**.allow_relative_dirs[]',
  ]),
  ...rows('path', 'a knowledge folder\'s subfolders, sent back as the folders it may read', 'knowledge-folder-list-children', ['children[]']),
  ...rows('path', 'a path the page opens', 'business-materials', ['items[].path']),
  ...rows('path', 'a path the page opens', 'session', ['artifacts[].path']),
  ...rows('path', 'a path the page opens', 'events', ['events[].artifact.path']),
  ...rows('url', 'a URL the page opens under its trust rule, or shows as a link to copy', '*', [
    '**.url', '**.plan_url', '**.verification_url', '**.base_url',
  ]),
  ...rows('code', 'a share\'s view code, which the reader types in', '*', ['**.view_code']),
  ...rows('code', 'a sign-in code the user types in elsewhere', '*', ['**.user_code']),
  ...rows('bytes', 'bytes the page decodes', '*', ['**.data_base64']),
  ...rows('id', 'the query the reply answers: the page drops a reply to another', '*', ['query']),
];

/** Places a row above takes that the page shows as text all the same: hostile. [action, key path, reason] */
export const SHOWN = [
  ['s2m-inbox', '**.source_user_id', 'who a suggestion came from, shown as its source'],
  ['get-attribution', '**.evidence[].kind', "the kind of an attribution's evidence, a word of the runtime's the report shows as it came"],
];

/**
 * What the padded item of each list holds at a place of each kind read as it is: a value the page cannot read
 * and must show cleaned, in its own neutral words, or not at all. Ids, numbers, URLs, codes and bytes keep theirs:
 * the page sends them back or validates them, and their hostility is asked for by name (VERBATIM_HOSTILITY).
 */
export const ODD = {
  time: () => '昨天\u202e午下\u0007',
  enum: (v) => `unheard_of_${v}`,
  path: (v) => v.replace(/[^/]*$/, (name) => `\u202e${name}`),
};

/**
 * What an id the world sends gains with the hostile places (`"hostile_places": true`): characters a page that
 * trims, encodes, splits or builds a selector of an id would change. The world takes it off what it receives
 * (unbendIds), as if its own state held the bent ids: a page that sends an id back as it got it finds its item.
 */
export const ID_BEND = ' #%2F·é';
/** Id places that stay as they are when ids bend: [key, reason]. */
export const ID_KEPT = [
  [/^query$/, 'the query a reply answers: the page compares it with what it sent'],
  [/user_?id$/i, "a user's id, which the page compares with the signed-in user's from the plain handshake"],
];

/** A request's input with the bend taken off every id in it (and off any text that carries one). */
export function unbendIds(value) {
  if (typeof value === 'string') return value.includes(ID_BEND) ? value.split(ID_BEND).join('') : value;
  if (Array.isArray(value)) return value.map(unbendIds);
  if (value && typeof value === 'object') return Object.fromEntries(Object.entries(value).map(([k, v]) => [k, unbendIds(v)]));
  return value;
}

/** Enum places the padded item keeps: spoiling them leaves nothing of the item to show. [action, key path, reason] */
export const ODD_KEPT = [
  ['*', '**.role', 'a message of no role the page knows is no message: the question and its answer stay'],
  ['recordings-snapshot', '**.status', "a recording's status decides whether its minutes open: the padded recording's stay readable"],
];

/**
 * Lists whose items all keep their ids: the user's groups, which the page shows, moves conversations into and
 * renames by id alone; a group without one is no group the page can show. [action, key path, reason]
 */
export const IDS_KEPT = [
  ['*group*', 'groups', 'a group is addressed by its id alone: without it the page has no group to show'],
  ['bootstrap', 'sessionGroups.groups', 'the same groups list, read at sign-in'],
];

/**
 * The parts of a reply of an action on PLAIN_ACTIONS that the page shows, hostile all the same: [key, how] where
 * 'texts' wraps the texts alone (their lists keep their shape), 'records' wraps the texts and ends each list of
 * records with a null, every item keeping its id (the intents, which the page tells apart by id), and 'all' spoils
 * them as any reply (the groups list, which the page reads again later as a reply of its own).
 */
export const SHOWN_PARTS = {
  bootstrap: [['profile', 'texts'], ['intents', 'records'], ['workspaceOverview', 'texts'], ['sessionGroups', 'all']],
};

/**
 * What a verbatim place holds when a test asks for its own hostility (the scenario's `hostile_verbatim`, a list
 * of [action, key path] in VERBATIM's terms): a value the page must refuse with a reason or show cleaned.
 */
export const VERBATIM_HOSTILITY = {
  url: (v) => `${v}/\u202egpj.exe\u0007\u0085\n`,
  code: (v) => `${v.slice(0, 2)}\u202e${v.slice(2)}\u0007`,
  path: (v) => `../../\u202e${v}`,
  enum: (v) => `unheard_of_${v}`,
};

/** Keys whose numbers the page shows as counts. */
export const COUNT_KEYS = new Set(['total', 'unread', 'count', 'unread_count', 'unreadCount', 'requestCount']);

/** Keys that name an item; the one left out in one item of each list. */
const ID_KEYS = ['id', 'session_id', 'item_id', 'job_id', 'material_id', 'signal_id', 'run_id'];

/**
 * The sign-in handshake, which the core itself reads to learn who is signed in (a user id it cannot
 * read signs nobody in): left as it is, so that a test can sign in; what it shows comes from `profile`.
 */
export const PLAIN_ACTIONS = new Set(['login', 'logout', 'initialize-user', 'bootstrap', 'setup-state', 'validate-service-auth']);

export const PAD_LENGTH = 3000;
const TAIL = '\u0007\u0085<b>x</b>';

const glob = (pattern) => pattern.replace(/[.+?^${}()|[\]\\]/g, '\\$&').replace(/\*/g, '[^.]*');
/** A row's test: whether a reply of `action` holds it at `path` ("items[].frontmatter.title"). */
function place([action, key]) {
  const any = key.startsWith('**.');
  const re = new RegExp(`^${any ? '(?:.*\\.)?' : ''}${glob(any ? key.slice(3) : key)}$`);
  const of = new RegExp(`^${glob(action)}$`);
  return (a, path) => of.test(a) && re.test(path);
}
const VERBATIM_AT = VERBATIM.map(place);
const IDS_KEPT_AT = IDS_KEPT.map(place);
const ODD_KEPT_AT = ODD_KEPT.map(place);
const SHOWN_AT = SHOWN.map(place);

/** The VERBATIM row of the string at `path` of a reply of `action`, or null when it is shown (hostile). */
export function verbatimRow(action, path) {
  if (SHOWN_AT.some((at) => at(action, path))) return null;
  const i = VERBATIM_AT.findIndex((at) => at(action, path));
  return i < 0 ? null : VERBATIM[i];
}

/** Whether the string at `path` of a reply of `action` is read as it is (see VERBATIM). */
export function isVerbatim(action, path) {
  return verbatimRow(action, path) !== null;
}

/** The object or list a string holds as JSON text, else null. */
function jsonIn(text) {
  if (!/^\s*[{[]/.test(text)) return null;
  try {
    const v = JSON.parse(text);
    return v && typeof v === 'object' ? v : null;
  } catch {
    return null;
  }
}

/** A wrapper with its own tag numbering; one per world, so tags stay stable across replies. */
export function createHostility() {
  const tags = new Map();
  const tagOf = (key) => {
    let n = tags.get(key);
    if (n === undefined) {
      n = tags.size + 1;
      tags.set(key, n);
    }
    return `⟦t${n}⟧`;
  };

  function wrapText(words, owner, field, padded) {
    const head = `${tagOf(`${owner}\u0000${field}\u0000${words}`)}\u202e${words}`;
    const pad = padded ? '字'.repeat(Math.max(0, PAD_LENGTH - head.length - TAIL.length)) : '';
    return head + pad + TAIL;
  }

  function itemIdOf(value) {
    if (!value || typeof value !== 'object') return '';
    for (const k of ID_KEYS) if (typeof value[k] === 'string' || typeof value[k] === 'number') return String(value[k]);
    return '';
  }

  /** Takes away an item's id and every other key that repeats it (notification_id beside id). */
  function dropId(item) {
    if (!item || typeof item !== 'object' || Array.isArray(item)) return;
    const idKey = ID_KEYS.find((k) => k in item);
    if (!idKey) return;
    const id = item[idKey];
    for (const k of Object.keys(item)) if (k === idKey || (k.endsWith('_id') && item[k] === id)) delete item[k];
  }

  /**
   * The value in hostile shape. `at` is its key path in the reply; `owner` names its item for the tags;
   * `state.counts` numbers the counts seen in this reply; inside a JSON text (`state.inner`) only strings change.
   */
  function walk(value, at, owner, padded, state) {
    if (typeof value === 'string') {
      if (value === '') return value;
      const row = verbatimRow(state.action, at);
      if (row) {
        const spoil = VERBATIM_HOSTILITY[row[2]];
        if (spoil && state.spoil.some((p) => p(state.action, at))) return spoil(value);
        const key = at.slice(at.lastIndexOf('.') + 1).replace(/\[\]$/, '');
        if (row[2] === 'id' && state.places && !state.bentOff && !state.inner && !ID_KEPT.some(([k]) => k.test(key))) return value + ID_BEND;
        // A list of plain values (the actions an item allows) keeps its values: the page offers what they name.
        const odd = padded && state.places && !state.inner && !at.endsWith('[]') && ODD[row[2]];
        return odd && !ODD_KEPT_AT.some((at2) => at2(state.action, at)) ? odd(value) : value;
      }
      if (!state.texts) return value;
      const inner = jsonIn(value);
      if (inner) return JSON.stringify(walk(inner, at, owner, padded, { ...state, inner: true }));
      return wrapText(value, owner, at.slice(at.lastIndexOf('.') + 1), padded);
    }
    if (Array.isArray(value)) {
      const objects = value.filter((v) => v && typeof v === 'object' && !Array.isArray(v));
      const padAt = value.length > 1 ? 1 : 0;
      const out = value.map((v, i) => {
        const mine = itemIdOf(v) || `${owner}[${i}]`;
        return walk(v, `${at}[]`, mine, padded || (!state.inner && i === padAt), state);
      });
      if (objects.length > 0 && !state.inner && !state.textsOnly) {
        // Two items lose their ids, so that items told apart by id alone (a user's question and its answer)
        // show whether each keeps its own text.
        if (value.length >= 2 && !state.keepIds && !IDS_KEPT_AT.some((p) => p(state.action, at))) for (const item of out.slice(-2)) dropId(item);
        out.push(null);
      }
      return out;
    }
    if (value && typeof value === 'object') {
      const out = {};
      const mine = itemIdOf(value) || owner;
      for (const [k, v] of Object.entries(value)) {
        if (typeof v === 'number' && COUNT_KEYS.has(k) && state.counts < 2 && !state.inner) {
          out[k] = state.counts === 0 ? -Math.max(1, Math.abs(v)) : v + 0.5;
          state.counts++;
        } else {
          out[k] = walk(v, at ? `${at}.${k}` : k, mine, padded, state);
        }
      }
      return out;
    }
    return value;
  }

  return {
    /**
     * One reply of `action`, hostile: its texts wrapped and its lists and counts spoiled (`texts`, by default), and
     * the verbatim places that `verbatim` names ([action, key path] in VERBATIM's terms) given their own hostility.
     */
    wrap(action, reply, { texts = true, verbatim = [], places = false } = {}) {
      if (!texts && verbatim.length === 0) return reply;
      const state = () => ({ action, counts: texts ? 0 : 2, inner: !texts, texts, places: places && texts, spoil: verbatim.map(place) });
      if (PLAIN_ACTIONS.has(action)) {
        const parts = texts && places && SHOWN_PARTS[action];
        if (!parts || !reply || typeof reply !== 'object') return reply;
        const out = { ...reply };
        // The handshake's ids stay as the core and the page read them; its texts' lists keep their shape, its
        // records' lists gain a null.
        const kept = { counts: 2, bentOff: true };
        const how_ = { all: state, texts: () => ({ ...state(), ...kept, textsOnly: true }), records: () => ({ ...state(), ...kept, keepIds: true }) };
        for (const [k, how] of parts) {
          if (!(k in out)) continue;
          out[k] = walk(out[k], k, `${action}.${k}`, false, how_[how]());
        }
        return out;
      }
      return walk(reply, '', action, false, state());
    },
    /** An error's message as the page gets it from the hostile world; its code stays, the page compares it. */
    wrapError(action, message) {
      return typeof message === 'string' && message ? wrapText(message, `${action}\u0000error`, 'message', false) : message;
    },
  };
}

/** Whether a scenario asks for the hostile places (see the head of this file). */
export const hostilePlaces = (scenario) => scenario?.hostile === true && scenario?.hostile_places === true;

/**
 * A Markdown file the runtime writes (the operating overview), hostile: every heading's words and every line of
 * text wrapped as a reply's strings are, the second card's name padded; the group headings ("# 客户"), which the
 * page sorts cards by, and the Markdown marks stay. Tags count from 9001, apart from the replies' own.
 */
export function hostileMarkdown(text) {
  let n = 9000;
  let cards = 0;
  return text.split('\n').map((line) => {
    const m = /^(## |> |- |\* |)(.*)$/.exec(line);
    if (!m || !m[2].trim() || line.startsWith('# ')) return line;
    const padded = m[1] === '## ' && ++cards === 2;
    const head = `⟦t${++n}⟧\u202e${m[2]}`;
    const pad = padded ? '字'.repeat(Math.max(0, PAD_LENGTH - head.length - TAIL.length)) : '';
    return m[1] + head + pad + TAIL;
  }).join('\n');
}
