// Meeting recordings: the jobs of the recordings library (microphone
// recordings, uploads, the USB recording card and the TQ19 recorder's files
// waiting to be decoded), their transcripts and minutes, minutes templates,
// personal hot words, shares with colleagues and the live transcript of a
// microphone recording. Jobs in progress move one stage on every few
// snapshots, so a library or a conversation that keeps polling sees them
// finish.
//
// Reply shapes (the runtime's):
//   recordings-snapshot → {device: {connection, connected}, usbImport, raw_folder_path,
//     scanSkipped, jobs, deviceNote}; a job as the page's job record
//     (id, title, status, recordedAt "YYYY-MM-DD HH:MM[:SS]" in UTC+8, sourceLabel, ...)
//   recordings-origin-session-job → {job} (null when the conversation has none)
//   recordings-ingest-file and recordings-decode-complete →
//     {job_id, source_id, created, state, origin_session_id}
//   recordings-note-content, recordings-transcript-content → {content}
//   recordings-continue → {session_id, artifact_id}
//   recordings-templates → {templates: [{id, name, description, isDefault}]}, or with
//     `template_id` (read, save, set default) or `create_name`: {template: {..., content}}
//   recordings-hotwords, recordings-save-hotwords → {hotwords}
//   recordings-live-transcription → op "snapshot": the live snapshot
//     {session_id, state, revision, segments: [{lines: [{start_ms, speaker, text, definite}]}],
//     last_error, elapsed_ms, result_frame_stale, since_last_result_ms, live_interrupted,
//     interrupted_ms}; other ops: {ok, state, session_id} or {ok: false, code, message}
//   other job actions → {ok: true, job}
//
// The runtime's `recording-pcm` lines (200 ms of audio each, no action) reach
// `recording-pcm` below; every 25 of them (5 s of audio) add one live line.
//
// Scenario keys: `recordings_usb_import` (an object: the USB import result
// the next forced scan reports, e.g. {complete: true, discovered: 3,
// imported: 2, rejected: 1, device_found: true}), `recordings_scan_skipped`,
// `recordings_live_error` (a code: live start and resume fail with it and the
// snapshot reports state "error"), `recordings_live_stale`,
// `recordings_live_interrupted`, `recordings_snapshot_error`, `recordings_still`
// (jobs in progress stay at their stage, for a client that acts on them at its
// own pace).
import fs from 'node:fs';
import path from 'node:path';
import { CUSTOMERS } from '../lib/people.mjs';

const DAY = 86_400_000;
const SHANGHAI = 8 * 3600_000;
const STAGES = ['queued', 'uploading', 'transcribing', 'generating', 'completed'];
/** Snapshots per stage of a job in progress. */
const SNAPSHOTS_PER_STAGE = 2;
const PCM_LINES_PER_LIVE_LINE = 25;
const SILENCE_PACKET = 40;

/** A time in UTC+8 as the runtime writes it: "YYYY-MM-DD HH:MM:SS". */
const shanghaiText = (ms) => new Date(ms + SHANGHAI).toISOString().slice(0, 19).replace('T', ' ');

function requireUser(ctx) {
  const userId = ctx.currentUserId();
  if (!userId) throw new ctx.WorldError('not_authenticated', 'not signed in');
  return userId;
}

export const rawFolder = (ctx, userId) => path.join(ctx.userDir(userId), 'sources', 'raw');
const stagingFolder = (ctx, userId) => path.join(ctx.userDir(userId), '.state', 'recordings', 'ble');

/** A short mono 16 kHz WAV with a quiet tone, so a player has something to play. */
export function toneWav(seconds = 2) {
  const rate = 16_000;
  const samples = rate * seconds;
  const buf = Buffer.alloc(44 + samples * 2);
  buf.write('RIFF', 0);
  buf.writeUInt32LE(36 + samples * 2, 4);
  buf.write('WAVEfmt ', 8);
  buf.writeUInt32LE(16, 16);
  buf.writeUInt16LE(1, 20);
  buf.writeUInt16LE(1, 22);
  buf.writeUInt32LE(rate, 24);
  buf.writeUInt32LE(rate * 2, 28);
  buf.writeUInt16LE(2, 32);
  buf.writeUInt16LE(16, 34);
  buf.write('data', 36);
  buf.writeUInt32LE(samples * 2, 40);
  for (let i = 0; i < samples; i++) buf.writeInt16LE(Math.round(2000 * Math.sin((2 * Math.PI * 440 * i) / rate)), 44 + i * 2);
  return buf;
}

const TEMPLATES = [
  { id: 'meeting-notes', name: '会议纪要', description: '结论、决策、行动项和待确认问题', isDefault: true,
    content: '# {{title}}\n\n## 结论\n\n## 决策\n\n## 行动项\n\n## 待确认问题\n' },
  { id: 'customer-visit', name: '客户拜访复盘', description: '客户诉求、机会判断和下一步推进', isDefault: false,
    content: '# {{title}}\n\n## 客户诉求\n\n## 机会判断\n\n## 下一步\n' },
  { id: 'weekly-sync', name: '周例会', description: '本周进展、风险和下周安排', isDefault: false,
    content: '# {{title}}\n\n## 本周进展\n\n## 风险\n\n## 下周安排\n' },
];

export function minutesText(job) {
  const note = job.note ?? {};
  return `---
recorded_at: ${job.recordedAt ?? ''}
duration_seconds: ${job.durationSeconds ?? 0}
source: ${job.sourceLabel === '录音卡' ? '录音笔' : job.sourceLabel ?? '麦克风'}
participants:
  - 林晓岚
  - 陈墨
---
# ${note.title ?? job.title}

> 会议主题：${job.title}
> 会议时间：${job.recordedAt ?? '未知'}
> 会议摘要：${note.summary ?? '双方对齐了下一步安排。'}

---

## 结论
- ${note.summary ?? '双方对齐了下一步安排。'}

## 行动项
- 陈墨：周三前发出修订报价
- 林晓岚：约${CUSTOMERS.yuanhang.name}采购做二次沟通

## 待确认问题
- 回款节点是否可以提前到季度末？
`;
}

export function transcriptText(job) {
  return `[00:00:01] Speaker 1: 我们先过一下${job.title}的背景。\n[00:00:09] Speaker 2: 好的，客户那边最关心的是交付时间。\n[00:00:20] Speaker 1: 报价我们周三前发出。\n`;
}

function baseJob(id, over) {
  return {
    id, title: id, status: 'completed', recordedAt: null, sourceLabel: '麦克风', sourcePath: null,
    localAudioAvailable: false, transcriptAvailable: false, synced: false, templateId: 'meeting-notes', retryable: false,
    completionReason: null, notePath: null, note: null, queuePosition: null, durationSeconds: null,
    queueMessage: null, errorMessage: null, completionMessage: null, materialMessage: null,
    shareStatus: null, shareRecipients: null, shareMessage: null, decodeSourcePath: null, decodeDestPath: null,
    originSessionId: null, inputPath: null, stageTicks: 0,
    ...over,
  };
}

function completedNote(title, summary) {
  return { title: `${title}纪要`, summary, duration: '32 分钟', source: '麦克风', decisions: ['周三前发出修订报价'],
    actionItems: ['陈墨：发出修订报价'], openQuestions: ['回款节点能否提前'] };
}

/** The first state of one user's library, written at the first request. */
function seed(ctx, userId) {
  const now = ctx.now();
  const raw = rawFolder(ctx, userId);
  const staging = stagingFolder(ctx, userId);
  fs.mkdirSync(raw, { recursive: true });
  fs.mkdirSync(staging, { recursive: true });
  const wav = path.join(raw, 'rec_yuanhang_review.wav');
  fs.writeFileSync(wav, toneWav());
  const silence = path.join(staging, 'TQ19_0001.opus');
  fs.writeFileSync(silence, Buffer.alloc(SILENCE_PACKET * 50));
  const broken = path.join(staging, 'TQ19_0002.opus');
  fs.writeFileSync(broken, Buffer.alloc(SILENCE_PACKET + 1, 7));
  const at = (days, hour = 10) => shanghaiText(now - days * DAY - hour * 3600_000);
  const jobs = [
    baseJob('rec_yuanhang_review', {
      title: `${CUSTOMERS.yuanhang.name}续约复盘会`, recordedAt: at(1), sourcePath: wav, localAudioAvailable: true,
      transcriptAvailable: true, durationSeconds: 1925, notePath: path.join(ctx.userDir(userId), 'recordings', 'notes', 'rec_yuanhang_review.md'),
      note: completedNote(`${CUSTOMERS.yuanhang.name}续约复盘会`, '续约报价周三前发出，采购已确认预算。'),
      originSessionId: 'sess_sample_02',
    }),
    baseJob('rec_no_speech', {
      title: '空白录音', recordedAt: at(2), sourcePath: wav, localAudioAvailable: true, durationSeconds: 12,
      completionReason: 'recording_audio_no_speech', completionMessage: '未检测到可转写的语音',
    }),
    baseJob('rec_synced', {
      title: `${CUSTOMERS.xinghe.name}试点验收会`, recordedAt: at(3), synced: true, transcriptAvailable: true, durationSeconds: 2710,
      note: completedNote(`${CUSTOMERS.xinghe.name}试点验收会`, '验收卡在数据口径，需要和对方财务对齐。'), sourceLabel: '录音卡',
    }),
    baseJob('rec_shared_pending', {
      title: `${CUSTOMERS.qinghe.name}方案沟通`, recordedAt: at(4), transcriptAvailable: true, durationSeconds: 1500,
      note: completedNote(`${CUSTOMERS.qinghe.name}方案沟通`, '新院区方案进入评估。'), shareStatus: 'pending', shareRecipients: ['陈墨'],
    }),
    baseJob('rec_failed', {
      title: '渠道伙伴电话会', status: 'failed', recordedAt: at(5), retryable: true, errorMessage: '转写服务暂时不可用，请稍后重试',
      inputPath: wav,
    }),
    baseJob('rec_stopped', { title: '团队周会', status: 'stopped', recordedAt: at(6), inputPath: wav, stageTicks: 0 }),
    baseJob('rec_queued', { title: '华东区例会', status: 'queued', recordedAt: at(0, 2), queuePosition: 2, queueMessage: '排队第 2 位', frozen: true }),
    baseJob('rec_tq19_ok', {
      title: 'TQ19_0001', status: 'waiting_decode', recordedAt: at(0, 1), sourceLabel: 'TQ19 录音笔',
      decodeSourcePath: silence, decodeDestPath: path.join(raw, 'tq19_0001.wav'),
    }),
    baseJob('rec_tq19_broken', {
      title: 'TQ19_0002', status: 'waiting_decode', recordedAt: at(0, 1), sourceLabel: 'TQ19 录音笔',
      decodeSourcePath: broken, decodeDestPath: path.join(raw, 'tq19_0002.wav'),
    }),
  ];
  // A long history: 45 older meetings over 120 days, a few without a time.
  for (let i = 0; i < 45; i++) {
    const title = `${['周例会', '客户拜访', '方案评审', '项目复盘', '渠道沟通'][i % 5]} 第 ${45 - i} 期`;
    jobs.push(baseJob(`rec_hist_${String(i + 1).padStart(2, '0')}`, {
      title, recordedAt: i % 11 === 10 ? null : at(7 + Math.floor((i * 113) / 45)), sourceLabel: i % 3 === 0 ? '录音笔' : '麦克风',
      transcriptAvailable: true, durationSeconds: 600 + i * 37, note: completedNote(title, '按计划推进。'),
    }));
  }
  return {
    jobs, templates: TEMPLATES.map((t) => ({ ...t })), hotwords: ['Quor', CUSTOMERS.yuanhang.name, '续约报价'],
    live: idleLive(), pcm: 0, usbImport: null, seq: 0,
  };
}

function idleLive() {
  return { session_id: null, state: 'idle', revision: 0, lines: [], last_error: null, started_pcm: 0, offset_ms: 0 };
}

function load(ctx, userId) {
  const doc = ctx.userState('recordings', userId);
  const st = doc.read(null);
  if (st) return st;
  const fresh = seed(ctx, userId);
  doc.write(fresh);
  return fresh;
}

function mutate(ctx, change) {
  const userId = requireUser(ctx);
  const st = load(ctx, userId);
  const result = change(st, userId);
  ctx.userState('recordings', userId).write(st);
  return result;
}

function findJob(ctx, st, jobId) {
  const job = st.jobs.find((j) => j.id === jobId);
  if (!job) throw new ctx.WorldError('recording_job_not_found', '这条会议记录已发生变化，请刷新后重试');
  return job;
}

const INTERNAL = ['originSessionId', 'inputPath', 'stageTicks', 'frozen'];
function publicJob(job) {
  const out = { ...job };
  for (const key of INTERNAL) delete out[key];
  return out;
}

/** Moves each job in progress one stage on every few snapshots. */
function advance(st) {
  for (const job of st.jobs) {
    const stage = STAGES.indexOf(job.status);
    if (stage < 0 || job.status === 'completed' || job.frozen) continue;
    job.stageTicks = (job.stageTicks ?? 0) + 1;
    if (job.stageTicks < SNAPSHOTS_PER_STAGE) continue;
    job.stageTicks = 0;
    job.status = STAGES[stage + 1];
    job.queueMessage = null;
    job.queuePosition = null;
    if (job.status === 'completed') finish(job);
  }
}

/** The length in whole seconds (at least 1) of a WAV file's sound; null when the file is not one that can be read. */
export function wavSeconds(file) {
  let buf;
  try {
    buf = fs.readFileSync(file);
  } catch {
    return null;
  }
  if (buf.length < 12 || buf.toString('ascii', 0, 4) !== 'RIFF' || buf.toString('ascii', 8, 12) !== 'WAVE') return null;
  let byteRate = 0;
  for (let at = 12; at + 8 <= buf.length;) {
    const id = buf.toString('ascii', at, at + 4);
    const size = buf.readUInt32LE(at + 4);
    if (id === 'fmt ' && at + 20 <= buf.length) byteRate = buf.readUInt32LE(at + 16);
    if (id === 'data') return byteRate > 0 ? Math.max(1, Math.round(Math.min(size, buf.length - at - 8) / byteRate)) : null;
    at += 8 + size + (size % 2);
  }
  return null;
}

function finish(job) {
  job.transcriptAvailable = true;
  // A recording lasts as long as its own file; 95 s only for one without a readable file.
  const file = job.sourcePath ?? job.inputPath;
  job.durationSeconds = job.durationSeconds ?? (file ? wavSeconds(file) : null) ?? 95;
  job.note = completedNote(job.title, '录音已整理为会议纪要。');
  if (job.sourcePath) job.localAudioAvailable = fs.existsSync(job.sourcePath);
}

function ingestReply(job, created) {
  return { job_id: job.id, source_id: `src_${job.id}`, created, state: job.status, origin_session_id: job.originSessionId ?? null };
}

function liveSnapshot(ctx, st) {
  const sc = ctx.scenario();
  const live = st.live;
  const active = ['connecting', 'live', 'paused'].includes(live.state);
  return {
    session_id: live.session_id, state: live.state, revision: live.revision,
    segments: live.lines.length ? [{ lines: live.lines }] : [],
    last_error: live.last_error, elapsed_ms: live.offset_ms + (st.pcm - live.started_pcm) * 200,
    result_frame_stale: active && sc.recordings_live_stale === true, since_last_result_ms: sc.recordings_live_stale ? 2400 : null,
    live_interrupted: active && sc.recordings_live_interrupted === true, interrupted_ms: sc.recordings_live_interrupted ? 3200 : null,
  };
}

const LIVE_SENTENCES = ['大家好，我们开始今天的会议。', '先同步一下续约报价的进展。', '采购那边已经确认了预算。', '下周三前需要发出修订报价。', '回款节点还需要再确认。'];

function liveCommand(ctx, st, input) {
  const op = input.op;
  const live = st.live;
  const code = ctx.scenario().recordings_live_error;
  const fail = () => {
    live.state = 'error';
    live.last_error = { code: 'live_unavailable', detail: code };
    live.revision++;
    return { ok: false, code, message: '实时转写暂时不可用' };
  };
  switch (op) {
    case 'start':
      st.seq += 1;
      Object.assign(live, idleLive(), { session_id: `live_${st.seq}`, started_pcm: st.pcm, offset_ms: Number(input.start_offset_ms) || 0 });
      if (code) return fail();
      live.state = 'live';
      live.revision++;
      return { ok: true, state: live.state, session_id: live.session_id };
    case 'resume':
      if (code) return fail();
      live.state = 'live';
      live.last_error = null;
      live.started_pcm = st.pcm;
      live.offset_ms = Number(input.start_offset_ms) || 0;
      live.revision++;
      return { ok: true, state: live.state, session_id: live.session_id };
    case 'pause':
      if (live.state === 'live') live.state = 'paused';
      live.revision++;
      return { ok: true, state: live.state, session_id: live.session_id };
    case 'stop':
      if (live.state !== 'idle') live.state = 'ended';
      live.revision++;
      return { ok: true, state: live.state, session_id: live.session_id };
    case 'cancel':
      Object.assign(live, idleLive(), { revision: live.revision + 1 });
      return { ok: true, state: 'idle', session_id: null };
    case 'snapshot':
      return liveSnapshot(ctx, st);
    default:
      throw new ctx.WorldError('invalid_live_op', `unknown live op ${String(op)}`);
  }
}

/** Audio reached the runtime: while live, every 5 s of it makes one transcript line. */
function addPcm(st) {
  st.pcm += 1;
  const live = st.live;
  if (live.state !== 'live') return;
  const heard = st.pcm - live.started_pcm;
  if (heard % PCM_LINES_PER_LIVE_LINE !== 0) return;
  const startMs = live.offset_ms + (heard - PCM_LINES_PER_LIVE_LINE) * 200;
  for (const line of live.lines) line.definite = true;
  live.lines.push({ start_ms: startMs, speaker: (live.lines.length % 2) + 1, text: LIVE_SENTENCES[live.lines.length % LIVE_SENTENCES.length], definite: false });
  live.revision++;
}

function templatesAction(ctx, st, input) {
  const fail = (message) => {
    throw new ctx.WorldError('recording_template_failed', message);
  };
  const list = () => ({ templates: st.templates.map(({ content: _c, ...t }) => t) });
  if (input.create_name) {
    const name = String(input.create_name).trim();
    if (!name) fail('模板名称不能为空');
    st.seq += 1;
    const template = { id: `tpl_${st.seq}`, name, description: '', isDefault: false, content: `# {{title}}\n\n## ${name}\n` };
    st.templates.push(template);
    return { template: { ...template } };
  }
  if (!input.template_id) return list();
  const template = st.templates.find((t) => t.id === input.template_id);
  if (!template) fail('模板不存在');
  if (input.set_default === true) for (const t of st.templates) t.isDefault = t.id === template.id;
  if (typeof input.content === 'string') {
    if (!input.content.trim()) fail('模板内容不能为空');
    template.content = input.content;
  }
  return { template: { ...template } };
}

export const actions = {
  'recordings-snapshot'(input, ctx) {
    const sc = ctx.scenario();
    if (sc.recordings_snapshot_error) throw new ctx.WorldError('recordings_unavailable', String(sc.recordings_snapshot_error));
    return mutate(ctx, (st, userId) => {
      if (sc.recordings_still !== true) advance(st);
      if (input.force_scan === true && sc.recordings_usb_import) st.usbImport = { completed_at: new Date(ctx.now()).toISOString(), ...sc.recordings_usb_import };
      const connected = !!sc.recordings_usb_import?.device_found;
      return {
        device: { connection: 'usb', connected },
        usbImport: st.usbImport,
        raw_folder_path: rawFolder(ctx, userId),
        scanSkipped: sc.recordings_scan_skipped === true,
        jobs: st.jobs.map(publicJob),
        deviceNote: connected ? null : '录音卡未连接',
      };
    });
  },

  'recordings-origin-session-job'(input, ctx) {
    return mutate(ctx, (st) => {
      const jobs = st.jobs.filter((j) => j.originSessionId && j.originSessionId === input.session_id);
      return { job: jobs.length ? publicJob(jobs[jobs.length - 1]) : null };
    });
  },

  'recordings-ingest-file'(input, ctx) {
    return mutate(ctx, (st) => {
      const file = typeof input.file_path === 'string' ? input.file_path : '';
      if (!file || !fs.existsSync(file)) throw new ctx.WorldError('recording_source_missing', `录音文件不存在：${file}`);
      const same = st.jobs.find((j) => j.inputPath === file);
      if (same) return ingestReply(same, false);
      st.seq += 1;
      const microphone = input.profile_id === 'microphone';
      const base = path.basename(file).replace(/\.[^.]+$/, '');
      const job = baseJob(`rec_${st.seq}_${ctx.now()}`, {
        title: microphone ? `录音 ${shanghaiText(ctx.now()).slice(5, 16)}` : String(input.origin_name ?? base).replace(/\.[^.]+$/, ''),
        status: 'queued', recordedAt: shanghaiText(ctx.now()), sourceLabel: microphone ? '麦克风' : '上传',
        sourcePath: file, localAudioAvailable: true, templateId: input.template_id ?? 'meeting-notes',
        originSessionId: input.origin_session_id ?? null, inputPath: file,
      });
      st.jobs.unshift(job);
      return ingestReply(job, true);
    });
  },

  'recordings-decode-complete'(input, ctx) {
    return mutate(ctx, (st) => {
      const job = findJob(ctx, st, input.job_id);
      if (job.status !== 'waiting_decode') throw new ctx.WorldError('recording_not_waiting_decode', '这条录音不在等待解码');
      const decoded = String(input.decoded_path ?? '');
      if (!fs.existsSync(decoded)) throw new ctx.WorldError('recording_source_missing', `解码文件不存在：${decoded}`);
      Object.assign(job, { status: 'queued', sourcePath: decoded, inputPath: decoded, sourceLabel: '录音卡', decodeSourcePath: null, decodeDestPath: null, stageTicks: 0 });
      return ingestReply(job, false);
    });
  },

  'recordings-stop-processing'(input, ctx) {
    return mutate(ctx, (st) => {
      const job = findJob(ctx, st, input.job_id);
      if (job.status !== 'completed' && job.status !== 'failed') Object.assign(job, { status: 'stopped', queueMessage: null, queuePosition: null, frozen: false });
      return { ok: true, job: publicJob(job) };
    });
  },

  'recordings-resume-processing'(input, ctx) {
    return mutate(ctx, (st) => {
      const job = findJob(ctx, st, input.job_id);
      if (job.status !== 'stopped') throw new ctx.WorldError('recording_not_stopped', '这条录音没有停止');
      Object.assign(job, { status: input.mode === 'now' ? 'transcribing' : 'queued', stageTicks: 0 });
      return { ok: true, job: publicJob(job) };
    });
  },

  'recordings-retry'(input, ctx) {
    return mutate(ctx, (st) => {
      const job = findJob(ctx, st, input.job_id);
      if (job.status !== 'failed' || !job.retryable) throw new ctx.WorldError('recording_not_retryable', '这条录音不能重试');
      Object.assign(job, { status: 'queued', errorMessage: null, stageTicks: 0 });
      return { ok: true, job: publicJob(job) };
    });
  },

  'recordings-cancel'(input, ctx) {
    return actions['recordings-stop-processing'](input, ctx);
  },

  'recordings-delete'(input, ctx) {
    return mutate(ctx, (st) => {
      const job = findJob(ctx, st, input.job_id);
      if (!['completed', 'failed', 'stopped'].includes(job.status)) throw new ctx.WorldError('recording_job_running', '请先停止处理再删除');
      st.jobs = st.jobs.filter((j) => j !== job);
      return { ok: true };
    });
  },

  'recordings-regenerate'(input, ctx) {
    return mutate(ctx, (st) => {
      const job = findJob(ctx, st, input.job_id);
      if (!job.transcriptAvailable) throw new ctx.WorldError('recording_transcript_missing', '当前设备没有可用于重新生成的逐字稿');
      if (!st.templates.some((t) => t.id === input.template_id)) throw new ctx.WorldError('recording_template_missing', '模板不存在');
      Object.assign(job, { status: 'generating', templateId: input.template_id, stageTicks: 0 });
      return { ok: true, job: publicJob(job) };
    });
  },

  'recordings-continue'(input, ctx) {
    return mutate(ctx, (st) => {
      const job = findJob(ctx, st, input.job_id);
      if (job.status !== 'completed' || !job.note) throw new ctx.WorldError('recording_notes_unavailable', 'notes unavailable');
      return { session_id: job.originSessionId ?? 'sess_sample_02', artifact_id: `recording-note:${job.id}` };
    });
  },

  'recordings-share'(input, ctx) {
    return mutate(ctx, (st) => {
      const job = findJob(ctx, st, input.job_id);
      const names = Array.isArray(input.recipient_queries) ? input.recipient_queries.map(String) : [];
      if (names.length === 0) throw new ctx.WorldError('recording_share_no_recipient', '请至少填写一位收件人');
      Object.assign(job, { shareStatus: null, shareRecipients: names, shareMessage: null });
      return { ok: true, job: publicJob(job) };
    });
  },

  'recordings-note-content'(input, ctx) {
    return mutate(ctx, (st) => {
      const job = findJob(ctx, st, input.job_id);
      if (job.status !== 'completed' || !job.note) throw new ctx.WorldError('recording_note_missing', '这条录音还没有生成会议纪要');
      return { content: minutesText(job) };
    });
  },

  'recordings-transcript-content'(input, ctx) {
    return mutate(ctx, (st) => {
      const job = findJob(ctx, st, input.job_id);
      if (!job.transcriptAvailable) throw new ctx.WorldError('recording_transcript_missing', '逐字稿不可用');
      return { content: transcriptText(job) };
    });
  },

  'recordings-update-title'(input, ctx) {
    return mutate(ctx, (st) => {
      const job = findJob(ctx, st, input.job_id);
      const title = String(input.title ?? '').trim();
      if (!title) throw new ctx.WorldError('recording_title_empty', '会议标题不能为空');
      job.title = title;
      if (job.note) job.note.title = title;
      return { ok: true, job: publicJob(job) };
    });
  },

  'recordings-templates'(input, ctx) {
    return mutate(ctx, (st) => templatesAction(ctx, st, input));
  },

  'recordings-hotwords'(_input, ctx) {
    return mutate(ctx, (st) => ({ hotwords: [...st.hotwords] }));
  },

  'recordings-save-hotwords'(input, ctx) {
    return mutate(ctx, (st) => {
      const words = Array.isArray(input.hotwords) ? input.hotwords.map(String) : [];
      if (words.length > 200) throw new ctx.WorldError('recording_hotwords_too_many', '个人热词最多 200 个');
      st.hotwords = words;
      return { hotwords: [...words] };
    });
  },

  'recordings-live-transcription'(input, ctx) {
    return mutate(ctx, (st) => liveCommand(ctx, st, input));
  },

  /** A line of recorded audio from the core (no reply is expected). */
  'recording-pcm'(_input, ctx) {
    if (!ctx.currentUserId()) return null;
    return mutate(ctx, (st) => {
      addPcm(st);
      return null;
    });
  },
};

/**
 * Whether a new conversation's seed is the one a recording or an upload makes
 * for itself: a hidden message without text or files. The runtime starts no
 * run for it; the conversation waits for its recording's minutes.
 */
export function isRecordingConversationSeed(seed) {
  const text = typeof seed?.draft_text === 'string' ? seed.draft_text.trim() : '';
  const files = Array.isArray(seed?.source_drafts) ? seed.source_drafts : [];
  return seed?.hidden_user_message === true && text === '' && files.length === 0;
}

/** Whether a recorder file converts: whole 40-byte packets of silence. Used by the browser core's fake decoder. */
export function decodesCleanly(bytes) {
  return bytes.length > 0 && bytes.length % SILENCE_PACKET === 0;
}

/**
 * A job's minutes as a material the composer can attach (for the materials
 * module's references): its title and markdown; `recording_note_missing`
 * when the job has no minutes or no speech.
 */
export function recordingNoteMaterial(ctx, jobId) {
  const st = load(ctx, requireUser(ctx));
  const job = st.jobs.find((j) => j.id === jobId);
  if (!job || job.status !== 'completed' || !job.note || job.completionReason === 'recording_audio_no_speech') {
    throw new ctx.WorldError('recording_note_missing', 'the recording has no note yet');
  }
  return { title: job.note.title ?? job.title, content: minutesText(job) };
}
