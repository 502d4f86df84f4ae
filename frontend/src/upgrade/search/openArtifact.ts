// Choosing an output among the search results: its conversation opened, then
// its preview in the work panel, else its local file, else the reason.
import { displayTitle } from '../../shared/displayText';
import { errorMessage } from '../../shared/errors';
import { toOutput } from '../../shared/workpanel/model';
import { artifactOpen, type SearchRow } from './model';
import { SEARCH_TEXT as T } from './strings';

export interface ArtifactOpenDeps {
  /** The conversation on screen now and its outputs. */
  shown(): { sessionId: string | null; artifacts: ReadonlyArray<Record<string, unknown>> };
  /** True when it opened, false when a later open came first; rejects when it could not open. */
  openSessionOrThrow(sessionId: string): Promise<boolean>;
  openPreview(target: { sessionId: string | null; artifact: Record<string, unknown> }): void;
  openLocalFile(path: string): Promise<void>;
  toast(text: string): void;
}

export async function openArtifactRow(deps: ArtifactOpenDeps, row: SearchRow): Promise<void> {
  const title = displayTitle(row.title);
  const sessionId = typeof row.session_id === 'string' && row.session_id ? row.session_id : null;
  if (sessionId && deps.shown().sessionId !== sessionId) {
    let opened = true;
    try {
      opened = await deps.openSessionOrThrow(sessionId);
    } catch (e) {
      deps.toast(errorMessage(e));
    }
    // The user opened something else (or signed out) meanwhile: nothing of this row is opened over it.
    if (!opened) return;
  }
  const shown = deps.shown();
  const artifacts = sessionId && shown.sessionId === sessionId ? shown.artifacts : [];
  const open = artifactOpen(row, artifacts);
  if (open.kind === 'preview') deps.openPreview({ sessionId, artifact: toOutput(open.artifact, sessionId) });
  else if (open.kind === 'local') await deps.openLocalFile(open.path).catch((e) => deps.toast(T.cannotOpen(title, errorMessage(e))));
  else deps.toast(open.kind === 'missing' ? T.outputPathMissing(title) : T.filePathUnavailable(title));
}
