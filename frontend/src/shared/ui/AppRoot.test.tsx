// @vitest-environment jsdom
import { act, cleanup, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { DesktopApi } from '../desktopApi';
import type { UpdaterClient } from '../plugins/shellPlugins';
import { IdleRecordingManager } from '../updates/recordingManager';
import { UpdateController } from '../updates/updateController';
import { WorkspaceStore } from '../workspaceStore';
import { AppRoot } from './AppRoot';

afterEach(cleanup);

function setup(binding: Record<string, unknown>, check: UpdaterClient['check'], bootstrap?: Record<string, unknown>) {
  const api = {
    getDeploymentBinding: vi.fn(async () => binding),
    bootstrap: vi.fn(async () => bootstrap ?? {}),
    logout: vi.fn(async () => undefined),
    subscribeSession: () => () => {},
  } as unknown as DesktopApi;
  const store = new WorkspaceStore({ api, variant: 'classic', log: () => {} });
  const recordings = new IdleRecordingManager();
  const updates = new UpdateController({ check, downloadAndInstall: async () => {}, restart: async () => {} }, recordings, () => {});
  store.subscribe(() => updates.onBindingOrRuntime(store.getState().deploymentBinding, store.getState().runtimeStatus));
  render(<AppRoot store={store} updates={updates} recordings={recordings} renderWorkspace={() => <div>workspace</div>} />);
  return { store, updates };
}

describe('window precedence', () => {
  it('shows the boot line, then the update-check line, then the login screen', async () => {
    let answer: (v: null) => void = () => {};
    const { store } = setup({ status: 'unbound', app_updater_enabled: true }, () => new Promise((r) => { answer = r; }));
    expect(screen.getByTestId('centred-line').textContent).toBe('正在启动 Quor...');
    await act(() => store.boot());
    expect(screen.getByTestId('centred-line').textContent).toBe('正在检查更新...');
    await act(async () => answer(null));
    expect(screen.getByTestId('login-screen')).toBeTruthy();
  });

  it('a required update replaces the whole window', async () => {
    const update = { currentVersion: '0.2.45', version: '0.3.0', rawJson: { force_update: true, min_supported_version: '0.3.0' } };
    const { store } = setup({ status: 'unbound', app_updater_enabled: true }, async () => update);
    await act(() => store.boot());
    expect(screen.getByTestId('update-gate').textContent).toContain('需要先更新 Quor');
    expect(screen.queryByTestId('login-screen')).toBeNull();
  });

  it('an optional update floats over the workspace', async () => {
    const signedIn = { setupState: { status: 'ready', service_authenticated: true }, profile: { user_id: 'u' }, intents: [] };
    const { store } = setup({ status: 'bound', deployment_id: 'dep_x', app_updater_enabled: true },
      async () => ({ currentVersion: '0.2.45', version: '0.2.46', rawJson: {} }), signedIn);
    await act(() => store.boot());
    expect(screen.getByText('workspace')).toBeTruthy();
    expect(screen.getByTestId('update-prompt').textContent).toContain('当前版本 0.2.45， 可更新到 0.2.46。');
    store.dispose();
  });
});
