// The browser stand-in core over the sample world, without a browser: what the
// page's commands answer, including the steps the core adds around them.
import { afterEach, describe, expect, it } from 'vitest';
import type { StandInCore } from './standInCore';
import { PREVIEW, PREVIEW_NEW, worldCore } from './scenarios/world';

const cores: StandInCore[] = [];
afterEach(() => {
  for (const core of cores.splice(0)) core.world?.dispose();
});

async function core(options: Parameters<typeof worldCore>[0] = {}) {
  const c = await worldCore(options);
  cores.push(c);
  return c;
}

async function value(c: StandInCore, cmd: string, args: Record<string, unknown> = {}): Promise<any> {
  const reply = await c.handle(cmd, JSON.stringify(args));
  if (!reply.ok) throw new Error(`${cmd}: ${reply.error}`);
  return reply.value;
}

const until = async <T>(probe: () => Promise<T>, done: (v: T) => boolean, ms = 5000): Promise<T> => {
  const end = Date.now() + ms;
  for (;;) {
    const v = await probe();
    if (done(v) || Date.now() > end) return v;
    await new Promise((r) => setTimeout(r, 20));
  }
};

describe('the sample world behind the browser stand-in core', () => {
  it('signs in like the core: binding, bootstrap with profile, intents and sessions; logout keeps the binding', async () => {
    const c = await core();
    expect(await value(c, 'quor_get_deployment_binding')).toMatchObject({ status: 'unbound', has_login_selection: false });
    expect((await c.handle('quor_login', JSON.stringify({ username: 'ann@acme.cn', password: 'x' }))).error)
      .toBe('account_gateway_not_configured');

    const { bootstrap, deploymentBinding } = await value(c, 'quor_login', { username: PREVIEW.identifier, password: 'pw' });
    expect(deploymentBinding).toMatchObject({ status: 'bound', deployment_id: 'dep_glimhaven_local', has_login_selection: true });
    expect(bootstrap.profile).toMatchObject({ user_id: 'quor-preview', username: 'quor-preview', display_name: PREVIEW.displayName });
    expect(bootstrap.setupState).toMatchObject({ status: 'ready', service_authenticated: true });
    expect(bootstrap._quor_private_service_auth).toBeUndefined();
    expect(bootstrap.sessions).toHaveLength(11);
    expect(bootstrap.intents.map((i: { id: string }) => i.id)).toEqual(expect.arrayContaining(['weekly', 'feedback']));
    const overview = await value(c, 'quor_read_user_quor_file', { fileName: 'operating-overview.md' });
    expect(overview.exists).toBe(true);
    expect((await c.handle('quor_read_user_quor_file', JSON.stringify({ fileName: 'x.md' }))).error).toBe('Unsupported Quor user file: x.md');

    await value(c, 'quor_logout');
    expect(await value(c, 'quor_get_deployment_binding')).toMatchObject({ status: 'bound', has_login_selection: false });
    const fresh = await value(c, 'quor_login', { username: PREVIEW_NEW.identifier, password: 'pw' });
    expect(fresh.bootstrap.sessions).toEqual([]);
    expect((await value(c, 'quor_read_user_quor_file', { fileName: 'operating-overview.md' })).exists).toBe(false);
    expect(await value(c, 'quor_write_entry_sessions', { content: '{"e1":"s1"}' })).toMatchObject({ exists: true, content: '{"e1":"s1"}' });
    expect((await c.handle('quor_write_entry_registry', JSON.stringify({ content: 'nope' }))).error).toMatch(/^entry-registry\.json must be valid JSON: /);
  });

  it('a submitted message is resumed by the core and streams; stop ends it; reopening shows the answer once', async () => {
    const c = await core({ signedIn: PREVIEW.identifier, timeScale: 0.05 });
    expect((await c.handle('quor_submit_user_message', JSON.stringify({ input: { text: 'x' } }))).error).toBe('session_id is required');
    const sent = await value(c, 'quor_submit_user_message', { input: { session_id: 'sess_sample_07', text: '现在怎么样？', defer_runner: false } });
    const runId = sent.session.current_run_id;
    expect(sent.session.status).toBe('running');
    const polled = await until(
      () => value(c, 'quor_poll_session_events', { sessionId: 'sess_sample_07', cursor: sent.eventCursor }),
      (r: any) => r.events.some((e: { type: string }) => e.type === 'run.completed'),
    );
    expect(polled.events[0]).toMatchObject({ type: 'run.started', run_id: runId });
    const snapshot = await value(c, 'quor_get_session_snapshot', { id: 'sess_sample_07' });
    expect(snapshot.conversation.filter((m: { id: string }) => m.id === `assistant-${runId}`)).toHaveLength(1);
    expect(snapshot.eventCursor).toBe(polled.cursor);

    // A handler of the test goes over the world.
    c.on('quor_list_sessions', () => []);
    expect(await value(c, 'quor_list_sessions')).toEqual([]);

    // Stopping needs a run still going: here one lasts minutes, not a fifth of a second.
    const slow = await core({ signedIn: PREVIEW.identifier, timeScale: 60 });
    const again = await value(slow, 'quor_create_session', { seed: { intent_id: 'weekly', draft_text: '周报', intent_explicit: true } });
    expect(again.session.session_id).toMatch(/^sess_/);
    expect(again.session.status).toBe('running');
    expect(await value(slow, 'quor_abort_session', { sessionId: again.session.session_id, summary: '用户已停止本轮' })).toMatchObject({ status: 'cancelled' });
    const stopped = await value(slow, 'quor_get_session_snapshot', { id: again.session.session_id });
    expect(stopped.session.status).toBe('done');
    expect(stopped.agentStream.failure).toMatchObject({ kind: 'cancelled', message: '用户已停止本轮' });
  });
});
