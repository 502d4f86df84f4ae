// How the shell reaches the composer: a prefilled text (from a meeting note
// or an output) and files added from elsewhere (the materials panel, drops).
import type { DraftFile } from './model';

export interface PrefillRequest {
  text: string;
  /** The output of this session the user chose to continue from. */
  artifactTarget?: unknown;
  /**
   * The conversation the text belongs to: the composer holds it until that
   * conversation is on show, and drops it when another one opens first.
   */
  sessionId?: string | null;
}

type Listener = { prefill(r: PrefillRequest): void; addFiles(files: DraftFile[]): void };

export class ComposerBus {
  private listener: Listener | null = null;
  private pending: { prefill: PrefillRequest | null; files: DraftFile[] } = { prefill: null, files: [] };

  /** Puts the text before the composer's unsent draft and focuses it. */
  prefill(text: string, artifactTarget?: unknown, sessionId?: string | null): void {
    const request = { text, artifactTarget, sessionId };
    if (this.listener) this.listener.prefill(request);
    else this.pending.prefill = request;
  }

  addFiles(files: DraftFile[]): void {
    if (this.listener) this.listener.addFiles(files);
    else this.pending.files.push(...files);
  }

  /** The mounted composer; what arrived while none was mounted is handed over. */
  attach(listener: Listener): () => void {
    this.listener = listener;
    const { prefill, files } = this.pending;
    this.pending = { prefill: null, files: [] };
    if (prefill) listener.prefill(prefill);
    if (files.length > 0) listener.addFiles(files);
    return () => { if (this.listener === listener) this.listener = null; };
  }
}
