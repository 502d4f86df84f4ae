// Entry chunk: fills in built-ins, chooses the UI and mounts it; shows the
// diagnostic page when the boot fails.
import { StrictMode, useLayoutEffect, type ComponentType } from 'react';
import { createRoot } from 'react-dom/client';
import { showDiagnostic } from './boot/diagnostic';
import { ErrorBoundary } from './boot/ErrorBoundary';
import { installPolyfills } from './boot/polyfills';
import { BOOT_TEXT } from './boot/strings';
import { holdStyleSheets } from './boot/styleHold';
import { readUiVersion } from './boot/uiVersion';

export { canChooseUiVersion, readUiVersion, switchUiVersion } from './boot/uiVersion';

installPolyfills();

const root = document.getElementById('root');
let mounted = false;

if (root) {
  window.addEventListener('error', (event) => {
    if (!mounted) showDiagnostic(root, BOOT_TEXT.bootFailed, event.error ?? event.message);
  });
  window.addEventListener('unhandledrejection', (event) => {
    if (!mounted) showDiagnostic(root, BOOT_TEXT.bootFailed, event.reason);
  });
  void boot(root);
}

// Releases the UI's held style sheet in the commit of the first render, so the
// sheet and the UI's first DOM reach the screen in one frame.
function StyleSheetsReleased({ release }: { release: () => void }) {
  useLayoutEffect(release, [release]);
  return null;
}

async function boot(host: HTMLElement): Promise<void> {
  let App: ComponentType;
  let start: () => void;
  const releaseStyleSheets = holdStyleSheets(document.head);
  try {
    // Marks for the start-up timeline (the cold-start benchmark reads them).
    performance.mark('quor:ui-chunk-requested');
    const module = readUiVersion() === 'upgrade' ? await import('./upgrade/QuorV2App') : await import('./classic/App');
    App = module.default;
    start = module.startRuntime;
  } catch (error) {
    releaseStyleSheets();
    showDiagnostic(host, BOOT_TEXT.assetsFailed, error);
    return;
  }
  performance.mark('quor:ui-chunk-loaded');
  // The boot's first command goes out now and its answer arrives while React
  // draws the boot line, instead of after the first paint. A throw here is a
  // failed boot (the diagnostic page), as before anything was mounted.
  try {
    start();
  } catch (error) {
    releaseStyleSheets();
    throw error;
  }
  mounted = true;
  createRoot(host).render(
    <StrictMode>
      <StyleSheetsReleased release={releaseStyleSheets} />
      <ErrorBoundary>
        <App />
      </ErrorBoundary>
    </StrictMode>,
  );
}
