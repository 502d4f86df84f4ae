// Page-side clients of the shell's updater, process and opener plugins.
import { getIpc } from '../bridge';

export interface UpdateRecord {
  currentVersion?: string;
  version?: string;
  date?: string;
  body?: string;
  notes?: string;
  rawJson?: unknown;
  [key: string]: unknown;
}

export type UpdaterProgress =
  | { event: 'Started'; data?: { contentLength?: number } }
  | { event: 'Progress'; data?: { chunkLength?: number } }
  | { event: 'Finished'; data?: unknown };

export interface UpdaterClient {
  check(timeoutMs: number): Promise<UpdateRecord | null>;
  downloadAndInstall(update: UpdateRecord, onEvent: (p: UpdaterProgress) => void): Promise<void>;
  restart(): Promise<void>;
}

function ipcOrThrow() {
  const ipc = getIpc();
  if (!ipc) throw new Error('updater plugin is not available outside the desktop shell');
  return ipc;
}

/** Races a promise against a page timer. */
export function withTimeout<T>(promise: Promise<T>, ms: number, text: string): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(text)), ms);
    promise.then(
      (v) => { clearTimeout(timer); resolve(v); },
      (e) => { clearTimeout(timer); reject(e); },
    );
  });
}

export const shellUpdater: UpdaterClient = {
  async check(timeoutMs) {
    const ipc = ipcOrThrow();
    const reply = await withTimeout(ipc.invoke('plugin:updater|check', { timeout: timeoutMs }), timeoutMs, 'updater check timed out');
    return (reply ?? null) as UpdateRecord | null;
  },
  async downloadAndInstall(update, onEvent) {
    const ipc = ipcOrThrow();
    const channel = new ipc.Channel((m) => onEvent(m as UpdaterProgress));
    const args: Record<string, unknown> = { onEvent: channel };
    // The check's reply carries the handle that the later call takes.
    if (update.rid !== undefined) args.rid = update.rid;
    await ipc.invoke('plugin:updater|download_and_install', args);
  },
  async restart() {
    await ipcOrThrow().invoke('plugin:process|restart');
  },
};

export async function openUrl(url: string): Promise<void> {
  const ipc = getIpc();
  if (!ipc) throw new Error('当前环境不支持打开链接');
  await ipc.invoke('plugin:opener|open_url', { url });
}
