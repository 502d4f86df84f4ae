// 继续修改 on an output, wherever it is offered (work panel, cockpit,
// materials): the output's own conversation opens, the composer is
// prefilled there, and the next message names the output as its target.
import type { Output } from './model';

/** The output a message continues from, as `artifact_target` carries it. */
export interface ArtifactTarget {
  session_id: string;
  artifact_id: unknown;
  file_path: unknown;
  title: unknown;
  material_type?: unknown;
}

const str = (v: unknown): string => (typeof v === 'string' ? v.trim() : '');

/** The conversation an output belongs to: its own, else the one it was listed under. */
export function outputSession(output: Output, listedUnder: string | null): string | null {
  return str(output.session_id) || str(output.origin_conversation_id) || listedUnder || null;
}

export function outputTarget(output: Output, sessionId: string): ArtifactTarget {
  const target: ArtifactTarget = { session_id: sessionId, artifact_id: output.id, file_path: output.filePath, title: output.title };
  if (output.materialType !== undefined) target.material_type = output.materialType;
  return target;
}

export interface ContinueDeps {
  /** The conversation on show now. */
  shownSession(): string | null;
  /** Opens a conversation; false when it did not open (or another open won). */
  open(sessionId: string): Promise<boolean>;
  prefill(text: string, target: ArtifactTarget, sessionId: string): void;
}

/**
 * Opens the output's conversation unless it is on show, then prefills there.
 * An output whose conversation is unknown, or one that does not open, leaves
 * the composer as it is.
 */
export async function continueFromOutput(deps: ContinueDeps, output: Output, listedUnder: string | null, text: string): Promise<boolean> {
  const sessionId = outputSession(output, listedUnder);
  if (!sessionId) return false;
  if (deps.shownSession() !== sessionId && !(await deps.open(sessionId))) return false;
  if (deps.shownSession() !== sessionId) return false;
  deps.prefill(text, outputTarget(output, sessionId), sessionId);
  return true;
}
