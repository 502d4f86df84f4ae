// The classic UI's root.
import { useEffect, useState } from 'react';
import { createUiRuntime } from '../shared/uiRuntime';
import { AppRoot } from '../shared/ui/AppRoot';
import { SettingsDialog } from '../shared/ui/SettingsDialog';
import { Workspace } from '../shared/ui/Workspace';
import { useObservable } from '../shared/store';
import './styles.css';

const runtime = createUiRuntime('classic');

function ClassicWorkspace() {
  const s = useObservable(runtime.store);
  const u = useObservable(runtime.updates);
  const [settings, setSettings] = useState(false);
  const logout = () => {
    setSettings(false);
    void runtime.logoutFromSettings();
  };
  const anyRunning = s.sessions.some((x) => x.status === 'running');
  return (
    <div className="classic-frame">
      <Workspace
        store={runtime.store} drafts={runtime.drafts} onOpenSettings={() => setSettings(true)} onLogout={logout}
        updateBadge={!!u.update && u.status !== 'installed' && u.status !== 'latest'}
      />
      {settings && (
        <SettingsDialog
          updates={runtime.updates} profile={s.profile} devToolsAllowed={s.devToolsAllowed}
          uiLabels={{ classic: '经典', upgrade: '升级' }} onClose={() => setSettings(false)} onLogout={logout}
          onInstall={() => void runtime.updates.install(anyRunning)}
        />
      )}
    </div>
  );
}

export default function App() {
  useEffect(() => runtime.start(), []);
  return (
    <AppRoot store={runtime.store} updates={runtime.updates} recordings={runtime.recordings} notices={runtime.notices}
      renderWorkspace={() => <ClassicWorkspace />} />
  );
}
