// The classic frame's operating-overview entries: one overview store per
// signed-in identity (nothing of one user reaches the next), choosing an
// entry, restarting its conversation, mapping a conversation started with
// the entry, and the entry a conversation's record names.
import { entryOfRef, type Entry } from '../../shared/overview/model';
import { OverviewStore, type ConversationPort, type OverviewApi } from '../../shared/overview/store';
import type { Snapshot } from '../../shared/reducer';
import { readSessions } from '../../shared/sessionFilter';
import type { WorkspaceStore } from '../../shared/workspaceStore';
import type { FrameController } from '../frame/controller';

export class ClassicEntries {
  private held: { key: string; store: OverviewStore } | null = null;

  constructor(
    private readonly ws: WorkspaceStore,
    private readonly frame: FrameController,
    private readonly identity: () => string,
    private readonly make: (api: OverviewApi) => OverviewStore = (api) => new OverviewStore(api),
  ) {
    frame.resolveEntries((ref) => entryOfRef(this.overview().entries, ref));
  }

  /** The overview store of the signed-in identity. */
  overview(): OverviewStore {
    const key = this.identity();
    if (!this.held || this.held.key !== key) this.held = { key, store: this.make(this.ws.api as unknown as OverviewApi) };
    return this.held.store;
  }

  reload(): Promise<void> {
    return this.overview().reload();
  }

  /** The active entry as the latest overview has it; an entry that left the overview stays as chosen. */
  active(): Entry | null {
    const chosen = this.frame.getState().entry;
    if (!chosen) return null;
    return this.overview().entries.find((e) => e.id === chosen.id) ?? chosen;
  }

  private port(entryId: string): ConversationPort {
    // Steps that arrive after the user left the entry change nothing on screen.
    const current = () => this.frame.getState().entry?.id === entryId;
    return {
      sessions: async () => {
        try {
          return readSessions(await this.ws.api.listSessions());
        } catch {
          return [];
        }
      },
      open: async (id) => {
        if (!current()) return true;
        try {
          return (await this.ws.openSession(id)) !== null;
        } catch {
          return false;
        }
      },
      prepareNew: () => {
        if (current()) this.ws.startNewSession();
      },
    };
  }

  /** An entry chosen in the panel: its fresh copy with the card expanded, then its conversation or a new one. */
  async choose(entry: Entry): Promise<void> {
    this.frame.chooseEntry(entry);
    const overview = this.overview();
    await overview.openEntry(entry, this.port(entry.id));
    const fresh = overview.entries.find((e) => e.id === entry.id);
    if (fresh && this.frame.getState().entry?.id === entry.id) this.frame.setEntry(fresh, this.frame.getState().entryCardExpanded);
  }

  /** 重新开一段对话: the entry forgets its conversation; a new one starts with the card expanded. */
  restart(): void {
    const entry = this.active();
    if (!entry) return;
    this.frame.setEntry(entry, true);
    this.overview().restart(entry, this.port(entry.id));
  }

  /** A message with the active entry started this conversation. */
  started(sessionId: string): void {
    const entry = this.active();
    if (entry) this.overview().mapConversation(entry.id, sessionId);
  }

  /**
   * A first message sent under the active entry: `run` starts its
   * conversation, which becomes the entry's, unless the user chose another
   * entry (or none) before it was created.
   */
  async start(run: () => Promise<Snapshot | null>): Promise<Snapshot | null> {
    const sentUnder = this.frame.getState().entry?.id ?? null;
    const snapshot = await run();
    const id = snapshot?.session?.session_id;
    if (typeof id === 'string' && id && this.frame.getState().entry?.id === sentUnder) this.started(id);
    return snapshot;
  }
}
