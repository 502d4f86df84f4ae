import { afterEach, describe, expect, it, vi } from 'vitest';
import type { RecordingsService } from '../../shared/recordings/service';
import { Observable } from '../../shared/store';
import { RecordingMeetingNotes } from './meetingNotes';

const reveal = vi.hoisted(() => vi.fn(async (_path: string) => ({ status: 'revealed' as const })));
vi.mock('../../shared/localFiles', () => ({ revealLocalFile: reveal }));

afterEach(() => reveal.mockReset());

const COMPLETED = { id: 'job-7', title: '周会', status: 'completed', note: { title: '周会纪要' }, notePath: '/u/recordings/notes/job-7.md' };

function setup(job: unknown) {
  const rec = Object.assign(new Observable({ snapshot: null as unknown }), {
    library: { readDocument: vi.fn(async () => '# 周会纪要') },
  }) as unknown as RecordingsService & Observable<{ snapshot: unknown }>;
  const api = {
    recordingsOriginSessionJob: vi.fn(async () => ({ job })),
    copyArtifactFile: vi.fn(async (_p: string) => undefined),
  };
  const notes = new RecordingMeetingNotes(rec, api as never, () => 0);
  return { rec, api, notes };
}

const settle = () => new Promise((r) => setTimeout(r, 0));

describe('meeting notes in the work panel', () => {
  it.each([
    ['completed with minutes', COMPLETED, [{ id: 'recording-note:job-7', title: '周会纪要', statusText: '会议纪要', fileName: 'job-7.md' }]],
    ['minutes without a path use the default name', { ...COMPLETED, notePath: undefined }, [{ fileName: '会议纪要.md' }]],
    ['no speech', { ...COMPLETED, completionReason: 'recording_audio_no_speech' }, []],
    ['still transcribing', { ...COMPLETED, status: 'transcribing', note: undefined, notePath: undefined }, []],
    ['no job', null, []],
  ])('%s', async (_name, job, want) => {
    const { notes } = setup(job);
    expect(notes.rows('sess-1')).toEqual([]);
    await settle();
    const rows = notes.rows('sess-1');
    expect(rows).toHaveLength(want.length);
    want.forEach((w, i) => expect(rows[i]).toMatchObject(w));
  });

  it('keeps the same rows while nothing changed, and reads again only after the recordings changed', async () => {
    const { notes, api, rec } = setup(COMPLETED);
    notes.rows('sess-1');
    await settle();
    const first = notes.rows('sess-1');
    await settle();
    expect(notes.rows('sess-1')).toBe(first);
    expect(api.recordingsOriginSessionJob).toHaveBeenCalledTimes(1);
    (rec as unknown as { setState(p: unknown): void }).setState({ snapshot: { jobs: [] } });
    notes.rows('sess-1');
    await settle();
    expect(api.recordingsOriginSessionJob).toHaveBeenCalledTimes(2);
    expect(notes.rows('sess-1')).toBe(first);
  });

  it('a failed file copy locates the file instead; when that fails too both errors are told', async () => {
    const { notes, api } = setup(COMPLETED);
    const row = { id: 'recording-note:job-7', filePath: '/u/recordings/notes/job-7.md' };
    api.copyArtifactFile.mockRejectedValue(new Error('剪贴板不可用'));
    expect(await notes.act(row, 'copyFile')).toBe('复制文件失败，已在文件管理器中定位。');
    expect(reveal).toHaveBeenCalledWith('/u/recordings/notes/job-7.md');
    reveal.mockRejectedValueOnce(new Error('文件不存在'));
    expect(await notes.act(row, 'copyFile')).toBe('剪贴板不可用；文件不存在');
    reveal.mockRejectedValueOnce(new Error(''));
    expect(await notes.act(row, 'reveal')).toBe('操作没有完成，请重试。');
  });
});
