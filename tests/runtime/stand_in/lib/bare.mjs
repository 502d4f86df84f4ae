// The stand-in's bare answers, from before the sample world: what a scenario
// with "world": false (and any action no world module owns) is answered with.
import { loginResult, SERVER_MODEL_CONFIG as serverModelConfig, withBootstrapCredential } from './auth.mjs';
import { userIdFor } from './people.mjs';
import { readSettings, updateSettings } from './workspace.mjs';

function emptySessionGroups() {
  return {
    version: 1,
    updated_at: new Date(0).toISOString(),
    groups: [],
    ungrouped_session_ids: [],
    repaired: false,
  };
}

/** The plain answer to an action (no world): just enough for the core's contract. */
export function bareResult(action, input, { workspace, scenario: sc = {} }) {
  const deployment = input._quor_private_deployment;
  switch (action) {
    case 'login': {
      const userId = userIdFor(input.username);
      updateSettings(workspace, (s) => {
        s.current_user_id = userId;
      });
      return loginResult(input, {
        userId,
        displayName: `Stand-in ${userId}`,
        companySlug: (deployment && deployment.company_slug) || 'glimhaven',
        role: 'member',
      });
    }
    case 'logout':
      updateSettings(workspace, (s) => {
        delete s.current_user_id;
      });
      return { ok: true };
    case 'initialize-user':
      return { ok: true, user_id: input.user_id ?? null };
    case 'bootstrap': {
      // Signed in while the workspace names a current user (login writes it, logout clears it).
      const currentUser = readSettings(workspace).current_user_id;
      const ready = !sc.bootstrap_not_ready && typeof currentUser === 'string' && currentUser !== '';
      const result = {
        setupState: {
          status: ready ? 'ready' : 'needs_login',
          service_authenticated: ready,
          service_auth_expires_at: ready ? new Date(Date.now() + 3600_000).toISOString() : null,
          current_company_slug: (deployment && deployment.company_slug) || 'glimhaven',
          model_configured: true,
        },
        profile: ready ? { userId: currentUser, displayName: `Stand-in ${currentUser}` } : null,
        devToolsAllowed: false,
        pocS2pEnabled: false,
        intents: [],
        workspaceOverview: null,
        sessions: [],
        sessionGroups: emptySessionGroups(),
        serverModelConfig,
      };
      return withBootstrapCredential(result, input, sc.refresh_on_bootstrap);
    }
    case 'validate-service-auth':
      return { authenticated: true, serverModelConfig };
    case '__private-runtime-model-credential':
      return { ok: true, generation: input.generation };
    case 'setup-state':
      return { status: 'ready', model_configured: true };
    case 'poll-session-events':
      return { events: [], cursor: input.cursor ?? 0 };
    case 'send-message':
      return { session: { id: input.session_id ?? 'session-1', current_run_id: `run-${Date.now()}` } };
    case 'recordings-live-transcription':
      return { ok: true, operation: input.operation ?? null };
    case 'brain-prepare-exit':
      return { ok: true };
    case 'resume-deferred-agent-turn':
      return { ok: true };
    case 'list-session-groups':
      return emptySessionGroups();
    case '__echo':
      return input;
    default:
      if (action.startsWith('list-') || action.endsWith('-list')) return { items: [], total: 0 };
      if (action.startsWith('get-')) return {};
      return { ok: true };
  }
}
