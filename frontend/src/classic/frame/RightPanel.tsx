// The right panel until the cockpit arrives: the open conversation's outputs
// and the preview of one of them.
import { PanelRightClose } from 'lucide-react';
import { openSessionId } from '../../shared/conversation/model';
import { useObservable, useStoreSelector } from '../../shared/store';
import { FilePreview } from '../../shared/ui/FilePreview';
import type { WorkspaceStore } from '../../shared/workspaceStore';
import type { FrameController } from './controller';
import { FRAME_TEXT as T } from './strings';

export function RightPanel({ store, frame }: { store: WorkspaceStore; frame: FrameController }) {
  const openId = useStoreSelector(store, (s) => (s.screen === 'run' ? openSessionId(s) : null));
  const artifacts = useStoreSelector(store, (s) => (s.screen === 'run' ? s.activeSnapshot?.artifacts : undefined));
  const { preview } = useObservable(frame);
  return (
    <aside className="c-right" aria-label={T.cockpit} data-testid="right-panel">
      <header className="c-right-head">
        <h3>{T.outputs}</h3>
        <button type="button" className="q-icon" title={T.collapseRight} aria-label={T.collapseRight} onClick={() => frame.collapse('right', true)}>
          <PanelRightClose size={16} />
        </button>
      </header>
      {artifacts && artifacts.length > 0 ? (
        <ul className="c-outputs" data-testid="artifacts">
          {artifacts.map((a) => (
            <li key={String(a.id)}>
              <button type="button" data-key={String(a.id)} onClick={() => frame.showPreview(a)}>{String(a.title ?? a.id)}</button>
            </li>
          ))}
        </ul>
      ) : (
        <p className="c-muted">{T.outputsEmpty}</p>
      )}
      {preview && openId && (
        <div className="c-preview">
          <FilePreview api={store.api} sessionId={openId} artifact={preview} onClose={() => frame.closePreview()} />
        </div>
      )}
    </aside>
  );
}
