// 继续对话 from a job: the job's conversation opens unless the user went
// elsewhere meanwhile, and with the minutes as target the composer is
// prefilled, only in that conversation.
import { continueOutputFound, minutesTarget, storedMinutesTitle, type Job } from '../../shared/recordings/model';
import { MINUTES_TEXT } from '../../shared/recordings/strings';

export interface ContinueDeps {
  /** A check that stays true while the user stays where they asked from. */
  stay(): () => boolean;
  continueJob(jobId: string): Promise<{ sessionId: string; artifactId: string | null }>;
  /** False when the conversation could not be opened or a later open won. */
  openSession(sessionId: string): Promise<boolean>;
  /** The conversation on screen now and its outputs. */
  shown(): { sessionId: string | null; artifacts: unknown };
  prefill(text: string, artifactTarget?: unknown, sessionId?: string | null): void;
}

export async function continueJobConversation(deps: ContinueDeps, job: Job, prefill: boolean): Promise<void> {
  const stays = deps.stay();
  const { sessionId, artifactId } = await deps.continueJob(job.id);
  // Nothing opens over what the user went to while the conversation was looked up.
  if (!stays()) return;
  if (!(await deps.openSession(sessionId)) || !prefill) return;
  const shown = deps.shown();
  if (shown.sessionId !== sessionId) return;
  // The job's minutes output ("recording-note:<job>") or an output the conversation lists becomes the message target.
  const found = continueOutputFound(job.id, artifactId, shown.artifacts);
  deps.prefill(MINUTES_TEXT.continuePrefill(storedMinutesTitle(job)), found ? minutesTarget(job, sessionId, artifactId) : undefined, sessionId);
}
