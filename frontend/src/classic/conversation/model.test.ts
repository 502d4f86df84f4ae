import { describe, expect, it } from 'vitest';
import { answerPathStep } from './model';

const artifacts = [
  { id: 'a1', title: '第50周经营周报', path: 'artifacts/weekly-brief-w50.md', file_name: 'weekly-brief-w50.md' },
  { id: 'a2', file_path: 'outputs/报价.xlsx', file_name: '报价.xlsx' },
];

describe('answer paths in the classic conversation', () => {
  it.each([
    ['an output named by its relative path', 'artifacts/weekly-brief-w50.md', { kind: 'preview', artifact: { id: 'a1' } }],
    ['an output named under the user folder', '/home/u/quor/users/u1/artifacts/weekly-brief-w50.md', { kind: 'preview', artifact: { id: 'a1' } }],
    ['a session file that is no output', 'artifacts/notes.md', { kind: 'preview', artifact: { session_id: 's1', file_path: 'sessions/s1/artifacts/notes.md', title: 'notes.md' } }],
    ['a path climbing out', '../secrets/notes.md', { kind: 'none' }],
    ['an absolute previewable path that is no output', '/etc/notes.md', { kind: 'none' }],
    ['a file the preview cannot show', '/home/u/下载/合同.zip', { kind: 'system', path: '/home/u/下载/合同.zip' }],
  ])('%s', (_, path, want) => {
    expect(answerPathStep(path, 's1', artifacts)).toMatchObject(want);
  });

  it('the preview gets the artifact as the conversation lists it', () => {
    const step = answerPathStep('artifacts/weekly-brief-w50.md', 's1', artifacts);
    expect(step.kind === 'preview' && step.artifact).toBe(artifacts[0]);
  });
});
