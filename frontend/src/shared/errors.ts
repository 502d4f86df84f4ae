export const DESKTOP_ONLY_MESSAGE = '请在 Quor Desktop 中打开。本机运行服务只在桌面端可用。';

/** What a failure shows when it carries only a code: a sentence that keeps the code for support. */
export const codeOnlyText = (code: string): string => `操作没有完成（${code}），请稍后重试`;

export interface CommandError extends Error {
  code?: string;
}

/** A bare snake_case word is a code for machines, not a sentence for people. */
const BARE_CODE = /^[a-z][a-z0-9]*(?:_[a-z0-9]+)+$/;

/** How deep a failure may nest errors inside errors before the reader stops looking. */
const MAX_DEPTH = 4;

const isRecord = (x: unknown): x is Record<string, unknown> => !!x && typeof x === 'object' && !Array.isArray(x);

/** The object a `{…}` text holds, or null when it is not one. */
function jsonObject(text: string): Record<string, unknown> | null {
  const trimmed = text.trim();
  if (!trimmed.startsWith('{') || !trimmed.endsWith('}')) return null;
  try {
    const parsed: unknown = JSON.parse(trimmed);
    return isRecord(parsed) ? parsed : null;
  } catch {
    return null;
  }
}

interface Parts {
  code: string;
  message: string;
}

/**
 * The code and the readable message of a failure, whatever its shape: a
 * sentence, a bare code, the core's `{code, message}` text, an Error (from the
 * upgrade client, with its `code`), or an object whose message or `error` is
 * itself one of these.
 */
function parts(x: unknown, depth = 0): Parts {
  if (x === null || x === undefined) return { code: '', message: '' };
  if (depth > MAX_DEPTH) return { code: '', message: '' };
  if (typeof x === 'string') {
    const obj = jsonObject(x);
    if (obj) return parts(obj, depth + 1);
    const text = x.trim();
    return BARE_CODE.test(text) ? { code: text, message: '' } : { code: '', message: text };
  }
  if (x instanceof Error || isRecord(x)) {
    const r = x as unknown as Record<string, unknown>;
    const own = typeof r.code === 'string' ? r.code.trim() : '';
    let inner: Parts = { code: '', message: '' };
    if (typeof r.message === 'string' || isRecord(r.message)) inner = parts(r.message, depth + 1);
    if (!inner.message && (typeof r.error === 'string' || isRecord(r.error))) {
      const nested = parts(r.error, depth + 1);
      inner = { code: inner.code || nested.code, message: nested.message };
    }
    return { code: own || inner.code, message: inner.message };
  }
  if (typeof x === 'number' || typeof x === 'boolean' || typeof x === 'bigint') return { code: '', message: String(x) };
  return { code: '', message: '' };
}

/** The upgrade UI's view of a rejection: an Error whose message is the text to show and whose `code` is kept. */
export function normalizeCommandError(x: unknown): Error {
  if (typeof x === 'string') {
    const obj = jsonObject(x);
    if (obj) {
      const code = typeof obj.code === 'string' && obj.code !== '' ? obj.code : undefined;
      // An empty message keeps the text as it came, so matching on it still works;
      // the reader turns it into a sentence when it is shown.
      const error: CommandError = new Error(typeof obj.message === 'string' && obj.message !== '' ? obj.message : x);
      if (code) error.code = code;
      return error;
    }
  }
  if (x instanceof Error) return x;
  return new Error(x === null || x === undefined ? '' : String(x));
}

/**
 * The one reader of a failure for the user: its readable message when there
 * is one; else `fallback`, the text the place gives for a failure without a
 * message; else, when it carries a code, a sentence keeping that code; else
 * "" (nothing to say). Never a `{…}` text or a bare code.
 */
export function errorMessage(x: unknown, fallback?: string): string {
  const p = parts(x);
  if (p.message) return p.message;
  if (fallback) return fallback;
  return p.code ? codeOnlyText(p.code) : '';
}

/** The failure's own readable message; "" when it carries only a code, or nothing. */
export function ownMessage(x: unknown): string {
  return parts(x).message;
}

/**
 * The failure as it came, for matching against codes and known texts (never
 * for showing): a string as it is, an Error's or object's message, with the
 * code in front when the message does not hold it already.
 */
export function errorDetail(x: unknown): string {
  let text: string;
  if (x instanceof Error) text = x.message;
  else if (isRecord(x) && typeof x.message === 'string') text = x.message;
  else text = x === null || x === undefined ? '' : String(x);
  const code = errorCode(x);
  return code && !text.includes(code) ? (text ? `${code} ${text}` : code) : text;
}

/** The machine code of a failure, wherever it sits (the `code` field, the core's JSON text, a bare code); "" without one. */
export function errorCode(x: unknown): string {
  return parts(x).code;
}
