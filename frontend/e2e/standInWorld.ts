// The sample world of the stand-in runtime, served to the browser stand-in
// core: forwarded commands go through the command adapter to the world's
// actions (or the runtime's bare answers), and the commands the core answers
// itself (login, logout, deployment binding, intents, entry files) are
// played here over a per-test workspace folder.
import { existsSync, mkdirSync, mkdtempSync, readFileSync, renameSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { bareResult } from '../../tests/runtime/stand_in/lib/bare.mjs';
import { currentUserId, userDir } from '../../tests/runtime/stand_in/lib/workspace.mjs';
import { loadWorld, WorldError, type World } from '../../tests/runtime/stand_in/world.mjs';
import { ArgError, readCommandTable, runtimeRequest, withoutPrivateKeys, type CommandRow } from './commandAdapter';
import { CommandError, type Handler } from './standInCore';

/** The loopback development deployment of the built-in catalogue. */
export const DEV_DEPLOYMENT = {
  deployment_id: 'dep_glimhaven_local', company_slug: 'glimhaven', company_name: 'Glimhaven Local Development',
  environment: 'demo', config_revision: 1, domain: 'glimhaven.test',
};

/** The desktop's built-in intents (the core's list). */
export const BUILTIN_INTENTS = [
  { id: 'weekly', title: '我有一份周报', helper: '生成本周重点、风险和下周行动', icon: 'clipboard' },
  { id: 'meeting', title: '我刚开完一个会', helper: '抽取行动项、决策和待确认问题', icon: 'mic' },
  { id: 'interview', title: '我刚访谈了客户', helper: '识别痛点、机会和下一步推进', icon: 'users' },
  { id: 'opportunity', title: '分析客户 / 商机', helper: '判断健康度、赢率和升级事项', icon: 'goal' },
  { id: 'offering', title: '判断产品 / 方案机会', helper: '提炼市场信号和下一步验证', icon: 'layers' },
  { id: 'quillmart', title: '经营分析 / 项目进展', helper: '查经营事实、识风险、推项目', icon: 'chart-combined' },
];

const ENTRY_FILES = ['entry-sessions.json', 'entry-registry.json', 'operating-overview.md'];

export interface WorldCoreOptions {
  /** Signs this identifier in before the page boots (e.g. "quor-preview@glimhaven.test"). */
  signedIn?: string;
  /** Multiplies the scripted runs' delays (1 = about four seconds per answer). */
  timeScale?: number;
  /** An existing workspace folder (kept); by default a fresh one, removed by dispose(). */
  workspace?: string;
  /** The world's scenario, read as each run starts (e.g. `long_stream_bytes`); none by default. */
  scenario?: () => Record<string, unknown>;
  /** Replies in their worst shape: texts wrapped with tags and controls, ids and counts broken (the world's hostile mode). */
  hostile?: boolean;
}

type Args = Record<string, unknown>;

export class StandInWorld {
  private bound = false;
  private constructor(readonly world: World, readonly workspace: string, private readonly owned: boolean,
    private readonly table: Map<string, CommandRow>) {}

  static async create(options: WorldCoreOptions = {}): Promise<StandInWorld> {
    const owned = options.workspace === undefined;
    const workspace = options.workspace ?? mkdtempSync(join(tmpdir(), 'quor-e2e-world-'));
    const base = options.scenario;
    const scenario = options.hostile ? () => ({ ...(base?.() ?? {}), hostile: true }) : base;
    const world = await loadWorld({ workspace, timeScale: options.timeScale ?? 1, scenario });
    const core = new StandInWorld(world, workspace, owned, readCommandTable());
    if (options.signedIn) core.login({ username: options.signedIn, password: 'preview' });
    return core;
  }

  dispose(): void {
    if (this.owned) rmSync(this.workspace, { recursive: true, force: true });
  }

  /** The current user's folder in the workspace (entry files, sessions, world state). */
  userFolder(): string | null {
    const user = currentUserId(this.workspace);
    return user ? userDir(this.workspace, user) : null;
  }

  /** Asks the world (or the bare runtime) an action as the core would: context added, private keys taken. */
  request(action: string, input: Args = {}): unknown {
    const full: Args = { ...input };
    if (full.workspace_root === undefined) full.workspace_root = this.workspace;
    if (this.bound) full._quor_private_deployment = { deployment_id: DEV_DEPLOYMENT.deployment_id, company_slug: DEV_DEPLOYMENT.company_slug };
    const failed = (e: unknown) => {
      if (e instanceof WorldError) throw new CommandError(JSON.stringify({ code: e.code, message: e.message }));
      throw e;
    };
    const answer = (reply: unknown) =>
      (reply && typeof reply === 'object' && !Array.isArray(reply) ? withoutPrivateKeys(reply as Args) : reply);
    let reply: unknown;
    try {
      reply = this.world.has(action) ? this.world.handle(action, full) : bareResult(action, full, { workspace: this.workspace });
    } catch (e) {
      return failed(e);
    }
    // A handler may answer later (a promise); the core's answer is the same.
    return reply instanceof Promise ? reply.then(answer, failed) : answer(reply);
  }

  binding(): Args {
    if (!this.bound) return { status: 'unbound', app_updater_enabled: false, has_login_selection: false };
    const { domain: _domain, ...profile } = DEV_DEPLOYMENT;
    return { status: 'bound', ...profile, app_updater_enabled: false, has_login_selection: currentUserId(this.workspace) !== null };
  }

  /** The core's login: the login name from the identifier, then login, initialize-user and bootstrap. */
  login(args: Args): { bootstrap: unknown; deploymentBinding: Args } {
    const identifier = typeof args.username === 'string' ? args.username.trim() : '';
    if (!identifier) throw new CommandError('invalid_identifier');
    const at = identifier.lastIndexOf('@');
    if (at >= 0 && identifier.slice(at + 1).toLowerCase() !== DEV_DEPLOYMENT.domain) {
      throw new CommandError('account_gateway_not_configured');
    }
    const loginName = at >= 0 ? identifier.slice(0, at) : identifier;
    this.bound = true;
    const login = this.request('login', { username: loginName, password: args.password ?? '' }) as { user: { userId: string } };
    this.request('initialize-user', { user_id: login.user.userId });
    const bootstrap = this.request('bootstrap');
    return { bootstrap, deploymentBinding: this.binding() };
  }

  private readEntry(fileName: unknown): Args {
    const name = String(fileName);
    if (!ENTRY_FILES.includes(name)) throw new CommandError(`Unsupported Quor user file: ${name}`);
    const folder = this.userFolder() ?? userDir(this.workspace, 'quor-default');
    const file = join(folder, 'quor', name);
    if (!existsSync(file)) return { exists: false, content: '', mtime_ms: null };
    return { exists: true, content: readFileSync(file, 'utf8'), mtime_ms: Math.floor(statSync(file).mtimeMs) };
  }

  private writeEntry(name: string, content: unknown): Args {
    const text = String(content ?? '');
    try {
      JSON.parse(text);
    } catch (e) {
      throw new CommandError(`${name} must be valid JSON: ${(e as Error).message}`);
    }
    const file = join(this.userFolder() ?? userDir(this.workspace, 'quor-default'), 'quor', name);
    mkdirSync(dirname(file), { recursive: true });
    writeFileSync(`${file}.tmp`, text);
    renameSync(`${file}.tmp`, file);
    return this.readEntry(name);
  }

  /** Handlers for every command the world serves; a test's own handlers go over them. */
  handlers(): Record<string, Handler> {
    const out: Record<string, Handler> = {};
    for (const row of this.table.values()) {
      if (!row.action) continue;
      out[row.name] = (args) => {
        let request;
        try {
          request = runtimeRequest(row, args);
        } catch (e) {
          if (e instanceof ArgError) throw new CommandError(e.message);
          throw e;
        }
        return this.request(request.action, request.input);
      };
    }
    const forward = out.quor_submit_user_message;
    return {
      ...out,
      // The core resumes the deferred turn after answering the message.
      quor_submit_user_message: async (args, core) => {
        const reply = await forward(args, core) as { session?: { current_run_id?: unknown } } | null;
        const runId = reply?.session?.current_run_id;
        const sessionId = (args.input as Args).session_id;
        if (typeof runId === 'string') {
          setTimeout(() => {
            try {
              this.request('resume-deferred-agent-turn', { run_id: runId, session_id: sessionId });
            } catch {
              /* the session went away */
            }
          }, 0);
        }
        return reply;
      },
      quor_validate_service_auth: () => this.request('validate-service-auth'),
      quor_login: (args) => this.login(args),
      quor_logout: () => this.request('logout'),
      quor_get_deployment_binding: () => this.binding(),
      quor_list_intents: () => BUILTIN_INTENTS,
      quor_read_user_quor_file: (args) => this.readEntry(args.fileName),
      quor_write_entry_sessions: (args) => this.writeEntry('entry-sessions.json', args.content),
      quor_write_entry_registry: (args) => this.writeEntry('entry-registry.json', args.content),
    };
  }
}
