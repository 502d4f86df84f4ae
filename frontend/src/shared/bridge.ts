// The page-side bridge the core injects before any page script runs.
export interface QuorChannel {
  onmessage: (message: unknown) => void;
}

export interface QuorIpc {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  convertFileSrc(path: string, protocol?: string): string;
  Channel: new (onmessage?: (message: unknown) => void) => QuorChannel;
}

declare global {
  interface Window {
    __QUOR_IPC__?: QuorIpc;
  }
}

export function getIpc(): QuorIpc | undefined {
  return typeof window === 'undefined' ? undefined : window.__QUOR_IPC__;
}

export function isDesktopShell(): boolean {
  return getIpc() !== undefined;
}

/** Invokes a command; without the bridge the call rejects like a refused command. */
export function invoke<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T> {
  const ipc = getIpc();
  if (!ipc) return Promise.reject(new Error('Quor bridge unavailable'));
  return (args === undefined ? ipc.invoke(cmd) : ipc.invoke(cmd, args)) as Promise<T>;
}

export function convertFileSrc(path: string): string {
  const ipc = getIpc();
  if (ipc) return ipc.convertFileSrc(path, 'asset');
  return 'asset://localhost/' + encodeURIComponent(path);
}
