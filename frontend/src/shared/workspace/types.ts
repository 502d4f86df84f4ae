// The workspace store's state and the replies it reads from the core.
import type { RuntimeText } from '../displayText';
import type { Intent } from '../intentIcons';
import type { Snapshot } from '../reducer';
import type { SessionRecord } from '../sessionFilter';
import { record, records, texts } from '../shape';

export type Screen = 'setup' | 'login' | 'intake' | 'run';
export type RuntimeStatus = 'booting' | 'ready' | 'failed';

export interface DeploymentBinding {
  status?: string;
  has_login_selection?: boolean;
  deployment_id?: string;
  company_slug?: string;
  config_revision?: unknown;
  app_updater_enabled?: boolean;
  [key: string]: unknown;
}

export interface SetupState {
  status?: string;
  service_authenticated?: boolean | null;
  service_auth_expires_at?: string | null;
  current_company_slug?: string;
  model_configured?: boolean;
  [key: string]: unknown;
}

/** The signed-in user: ids and the user name are compared and sent; the shown name and initial are runtime texts. */
export interface Profile {
  user_id?: string;
  auth_user_id?: string;
  username?: string;
  display_name?: RuntimeText;
  avatar_initial?: RuntimeText;
  [key: string]: unknown;
}

export interface SessionGroup {
  id: string;
  title?: RuntimeText;
  session_ids?: string[];
  updated_at?: string;
  created_at?: string;
  [key: string]: unknown;
}

export interface SessionGroups {
  version: number;
  updated_at: string;
  groups: SessionGroup[];
  ungrouped_session_ids: string[];
  repaired: boolean;
  [key: string]: unknown;
}

export const emptyGroups = (): SessionGroups => ({
  version: 1, updated_at: new Date(0).toISOString(), groups: [], ungrouped_session_ids: [], repaired: false,
});

/** A group record from the core, or the empty record when the reply is not one. */
export function groupsOf(value: unknown): SessionGroups {
  const v = record(value);
  if (!v || !Array.isArray(v.groups)) return emptyGroups();
  // Lists of the wrong shape keep only what fits: the groups' records and the ids' texts.
  return { ...(v as SessionGroups), groups: records(v.groups) as SessionGroup[], ungrouped_session_ids: texts(v.ungrouped_session_ids) };
}

export type SearchStatus = 'idle' | 'loading' | 'ready' | 'failed';

export interface SearchResult {
  id?: string;
  type?: string;
  title?: RuntimeText;
  subtitle?: RuntimeText;
  session_id?: string;
  [key: string]: unknown;
}

export interface WorkspaceState {
  screen: Screen;
  runtimeStatus: RuntimeStatus;
  deploymentBinding: DeploymentBinding | null;
  setupState: SetupState | null;
  profile: Profile | null;
  devToolsAllowed: boolean;
  pocS2pEnabled: boolean;
  pendingAgentRuntime: string | null;
  intents: Intent[];
  workspaceOverview: unknown;
  sessions: SessionRecord[];
  sessionGroups: SessionGroups;
  selectedIntent: string | null;
  activeSnapshot: Snapshot | null;
  searchResults: SearchResult[];
  searchStatus: SearchStatus;
  searchError: string | null;
  toastMessage: string | null;
  /** Upgrade UI only: the conversation list is still being loaded after sign-in. */
  sessionsLoading: boolean;
  /** Upgrade UI only: raised whenever outputs may have changed. */
  artifactRevision: number;
  /**
   * Set when a sign-out ended the session although `quor_logout` failed: the
   * core's error, shown on the login screen until the next sign-in.
   */
  signOutProblem: string | null;
  /**
   * Why the last boot failed, as the error reader words it; the login screen
   * says so until the next boot or sign-in.
   */
  bootProblem: string | null;
}

export function initialScreen(search: string): Screen {
  const value = new URLSearchParams(search).get('screen');
  return value === 'setup' || value === 'intake' || value === 'run' ? value : 'login';
}

export function initialWorkspaceState(screen: Screen = 'login'): WorkspaceState {
  return {
    screen, runtimeStatus: 'booting', deploymentBinding: null, setupState: null, profile: null,
    devToolsAllowed: false, pocS2pEnabled: false, pendingAgentRuntime: null, intents: [],
    workspaceOverview: null, sessions: [], sessionGroups: emptyGroups(), selectedIntent: null,
    activeSnapshot: null, searchResults: [], searchStatus: 'idle', searchError: null, toastMessage: null,
    sessionsLoading: false, artifactRevision: 0, signOutProblem: null, bootProblem: null,
  };
}

/** The core's bootstrap as the page reads it (after the client mapped the intent icons). */
export interface BootstrapReply {
  setupState?: SetupState | null;
  profile?: Profile | null;
  devToolsAllowed?: boolean;
  pocS2pEnabled?: boolean;
  intents?: Intent[];
  workspaceOverview?: unknown;
  sessions?: unknown;
  sessionGroups?: unknown;
  [key: string]: unknown;
}

export interface LoginReply {
  bootstrap?: BootstrapReply;
  deploymentBinding?: DeploymentBinding | null;
}

export interface ValidationReply {
  authenticated?: unknown;
  reason?: unknown;
  expires_at?: unknown;
  [key: string]: unknown;
}

/** A conversation snapshot as the core sends it; only `session.session_id` is relied on before normalising. */
export interface SnapshotReply {
  session?: { session_id?: unknown; [key: string]: unknown } | null;
  eventCursor?: unknown;
  [key: string]: unknown;
}

export interface AggregateSearchReply {
  sessions?: unknown;
  materials?: unknown;
  artifacts?: unknown;
  actions?: unknown;
  actions_error?: unknown;
  [key: string]: unknown;
}

export interface ResolveReply {
  status?: unknown;
  candidates?: unknown;
  [key: string]: unknown;
}

declare module '../desktopApi' {
  interface ApiResults {
    getDeploymentBinding: DeploymentBinding | null;
    bootstrap: BootstrapReply;
    login: LoginReply | null;
    validateServiceAuth: ValidationReply | null;
    getSetupState: SetupState | null;
    syncNow: unknown;
    listSessions: unknown;
    listSessionGroups: unknown;
    getWorkspaceOverview: unknown;
    getSessionSnapshot: SnapshotReply | null;
    createSession: SnapshotReply | null;
    submitUserMessage: SnapshotReply | null;
    renameSession: unknown;
    createSessionGroup: unknown;
    renameSessionGroup: unknown;
    deleteSessionGroup: unknown;
    moveSessionToGroup: unknown;
    searchWorkspace: unknown;
    searchWorkspaceAggregate: AggregateSearchReply | null;
    resolveObjectWorkbench: ResolveReply | null;
  }
}
