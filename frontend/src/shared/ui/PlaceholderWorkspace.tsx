// The signed-in window both UIs show until their own screens arrive: the
// shared workspace plus the settings dialog.
import { useState } from 'react';
import type { UiRuntime } from '../uiRuntime';
import { useObservable, useStoreSelector } from '../store';
import { anySessionRunning } from '../conversation/model';
import { SettingsDialog } from './SettingsDialog';
import { Workspace } from './Workspace';

export function PlaceholderWorkspace({ runtime, frameClass, uiLabels }: {
  runtime: UiRuntime;
  frameClass: string;
  uiLabels: { classic: string; upgrade: string };
}) {
  const profile = useStoreSelector(runtime.store, (s) => s.profile);
  const devToolsAllowed = useStoreSelector(runtime.store, (s) => s.devToolsAllowed);
  const anyRunning = useStoreSelector(runtime.store, anySessionRunning);
  const u = useObservable(runtime.updates);
  const [settings, setSettings] = useState(false);
  const logout = () => {
    setSettings(false);
    void runtime.logoutFromSettings();
  };
  return (
    <div className={frameClass}>
      <Workspace
        store={runtime.store} drafts={runtime.drafts} onOpenSettings={() => setSettings(true)} onLogout={logout}
        updateBadge={!!u.update && u.status !== 'installed' && u.status !== 'latest'}
      />
      {settings && (
        <SettingsDialog
          updates={runtime.updates} profile={profile} devToolsAllowed={devToolsAllowed}
          uiLabels={uiLabels} onClose={() => setSettings(false)} onLogout={logout}
          onInstall={() => void runtime.updates.install(anyRunning)}
        />
      )}
    </div>
  );
}
