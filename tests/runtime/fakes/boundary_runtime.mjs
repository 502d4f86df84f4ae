// A small runtime for the boundary tests. QUOR_FAKE_MODE picks its behaviour:
//   stderr-bytes-early  bytes ff fe and a line on stderr, then exits without a banner
//   stderr-bytes        banner; every request writes ff fe and a line to stderr
//                       before its reply (a closed stderr pipe would kill it)
//   helper-exit-early   a detached helper keeps stdout open; one stderr line; exit
//   helper-reply-exit   banner and a detached helper; "die" replies, then exits at
//                       once; "wait" is never answered
//   deep                banner; "deep" is answered with a result nested 200 levels
// Every other request is answered with the result "ok". The helper's pid goes
// to helper.pid in the working folder.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import readline from 'node:readline';

const mode = process.env.QUOR_FAKE_MODE ?? '';

function startHelper() {
  const helper = spawn('sleep', ['120'], { detached: true, stdio: ['ignore', 'inherit', 'inherit'] });
  fs.writeFileSync('helper.pid', String(helper.pid));
  helper.unref();
}

function out(line) {
  fs.writeSync(1, line + '\n');
}

if (mode === 'stderr-bytes-early') {
  fs.writeSync(2, Buffer.from([0xff, 0xfe, 0x0a]));
  fs.writeSync(2, 'after the bad bytes\n');
  process.exit(3);
}
if (mode === 'helper-exit-early') {
  startHelper();
  fs.writeSync(2, 'giving up\n');
  process.exit(3);
}
if (mode === 'helper-reply-exit') startHelper();
out('{"ready":true}');

const lines = readline.createInterface({ input: process.stdin });
lines.on('line', (line) => {
  const request = JSON.parse(line);
  const id = request.id;
  if (mode === 'stderr-bytes') {
    fs.writeSync(2, Buffer.from([0xff, 0xfe, 0x0a]));
    fs.writeSync(2, `handling ${request.action}\n`);
  }
  if (request.action === 'wait') return;
  if (request.action === 'die' && mode === 'helper-reply-exit') {
    out(JSON.stringify({ id, ok: true, result: 'last words' }));
    process.exit(0);
  }
  if (request.action === 'deep' && mode === 'deep') {
    out(`{"id":${JSON.stringify(id)},"ok":true,"result":${'['.repeat(200)}${']'.repeat(200)}}`);
    return;
  }
  out(JSON.stringify({ id, ok: true, result: 'ok' }));
});
lines.on('close', () => process.exit(0));
