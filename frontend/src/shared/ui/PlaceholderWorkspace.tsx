// The signed-in window both UIs show until their own screens arrive: the
// shared workspace plus the settings dialog.
import { useState } from 'react';
import type { UiRuntime } from '../uiRuntime';
import { useObservable } from '../store';
import { SettingsDialog } from './SettingsDialog';
import { Workspace } from './Workspace';

export function PlaceholderWorkspace({ runtime, frameClass }: {
  runtime: UiRuntime;
  frameClass: string;
  /** Kept for callers; the frame's own variant names the choices. */
  uiLabels?: { classic: string; upgrade: string };
}) {
  const u = useObservable(runtime.updates);
  const [settings, setSettings] = useState(false);
  const logout = () => {
    setSettings(false);
    // A failure leaves the store "failed", which the window shows.
    runtime.logoutFromSettings().catch(() => undefined);
  };
  return (
    <div className={frameClass}>
      <Workspace
        store={runtime.store} drafts={runtime.drafts} onOpenSettings={() => setSettings(true)} onLogout={logout}
        updateBadge={!!u.update && u.status !== 'installed' && u.status !== 'latest'}
      />
      {settings && (
        <SettingsDialog runtime={runtime} onClose={() => setSettings(false)} onLogout={logout} />
      )}
    </div>
  );
}
