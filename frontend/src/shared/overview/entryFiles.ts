// One writer per entry file: one write in flight; changes made meanwhile
// coalesce into one write of the newest text. A failed write is dropped (the
// caller's in-memory copy stays as it is).
export class SingleFlightWriter {
  private latest: string | null = null;
  private running: Promise<void> | null = null;
  private written: string | null = null;

  constructor(private readonly write: (content: string) => Promise<unknown>) {}

  /** Resolves once the newest text asked for so far has been written or has failed. */
  save(content: string): Promise<void> {
    this.latest = content;
    if (!this.running) this.running = this.drain();
    return this.running;
  }

  /** Text known to be on disk, so an unchanged save writes nothing. */
  knownOnDisk(content: string): void {
    this.written = content;
  }

  private async drain(): Promise<void> {
    try {
      while (this.latest !== null) {
        const content = this.latest;
        this.latest = null;
        if (content === this.written) continue;
        try {
          await this.write(content);
          this.written = content;
        } catch {
          // the in-memory state stays; the next change writes again
        }
      }
    } finally {
      this.running = null;
    }
  }
}

/** The reply of the three entry-file commands. */
export interface EntryFileReply {
  exists: boolean;
  content: string;
  mtime_ms: number | null;
}

declare module '../desktopApi' {
  interface ApiResults {
    readUserQuorFile: EntryFileReply;
    writeEntrySessions: EntryFileReply;
    writeEntryRegistry: EntryFileReply;
    updateSessionEntry: unknown;
  }
}
