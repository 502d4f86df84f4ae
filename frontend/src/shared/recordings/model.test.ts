import { describe, expect, it } from 'vitest';
import {
  neverBack,
  autoTab, cleanHotwords, hotwordsText, decodeRetryDelay, degradedReason, durationText, headerFacts, libraryList, liveChanged,
  liveHealthText, minutesBody, normalizeJob, normalizeLive, normalizeSnapshot, parseRecipients, readIngestReply,
  splitFrontMatter, linkExpiryText, syncResultText, IDLE_LIVE, type Job, type LiveSnapshot, type Snapshot,
  backgroundImportText, bulkTargets, inlineActions, rowFacts, rowStatusLine, runBulk, continueOutputFound, minutesTarget, recordingErrorText, capabilityFailure, capabilityNotice, continueErrorText, minutesGate, savedFileName, shareLine, templateWithContent,
} from './model';
import { REC_TEXT } from './strings';
import type { JobNote } from './model';
import { read } from '../../test/runtimeTexts';

describe('jobs', () => {
  it.each([
    ['a recorder job: label renamed, time read as UTC+8',
      { id: 'a', status: 'completed', recordedAt: '2026-03-04 09:05', sourceLabel: '录音笔', meta: 'ignored' },
      { meta: '2026-03-04 09:05 · 录音卡', sourceLabel: '录音卡' }],
    ['seconds and a T separator', { id: 'b', recordedAt: '2026-03-04T23:59:30', sourceLabel: '麦克风' }, { meta: '2026-03-04 23:59 · 麦克风' }],
    ['an explicit offset is honoured', { id: 'c', recordedAt: '2026-03-04T01:00:00Z', sourceLabel: '上传' }, { meta: '2026-03-04 09:00 · 上传' }],
    ['no usable time keeps the runtime meta', { id: 'd', recordedAt: '昨天', meta: '上传 · 12 MB' }, { meta: '上传 · 12 MB' }],
    ['status line: first present message', { id: 'e', queueMessage: '', errorMessage: '转写失败', completionMessage: '完成' }, { statusLine: '转写失败' }],
    ['status line: a failure is read like any failure', { id: 'e2', errorMessage: 'asr_provider_down' }, { statusLine: '操作没有完成（asr_provider_down），请稍后重试' }],
    ['status line: a runtime line without controls, on one line', { id: 'e3', queueMessage: '\u202e排队中\u0007\n第 2 位' }, { statusLine: '排队中 第 2 位' }],
    ['waiting to decode carries the decode error', { id: 'f', status: 'waiting_decode', queueMessage: '等待' }, { statusLine: '自动解码失败：x' }],
    ['titles shown on one line without controls and direction marks; the stored one kept for a rename',
      { id: 'h', title: '\u202e周会\u0007\n复盘', note: { title: '纪要\u2066\t一' } },
      { title: '周会 复盘', storedTitle: '\u202e周会\u0007\n复盘', note: { title: '纪要 一' } }],
    ['minutes source renamed', { id: 'g', note: { source: '录音笔', title: 't' } }, { note: { source: '录音卡', title: 't' } }],
  ])('%s', (_name, raw, want) => {
    expect(normalizeJob(raw, '自动解码失败：x')).toMatchObject(want);
  });

  it('drops jobs without an id and merges the recording status, a pending file\'s notes winning', () => {
    const s = normalizeSnapshot({ jobs: [{ title: 'no id' }, { id: 'x' }], raw_folder_path: '/r', device: { connection: 'usb', connected: true } },
      { recording: true, paused: true, seconds: 12, warning: '录音状态警告', notice: '录音说明' }, { warning: '文件警告' });
    expect(s.jobs.map((j) => j.id)).toEqual(['x']);
    expect(s).toMatchObject({ rawFolderPath: '/r', recording: { elapsedSeconds: 12, paused: true }, recordingWarning: '文件警告', recordingNotice: '录音说明', device: { connected: true } });
  });

  it('the core\'s warning reads through the error reader, its notice on one line', () => {
    const s = normalizeSnapshot({ jobs: [] }, {
      recording: false, paused: false, seconds: 0,
      warning: '录音中途出错，已保存出错前的部分：the microphone stopped working: Connection refused', notice: '\u202e默认格式\n不可用',
    }, null);
    expect(s).toMatchObject({ recordingWarning: '录音中途出错，已保存出错前的部分：麦克风无法使用，请检查输入设备后重试', recordingNotice: '默认格式 不可用' });
  });
});

describe('ingest replies', () => {
  const good = { job_id: 'j', source_id: 's', created: true, state: 'queued', origin_session_id: 'o' };
  it.each([
    ['valid', good, true],
    ['without origin', { ...good, origin_session_id: undefined }, true],
    ['no job id', { ...good, job_id: '' }, false],
    ['created not boolean', { ...good, created: 'yes' }, false],
    ['unknown state', { ...good, state: 'stopping' }, false],
    ['origin of the wrong type', { ...good, origin_session_id: 3 }, false],
    ['not an object', 'ok', false],
  ])('%s', (_name, raw, valid) => {
    expect(readIngestReply(raw) !== null).toBe(valid);
  });
});

describe('decode schedule', () => {
  it('waits 5, 10, 20 and 40 s and never schedules a sixth attempt', () => {
    expect([0, 1, 2, 3, 4, 5, 6].map(decodeRetryDelay)).toEqual([null, 5000, 10_000, 20_000, 40_000, null, null]);
  });

  // The reason stays as the device gave it; the line adds no stop of its own after one.
  it.each([
    ['a reason without a stop', '文件头无效', '自动解码失败：文件头无效。已停止自动重试，可手动重试。'],
    ['a reason ending in "."', 'payload is not a non-empty multiple of 40.', '自动解码失败：payload is not a non-empty multiple of 40.已停止自动重试，可手动重试。'],
    ['a reason ending in "。"', '录音设备文件已损坏。', '自动解码失败：录音设备文件已损坏。已停止自动重试，可手动重试。'],
    ['a stop inside the reason only', 'v1.2 header', '自动解码失败：v1.2 header。已停止自动重试，可手动重试。'],
  ])('the line after the last attempt, %s', (_name, reason, line) => {
    expect(REC_TEXT.decodeGaveUp(reason)).toBe(line);
  });
});

describe('live transcription', () => {
  const base: LiveSnapshot = { ...IDLE_LIVE, state: 'live', revision: 3, session_id: 'L', segments: [{ lines: [] }] };
  it.each<[string, Partial<LiveSnapshot>, boolean]>([
    ['nothing listed changed (elapsed only)', { elapsed_ms: 9999 }, false],
    ['revision', { revision: 4 }, true],
    ['state', { state: 'paused' }, true],
    ['session', { session_id: 'M' }, true],
    ['segment count', { segments: [{ lines: [] }, { lines: [] }] }, true],
    ['staleness starts', { result_frame_stale: true, since_last_result_ms: 200 }, true],
    ['interruption starts', { live_interrupted: true, interrupted_ms: 100 }, true],
  ])('%s', (_name, patch, changed) => {
    expect(liveChanged(base, { ...base, ...patch })).toBe(changed);
  });

  it('counts stale and interrupted time in whole seconds only', () => {
    const stale = { ...base, result_frame_stale: true, since_last_result_ms: 1200 };
    expect(liveChanged(stale, { ...stale, since_last_result_ms: 1900 })).toBe(false);
    expect(liveChanged(stale, { ...stale, since_last_result_ms: 2000 })).toBe(true);
    const down = { ...base, live_interrupted: true, interrupted_ms: 3100 };
    expect(liveChanged(down, { ...down, interrupted_ms: 3900 })).toBe(false);
    expect(liveChanged(down, { ...down, interrupted_ms: 4000 })).toBe(true);
  });

  it('reads unknown states as idle and errors without a code as live_unavailable', () => {
    expect(normalizeLive({ state: 'weird', last_error: {} })).toMatchObject({ state: 'idle', last_error: { code: 'live_unavailable' } });
    expect(normalizeLive(null)).toEqual(IDLE_LIVE);
  });

  it.each([
    [{ code: 'live_unavailable', detail: 'asr_stream_busy' }, '同一账号上一路实时转写还没释放，稍后重试'],
    [{ code: 'live_forbidden' }, '当前账号没有实时转写权限'],
    [{ code: 'asr_stream_not_configured', detail: 'nothing known' }, '当前环境未配置实时转写'],
    [{ code: 'auto_resume_exhausted' }, '连接已断开且自动重连未成功，恢复网络后重试'],
    [{ code: 'live_unavailable' }, null],
  ])('degraded reason of %j', (error, text) => {
    expect(degradedReason(error)).toBe(text);
  });

  it.each<[Partial<LiveSnapshot>, string | null]>([
    [{ result_frame_stale: true, since_last_result_ms: 400 }, '正在识别…'],
    [{ result_frame_stale: true, since_last_result_ms: 3400 }, '正在识别…（已 3s）'],
    [{ result_frame_stale: true, state: 'ended' }, null],
    [{ live_interrupted: true, interrupted_ms: null }, '网络已断开，正在重连；录音继续，这段不会补回。'],
    [{ live_interrupted: true, interrupted_ms: 7600 }, '网络已断开，正在重连（已中断 7 秒）；录音继续，这段不会补回。'],
  ])('health line of %j', (patch, text) => {
    expect(liveHealthText({ ...base, ...patch })).toBe(text);
  });
});

describe('hot words and recipients', () => {
  it.each([
    ['Quor\n\n  quor \nＡＢＣ\n研发部\r\n研发部\ne\u0301', ['Quor', 'ＡＢＣ', '研发部', '\u00e9'], 2],
    ['', [], 0],
    // A word saved as it reads: a direction override or a control typed or pasted in is not kept.
    ['\u202eQuor\u0007\n续约\u0085报价', ['Quor', '续约报价'], 0],
  ])('cleans %j', (text, words, duplicates) => {
    expect(cleanHotwords(text)).toEqual({ words, duplicates });
  });

  it('the editor starts from the stored words as they read, one a line', () => {
    expect(hotwordsText(['⟦t1⟧\u202eQuor\u0007\u0085<b>x</b>', '远航\n物流', '', 7, null, ' 续约报价 '])).toBe('⟦t1⟧Quor<b>x</b>\n远航 物流\n续约报价');
    expect(hotwordsText(undefined)).toBe('');
  });

  it.each([
    ['张三、李四，wang；zhao;qian,sun\n\n  ', ['张三', '李四', 'wang', 'zhao', 'qian', 'sun']],
    ['ｌｉｓｉ\nlisi、 lisi ', ['lisi']],
    ['、，', []],
  ])('splits %j', (text, names) => {
    expect(parseRecipients(text)).toEqual(names);
  });
});

describe('minutes text', () => {
  it('drops the first level-1 heading and the quoted header block with its rule', () => {
    const md = ['# 周会纪要', '', '> 会议主题：周会', '> 会议时间：2026-03-04', '', '---', '', '## 结论', '> 引用保留', '# 另一个标题'].join('\n');
    expect(minutesBody(md)).toBe(['## 结论', '> 引用保留', '# 另一个标题'].join('\n'));
  });

  it('keeps a quote block that is not the header', () => {
    expect(minutesBody('## 要点\n> 客户说：好\n\n---\n')).toBe('## 要点\n> 客户说：好\n\n---\n');
  });

  it('reads front matter and builds the header facts', () => {
    const { facts, body } = splitFrontMatter('---\nrecorded_at: 2026-03-04 09:05:00\nduration_seconds: 3725\nsource: 录音笔\nparticipants:\n  - 张三\n  - 李四\n---\n# 标题\n');
    expect(body).toBe('# 标题\n');
    expect(headerFacts(facts, undefined)).toEqual([['时间', '2026-03-04 09:05'], ['时长', '1:02:05'], ['来源', '录音卡'], ['参与人', '张三、李四']]);
    expect(headerFacts({ duration_seconds: 'x' }, undefined)).toEqual([['时长', '未知']]);
    expect(headerFacts({}, read<JobNote>({ recordedAt: '2026-03-04 09:05', duration: '12 分钟', participants: ['王五'] })))
      .toEqual([['时间', '2026-03-04 09:05'], ['时长', '12 分钟'], ['参与人', '王五']]);
  });

  it.each([
    ['a byte-order mark', '\ufeff'], ['a direction override', '\u202e'], ['a zero-width space', '\u200b'], ['a bell and a mark', '\u0007\u200e'],
    ['nothing', ''],
  ])('front matter behind %s keeps its facts and leaves the body without it', (_n, lead) => {
    const { facts, body } = splitFrontMatter(`${lead}---\nrecorded_at: 2026-03-04 09:05:00\n---\n# 标题\n`);
    expect(headerFacts(facts, undefined)).toEqual([['时间', '2026-03-04 09:05']]);
    expect(body).toBe('# 标题\n');
  });

  it('a document whose first line is no front matter is all body, its lead kept', () => {
    expect(splitFrontMatter('\ufeff# 标题\n---\na: 1\n---\n')).toEqual({ facts: {}, body: '\ufeff# 标题\n---\na: 1\n---\n' });
    expect(splitFrontMatter('\n---\na: 1\n---\n').facts).toEqual({});
  });

  it.each([
    ['front matter', { source: '\u202e会议室\u0007A', participants: ['张三\u200f', '\u2066李四\u2069'] }, undefined],
    ['the job\'s note', {}, { source: '\u202e会议室\u0007A', participants: ['张三\u200f', '\u2066李四\u2069'] }],
  ])('header facts from %s show without controls and direction marks', (_n, facts, note) => {
    expect(headerFacts(facts, note && read<JobNote>(note))).toEqual([['来源', '会议室A'], ['参与人', '张三、李四']]);
  });

  it.each([[0, '00:00'], [59.9, '00:59'], [61, '01:01'], [3599, '59:59'], [3600, '1:00:00'], [-1, null], [Number.NaN, null], [Infinity, null]])(
    'duration %s reads %s', (s, text) => expect(durationText(s)).toBe(text));

  it('link expiry shows month and day, else a plain text', () => {
    expect(linkExpiryText('2026-04-09T12:00:00')).toBe('链接有效至 04-09');
    expect(linkExpiryText('soon')).toBe('链接有效');
  });

  it.each([
    // 2026-04-09 16:30 UTC is already the 10th in Shanghai, still the 9th in Los Angeles.
    ['with a zone', '2026-04-09T16:30:00Z', '链接有效至 04-10'],
    ['as milliseconds', Date.parse('2026-04-09T16:30:00Z'), '链接有效至 04-10'],
    ['without a zone, read as UTC+8', '2026-04-10 00:30:00', '链接有效至 04-10'],
    ['a day in Shanghai that is the next in UTC', '2026-04-09T23:30:00+08:00', '链接有效至 04-09'],
  ])('link expiry in Asia/Shanghai on a machine in Los Angeles: %s', (_n, at, text) => {
    const zone = process.env.TZ;
    process.env.TZ = 'America/Los_Angeles';
    try {
      expect(linkExpiryText(at)).toBe(text);
    } finally {
      process.env.TZ = zone;
    }
  });
});

describe('library tabs', () => {
  const job = (id: string, status: string, recordedAt?: string, title = id): Job => normalizeJob({ id, status, recordedAt, title })!;
  const completed = Array.from({ length: 45 }, (_, i) => job(`c${i}`, 'completed', `2026-01-${String((i % 28) + 1).padStart(2, '0')} 10:${String(i).padStart(2, '0')}`));
  const all = [job('r1', 'transcribing'), job('r2', 'waiting_decode'), job('f1', 'failed'), job('n1', 'completed'), ...completed];

  it('counts every tab, keeps the snapshot order for running jobs and pages completed ones newest first', () => {
    const running = libraryList(all, { tab: 'running', search: '', pages: 1 });
    expect(running).toMatchObject({ counts: { running: 2, completed: 46, failed: 1 }, hasMore: false });
    expect(running.jobs.map((j) => j.id)).toEqual(['r1', 'r2']);
    const page1 = libraryList(all, { tab: 'completed', search: '', pages: 1 });
    expect(page1.jobs).toHaveLength(20);
    expect(page1.hasMore).toBe(true);
    expect(page1.jobs[0].recordedAt! >= page1.jobs[1].recordedAt!).toBe(true);
    const page3 = libraryList(all, { tab: 'completed', search: '', pages: 3 });
    expect(page3.jobs.map((j) => j.id).at(-1)).toBe('n1');
    expect(page3.hasMore).toBe(false);
  });

  it('searches titles across all tabs and narrows by time', () => {
    expect(libraryList(all, { tab: 'failed', search: 'R', pages: 1 }).jobs.map((j) => j.id)).toEqual(['r1', 'r2']);
    const inJan3 = libraryList(all, { tab: 'completed', search: '', pages: 5, inRange: (t) => t !== null && new Date(t).getUTCDate() === 3 });
    expect(inJan3.jobs.every((j) => j.recordedAt!.startsWith('2026-01-03'))).toBe(true);
  });

  it.each<[string, Partial<Snapshot>, Partial<Snapshot>, string | null]>([
    ['a recording starts', { recording: null }, { recording: { elapsedSeconds: 0, paused: false } }, 'running'],
    ['a job fails', { jobs: [job('a', 'transcribing')] }, { jobs: [job('a', 'failed')] }, 'failed'],
    ['a job completes', { jobs: [job('a', 'generating')] }, { jobs: [job('a', 'completed')] }, 'completed'],
    ['nothing moved', { jobs: [job('a', 'completed')] }, { jobs: [job('a', 'completed')] }, null],
  ])('switches tabs when %s', (_name, prev, next, tab) => {
    const empty = normalizeSnapshot({}, null, null);
    expect(autoTab({ ...empty, ...prev }, { ...empty, ...next })).toBe(tab);
  });
});

describe('立即同步 result', () => {
  const snap = (patch: Partial<Snapshot>): Snapshot => ({ ...normalizeSnapshot({}, null, null), ...patch });
  const usb = (u: Record<string, unknown>) => snap({ usbImport: { completed_at: '2026-12-14T09:00:00Z', complete: true, device_found: true, ...u } });
  it.each<[string, Snapshot, string, boolean]>([
    ['incomplete import', usb({ complete: false }), '录音设备检查未完成，请保持 USB 连接后重试。', true],
    ['rejected files', usb({ discovered: 6, imported: 2, rejected: 1 }), '已导入 2 条新录音，3 条已存在；另有 1 条录音暂未导入，请检查设备文件后重试。', true],
    ['no device', usb({ device_found: false }), '未发现录音设备：请确认录音设备已通过 USB 连接电脑后，再按「立即同步」。', true],
    ['nothing new', usb({ discovered: 3, imported: 0 }), '已是最新，暂无新录音', false],
    ['some new, rest existing', usb({ discovered: 5, imported: 2 }), '已导入 2 条新录音，其余 3 条已存在', false],
    ['all new', usb({ discovered: 2, imported: 2 }), '已导入 2 条新录音', false],
    ['a skipped scan', snap({ scanSkipped: true }), '后台任务正在扫描录音，本轮同步未执行；请稍后重试。', true],
    ['new jobs without USB', snap({ jobs: [normalizeJob({ id: 'a' })!, normalizeJob({ id: 'b' })!] }), '已同步 1 条新录音', false],
  ])('%s', (_name, after, text, error) => {
    expect(syncResultText(snap({ jobs: [normalizeJob({ id: 'a' })!] }), after)).toEqual({ text, error });
  });
});

describe('立即同步 capability check', () => {
  it.each([
    ['usable', { recording_usable: true, summary: 'ok' }, null],
    ['unusable: a warning', { recording_usable: false, summary: '没有可用的麦克风' }, { text: '没有可用的麦克风', error: true }],
    ['probe failed: information', { recording_usable: false, probe_failed: true, summary: '无法检查' }, { text: '无法检查', error: false }],
    ['unusable without a summary says nothing', { recording_usable: false }, null],
    ['a reply that is not an object', null, null],
  ])('%s', (_name, reply, want) => {
    expect(capabilityNotice(reply)).toEqual(want);
  });

  it('reports a failed check with its message, else asks to retry', () => {
    expect(capabilityFailure(new Error('设备忙')).text).toBe('录音档位检查未完成：设备忙');
    expect(capabilityFailure(new Error(' ')).text).toBe('录音档位检查未完成，请重试。');
  });

  it('a background import reports only its problems, once', () => {
    const base = normalizeSnapshot({}, null, null);
    const done = (u: Record<string, unknown>): Snapshot => ({ ...base, usbImport: { completed_at: 't2', complete: true, device_found: true, ...u } });
    const before = { ...base, usbImport: { completed_at: 't1' } };
    expect(backgroundImportText(before, done({ complete: false }))).toBe('录音设备检查未完成，请保持 USB 连接后重试。');
    expect(backgroundImportText(before, done({ discovered: 2, imported: 2 }))).toBeNull();
    expect(backgroundImportText(done({ complete: false }), done({ complete: false }))).toBeNull();
    expect(backgroundImportText(null, done({ complete: false }))).toBeNull();
  });
});

describe('minutes actions', () => {
  const completed = normalizeJob({ id: 'a', status: 'completed', note: { title: 't' } })!;
  it.each<[string, Job, 'return' | 'cite', string | null]>([
    ['completed with minutes', completed, 'return', null],
    ['no speech', { ...completed, completionReason: 'recording_audio_no_speech' }, 'return', '这条录音没有生成会议纪要（未检测到可转写语音），不能回到对话'],
    ['still running', { ...completed, status: 'transcribing', note: undefined }, 'cite', '这条录音还没有生成会议纪要，暂时不能引用'],
    ['completed without minutes', { ...completed, note: undefined }, 'cite', '这条录音还没有生成会议纪要，暂时不能引用'],
  ])('%s', (_name, job, action, text) => {
    expect(minutesGate(job, action)).toBe(text);
  });

  it.each([
    ['notes unavailable by code', Object.assign(new Error('x'), { code: 'recording_notes_unavailable' }), '这条录音的会议纪要暂时打不开，不能回到对话'],
    ['ledger unreadable by text', new Error('recording_ledger_unreadable'), '录音索引读取失败，暂时不能回到对话'],
    ['another message', new Error('会话不存在'), '会话不存在'],
    ['no message', new Error(''), '操作未完成，请稍后重试。'],
  ])('continuing fails: %s', (_name, e, text) => {
    expect(continueErrorText(e)).toBe(text);
  });

  it.each([
    ['shared', { shareRecipients: ['陈墨', 'li.na'] }, '分享成功 · 陈墨、li.na'],
    ['pending', { shareStatus: 'pending', shareRecipients: ['陈墨'] }, '分享中'],
    ['failed', { shareStatus: 'failed' }, '分享失败'],
    ['never shared', {}, null],
  ])('share line: %s', (_name, job, text) => {
    expect(shareLine(job)).toBe(text);
  });

  it('reads save replies and template replies', () => {
    expect(savedFileName({ file_name: 'a(纪要).md', status: 'saved' }, 'x')).toBe('a(纪要).md');
    expect(savedFileName({ file_name: 'x', status: 'cancelled' }, 'x')).toBeNull();
    expect(templateWithContent({ template: { id: 't', name: 'n', content: '' } }, 'bad')).toMatchObject({ id: 't', content: '' });
    // The text the editor starts from reads as it is shown: its lines kept, no controls or direction characters.
    expect(templateWithContent({ template: { id: 't', name: '\u202e周会', content: '\u202e# {{title}}\n\n## 进展\u0007\u0085' } }, 'bad'))
      .toMatchObject({ name: '周会', content: '# {{title}}\n\n## 进展' });
    expect(() => templateWithContent({ templates: [] }, '模板正文暂时无法读取')).toThrow('模板正文暂时无法读取');
  });
});

describe('recording command failures', () => {
  const coded = (code: string, message: string) => Object.assign(new Error(message), { code });
  it.each([
    ['no template', new Error('recording_template_missing'), '暂时没有可用模板'],
    ['no template, by code', coded('recording_template_missing', '模板不存在'), '暂时没有可用模板'],
    ['a recording already runs', new Error('already recording'), '已有录音进行中'],
    ['the core has nothing to stop', new Error('not recording'), '当前没有进行中的录音'],
    ['another command runs', 'recording command in progress', '上一个录音操作还没有完成，请稍后再试'],
    ['the blocking task failed', new Error('recorder task failed: JoinError::Panic'), '录音没有启动成功，请重试'],
    ['no message', new Error(''), null],
    ['a code of the runtime', new Error('recording_job_locked'), null],
    ['English the page does not know', new Error('device busy'), null],
    ['the core\'s own sentence', new Error('No microphone found. Check the input device in System Settings.'), '没有找到麦克风，请在系统设置中检查输入设备'],
    ['a text for the user', new Error('录音已停止，但未能删除。请重试。'), '录音已停止，但未能删除。请重试。'],
  ])('%s', (_name, e, want) => {
    expect(recordingErrorText(e)).toBe(want);
  });
});

describe('continuing from minutes', () => {
  const job = normalizeJob({ id: 'j1', title: '周会', status: 'completed', notePath: '/n/j1.md', note: { title: '周会纪要' } })!;
  it.each([
    ['the job\'s minutes output', 'recording-note:j1', [], true],
    ['an output the conversation lists', 'art-7', [{ artifact_id: 'art-7' }], true],
    ['another job\'s minutes', 'recording-note:j2', [], false],
    ['an output the conversation does not list', 'art-8', [{ artifact_id: 'art-7' }], false],
    ['no output', null, [{ artifact_id: 'art-7' }], false],
  ])('the target is taken for %s', (_name, artifactId, outputs, want) => {
    expect(continueOutputFound('j1', artifactId, outputs)).toBe(want);
  });
  it('targets the minutes file with their title', () => {
    expect(minutesTarget(job, 's-1', 'recording-note:j1')).toEqual({
      session_id: 's-1', artifact_id: 'recording-note:j1', file_path: '/n/j1.md', title: '周会纪要', material_type: 'meeting_notes',
    });
  });
});

describe('library rows and bulk actions', () => {
  const j = (id: string, status: string, extra: Record<string, unknown> = {}) => normalizeJob({ id, status, ...extra })!;
  const jobs = [j('q', 'queued'), j('s1', 'stopped'), j('s2', 'stopped'), j('t', 'transcribing'), j('f', 'failed'), j('c', 'completed')];

  it.each([
    ['stop skips stopped jobs', 'stop', ['q', 's1', 's2'], ['q']],
    ['resume takes stopped jobs only', 'resume', ['q', 's1', 's2'], ['s1', 's2']],
    ['delete takes every selected job', 'delete', ['q', 'c'], ['q', 'c']],
    ['ids that left the list are ignored', 'retry', ['f', 'gone'], ['f']],
  ] as const)('%s', (_name, kind, ids, want) => {
    expect(bulkTargets(kind, ids, jobs).map((x) => x.id)).toEqual(want);
  });

  it('deleting stops running jobs first, keeps a job whose stop failed and goes on with the rest', async () => {
    const calls: string[] = [];
    const port = {
      stopProcessing: async (id: string) => { calls.push(`stop ${id}`); if (id === 't') throw new Error('停止失败'); },
      resumeProcessing: async () => undefined,
      retry: async () => undefined,
      deleteJob: async (id: string) => { calls.push(`delete ${id}`); },
    };
    const first = await runBulk('delete', bulkTargets('delete', ['q', 't', 'c', 's1'], jobs), port);
    expect(calls).toEqual(['stop q', 'delete q', 'delete s1', 'stop t', 'delete c']);
    expect((first as Error).message).toBe('停止失败');
  });

  it.each([
    ['failed and retryable', j('a', 'failed', { retryable: true }), ['retry']],
    ['failed for good', j('a', 'failed'), []],
    ['stopped', j('a', 'stopped'), ['queueResume', 'resumeNow']],
    ['waiting to decode', j('a', 'waiting_decode'), ['decode', 'stop']],
    ['awaiting a summary', j('a', 'awaiting_summary'), ['stop']],
    ['completed with speech', j('a', 'completed'), ['regenerate']],
    ['completed without speech', j('a', 'completed', { completionReason: 'recording_audio_no_speech' }), []],
    ['stopping', j('a', 'stopping'), []],
  ])('inline actions: %s', (_name, job, want) => {
    expect(inlineActions(job)).toEqual(want);
  });

  it('row facts: time in Shanghai, duration, queue place, source and the tab while searching', () => {
    const job = j('a', 'queued', { recordedAt: '2026-03-04 09:05:00', durationSeconds: 3725, queuePosition: 2, sourceLabel: '录音笔' });
    expect(rowFacts(job, '进行中')).toEqual(['2026-03-04 09:05', '1:02:05', '排队第 2 位', '录音卡', '进行中']);
    expect(rowFacts(j('b', 'completed', { note: { duration: '12分钟' } }), null)).toEqual(['12分钟']);
  });

  it.each([
    ['the queue message that names the place is not repeated', j('a', 'queued', { queuePosition: 2, queueMessage: '排队第 2 位' }), null],
    ['another queue message stays', j('a', 'queued', { queuePosition: 2, queueMessage: '等待转写服务空闲' }), '等待转写服务空闲'],
    ['a failure stays', j('a', 'failed', { errorMessage: '转写服务暂时不可用' }), '转写服务暂时不可用'],
  ])('row status line: %s', (_name, job, want) => {
    expect(rowStatusLine(job, rowFacts(job, null))).toBe(want);
  });
});

describe('a job card\'s status', () => {
  const job = (status: string) => normalizeJob({ id: 'rec_1', status, queueMessage: '排队第 2 位' })!;
  it.each([
    ['the first state, then the runtime\'s queue: still on its way', 'uploading', 'queued', 'uploading'],
    ['forward', 'queued', 'transcribing', 'transcribing'],
    ['nothing shown yet', null, 'queued', 'queued'],
    ['a failure shows at once', 'generating', 'failed', 'failed'],
    ['a retry after a failure starts again', 'failed', 'queued', 'queued'],
    ['finished minutes made again', 'completed', 'generating', 'generating'],
  ])('%s', (_name, shown, read, expected) => {
    expect(neverBack(shown, job(read)).status).toBe(expected);
  });
});
