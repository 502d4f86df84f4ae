// The settings dialog as the placeholder workspace opens it: the shared frame
// in the classic UI's form.
import { SettingsFrame } from '../settings/SettingsFrame';
import type { UiRuntime } from '../uiRuntime';

export function SettingsDialog({ runtime, onClose, onLogout }: { runtime: UiRuntime; onClose: () => void; onLogout: () => void }) {
  return <SettingsFrame runtime={runtime} variant="classic" onClose={onClose} onLogout={onLogout} />;
}
