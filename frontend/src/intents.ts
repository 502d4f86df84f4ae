// The page-side view of the desktop bridge, as far as this page uses it.
export interface QuorIpc {
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
}

declare global {
  interface Window {
    __QUOR_IPC__?: QuorIpc;
  }
}

// Asks the core for the built-in intents and returns their titles in order.
export async function loadIntentTitles(ipc: QuorIpc): Promise<string[]> {
  const intents = await ipc.invoke('quor_list_intents', {});
  if (!Array.isArray(intents)) throw new Error('quor_list_intents: expected an array');
  return intents.map((intent) => String((intent as { title?: unknown }).title ?? ''));
}
