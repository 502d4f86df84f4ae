import { describe, expect, it, vi } from 'vitest';
import { normalizeJob, type Job } from '../../shared/recordings/model';
import { runtimeText } from '../../shared/displayText';
import type { TemplateRecord } from '../../shared/recordings/api';
import { read } from '../../test/runtimeTexts';
import {
  bulkCounts, chosenTemplate, completedList, deleteDialog, deviceNoteShown, headerChip, metaItems, moreVisible, FIRST_PAGE, pruneSelection,
  runBulk, sidebarButton, tabCounts, toggleAll,
} from './model';

const job = (id: string, status: string, extra: Partial<Job> = {}): Job => ({
  id, title: id, storedTitle: runtimeText(id), status, meta: '', metaItems: [], localAudioAvailable: true, transcriptAvailable: false, synced: false, retryable: false, ...extra,
});

describe('tabs and selections', () => {
  const running = [job('a', 'stopped'), job('b', 'stopped'), job('c', 'queued'), job('d', 'transcribing')];

  it('counts jobs per tab', () => {
    expect(tabCounts([...running, job('e', 'completed'), job('f', 'failed'), job('g', 'completed')])).toEqual({ running: 4, completed: 2, failed: 1 });
  });

  it('two stopped and one queued job selected: stop counts 3, start 2', () => {
    expect(bulkCounts(['a', 'b', 'c'], running)).toEqual({ stop: 3, start: 2, remove: 3 });
    expect(bulkCounts([], running)).toEqual({ stop: 0, start: 0, remove: 0 });
  });

  it('a selection drops ids that left the list, and keeps its identity when none did', () => {
    const selected = ['a', 'x', 'c'];
    expect(pruneSelection(selected, running)).toEqual(['a', 'c']);
    const same = ['a', 'c'];
    expect(pruneSelection(same, running)).toBe(same);
    expect(bulkCounts(['a', 'gone'], running).stop).toBe(1);
  });

  it('全选 selects everything, and clears when everything was selected', () => {
    expect(toggleAll(['a'], running)).toEqual(['a', 'b', 'c', 'd']);
    expect(toggleAll(['d', 'c', 'b', 'a'], running)).toEqual([]);
    expect(toggleAll([], [])).toEqual([]);
  });
});

describe('bulk actions', () => {
  const fakeApi = (failing: Record<string, string> = {}) => {
    const calls: string[] = [];
    const step = (name: string) => vi.fn(async (id: string) => {
      calls.push(`${name} ${id}`);
      if (failing[`${name} ${id}`]) throw new Error(failing[`${name} ${id}`]);
    });
    return { calls, api: { stopProcessing: step('stop'), resumeProcessing: step('resume'), retry: step('retry'), deleteJob: step('delete') } };
  };
  const list = [job('q', 'queued'), job('s', 'stopped'), job('c', 'completed'), job('t', 'transcribing')];

  it.each([
    ['stop sends a stop for each selected job', 'stop', ['q', 's', 't'], {}, ['stop q', 'stop s', 'stop t'], null],
    ['start resumes only the stopped ones', 'start', ['q', 's', 't'], {}, ['resume s'], null],
    ['delete stops what still runs first', 'remove', ['q', 's', 'c', 't'], {}, ['stop q', 'delete q', 'delete s', 'delete c', 'stop t', 'delete t'], null],
    ['a job whose stop failed is not deleted; the rest go on and the first failure is kept', 'remove', ['q', 's', 'c', 't'],
      { 'stop q': '忙', 'delete c': '占用' }, ['stop q', 'delete s', 'delete c', 'stop t', 'delete t'], '忙'],
  ] as const)('%s', async (_n, kind, selected, failing, calls, error) => {
    const fake = fakeApi(failing);
    const first = await runBulk(kind, selected, list, fake.api);
    expect(fake.calls).toEqual(calls);
    expect(first === null ? null : (first as Error).message).toBe(error);
    if (kind === 'start') expect(fake.api.resumeProcessing).toHaveBeenCalledWith('s', 'queue');
  });
});

describe('the completed list', () => {
  // 2026-12-14 00:00 in UTC+8.
  const now = Date.UTC(2026, 11, 13, 16, 0);

  it.each([
    ['all', ['late', 'edge-in', 'edge-out', 'by-minutes', 'no-time']],
    ['7', ['late', 'edge-in']],
    ['30', ['late', 'edge-in', 'edge-out', 'by-minutes']],
  ] as const)('range %s: UTC+8 times near midnight, the minutes\' time as fallback, no time last', (range, ids) => {
    const jobs = [
      job('no-time', 'completed'),
      job('edge-out', 'completed', { recordedAt: '2026-12-06 23:30' }),
      job('edge-in', 'completed', { recordedAt: '2026-12-07 00:30' }),
      job('by-minutes', 'completed', { note: { recordedAt: '2026-11-20 09:00' } }),
      job('late', 'completed', { recordedAt: '2026-12-13 23:59' }),
      job('running', 'queued', { recordedAt: '2026-12-13 10:00' }),
    ];
    expect(completedList(jobs, { search: '', range, visible: FIRST_PAGE }, now).jobs.map((j) => j.id)).toEqual(ids);
  });

  it('searches titles without regard to case, trimmed', () => {
    const jobs = [job('a', 'completed', { title: 'Weekly 周会' }), job('b', 'completed', { title: '客户拜访' })];
    expect(completedList(jobs, { search: '  weekly ', range: 'all', visible: 20 }, now).jobs.map((j) => j.id)).toEqual(['a']);
  });

  it('45 jobs: 20, then 40, then 45; a new search starts at 20 again', () => {
    const jobs = Array.from({ length: 45 }, (_, i) => job(`j${i}`, 'completed', { title: `会议 ${i}`, recordedAt: `2026-10-${String((i % 28) + 1).padStart(2, '0')} 10:00` }));
    let visible = FIRST_PAGE;
    const shown: Array<[number, boolean]> = [];
    for (let i = 0; i < 3; i++) {
      const page = completedList(jobs, { search: '', range: 'all', visible }, now);
      shown.push([page.jobs.length, page.hasMore]);
      visible = moreVisible(visible);
    }
    expect(shown).toEqual([[20, true], [40, true], [45, false]]);
    expect(completedList(jobs, { search: '会议', range: 'all', visible: FIRST_PAGE }, now).jobs).toHaveLength(20);
  });
});

describe('template choice', () => {
  const templates = read<TemplateRecord[]>([{ id: 't1', name: '通用' }, { id: 't2', name: '客户会', isDefault: true }, { id: 't3', name: '周会' }]);

  it.each([
    ['while recording, the pending template', templates, 't3', true, 't3'],
    ['while recording, a pending template that is gone gives the default', templates, 'gone', true, 't2'],
    ['not recording, the pending one does not count', templates, 't3', false, 't2'],
    ['no default: the first', [templates[0], templates[2]], null, false, 't1'],
    ['no templates: none', [], 't3', true, null],
  ] as const)('%s', (_n, list, pending, recording, id) => {
    expect(chosenTemplate(list, pending, recording)?.id ?? null).toBe(id);
  });
});

describe('header, sidebar and single jobs', () => {
  it('the sidebar shows hh:mm:ss while recording', () => {
    expect(sidebarButton({ elapsedSeconds: 3_725 })).toEqual({ label: '会议纪要', title: '正在录音，打开会议纪要', elapsed: '01:02:05' });
    expect(sidebarButton(null)).toEqual({ label: '会议纪要', title: '打开会议纪要', elapsed: null });
  });

  it.each([
    ['time and source', { recordedAt: '2026-03-04 09:05', sourceLabel: '麦克风' }, ['已完成', '2026-03-04 09:05', '麦克风']],
    ['a source whose own name has the separator stays one item',
      { recordedAt: '2026-03-04 09:05', sourceLabel: '会议室 · 麦克风', synced: true }, ['已完成', '来自其他设备', '2026-03-04 09:05', '会议室 · 麦克风']],
    ['without a usable time the runtime\'s own text is one item', { recordedAt: '昨天', meta: '上传 · 12 MB' }, ['已完成', '上传 · 12 MB']],
    ['nothing but the status', {}, ['已完成']],
  ])('a completed job\'s facts: %s', (_name, raw, items) => {
    expect(metaItems(normalizeJob({ id: 'a', status: 'completed', ...raw })!)).toEqual(items);
  });

  it('the chip reads the recording, else the USB card', () => {
    expect(headerChip({ paused: false }, false)).toEqual({ text: '正在录音', tone: 'red' });
    expect(headerChip({ paused: true }, true).text).toBe('录音已暂停');
    expect(headerChip(null, true).text).toBe('录音卡 · USB 已连接');
    expect(headerChip(null, false).text).toBe('录音卡 · USB 未连接');
  });

  it.each([
    ['录音卡未连接', false, null],
    ['录音卡 USB 未连接。', false, null],
    ['录音卡未连接，插入后会自动导入', false, '录音卡未连接，插入后会自动导入'],
    ['录音卡未连接', true, '录音卡未连接'],
    ['  ', false, null],
  ] as const)('the device note %j with the card connected %s shows as %j: never only what the chip says', (note, connected, shown) => {
    expect(deviceNoteShown(note, connected)).toBe(shown);
  });

  it('deleting a synced job removes it from this device only', () => {
    expect(deleteDialog(job('a', 'completed', { title: '周会', synced: true })).confirm).toBe('从当前设备移除');
    expect(deleteDialog(job('a', 'failed', { title: '周会' }))).toEqual({
      title: '删除《周会》？', confirm: '删除本机文件',
      body: '将删除本机记录、录音副本、转写和纪要文件。录音设备中的原文件不会删除，已提交到企业大脑的纪要不会撤回。',
    });
  });
});
