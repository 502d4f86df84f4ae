// Stand-in agent runtime: speaks the core's line protocol on stdin/stdout so
// the bridge, the login flow and the app can run without the real runtime.
//
//   node bundle.mjs serve    the protocol (default)
//   node bundle.mjs echo     copies every input line back unchanged (benchmarks)
//
// Scenario mode: when <workspace>/stand-in-scenario.json exists, the runtime
// follows it (delays, errors, crashes, garbage, banners...) and records, in
// the workspace, every received line (stand-in-received.log) and one start
// record per process (stand-in-starts.jsonl: pid, argv, cwd, env, open fds).
// Request lines carry passwords and tokens, so nothing is recorded outside
// scenario mode, unless QUOR_STAND_IN_LOG=1 asks for the received lines alone
// (a test that checks which actions the page sent).
//
// Answers come from the sample world (world.mjs and world/*.mjs), per user in
// the workspace; a scenario's per-action rules still come first, and a
// scenario with "world": false answers everything with the bare defaults
// below. "world_time_scale" in a scenario (or QUOR_STAND_IN_TIME_SCALE)
// speeds up the world's scripted runs.

import fs from 'node:fs';
import path from 'node:path';
import readline from 'node:readline';
import { spawn } from 'node:child_process';
import { bareResult } from './lib/bare.mjs';
import { updateSettings } from './lib/workspace.mjs';
import { loadWorld, WorldError } from './world.mjs';

const mode = process.argv[2] || 'serve';
const workspace = process.env.QUOR_WORKSPACE_ROOT || process.cwd();
const scenarioPath = path.join(workspace, 'stand-in-scenario.json');

// QUOR_STAND_IN_SCENARIO (a JSON object) is a scenario from the start, before
// any workspace file can be written; the file's keys win over it.
const envScenario = (() => {
  try {
    const value = JSON.parse(process.env.QUOR_STAND_IN_SCENARIO || 'null');
    return value && typeof value === 'object' && !Array.isArray(value) ? value : null;
  } catch {
    return null;
  }
})();

function readScenario() {
  let file = null;
  try {
    file = JSON.parse(fs.readFileSync(scenarioPath, 'utf8'));
  } catch {
    file = null;
  }
  if (!envScenario) return file;
  return { ...envScenario, ...(file && typeof file === 'object' ? file : {}) };
}

function out(text) {
  process.stdout.write(text + '\n');
}

let world = null;

function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

if (mode === 'echo') {
  process.stdin.pipe(process.stdout);
} else {
  await serve();
}

async function serve() {
  const startScenario = readScenario();
  const scenarioMode = startScenario !== null;
  const sc = startScenario || {};
  const logReceived = process.env.QUOR_STAND_IN_LOG === '1';

  if (scenarioMode) {
    const fds = {};
    for (const fd of fs.readdirSync('/proc/self/fd')) {
      try {
        fds[fd] = fs.readlinkSync(`/proc/self/fd/${fd}`);
      } catch {
        /* closed meanwhile (the directory listing itself) */
      }
    }
    const record = {
      pid: process.pid,
      argv: process.argv.slice(1),
      cwd: process.cwd(),
      env: Object.fromEntries(Object.entries(process.env).filter(([k]) => k.startsWith('QUOR_') || k === 'PATH')),
      fds,
    };
    fs.appendFileSync(path.join(workspace, 'stand-in-starts.jsonl'), JSON.stringify(record) + '\n');
  }

  if (sc.stderr_before_banner) {
    for (const line of sc.stderr_before_banner) process.stderr.write(line + '\n');
    await sleep(300); // so the core has read them before the banner
  }
  if (sc.exit_before_banner) {
    for (const line of sc.exit_before_banner.stderr || []) process.stderr.write(line + '\n');
    process.exit(sc.exit_before_banner.code ?? 1);
  }
  if (sc.spawn_grandchild) {
    // A helper that inherits stdout and outlives us unless the group is killed.
    const child = spawn('sleep', ['1000'], { stdio: ['ignore', 'inherit', 'inherit'] });
    fs.writeFileSync(path.join(workspace, 'stand-in-grandchild.pid'), String(child.pid));
    child.unref();
  }
  if (sc.world !== false) {
    try {
      const scale = Number(sc.world_time_scale ?? process.env.QUOR_STAND_IN_TIME_SCALE ?? 1);
      world = await loadWorld({
        workspace,
        timeScale: Number.isFinite(scale) && scale > 0 ? scale : 1,
        scenario: () => readScenario() || {},
      });
    } catch (e) {
      process.stderr.write(`stand-in world failed to load: ${e && e.message}\n`);
      process.exit(1);
    }
  }
  if (sc.banner_delay_ms) await sleep(sc.banner_delay_ms);
  if (sc.no_banner) {
    setInterval(() => {}, 1 << 30);
    return;
  }
  if (sc.banner_hex !== undefined) {
    process.stdout.write(Buffer.from(sc.banner_hex, 'hex'));
  } else if (sc.banner_raw !== undefined) {
    process.stdout.write(sc.banner_raw);
    if (sc.exit_after_banner) process.exit(0);
  } else {
    out(JSON.stringify({ ready: true, runtime: 'quor-stand-in', pid: process.pid }));
  }
  if (sc.stderr_after_banner) {
    // A little later, so the core has taken the banner first.
    setTimeout(() => {
      for (const line of sc.stderr_after_banner) process.stderr.write(line + '\n');
    }, 200);
  }
  for (const line of sc.lines_after_banner || []) process.stdout.write(line);

  const rl = readline.createInterface({ input: process.stdin, crlfDelay: Infinity });
  let pendingWork = 0;
  let inputEnded = false;
  rl.on('line', (line) => {
    if (scenarioMode || logReceived) fs.appendFileSync(path.join(workspace, 'stand-in-received.log'), line + '\n');
    pendingWork += 1;
    handleLine(line)
      .catch((e) => process.stderr.write(`stand-in failure: ${e && e.message}\n`))
      .finally(() => {
        pendingWork -= 1;
        maybeExit();
      });
  });
  rl.on('close', () => {
    inputEnded = true;
    maybeExit();
  });
  function maybeExit() {
    if (!inputEnded || pendingWork > 0) return;
    const now = readScenario() || {};
    if (now.ignore_stdin_eof) {
      setInterval(() => {}, 1 << 30);
      return;
    }
    process.exit(0);
  }
}

async function handleLine(line) {
  let request;
  try {
    request = JSON.parse(line);
  } catch {
    return; // audio lines and anything else that is not a request
  }
  // Recorded audio for the live transcript: a line without an action or id.
  if (request && request.type === 'recording-pcm' && world && world.has('recording-pcm')) {
    await world.handle('recording-pcm', request);
    return;
  }
  if (!request || typeof request !== 'object' || typeof request.action !== 'string') return;
  const { action, id } = request;
  const input = request.input && typeof request.input === 'object' ? request.input : {};
  const sc = readScenario() || {};
  const rule = (sc.actions && sc.actions[action]) || {};

  for (const text of rule.stderr || []) process.stderr.write(text + '\n');
  for (const raw of rule.lines_before || []) process.stdout.write(raw);
  if (rule.control) out(JSON.stringify({ control: 'recording_child_spawn_ebadf' }));
  if (rule.delay_ms) await sleep(rule.delay_ms);
  if (rule.crash) process.exit(rule.crash === true ? 3 : rule.crash);
  if (rule.close_stdout) {
    fs.closeSync(1);
    return;
  }
  if (rule.pause_input) {
    // Stops reading stdin for good: the core's writes then fill the pipe.
    process.stdin.pause();
    process.stdin.removeAllListeners('data');
    setInterval(() => {}, 1 << 30);
  }
  if (rule.never_reply) return;
  if (rule.clear_current_user) {
    updateSettings(workspace, (s) => {
      delete s.current_user_id;
    });
  }
  if (rule.reply_hex !== undefined) {
    // Raw bytes (for output that is not valid UTF-8).
    process.stdout.write(Buffer.from(rule.reply_hex, 'hex'));
    return;
  }
  if (rule.reply_raw !== undefined) {
    process.stdout.write(String(rule.reply_raw).replaceAll('$ID', id));
    return;
  }
  if (rule.error) {
    out(JSON.stringify({ id, ok: false, error: rule.error }));
    return;
  }
  let result;
  if (rule.result !== undefined) {
    result = rule.result;
  } else if (world && world.has(action)) {
    try {
      result = await world.handle(action, input);
    } catch (e) {
      const error = e instanceof WorldError
        ? { code: e.code, message: e.message }
        : { code: 'stand_in_failure', message: String((e && e.message) || e) };
      out(JSON.stringify({ id, ok: false, error }));
      return;
    }
  } else {
    result = bareResult(action, input, { workspace, scenario: sc });
  }
  if (rule.auth !== undefined && result && typeof result === 'object') {
    result = { ...result };
    if (rule.auth === 'none') delete result._quor_private_service_auth;
    else if (rule.auth === 'echo') result._quor_private_service_auth = input._quor_private_service_auth;
    else result._quor_private_service_auth = rule.auth;
  }
  out(JSON.stringify({ id, ok: true, result }));
}
