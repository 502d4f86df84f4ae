// @vitest-environment jsdom
import { act, cleanup, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import type { DesktopApi } from '../../shared/desktopApi';
import { OverviewStore, type OverviewApi } from '../../shared/overview/store';
import { useObservable } from '../../shared/store';
import type { UiRuntime } from '../../shared/uiRuntime';
import { WorkspaceStore } from '../../shared/workspaceStore';
import { FrameController } from '../frame/controller';
import { WorkbenchSlot } from './WorkbenchSlot';

afterEach(cleanup);

function deferred<T>() {
  let resolve!: (v: T) => void;
  const promise = new Promise<T>((r) => { resolve = r; });
  return { promise, resolve };
}

function setup() {
  const replies: Array<ReturnType<typeof deferred<unknown>>> = [];
  const api = {
    subscribeSession: () => () => {},
    searchWorkspaceAggregate: () => {
      const d = deferred<unknown>();
      replies.push(d);
      return d.promise;
    },
    resolveObjectWorkbench: async () => ({ status: 'ready', candidates: [] }),
    readObjectWorkbench: async () => ({}),
    readUserQuorFile: async () => ({ exists: false, content: '', mtime_ms: null }),
  };
  const store = new WorkspaceStore({ api: api as unknown as DesktopApi, variant: 'classic', log: () => {} });
  const set = (company: string) => (store as unknown as { setState(p: object): void }).setState({
    screen: 'intake', profile: { user_id: 'u1', auth_user_id: 'a1' },
    deploymentBinding: { status: 'bound', deployment_id: 'd1', company_slug: 'acme', config_revision: 1 },
    setupState: { current_company_slug: company },
  });
  set('acme');
  const frame = new FrameController(store, null, 1440);
  const runtime = { store } as unknown as UiRuntime;
  const overview = new OverviewStore(api as unknown as OverviewApi);
  function Host() {
    const f = useObservable(frame);
    return f.workbench ? <WorkbenchSlot runtime={runtime} frame={frame} request={f.workbench} overview={overview} openEntry={() => {}} /> : <p>home</p>;
  }
  render(<Host />);
  return { store, frame, replies, set };
}

const aggregate = (title: string) => ({ query: 'ACME', sessions: [{ id: 's1', session_id: 's1', title }], materials: [], artifacts: [], actions: [] });

describe('classic workbench slot', { timeout: 20_000 }, () => {
  it('a company change closes the workbench and the old search\'s late reply changes nothing', async () => {
    const t = setup();
    await act(async () => t.frame.openWorkbench('ACME'));
    expect(screen.getByTestId('workbench')).toBeTruthy();
    expect(t.replies).toHaveLength(1);
    await act(async () => t.set('globex'));
    expect(t.frame.getState().workbench).toBeNull();
    expect(screen.getByText('home')).toBeTruthy();

    // Opened again under the new company; the old reply arrives last and is dropped.
    await act(async () => t.frame.openWorkbench('ACME'));
    await act(async () => t.replies[0].resolve(aggregate('旧公司的会话')));
    expect(screen.queryByText('旧公司的会话')).toBeNull();
    await act(async () => t.replies[1].resolve(aggregate('新公司的会话')));
    expect(screen.getByText('新公司的会话')).toBeTruthy();
  });

  it('a blank query opens nothing, and without a key (signed out) the workbench does not stay open', async () => {
    const t = setup();
    await act(async () => t.frame.openWorkbench('   '));
    expect(t.frame.getState().workbench).toBeNull();
    await act(async () => (t.store as unknown as { setState(p: object): void }).setState({ profile: null }));
    await act(async () => t.frame.openWorkbench('ACME'));
    expect(t.frame.getState().workbench).toBeNull();
    expect(t.replies).toHaveLength(0);
  });
});
