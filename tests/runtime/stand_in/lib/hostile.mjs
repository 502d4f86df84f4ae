// The hostile world: every reply of the sample world in the worst shape the
// page must still show cleanly. It wraps, never replaces: each text field keeps
// its words between a tag that tells its item apart and the characters a
// display must drop or escape, so that a test still finds its targets by name.
//
// A text field (by key, TEXT_KEYS) becomes
//   ⟦tN⟧ U+202E <the words> U+0007 U+0085 <b>x</b>
// with N stable for the same item's same field across replies; in one item of
// each list (its second, or its only one) every text is padded to 3,000
// characters after the words. In each list of objects of two or more items
// its last two lose their ids (and any key repeating them), and a null is
// appended to every list of objects. In each reply the first
// count (by key, COUNT_KEYS) turns negative and the second fractional.
// Values that are not strings under a text key (objects, numbers) are left as
// they are; the world's own state is never touched (replies are copied).

/** Keys whose string values the runtime hands the page as text to show. */
export const TEXT_KEYS = new Set([
  'title', 'subtitle', 'name', 'display_name', 'displayName', 'summary', 'body', 'message', 'reason', 'text',
  'content', 'description', 'note', 'label', 'group_label', 'statement', 'question', 'meta', 'file_name', 'fileName',
  'displayTitle', 'displaySubtitle', 'statusText', 'queueMessage', 'preview', 'snippet', 'why_you', 'why_now',
  'next_action', 'task_brief', 'diagnosis', 'judgement', 'customer', 'product', 'operating_unit_name',
  'last_message_text', 'disposition_reason', 'source_claim', 'current_standard', 'actual_gap', 'generalizable_reason',
  'due_label', 'sourceLabel', 'source_label', 'evidence', 'adjusted_content',
]);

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
/** A time the machine wrote (an output's `meta`): a value the page reads, not a text it shows as it is. */
const TIME = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}/;
const TAIL = '\u0007\u0085<b>x</b>';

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

  /** The reply in hostile shape; `state.counts` numbers the counts seen in this reply. */
  function walk(value, owner, padded, state) {
    if (Array.isArray(value)) {
      const objects = value.filter((v) => v && typeof v === 'object' && !Array.isArray(v));
      const padAt = value.length > 1 ? 1 : 0;
      const out = value.map((v, i) => {
        const mine = itemIdOf(v) || `${owner}[${i}]`;
        return walk(v, mine, padded || i === padAt, state);
      });
      if (objects.length > 0) {
        // Two items lose their ids, so that items told apart by id alone (a user's question and its answer)
        // show whether each keeps its own text.
        if (value.length >= 2) for (const item of out.slice(-2)) dropId(item);
        out.push(null);
      }
      return out;
    }
    if (value && typeof value === 'object') {
      const out = {};
      const mine = itemIdOf(value) || owner;
      for (const [k, v] of Object.entries(value)) {
        if (typeof v === 'string' && TEXT_KEYS.has(k) && v !== '' && !TIME.test(v)) {
          out[k] = wrapText(v, mine, k, padded);
        } else if (typeof v === 'number' && COUNT_KEYS.has(k) && state.counts < 2) {
          out[k] = state.counts === 0 ? -Math.max(1, Math.abs(v)) : v + 0.5;
          state.counts++;
        } else {
          out[k] = walk(v, `${mine}.${k}`, padded, state);
        }
      }
      return out;
    }
    return value;
  }

  return {
    /** One reply of `action`, hostile. */
    wrap(action, reply) {
      if (PLAIN_ACTIONS.has(action)) return reply;
      return walk(reply, action, false, { counts: 0 });
    },
  };
}
