// What the window shows, in order of precedence: the boot line, the required
// update gate, the set-up or login screen (which also tells of a failed
// start), a waiting line, the workspace.
import { useEffect, useState, type ReactNode } from 'react';
import { holdPageUnderLayers } from './pageUnderLayer';
import { keepFocusInView } from './focusInView';
import { focusComposerUntilUserMoves, onStartPage } from '../composer/focusHandoff';
import { anySessionRunning } from '../conversation/model';
import { useObservable, useStoreSelector } from '../store';
import { installTooltips } from './tooltips';
import { FRAME_TEXT, LOGIN_TEXT } from '../strings/login';
import { UPDATE_TEXT } from '../strings/updates';
import type { UpdateController } from '../updates/updateController';
import type { RecordingManager } from '../updates/recordingManager';
import { INTERRUPTION_TITLE, type InterruptionNotices } from '../updates/publishInterruption';
import type { WorkspaceStore } from '../workspaceStore';
import { LoginScreen } from './LoginScreen';
import { SetupScreen } from './SetupScreen';
import { UpdatePrompt } from './UpdatePrompt';

export function CentredLine({ text }: { text: string }) {
  return <div className="q-centred" data-testid="centred-line">{text}</div>;
}

export function useRecordingActive(recordings: RecordingManager): boolean {
  const [active, setActive] = useState(recordings.isRecordingActive());
  useEffect(() => recordings.subscribeActive(setActive), [recordings]);
  return active;
}

function InterruptionNotice({ notices }: { notices: InterruptionNotices }) {
  const { text } = useObservable(notices);
  if (!text) return null;
  return (
    <div className="q-notice q-interruption" role="status" data-testid="interruption-notice">
      <strong>{INTERRUPTION_TITLE}</strong>
      <span>{text}</span>
      <button type="button" onClick={() => notices.close()}>关闭</button>
    </div>
  );
}

export function AppRoot({ store, updates, recordings, notices, renderWorkspace }: {
  store: WorkspaceStore;
  updates: UpdateController;
  recordings: RecordingManager;
  notices?: InterruptionNotices;
  renderWorkspace: () => ReactNode;
}) {
  // The page's one tooltip, for every screen of both UIs.
  useEffect(() => installTooltips(document), []);
  useEffect(() => holdPageUnderLayers(document), []);
  useEffect(() => keepFocusInView(document), []);
  const runtimeStatus = useStoreSelector(store, (s) => s.runtimeStatus);
  const screen = useStoreSelector(store, (s) => s.screen);
  const modelConfigured = useStoreSelector(store, (s) => s.setupState?.model_configured === true);
  const hasProfile = useStoreSelector(store, (s) => !!s.profile);
  const signOutProblem = useStoreSelector(store, (s) => s.signOutProblem);
  const bootProblem = useStoreSelector(store, (s) => (s.runtimeStatus === 'failed' ? s.bootProblem ?? '' : null));
  const anyRunning = useStoreSelector(store, anySessionRunning);
  const u = useObservable(updates);
  const recordingActive = useRecordingActive(recordings);
  // After signing in, the keys go to the start page's composer, not to the page's body.
  const signIn = async (account: string, password: string) => {
    await store.login(account, password);
    if (store.getState().screen !== 'login') focusComposerUntilUserMoves(onStartPage, document);
  };
  const install = () => void updates.install(anyRunning);
  const prompt = updates.promptVisible()
    ? <UpdatePrompt controller={updates} required={false} busy={anyRunning || recordingActive} onInstall={install} />
    : null;

  if (runtimeStatus === 'booting' || !u.firstCheckDone && runtimeStatus !== 'failed') {
    return <CentredLine text={runtimeStatus === 'booting' ? FRAME_TEXT.booting : UPDATE_TEXT.bootChecking} />;
  }
  if (updates.gateBlocks(recordingActive)) {
    return <UpdatePrompt controller={updates} required busy={false} onInstall={install} />;
  }
  if (screen === 'setup') {
    return (
      <>
        <SetupScreen modelConfigured={modelConfigured} onSubmit={(setup) => store.completeLocalSetup(setup)} />
        {prompt}
      </>
    );
  }
  if (screen === 'login') {
    // A failed start says so above the form, and signing in is the way on.
    const notice = bootProblem !== null ? LOGIN_TEXT.startFailed(bootProblem)
      : signOutProblem !== null ? LOGIN_TEXT.signedOutWithProblem(signOutProblem) : null;
    return (
      <>
        <LoginScreen onLogin={signIn} notice={notice} />
        {prompt}
      </>
    );
  }
  if (!hasProfile) return <CentredLine text={runtimeStatus === 'failed' ? FRAME_TEXT.bootFailed : FRAME_TEXT.booting} />;
  return (
    <>
      {renderWorkspace()}
      {prompt}
      {notices && <InterruptionNotice notices={notices} />}
      {u.status === 'required' && recordingActive && <div className="q-statusline">{UPDATE_TEXT.requiredAfterRecording}</div>}
    </>
  );
}
