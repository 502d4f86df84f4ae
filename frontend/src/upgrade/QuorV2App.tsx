// The upgrade UI's root: the shared session controller with the upgrade
// policy, the window's precedence rules, and the workbench.
import { useEffect } from 'react';
import { canChooseUiVersion, readUiVersion, switchUiVersion } from '../boot/uiVersion';
import { createUiRuntime } from '../shared/uiRuntime';
import { AppRoot } from '../shared/ui/AppRoot';
import { useStoreSelector } from '../shared/store';
import type { UpdateController } from '../shared/updates/updateController';
import { SlotBoundary } from '../shared/ui/SlotBoundary';
import { UpdatePrompt } from '../shared/ui/UpdatePrompt';
import { INSTALLED_SLOTS } from './shell/installed';
import { Shell } from './shell/Shell';
import { createShell } from './shell/useShell';
import './styles.css';

const runtime = createUiRuntime('upgrade');
const shell = createShell();

/** Called by the entry chunk before the first render, so the boot's first command is not held until after a paint. */
export function startRuntime(): void {
  runtime.start();
}

/** Whether the forced-update gate replaces the whole window. */
export function forceUpdateGateBlocks(updates: UpdateController, recordingActive: boolean): boolean {
  return updates.gateBlocks(recordingActive);
}

export function ForceUpdateGate({ updates, onInstall }: { updates: UpdateController; onInstall: () => void }) {
  return <UpdatePrompt controller={updates} required busy={false} onInstall={onInstall} />;
}

export default function QuorV2App() {
  const runtimeStatus = useStoreSelector(runtime.store, (s) => s.runtimeStatus);
  const screen = useStoreSelector(runtime.store, (s) => s.screen);
  const profile = useStoreSelector(runtime.store, (s) => s.profile);
  useEffect(() => runtime.start(), []);
  // A user who may not choose the UI is taken back to the classic one.
  useEffect(() => {
    if (runtimeStatus === 'ready' && screen !== 'login' && profile
      && !canChooseUiVersion(profile) && readUiVersion() === 'upgrade') {
      switchUiVersion('classic');
    }
  }, [runtimeStatus, screen, profile]);
  return (
    <AppRoot store={runtime.store} updates={runtime.updates} recordings={runtime.recordings} notices={runtime.notices}
      renderWorkspace={() => (
        <SlotBoundary name="workspace"><Shell runtime={runtime} shell={shell} slots={INSTALLED_SLOTS} /></SlotBoundary>
      )} />
  );
}
