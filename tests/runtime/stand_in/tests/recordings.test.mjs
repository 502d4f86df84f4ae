// The sample world's recordings: the library's jobs, hand-overs, decoding,
// the live transcript fed by audio lines, templates and hot words.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, test } from 'node:test';
import { loadWorld, WorldError } from '../world.mjs';
import { toneWav } from '../world/recordings.mjs';

const folders = [];
after(() => {
  for (const folder of folders) fs.rmSync(folder, { recursive: true, force: true });
});

const NOW = Date.parse('2026-12-14T09:00:00Z');

async function signedIn(scenario = {}) {
  const workspace = fs.mkdtempSync(path.join(os.tmpdir(), 'quor-recordings-'));
  folders.push(workspace);
  const world = await loadWorld({ workspace, now: () => NOW, schedule: () => () => {}, scenario: () => scenario });
  world.handle('login', { username: 'quor-preview', password: 'pw' });
  return { world, workspace, call: (action, input = {}) => world.handle(action, input) };
}

const codeOf = (fn) => {
  try {
    fn();
  } catch (e) {
    assert.ok(e instanceof WorldError);
    return e.code;
  }
  return null;
};

test('the library holds jobs in every status under the user\'s raw folder', async () => {
  const { call, workspace } = await signedIn();
  const snap = call('recordings-snapshot', { force_scan: true, device_roots: [] });
  assert.equal(snap.raw_folder_path, path.join(workspace, 'quor', 'users', 'quor-preview', 'sources', 'raw'));
  const statuses = new Set(snap.jobs.map((j) => j.status));
  for (const s of ['completed', 'failed', 'stopped', 'queued', 'waiting_decode']) assert.ok(statuses.has(s), s);
  assert.ok(snap.jobs.filter((j) => j.status === 'completed').length >= 45);
  assert.ok(snap.jobs.some((j) => j.status === 'completed' && j.recordedAt === null));
  const playable = snap.jobs.find((j) => j.localAudioAvailable && j.completionReason !== 'recording_audio_no_speech');
  assert.equal(fs.readFileSync(playable.sourcePath).subarray(0, 4).toString(), 'RIFF');
  for (const j of snap.jobs.filter((x) => x.status === 'waiting_decode')) {
    assert.ok(fs.existsSync(j.decodeSourcePath));
    assert.ok(fs.existsSync(path.dirname(j.decodeDestPath)));
    assert.match(j.decodeDestPath, /\.wav$/);
  }
  assert.ok(!('originSessionId' in snap.jobs[0]), 'internal fields stay in the world');
});

test('an ingest is de-duplicated by path and moves one stage per two snapshots to completed with minutes', async () => {
  const { call } = await signedIn();
  const raw = call('recordings-snapshot', {}).raw_folder_path;
  const file = path.join(raw, 'rec-mic.m4a');
  fs.writeFileSync(file, 'm4a');
  const input = { file_path: file, template_id: 'meeting-notes', profile_id: 'microphone', origin_session_id: 'sess_new' };
  const first = call('recordings-ingest-file', input);
  assert.deepEqual({ ...first, job_id: 'x' }, { job_id: 'x', source_id: `src_${first.job_id}`, created: true, state: 'queued', origin_session_id: 'sess_new' });
  assert.equal(call('recordings-ingest-file', { ...input, origin_session_id: 'other' }).created, false);
  for (let i = 0; i < 8; i++) call('recordings-snapshot', {});
  const job = call('recordings-origin-session-job', { session_id: 'sess_new' }).job;
  assert.equal(job.status, 'completed');
  assert.equal(job.sourcePath, file);
  assert.match(call('recordings-note-content', { job_id: job.id }).content, /^---\nrecorded_at: /);
  assert.equal(call('recordings-origin-session-job', { session_id: 'nobody' }).job, null);
  assert.equal(codeOf(() => call('recordings-ingest-file', { file_path: path.join(raw, 'missing.m4a') })), 'recording_source_missing');
});

test('a finished recording lasts as long as its own sound file', async () => {
  const { call } = await signedIn();
  const raw = call('recordings-snapshot', {}).raw_folder_path;
  const cases = [['rec-18s.wav', toneWav(18), 18], ['rec-3s.wav', toneWav(3), 3], ['rec-not-wav.m4a', 'm4a', 95]];
  for (const [name, content] of cases) {
    fs.writeFileSync(path.join(raw, name), content);
    call('recordings-ingest-file', { file_path: path.join(raw, name), template_id: 'meeting-notes', origin_session_id: `sess_${name}` });
  }
  for (let i = 0; i < 8; i++) call('recordings-snapshot', {});
  for (const [name, , seconds] of cases) {
    const job = call('recordings-origin-session-job', { session_id: `sess_${name}` }).job;
    assert.equal(job.status, 'completed', name);
    assert.equal(job.durationSeconds, seconds, name);
  }
});

test('decode-complete queues the same job only while it waits and the decoded file exists', async () => {
  const { call } = await signedIn();
  const job = call('recordings-snapshot', {}).jobs.find((j) => j.status === 'waiting_decode');
  assert.equal(codeOf(() => call('recordings-decode-complete', { job_id: job.id, decoded_path: job.decodeDestPath })), 'recording_source_missing');
  fs.writeFileSync(job.decodeDestPath, 'RIFF');
  assert.deepEqual(call('recordings-decode-complete', { job_id: job.id, decoded_path: job.decodeDestPath }),
    { job_id: job.id, source_id: `src_${job.id}`, created: false, state: 'queued', origin_session_id: null });
  assert.equal(codeOf(() => call('recordings-decode-complete', { job_id: job.id, decoded_path: job.decodeDestPath })), 'recording_not_waiting_decode');
});

test('the live transcript grows one line per 5 s of audio while live, and reports scenario errors', async () => {
  const { world, call } = await signedIn();
  assert.deepEqual(call('recordings-live-transcription', { op: 'start', hotwords: [], start_offset_ms: 0 }).ok, true);
  for (let i = 0; i < 50; i++) world.handle('recording-pcm', { type: 'recording-pcm', seq: i + 1, data: '' });
  let snap = call('recordings-live-transcription', { op: 'snapshot' });
  assert.equal(snap.state, 'live');
  assert.deepEqual(snap.segments[0].lines.map((l) => [l.start_ms, l.definite]), [[0, true], [5000, false]]);
  call('recordings-live-transcription', { op: 'pause' });
  for (let i = 0; i < 30; i++) world.handle('recording-pcm', { type: 'recording-pcm' });
  snap = call('recordings-live-transcription', { op: 'snapshot' });
  assert.equal(snap.state, 'paused');
  assert.equal(snap.segments[0].lines.length, 2);
  call('recordings-live-transcription', { op: 'cancel' });
  assert.equal(call('recordings-live-transcription', { op: 'snapshot' }).state, 'idle');

  const failing = await signedIn({ recordings_live_error: 'asr_stream_busy' });
  assert.deepEqual(failing.call('recordings-live-transcription', { op: 'start' }), { ok: false, code: 'asr_stream_busy', message: '实时转写暂时不可用' });
  assert.deepEqual(failing.call('recordings-live-transcription', { op: 'snapshot' }).last_error, { code: 'live_unavailable', detail: 'asr_stream_busy' });
});

test('templates list, read, create, save and set the default; hot words are replaced', async () => {
  const { call } = await signedIn();
  const list = call('recordings-templates', {}).templates;
  assert.equal(list.length, 3);
  assert.deepEqual(list.filter((t) => t.isDefault).map((t) => t.id), ['meeting-notes']);
  assert.ok(!('content' in list[0]));
  assert.match(call('recordings-templates', { template_id: 'weekly-sync' }).template.content, /下周安排/);
  const created = call('recordings-templates', { create_name: '客户访谈复盘' }).template;
  call('recordings-templates', { template_id: created.id, content: '# 新内容\n', set_default: true });
  const after = call('recordings-templates', {}).templates;
  assert.deepEqual(after.filter((t) => t.isDefault).map((t) => t.name), ['客户访谈复盘']);
  assert.equal(codeOf(() => call('recordings-templates', { template_id: created.id, content: '  ' })), 'recording_template_failed');
  assert.deepEqual(call('recordings-save-hotwords', { hotwords: ['甲', '乙'] }), { hotwords: ['甲', '乙'] });
  assert.deepEqual(call('recordings-hotwords', {}), { hotwords: ['甲', '乙'] });
});

test('job actions: stop, resume, retry, rename, share and delete', async () => {
  const { call } = await signedIn();
  const jobs = () => call('recordings-snapshot', {}).jobs;
  const byId = (id) => jobs().find((j) => j.id === id);
  assert.equal(codeOf(() => call('recordings-delete', { job_id: 'rec_queued' })), 'recording_job_running');
  call('recordings-stop-processing', { job_id: 'rec_queued' });
  assert.equal(byId('rec_queued').status, 'stopped');
  call('recordings-resume-processing', { job_id: 'rec_stopped', mode: 'now' });
  assert.equal(byId('rec_stopped').status, 'transcribing');
  call('recordings-retry', { job_id: 'rec_failed' });
  assert.equal(byId('rec_failed').status, 'queued');
  call('recordings-update-title', { job_id: 'rec_yuanhang_review', title: '新标题' });
  assert.equal(byId('rec_yuanhang_review').title, '新标题');
  call('recordings-share', { job_id: 'rec_yuanhang_review', recipient_queries: ['陈墨', '许宁'] });
  assert.deepEqual(byId('rec_yuanhang_review').shareRecipients, ['陈墨', '许宁']);
  call('recordings-delete', { job_id: 'rec_yuanhang_review' });
  assert.equal(byId('rec_yuanhang_review'), undefined);
  assert.equal(codeOf(() => call('recordings-note-content', { job_id: 'rec_yuanhang_review' })), 'recording_job_not_found');
});

test('a job with minutes resolves as a material; one without minutes or speech does not', async () => {
  const { call } = await signedIn();
  const ref = call('resolve-business-material-ref', { kind: 'recording', id: 'rec_yuanhang_review' });
  assert.equal(ref.kind, 'recording');
  assert.match(fs.readFileSync(ref.localPath, 'utf8'), /## 行动项/);
  for (const id of ['rec_no_speech', 'rec_queued', 'missing']) {
    assert.equal(codeOf(() => call('resolve-business-material-ref', { kind: 'recording', id })), 'recording_note_missing', id);
  }
});

test('a recording\'s conversation waits for its minutes instead of being answered as a question', async () => {
  const { call } = await signedIn();
  const seed = { intent_id: 'question', session_kind: 'adhoc', draft_text: '', hidden_user_message: true, title_override: '录音 · 12月14日 17:00' };
  const created = call('create-session', { seed });
  assert.notEqual(created.session.status, 'running');
  assert.equal(created.session.current_run_id, null);
  assert.equal(created.session.title, '录音 · 12月14日 17:00');
  const id = created.session.session_id;
  assert.deepEqual(call('session', { session_id: id }).conversation, []);
  assert.deepEqual(call('events', { session_id: id, cursor: 0 }).events.filter((e) => e.type === 'run.started'), []);
  // A question asked there afterwards is answered as usual.
  const asked = call('send-message', { input: { session_id: id, text: '会议里提到的报价是多少？' } });
  assert.equal(asked.session.status, 'running');
});
