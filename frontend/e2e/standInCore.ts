// A stand-in for the C++ core and its runtime, driven by a scenario: it
// answers the commands the page invokes, records every call, and can carry
// progress messages to the page's channels. With a world (standInWorld.ts)
// it serves the stand-in runtime's sample world; without one, the fixed
// answers below. A test's own handlers go over either.
import { FakeRecorder, type RecorderOptions } from './scenarios/recordings';
import type { StandInWorld } from './standInWorld';

export interface CoreReply {
  ok: boolean;
  value?: unknown;
  error?: string;
  channel?: Array<{ id: string; message: unknown }>;
}

export type Handler = (args: Record<string, unknown>, core: StandInCore) => unknown | Promise<unknown>;

export class CommandError {
  constructor(readonly text: string) {}
}

export const INTENTS = [
  { id: 'weekly', title: '我有一份周报', helper: '生成本周重点、风险和下周行动', icon: 'clipboard' },
  { id: 'meeting', title: '我刚开完一个会', helper: '抽取行动项、决策和待确认问题', icon: 'mic' },
];

const READY_SETUP = { status: 'ready', service_authenticated: true, current_company_slug: 'acme' };
export const PROFILE = { user_id: 'u_ann', username: 'ann', display_name: '安妮' };

export function signedInBootstrap(extra: Record<string, unknown> = {}) {
  return {
    setupState: { ...READY_SETUP, ...((extra.setupState as object) ?? {}) },
    profile: PROFILE, intents: INTENTS, sessions: [], sessionGroups: null, workspaceOverview: {},
    devToolsAllowed: false, pocS2pEnabled: false,
    ...Object.fromEntries(Object.entries(extra).filter(([k]) => k !== 'setupState')),
  };
}

export class StandInCore {
  readonly calls: Array<{ cmd: string; args: Record<string, unknown> }> = [];
  private handlers = new Map<string, Handler>();
  private events = new Map<string, Array<Record<string, unknown>>>();
  private pendingChannel: CoreReply['channel'] = [];

  readonly world: StandInWorld | null;
  /** The core's microphone recorder and local recording commands (with a world). */
  readonly recorder: FakeRecorder | null;

  constructor(handlers: Record<string, Handler> = {}, options: { world?: StandInWorld; recorder?: RecorderOptions } = {}) {
    this.world = options.world ?? null;
    const shell: Record<string, Handler> = {
      'plugin:updater|check': () => null,
      'plugin:log|log': () => null,
    };
    const fixed: Record<string, Handler> = {
      quor_get_deployment_binding: () => ({ status: 'unbound', has_login_selection: false }),
      quor_bootstrap: () => signedInBootstrap(),
      quor_logout: () => null,
      quor_sync_now: () => ({ skipped: true }),
      quor_validate_service_auth: () => ({ authenticated: true }),
      quor_get_setup_state: () => READY_SETUP,
      quor_list_sessions: () => [],
      quor_list_session_groups: () => ({ version: 1, updated_at: '1970-01-01T00:00:00.000Z', groups: [], ungrouped_session_ids: [], repaired: false }),
      quor_get_workspace_overview: () => ({}),
      quor_list_intents: () => INTENTS,
      quor_poll_session_events: (args) => this.drain(String(args.sessionId), Number(args.cursor)),
    };
    this.recorder = this.world ? new FakeRecorder(this.world, options.recorder) : null;
    const defaults = this.world && this.recorder ? { ...this.world.handlers(), ...this.recorder.handlers() } : fixed;
    for (const [k, v] of Object.entries({ ...shell, ...defaults, ...handlers })) this.handlers.set(k, v);
  }

  on(cmd: string, handler: Handler): void {
    this.handlers.set(cmd, handler);
  }

  /** Queues session events that the next polls hand out. */
  pushEvents(sessionId: string, events: Array<Record<string, unknown>>): void {
    const list = this.events.get(sessionId) ?? [];
    list.push(...events);
    this.events.set(sessionId, list);
  }

  private drain(sessionId: string, cursor: number) {
    const list = this.events.get(sessionId) ?? [];
    const events = list.slice(cursor);
    return { cursor: list.length, events };
  }

  /** Carries a message with the reply of the call being handled: send it before the handler's first await. */
  sendToChannel(id: string, message: unknown): void {
    this.pendingChannel!.push({ id, message });
  }

  count(cmd: string): number {
    return this.calls.filter((c) => c.cmd === cmd).length;
  }

  async handle(cmd: string, argsText: string): Promise<CoreReply> {
    const args = (argsText ? JSON.parse(argsText) : {}) as Record<string, unknown>;
    this.calls.push({ cmd, args });
    const handler = this.handlers.get(cmd);
    // This call's own messages: another call may start while its handler awaits.
    const channel: NonNullable<CoreReply['channel']> = [];
    this.pendingChannel = channel;
    try {
      if (!handler) throw new CommandError(`Command ${cmd} not found`);
      const value = await handler(args, this);
      return { ok: true, value: value === undefined ? null : value, channel };
    } catch (e) {
      return { ok: false, error: e instanceof CommandError ? e.text : String(e), channel };
    }
  }
}

/**
 * The page-side shim installed before any page script: the same surface the
 * core injects, routing invoke to the stand-in core in the test process.
 */
export function bridgeShim(): void {
  const w = window as unknown as Record<string, any>;
  const channels = new Map<string, (m: unknown) => void>();
  let next = 1;
  function Channel(this: any, onmessage?: (m: unknown) => void) {
    this.onmessage = typeof onmessage === 'function' ? onmessage : () => {};
    this.id = String(next++);
    channels.set(this.id, (m) => this.onmessage(m));
  }
  Channel.prototype.toJSON = function () {
    return '__CHANNEL__:' + this.id;
  };
  const api = {
    invoke(cmd: string, args?: unknown) {
      let text: string;
      try {
        text = JSON.stringify(args === undefined || args === null ? {} : args);
      } catch (e) {
        return Promise.reject(String(e));
      }
      return w.__quorCore(String(cmd), text).then((reply: any) => {
        for (const item of reply.channel ?? []) channels.get(item.id)?.(item.message);
        if (reply.ok) return reply.value;
        throw reply.error;
      });
    },
    convertFileSrc(path: string, protocol?: string) {
      // Chromium has no asset: scheme: the test server serves the file (harness ASSET_ROUTE).
      if (!protocol || protocol === 'asset') return window.location.origin + '/__asset__/' + encodeURIComponent(String(path));
      return protocol + '://localhost/' + encodeURIComponent(String(path));
    },
    Channel,
  };
  Object.defineProperty(window, '__QUOR_IPC__', { value: Object.freeze(api), writable: false, configurable: false });
}
