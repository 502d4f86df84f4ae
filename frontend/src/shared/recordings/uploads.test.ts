import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { harness, fakeWorld } from '../../test/recordingsWorld';

beforeEach(() => vi.useFakeTimers({ now: Date.UTC(2026, 2, 4, 1, 30) }));
afterEach(() => vi.useRealTimers());

describe('uploads', () => {
  const picked = [{ name: '周会.m4a', local_path: '/u/staged/a.m4a', size_bytes: 10 }];

  function uploadHarness(ingest: (r: Record<string, unknown>) => unknown) {
    const world = fakeWorld();
    world.api.recordingsIngestFile.mockImplementation(async (r) => ingest(r) as never);
    const h = harness({ world });
    (h.service as unknown as { deps: { pickFiles: unknown } }).deps.pickFiles = async () => picked;
    return h;
  }

  it.each([
    ['new job', { created: true, state: 'queued', origin_session_id: 's-1' }, { ok: true, toast: '已上传 1 条录音' }, [], ['s-1']],
    ['completed elsewhere', { created: false, state: 'completed', origin_session_id: 's-0' }, { ok: true, toast: '该录音已上传过，可在已完成记录中查看。' }, ['s-1'], []],
    ['failed elsewhere', { created: false, state: 'failed', origin_session_id: 's-0' }, { ok: true, toast: '该录音已上传过但处理失败：请先在原记录中查看失败原因，必要时删除原记录后重新上传。' }, ['s-1'], []],
    ['running elsewhere', { created: false, state: 'transcribing', origin_session_id: 's-0' }, { ok: true, toast: '该录音正在处理中，无需重复上传。' }, ['s-1'], []],
  ])('%s', async (_name, reply, report, deleted, opened) => {
    const h = uploadHarness(() => ({ job_id: 'j', source_id: 'x', ...reply }));
    expect(await h.service.uploads.upload()).toEqual(report);
    expect(h.port.deleted).toEqual(deleted);
    expect(h.port.opened).toEqual(opened);
    expect(h.api.recordingsIngestFile.mock.calls[0][0]).toMatchObject({ profile_id: 'inbox', origin_name: '周会.m4a', origin_size_bytes: 10, template_id: 'meeting-notes' });
  });

  it('says so when the empty conversation could not be removed', async () => {
    const h = uploadHarness(() => ({ job_id: 'j', source_id: 'x', created: false, state: 'completed', origin_session_id: 's-0' }));
    h.port.deleteConversation = vi.fn(async () => { throw new Error('busy'); });
    expect((await h.service.uploads.upload())?.toast).toBe('原空白录音对话未能自动清理，可在最近会话中手动删除。该录音已上传过，可在已完成记录中查看。');
  });

  it('removes the new conversation when the upload failed before anything reached it', async () => {
    const h = uploadHarness(() => { throw new Error('磁盘已满'); });
    expect(await h.service.uploads.upload()).toEqual({ ok: false, message: '磁盘已满' });
    expect(h.port.deleted).toEqual(['s-1']);
  });

  it('does nothing when no file was picked', async () => {
    const h = harness();
    expect(await h.service.uploads.upload()).toBeNull();
    expect(h.port.created).toEqual([]);
  });
});
