// The classic UI's root.
import { useEffect } from 'react';
import { createUiRuntime } from '../shared/uiRuntime';
import { AppRoot } from '../shared/ui/AppRoot';
import { PlaceholderWorkspace } from '../shared/ui/PlaceholderWorkspace';
import './styles.css';

const runtime = createUiRuntime('classic');

/** Called by the entry chunk before the first render, so the boot's first command is not held until after a paint. */
export function startRuntime(): void {
  runtime.start();
}

export default function App() {
  useEffect(() => runtime.start(), []);
  return (
    <AppRoot store={runtime.store} updates={runtime.updates} recordings={runtime.recordings} notices={runtime.notices}
      renderWorkspace={() => (
        <PlaceholderWorkspace runtime={runtime} frameClass="classic-frame" uiLabels={{ classic: '经典', upgrade: '升级' }} />
      )} />
  );
}
