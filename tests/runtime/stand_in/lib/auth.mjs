// What signing in hands out, the same with or without the sample world: the
// service credential the core keeps, the model configuration and the
// credential a bootstrap hands back (refreshed when the scenario asks).

export const SERVER_MODEL_CONFIG = {
  provider: 'glimhaven-tobrimax',
  model_id: 'gpt-5.6-sol',
  base_url: 'https://llm-gateway.glimhaven.com/v1',
  public_key: 'stand-in-model-key',
};

export function credentialFor(deploymentId, userId, username, generation) {
  const stamp = Date.now();
  return {
    schema_version: 1,
    deployment_id: deploymentId,
    canonical_user_id: userId,
    access_token: `stand-in-access-${userId}-${stamp}-${generation}`,
    refresh_token: `stand-in-refresh-${userId}-${stamp}`,
    token_type: 'Bearer',
    expires_at: new Date(stamp + 3600_000).toISOString(),
    refresh_expires_at: new Date(stamp + 30 * 86400_000).toISOString(),
    username: username ?? null,
  };
}

/** The login's answer for a user: `user` plus the credential when a deployment is bound. */
export function loginResult(input, user) {
  const deployment = input._quor_private_deployment;
  const result = {
    user: {
      ...user,
      username: input.username ?? null,
      email: typeof input.username === 'string' && input.username.includes('@') ? input.username : null,
    },
    llmKey: 'stand-in-model-key',
  };
  if (deployment && typeof deployment.deployment_id === 'string') {
    result._quor_private_service_auth = credentialFor(deployment.deployment_id, user.userId, input.username, 0);
  }
  return result;
}

/** Adds the credential a bootstrap hands back to `result`. */
export function withBootstrapCredential(result, input, refresh) {
  const auth = input._quor_private_service_auth;
  if (auth && typeof auth === 'object') {
    result._quor_private_service_auth = refresh
      ? credentialFor(auth.deployment_id, auth.canonical_user_id, auth.username, 1)
      : auth;
  }
  return result;
}
