// What the update flow needs of the recording manager. The recordings service
// fills this in; until then the idle manager says no recording runs.
export interface InterruptionRecord {
  outcome: 'published' | 'retained' | 'unsaved';
  seconds: number;
  path?: string;
  retainedPath?: string;
  originSessionId?: string;
  observedAt: number;
  warning?: unknown;
}

export interface RecordingManager {
  /** True when no recording runs; from then on starting a recording is refused. */
  beginUpdateInstall(): Promise<boolean>;
  endUpdateInstall(): void;
  isRecordingActive(): boolean;
  subscribeActive(listener: (active: boolean) => void): () => void;
  subscribeInterruptions(listener: (record: InterruptionRecord) => void): () => void;
  dismissInterruption(): void;
  /** Runs `reset` whenever the signed-in owner changes, before the new owner's recordings are settled. */
  onOwnerChange(reset: () => void): () => void;
}

export class IdleRecordingManager implements RecordingManager {
  private installing = false;
  async beginUpdateInstall() {
    this.installing = true;
    return true;
  }
  endUpdateInstall() {
    this.installing = false;
  }
  isRecordingActive() {
    return false;
  }
  isInstallingUpdate() {
    return this.installing;
  }
  subscribeActive(_listener: (active: boolean) => void) {
    return () => {};
  }
  subscribeInterruptions(_listener: (record: InterruptionRecord) => void) {
    return () => {};
  }
  dismissInterruption() {}
  onOwnerChange(_reset: () => void) {
    return () => {};
  }
}
