// The runtime's skill list, read once for each signed-in user and runtime by
// the page's shell and handed to every composer it mounts: a composer never
// reads it itself.
import { S2P_RUNTIME } from '../conversation/view';
import { Observable, type Readable } from '../store';
import type { WorkspaceState } from '../workspace/types';

export interface SkillsHost extends Readable<WorkspaceState> {
  api: { listSkills(options?: { agent_runtime?: string }): Promise<unknown> };
}

/**
 * Whether a list should be read: not while the runtime is not ready, on the
 * sign-in screen, without a binding or on an unbound device.
 */
function wantsSkills(s: WorkspaceState): boolean {
  return s.runtimeStatus === 'ready' && s.screen !== 'login' && !!s.deploymentBinding && s.deploymentBinding.status !== 'unbound';
}

function agentOf(s: WorkspaceState): string | null {
  return s.pendingAgentRuntime === S2P_RUNTIME || s.activeSnapshot?.session?.agent_runtime === S2P_RUNTIME ? S2P_RUNTIME : null;
}

/** The list as read (null: not read, the composers keep their built-ins). */
export class RuntimeSkills extends Observable<{ list: unknown[] | null }> {
  constructor() {
    super({ list: null });
  }

  /** Follows the store; a reply for a key that is no longer current is dropped, a failed read keeps the list. */
  follow(store: SkillsHost, identity: (s: WorkspaceState) => string | null): () => void {
    let key: string | null = null;
    let seq = 0;
    const check = () => {
      const s = store.getState();
      const agent = agentOf(s);
      // Whose list to read; null while none should be.
      const next = wantsSkills(s) ? JSON.stringify([identity(s), agent]) : null;
      if (next === key) return;
      key = next;
      const mine = ++seq;
      if (next === null) {
        this.setState({ list: null });
        return;
      }
      store.api.listSkills(agent ? { agent_runtime: agent } : {}).then(
        (list) => { if (mine === seq && Array.isArray(list)) this.setState({ list }); },
        () => undefined,
      );
    };
    check();
    const unsubscribe = store.subscribe(check);
    return () => {
      seq += 1;
      unsubscribe();
    };
  }
}
