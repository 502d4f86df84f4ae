// The one overview store both UIs read: the parsed memo with stable ids, the
// entry → conversation map and the active entry. `reload()` is single-flight:
// a trigger during a reload asks for one more pass after it.
import { Observable } from '../store';
import { SingleFlightWriter, type EntryFileReply } from './entryFiles';
import {
  entryOfRef, entryRef, findConversation, groupEntries, parseOverview, readEntrySessions, readRegistry, reconcile,
  serializeEntrySessions, serializeRegistry, type Entry, type EntrySessions, type Overview, type SessionLike,
} from './model';

export interface OverviewApi {
  readUserQuorFile(fileName: string): Promise<EntryFileReply>;
  writeEntryRegistry(content: string): Promise<unknown>;
  writeEntrySessions(content: string): Promise<unknown>;
  updateSessionEntry(id: string, entry: unknown): Promise<unknown>;
}

export interface OverviewState {
  overview: Overview | null;
  loading: boolean;
  activeEntryId: string | null;
  cardExpanded: boolean;
  sessions: EntrySessions;
}

/** What opening an entry needs from the conversation side. */
export interface ConversationPort {
  /** The raw session list (entry-bound sessions included). */
  sessions(): readonly SessionLike[] | Promise<readonly SessionLike[]>;
  /** Opens a conversation; false when it could not be opened. */
  open(sessionId: string): Promise<boolean>;
  /** Prepares a new conversation; the right region collapses. */
  prepareNew(): void;
}

const isReply = (v: unknown): v is EntryFileReply => !!v && typeof v === 'object' && typeof (v as EntryFileReply).content === 'string';

export class OverviewStore extends Observable<OverviewState> {
  private running: Promise<void> | null = null;
  private again = false;
  /** False until the map was read: a failed read must never be written back over the file. */
  private sessionsRead = false;
  /** Map changes made before the file could be read; applied over it once it is. */
  private unsaved: EntrySessions = {};
  private removed = new Set<string>();
  /** The entry for which a new conversation was prepared and not yet created; only that one may be bound. */
  private preparedFor: string | null = null;
  private readonly registryWriter: SingleFlightWriter;
  private readonly sessionsWriter: SingleFlightWriter;

  constructor(private readonly api: OverviewApi, private readonly now: () => number = () => Date.now()) {
    super({ overview: null, loading: false, activeEntryId: null, cardExpanded: true, sessions: {} });
    this.registryWriter = new SingleFlightWriter((c) => api.writeEntryRegistry(c));
    this.sessionsWriter = new SingleFlightWriter((c) => api.writeEntrySessions(c));
  }

  get entries(): Entry[] {
    return this.state.overview?.entries ?? [];
  }

  activeEntry(): Entry | null {
    return this.entries.find((e) => e.id === this.state.activeEntryId) ?? null;
  }

  reload(): Promise<void> {
    if (this.running) {
      this.again = true;
      return this.running;
    }
    this.running = (async () => {
      try {
        do {
          this.again = false;
          await this.pass();
        } while (this.again);
      } finally {
        this.running = null;
        this.setState({ loading: false });
      }
    })();
    return this.running;
  }

  private async read(name: string): Promise<EntryFileReply | null> {
    try {
      const reply = await this.api.readUserQuorFile(name);
      return isReply(reply) ? reply : { exists: false, content: '', mtime_ms: null };
    } catch {
      return null;
    }
  }

  private async pass(): Promise<void> {
    this.setState({ loading: true });
    const memo = await this.read('operating-overview.md');
    if (!memo) return; // the last overview stays
    let overview = parseOverview(memo.content, typeof memo.mtime_ms === 'number' ? memo.mtime_ms : null);
    if (overview.entries.length) {
      const file = await this.read('entry-registry.json');
      const result = reconcile(overview.entries, readRegistry(file?.content ?? ''), new Date(this.now()).toISOString());
      overview = { ...overview, entries: result.entries, groups: groupEntries(result.entries) };
      if (file) this.registryWriter.knownOnDisk(file.content);
      if (result.changed && file) void this.registryWriter.save(serializeRegistry(result.registry));
    }
    if (!this.sessionsRead) await this.readSessions();
    this.setState({ overview });
  }

  private async readSessions(): Promise<void> {
    const file = await this.read('entry-sessions.json');
    if (!file) return;
    this.sessionsRead = true;
    const merged = { ...readEntrySessions(file.content), ...this.unsaved };
    for (const k of this.removed) if (!(k in this.unsaved)) delete merged[k];
    const changed = Object.keys(this.unsaved).length > 0 || this.removed.size > 0;
    this.unsaved = {};
    this.removed.clear();
    this.setState({ sessions: merged });
    if (changed) void this.sessionsWriter.save(serializeEntrySessions(merged));
  }

  private setMap(next: EntrySessions, changedKeys: string[], removedKeys: string[]): void {
    this.setState({ sessions: next });
    if (!this.sessionsRead) {
      for (const k of changedKeys) this.unsaved[k] = next[k];
      for (const k of removedKeys) {
        delete this.unsaved[k];
        this.removed.add(k);
      }
      return;
    }
    void this.sessionsWriter.save(serializeEntrySessions(next));
  }

  /** Records the conversation of an entry (after its first message, or found another way). */
  mapConversation(entryId: string, sessionId: string): void {
    if (this.state.sessions[entryId] === sessionId) return;
    this.setMap({ ...this.state.sessions, [entryId]: sessionId }, [entryId], []);
  }

  private unmap(keys: string[]): void {
    const next = { ...this.state.sessions };
    const gone = keys.filter((k) => k in next);
    if (!gone.length) return;
    for (const k of gone) delete next[k];
    this.setMap(next, [], gone);
  }

  /** Opens an entry: its conversation if one is found, else a new one that the first message maps. */
  async openEntry(entry: Entry, port: ConversationPort): Promise<void> {
    this.preparedFor = null;
    this.setState({ activeEntryId: entry.id, cardExpanded: true });
    await this.reload();
    const fresh = this.activeEntry() ?? entry;
    const found = findConversation(fresh, this.state.sessions, await port.sessions());
    if (!found) {
      this.prepareNew(fresh, port);
      return;
    }
    void this.api.updateSessionEntry(found.sessionId, entryRef(fresh)).catch(() => undefined);
    const opened = await port.open(found.sessionId);
    if (!opened) {
      this.unmap([fresh.id, fresh.legacyId]);
      this.prepareNew(fresh, port);
      return;
    }
    if (found.via !== 'stable') this.mapConversation(fresh.id, found.sessionId);
  }

  /** 重新开一段对话: forgets the entry's conversation and keeps the card shown. */
  restart(entry: Entry, port: ConversationPort): void {
    this.unmap([entry.id, entry.legacyId]);
    this.setState({ activeEntryId: entry.id, cardExpanded: true });
    this.prepareNew(entry, port);
  }

  /** The entry waits for its first message; the conversation that message creates is the entry's. */
  private prepareNew(entry: Entry, port: ConversationPort): void {
    this.preparedFor = entry.id;
    port.prepareNew();
  }

  /** A conversation opened by other means (search, a to-do) activates its entry, card collapsed. */
  conversationOpened(sessionEntryRef: unknown): void {
    this.preparedFor = null;
    const entry = entryOfRef(this.entries, sessionEntryRef);
    if (entry) this.setState({ activeEntryId: entry.id, cardExpanded: false });
  }

  /**
   * A conversation appeared while the entry was active. It is the entry's only
   * when it was created after a new conversation was prepared for that entry;
   * a conversation that was already open, or opened by other means, stays
   * unbound. True when it was recorded.
   */
  conversationCreated(entryId: string, sessionId: string): boolean {
    if (this.preparedFor !== entryId || !sessionId) return false;
    this.preparedFor = null;
    this.mapConversation(entryId, sessionId);
    return true;
  }

  /** The entry was left (another conversation, view or entry): its prepared new conversation is given up. */
  dropPrepared(): void {
    this.preparedFor = null;
  }

  setCardExpanded(expanded: boolean): void {
    this.setState({ cardExpanded: expanded });
  }

  leaveEntry(): void {
    this.preparedFor = null;
    this.setState({ activeEntryId: null });
  }
}
