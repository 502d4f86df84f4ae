// The session part of the workspace store: boot, login, local set-up and
// logout. Each of boot, login and logout moves the session counter on, so
// the replies of what ran before are dropped.
import type { Intent } from '../intentIcons';
import { filterSessions } from '../sessionFilter';
import { errorMessage, settledMessage } from '../errors';
import type { StoreHost } from './host';
import {
  groupsOf, initialWorkspaceState, type BootstrapReply, type DeploymentBinding, type Profile, type SetupState,
  type WorkspaceState,
} from './types';

export interface SessionHooks {
  /** Boot ended signed in: the idle-gated first synchronisation. */
  signedIn(): void;
  /** A login succeeded: the "login-completed" synchronisation. */
  loggedIn(): void;
  /**
   * Before logout, while still signed in: what must be finished for this
   * user first (a running recording). A rejection keeps the user signed in.
   */
  leaving(): Promise<void>;
  /** Logout began: the timers and the poll stop. */
  ending(): void;
  /** Logout finished: the resume cursors go. */
  ended(): void;
}

export function bootedPayload(bootstrap: BootstrapReply, binding: DeploymentBinding | null): Partial<WorkspaceState> {
  return {
    runtimeStatus: 'ready',
    deploymentBinding: binding,
    setupState: (bootstrap.setupState ?? null) as SetupState | null,
    profile: (bootstrap.profile ?? null) as Profile | null,
    devToolsAllowed: bootstrap.devToolsAllowed === true,
    pocS2pEnabled: bootstrap.pocS2pEnabled === true,
    intents: (bootstrap.intents ?? []) as Intent[],
    workspaceOverview: bootstrap.workspaceOverview ?? null,
    sessions: filterSessions(bootstrap.sessions),
    sessionGroups: groupsOf(bootstrap.sessionGroups),
    selectedIntent: null,
    signOutProblem: null,
    bootProblem: null,
  };
}

/** How a sign-out ended when it did end the session: `problem` is the core's error when `quor_logout` failed. */
export interface SignOutOutcome {
  problem: string | null;
}

export class SessionPart {
  private loggingOut = false;

  constructor(private readonly host: StoreHost, private readonly hooks: SessionHooks) {}

  async boot(): Promise<void> {
    const { api, counter, policy } = this.host;
    counter.bump();
    const live = counter.capture();
    let binding: DeploymentBinding | null;
    try {
      binding = await api.getDeploymentBinding();
    } catch (e) {
      if (live()) {
        this.host.log('[workspace] boot failed', e);
        this.host.update({ runtimeStatus: 'failed', bootProblem: settledMessage(e) });
      }
      return;
    }
    if (!live()) return;
    if (binding?.status === 'unbound' || binding?.has_login_selection === false) {
      this.host.update({ screen: 'login', runtimeStatus: 'ready', deploymentBinding: binding });
      return;
    }
    try {
      const bootstrap = await api.bootstrap();
      if (!live()) return;
      const setupState = bootstrap.setupState ?? null;
      const signedIn = setupState?.status === 'ready' && !!bootstrap.profile && setupState?.service_authenticated === true;
      if (!signedIn) await api.logout();
      if (!live()) return;
      this.host.update({
        ...bootedPayload(bootstrap, binding),
        screen: signedIn ? 'intake' : 'login',
        sessionsLoading: signedIn && policy.tracksSessionsLoading,
      });
      if (signedIn) this.hooks.signedIn();
    } catch (e) {
      if (live()) {
        this.host.log('[workspace] boot failed', e);
        this.host.update({ runtimeStatus: 'failed', bootProblem: settledMessage(e) });
      }
    }
  }

  /** Signs in; a failure reaches the login screen unchanged. */
  async login(username: string, password: string): Promise<void> {
    const { api, counter, policy } = this.host;
    counter.bump();
    const live = counter.capture();
    // How the last sign-out ended is no longer news once the user tries again;
    // a failed start stays said, with its reason, until a sign-in succeeds.
    if (this.host.state().signOutProblem !== null) this.host.update({ signOutProblem: null });
    const reply = await api.login(username, password);
    if (!live()) return;
    const bootstrap = reply?.bootstrap ?? {};
    this.host.update({
      ...bootedPayload(bootstrap, reply?.deploymentBinding ?? null),
      bootProblem: null,
      screen: 'intake',
      sessionsLoading: policy.tracksSessionsLoading,
    });
    this.hooks.loggedIn();
  }

  async completeLocalSetup(setup: Record<string, unknown>): Promise<void> {
    const live = this.host.counter.capture();
    await this.host.api.completeLocalSetup(setup);
    if (!live()) return;
    const bootstrap = await this.host.api.bootstrap();
    if (!live()) return;
    this.host.update({ ...bootedPayload(bootstrap, this.host.state().deploymentBinding), screen: 'login' });
  }

  /**
   * Signs out. Resolves once the session has ended (on the login screen);
   * rejects, with the user still signed in and the store ready again, when it
   * was held back before the core was asked, or when `quor_logout` failed and
   * the service still answers authenticated. A failed `quor_logout` may have
   * removed the credential and stopped the runtime all the same, so the
   * service is asked once: anything but "authenticated" (a failed call
   * included) ends the session, and the outcome carries the core's error.
   */
  async logout(): Promise<SignOutOutcome | null> {
    if (this.loggingOut) return null;
    this.loggingOut = true;
    try {
      await this.hooks.leaving();
    } catch (e) {
      this.loggingOut = false;
      this.host.log('[workspace] logout held back', e);
      // The caller shows why and offers the sign-out again.
      throw e;
    }
    const { counter } = this.host;
    counter.bump();
    const live = counter.capture();
    this.hooks.ending();
    const before = this.host.state();
    this.host.update({ runtimeStatus: 'booting', activeSnapshot: null, searchResults: [], searchStatus: 'idle' });
    try {
      let problem: string | null = null;
      try {
        await this.host.api.logout();
      } catch (e) {
        if (!live()) return null;
        this.host.log('[workspace] logout failed', e);
        const signedIn = await this.stillSignedIn();
        if (!live()) return null;
        if (signedIn) {
          // Still signed in: the store is ready again with the open conversation,
          // so its poll, the periodic sync and the expiry check resume.
          this.host.update({ runtimeStatus: before.runtimeStatus === 'failed' ? 'failed' : 'ready', activeSnapshot: before.activeSnapshot });
          // The caller shows why and offers the sign-out again.
          throw e;
        }
        problem = settledMessage(e);
      }
      if (!live()) return null;
      this.hooks.ended();
      const s = this.host.state();
      this.host.update({
        ...initialWorkspaceState('login'),
        runtimeStatus: 'ready',
        deploymentBinding: s.deploymentBinding,
        artifactRevision: s.artifactRevision,
        signOutProblem: problem,
      });
      return { problem };
    } finally {
      this.loggingOut = false;
    }
  }

  /** After a failed `quor_logout`: true only when the service answers authenticated. */
  private async stillSignedIn(): Promise<boolean> {
    try {
      const reply = await this.host.api.validateServiceAuth();
      return reply?.authenticated === true;
    } catch (e) {
      this.host.log('[workspace] session check after a failed logout failed', e);
      return false;
    }
  }
}
