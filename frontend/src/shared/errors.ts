export const DESKTOP_ONLY_MESSAGE = '请在 Quor Desktop 中打开。本机运行服务只在桌面端可用。';

export interface CommandError extends Error {
  code?: string;
}

/** The upgrade UI's view of a rejection: an Error whose message is the text to show. */
export function normalizeCommandError(x: unknown): Error {
  if (typeof x === 'string') {
    const trimmed = x.trim();
    if (trimmed.startsWith('{') && trimmed.endsWith('}')) {
      try {
        const parsed: unknown = JSON.parse(trimmed);
        if (parsed && typeof parsed === 'object' && !Array.isArray(parsed)) {
          const obj = parsed as Record<string, unknown>;
          if (typeof obj.message === 'string' && obj.message !== '') {
            const error: CommandError = new Error(obj.message);
            if (typeof obj.code === 'string' && obj.code !== '') error.code = obj.code;
            return error;
          }
        }
      } catch {
        // not JSON: falls through to the plain text
      }
    }
  }
  if (x instanceof Error) return x;
  return new Error(x === null || x === undefined ? '' : String(x));
}

/** The text a screen shows for a rejection: an error's message, else the value as text. */
export function errorMessage(x: unknown): string {
  if (x instanceof Error) return x.message;
  if (x && typeof x === 'object' && typeof (x as { message?: unknown }).message === 'string') {
    return (x as { message: string }).message;
  }
  return x === null || x === undefined ? '' : String(x);
}

export function errorCode(x: unknown): string {
  const code = x && typeof x === 'object' ? (x as { code?: unknown }).code : undefined;
  return typeof code === 'string' ? code : '';
}
