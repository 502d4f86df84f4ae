// A view of a store that follows it at most once per frame: the rows that
// change on every streamed delta read through it, so the deltas that arrive
// within one frame cost one render. A change to the shape of the
// conversation (a message added or removed, the run starting or ending) is
// passed on at once, so rows never lag behind the list that holds them.
import type { Readable } from '../store';
import type { WorkspaceState } from '../workspace/types';
import { requestFrame } from '../frame';

type Cancel = () => void;

function sameShape(a: WorkspaceState, b: WorkspaceState): boolean {
  const x = a.activeSnapshot;
  const y = b.activeSnapshot;
  if (x === y) return true;
  if (!x || !y) return false;
  return x.conversation.length === y.conversation.length
    && x.session?.session_id === y.session?.session_id
    && x.session?.status === y.session?.status
    && x.agentStream.completed === y.agentStream.completed;
}

export class FrameStore implements Readable<WorkspaceState> {
  private shown: WorkspaceState;
  private readonly listeners = new Set<() => void>();
  private unsubscribe: (() => void) | null = null;
  private pending: Cancel | null = null;

  constructor(private readonly source: Readable<WorkspaceState>) {
    this.shown = source.getState();
  }

  /** Without readers it has nothing to hold back and reads the source. */
  getState = (): WorkspaceState => (this.listeners.size > 0 ? this.shown : this.source.getState());

  subscribe = (listener: () => void): (() => void) => {
    if (this.listeners.size === 0) {
      this.shown = this.source.getState();
      this.unsubscribe = this.source.subscribe(this.changed);
    }
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
      if (this.listeners.size > 0) return;
      this.unsubscribe?.();
      this.unsubscribe = null;
      this.pending?.();
      this.pending = null;
    };
  };

  private changed = (): void => {
    if (!sameShape(this.shown, this.source.getState())) {
      this.pending?.();
      this.publish();
      return;
    }
    this.pending ??= requestFrame(() => this.publish());
  };

  private publish = (): void => {
    this.pending = null;
    const next = this.source.getState();
    if (next === this.shown) return;
    this.shown = next;
    for (const l of [...this.listeners]) l();
  };
}
