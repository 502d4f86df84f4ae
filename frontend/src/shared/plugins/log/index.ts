// Log client: sends lines to the shell's log plugin with the caller's location.
import { getIpc } from '../../bridge';

export const LOG_LEVELS = { trace: 1, debug: 2, info: 3, warn: 4, error: 5 } as const;

/**
 * The caller's location from an Error stack. V8 stacks ("Error\n    at …") use
 * their fourth line; other engines (JavaScriptCore, SpiderMonkey: "fn@file:line:col")
 * their third "@" entry.
 */
export function locationFromStack(stack: string | undefined): string | undefined {
  if (!stack) return undefined;
  const lines = stack.split('\n');
  if (lines[0].startsWith('Error')) {
    const line = (lines[3] ?? '').trim();
    const named = /^at\s+(.+?)\s+\((.+):(\d+):(\d+)\)$/.exec(line);
    if (named) return `${named[1]}@${named[2]}:${named[3]}:${named[4]}`;
    const anonymous = /^at\s+(.+):(\d+):(\d+)$/.exec(line);
    if (anonymous) return `<anonymous>@${anonymous[1]}:${anonymous[2]}:${anonymous[3]}`;
    return undefined;
  }
  const entries = lines.filter((l) => l.includes('@'));
  return entries[2]?.trim() || undefined;
}

async function send(level: number, message: string): Promise<void> {
  const ipc = getIpc();
  if (!ipc) return;
  const location = locationFromStack(new Error().stack);
  await ipc.invoke('plugin:log|log', { level, message, location, file: undefined, line: undefined, keyValues: undefined });
}

export const trace = (m: string) => send(LOG_LEVELS.trace, m);
export const debug = (m: string) => send(LOG_LEVELS.debug, m);
export const info = (m: string) => send(LOG_LEVELS.info, m);
export const warn = (m: string) => send(LOG_LEVELS.warn, m);
export const error = (m: string) => send(LOG_LEVELS.error, m);
