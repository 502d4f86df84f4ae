import { describe, expect, it, vi } from 'vitest';
import { normalizeJob } from '../../shared/recordings/model';
import { continueJobConversation, type ContinueDeps } from './continueConversation';

const JOB = normalizeJob({ id: 'j1', title: '周会', status: 'completed', notePath: '/n/j1.md', note: { title: '周会纪要' } })!;

// 继续对话 with the minutes as target: the composer is prefilled only in the job's conversation.
describe('continuing from a job', () => {
  it.each([
    ['opens the conversation', true, true, 's1', 1],
    ['cannot open it', true, false, 's0', 0],
    ['loses to a conversation the user opened meanwhile', true, true, 's7', 0],
    ['is never asked for: the user left before the conversation was found', false, true, 's0', 0],
  ])('prefills when the open %s', async (_name, stayed, opened, shownAfter, prefills) => {
    const deps: ContinueDeps = {
      stay: () => () => stayed,
      continueJob: async () => ({ sessionId: 's1', artifactId: 'recording-note:j1' }),
      openSession: vi.fn(async () => opened),
      shown: () => ({ sessionId: shownAfter, artifacts: [] }),
      prefill: vi.fn(),
    };
    await continueJobConversation(deps, JOB, true);
    expect(vi.mocked(deps.prefill).mock.calls.length).toBe(prefills);
    expect(vi.mocked(deps.openSession).mock.calls.length).toBe(stayed ? 1 : 0);
    if (prefills) expect(vi.mocked(deps.prefill).mock.calls[0][1]).toMatchObject({ session_id: 's1', artifact_id: 'recording-note:j1' });
  });
});
