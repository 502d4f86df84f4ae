import { describe, expect, it } from 'vitest';
import { IdentityResets, signedInIdentity } from './uiRuntime';

type Source = Parameters<typeof signedInIdentity>[0];
const A: Source = {
  screen: 'intake', deploymentBinding: { deployment_id: 'd1', company_slug: 'acme' } as never,
  setupState: { current_company_slug: 'acme' } as never, profile: { user_id: 'u-a', auth_user_id: 'auth-a' } as never,
};

describe('signed-in identity', () => {
  // Which state changes count as another identity: each step from the one before.
  it.each<[string, Partial<Source>, boolean]>([
    ['a conversation opens', { screen: 'run' }, false],
    ['the setup state is read again, unchanged', { setupState: { current_company_slug: 'acme', status: 'ready' } as never }, false],
    ['sign-out: the login screen', { screen: 'login' }, true],
    ['another user', { profile: { user_id: 'u-b', auth_user_id: 'auth-b' } as never }, true],
    ['another company', { setupState: { current_company_slug: 'other' } as never }, true],
    ['no profile', { profile: null }, true],
  ])('%s: reset %s', (_n, patch, reset) => {
    const scope = new IdentityResets();
    let resets = 0;
    scope.onChange(() => { resets += 1; });
    scope.follow(signedInIdentity(A));
    resets = 0;
    scope.follow(signedInIdentity({ ...A, ...patch }));
    expect(resets).toBe(reset ? 1 : 0);
  });

  it('a failing reset does not keep the others from running; a removed one no longer runs', () => {
    const scope = new IdentityResets();
    const ran: string[] = [];
    scope.onChange(() => { throw new Error('boom'); });
    const off = scope.onChange(() => ran.push('removed'));
    scope.onChange(() => ran.push('kept'));
    off();
    scope.follow('a');
    expect(ran).toEqual(['kept']);
    expect(scope.current()).toBe('a');
  });
});
