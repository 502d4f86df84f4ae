import { describe, expect, it, vi } from 'vitest';
import type { SearchRow } from './model';
import { openArtifactRow, type ArtifactOpenDeps } from './openArtifact';

const ROW: SearchRow = { type: 'artifact', id: 'artifact:a1', session_id: 's1', title: '周报', file_path: '/w/周报.docx' };

function deps(open: () => Promise<boolean>, shownAfter: { sessionId: string | null; artifacts: Array<Record<string, unknown>> }) {
  let shown: { sessionId: string | null; artifacts: Array<Record<string, unknown>> } = { sessionId: 's0', artifacts: [] };
  const d = {
    shown: () => shown,
    openSessionOrThrow: vi.fn(async () => {
      try {
        return await open();
      } finally {
        shown = shownAfter;
      }
    }),
    openPreview: vi.fn(),
    openLocalFile: vi.fn(async () => undefined),
    toast: vi.fn(),
  } satisfies ArtifactOpenDeps;
  return d;
}

// An output chosen in another conversation: that conversation opens first, and only then is the output shown.
describe('an output chosen among the search results', () => {
  it.each([
    ['opens with the output listed', async () => true, { sessionId: 's1', artifacts: [{ id: 'a1', title: '周报' }] }, { preview: 1, local: 0, toasts: [] as string[] }],
    ['opens without it: the local file', async () => true, { sessionId: 's1', artifacts: [] }, { preview: 0, local: 1, toasts: [] }],
    ['cannot be opened: the failure, then the local file', async () => { throw new Error('网络错误'); }, { sessionId: 's0', artifacts: [] },
      { preview: 0, local: 1, toasts: ['网络错误'] }],
    ['loses to a conversation the user opened meanwhile', async () => false, { sessionId: 's7', artifacts: [] }, { preview: 0, local: 0, toasts: [] }],
    ['loses to a sign-out meanwhile', async () => false, { sessionId: null, artifacts: [] }, { preview: 0, local: 0, toasts: [] }],
  ])('when its conversation %s', async (_name, open, after, want) => {
    const d = deps(open, after);
    await openArtifactRow(d, ROW);
    expect(d.openPreview.mock.calls.length).toBe(want.preview);
    expect(d.openLocalFile.mock.calls.length).toBe(want.local);
    expect(d.toast.mock.calls.map((c) => c[0])).toEqual(want.toasts);
  });

  it('a row without a local path toasts the reason only when nothing else was opened', async () => {
    const row = { ...ROW, title: '\u202e周报\u0007', file_path: undefined };
    const stays = deps(async () => true, { sessionId: 's1', artifacts: [] });
    await openArtifactRow(stays, row);
    expect(stays.toast.mock.calls).toEqual([['暂时无法直接打开「周报」：文件路径不可用']]);
    const moved = deps(async () => false, { sessionId: 's7', artifacts: [] });
    await openArtifactRow(moved, row);
    expect(moved.toast).not.toHaveBeenCalled();
  });
});
