// The classic UI's root.
import { useEffect } from 'react';
import { createUiRuntime } from '../shared/uiRuntime';
import { AppRoot } from '../shared/ui/AppRoot';
import { ClassicFrame, createClassicPage } from './frame/ClassicFrame';
import './styles.css';

const runtime = createUiRuntime('classic');
const page = createClassicPage(runtime);

/** Called by the entry chunk before the first render, so the boot's first command is not held until after a paint. */
export function startRuntime(): void {
  runtime.start();
}

export default function App() {
  useEffect(() => runtime.start(), []);
  return (
    <AppRoot store={runtime.store} updates={runtime.updates} recordings={runtime.recordings} notices={runtime.notices}
      renderWorkspace={() => <ClassicFrame runtime={runtime} page={page} />} />
  );
}
