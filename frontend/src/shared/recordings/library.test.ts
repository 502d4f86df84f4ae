import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { harness } from '../../test/recordingsWorld';

beforeEach(() => vi.useFakeTimers({ now: Date.UTC(2026, 2, 4, 1, 30) }));
afterEach(() => vi.useRealTimers());

describe('the library\'s commands', () => {
  it('立即同步 waits for a refresh under way, then scans while checking the capability', async () => {
    const h = harness();
    const extra = { recordingAudioCapability: vi.fn(async () => ({ recording_usable: false, summary: '麦克风被占用' })) };
    Object.assign(h.api, extra);
    const first = h.service.refresh(false);
    const sync = h.service.library.syncNow();
    await first;
    h.w.jobs = [{ id: 'new', status: 'completed' }];
    expect(await sync).toEqual([{ text: '麦克风被占用', error: true }, { text: '已同步 1 条新录音', error: false }]);
    const scans = h.api.recordingsSnapshot.mock.calls.map((c) => (c[0] as { force_scan: boolean }).force_scan);
    expect(scans).toEqual([false, true]);
  });

  it('立即同步 reports a failed refresh with its message, and a failed check beside it', async () => {
    const h = harness();
    Object.assign(h.api, { recordingAudioCapability: vi.fn(async () => { throw new Error(''); }) });
    h.w.runtimeUp = false;
    expect(await h.service.library.syncNow()).toEqual([
      { text: '录音档位检查未完成，请重试。', error: true },
      { text: '运行时无法连接', error: true },
    ]);
  });

  it.each([
    ['a code with a text of its own', new Error('recording_template_missing'), '暂时没有可用模板'],
    ['a bare code', new Error('regenerate_refused'), '操作未完成，请稍后重试。'],
    ['the recorder\'s English text', new Error('recording command in progress'), '上一个录音操作还没有完成，请稍后再试'],
    ['the runtime\'s own text', new Error('当前设备没有可用于重新生成的逐字稿'), '当前设备没有可用于重新生成的逐字稿'],
  ])('regenerating fails with %s', async (_name, error, message) => {
    const h = harness();
    Object.assign(h.api, { recordingsRegenerate: vi.fn(async () => { throw error; }) });
    expect(await h.service.library.jobAction('regenerate', 'a', 'brief')).toEqual({ ok: false, message });
  });

  it.each([
    ['an empty title', '  ', 'ok', { ok: false, message: '会议标题不能为空' }, 0],
    ['an unchanged title is not sent', '周会', 'ok', { ok: true }, 0],
    ['a job that vanished before', '新标题', 'gone-before', { ok: false, message: '这条会议记录已发生变化，请刷新后重试' }, 0],
    ['a job that vanished on the way', '新标题', 'gone-after', { ok: false, message: '这条会议记录已发生变化，请刷新后重试' }, 1],
    ['another failure', '新标题', 'fails', { ok: false, message: '会议标题保存失败，请重试' }, 1],
    ['saved', ' 新标题 ', 'ok', { ok: true }, 1],
  ])('renaming: %s', async (_name, title, mode, result, sent) => {
    const h = harness();
    h.w.jobs = [{ id: 'a', title: '周会', status: 'completed' }];
    await h.service.refresh(false);
    if (mode === 'gone-before') h.w.jobs = [];
    if (mode === 'gone-before') await h.service.refresh(false);
    const update = vi.fn(async () => {
      if (mode === 'gone-after') h.w.jobs = [];
      if (mode !== 'ok') throw new Error('recording_job_not_found');
      return { ok: true };
    });
    Object.assign(h.api, { recordingsUpdateTitle: update });
    expect(await h.service.library.renameJob('a', title)).toEqual(result);
    expect(update).toHaveBeenCalledTimes(sent);
    if (sent && mode === 'ok') expect(update).toHaveBeenCalledWith('a', '新标题');
  });

  it('a template reply without its text fails with the step\'s message', async () => {
    const h = harness();
    Object.assign(h.api, { recordingsTemplates: vi.fn(async () => ({ templates: [] })) });
    await expect(h.service.templates.read('t')).rejects.toThrow('模板正文暂时无法读取');
    await expect(h.service.templates.save('t', 'x')).rejects.toThrow('模板保存失败，请重试');
    await expect(h.service.templates.setDefault('t')).rejects.toThrow('默认模板设置失败，请重试');
    await expect(h.service.templates.create('n')).rejects.toThrow('模板创建失败，请重试');
  });
});
