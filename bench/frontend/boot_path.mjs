// The page's cold start to the login screen, production builds side by side:
// each build is served on a loopback port and loaded in Debian's Chromium in
// a fresh context per start, the builds taking turns in each pair of starts
// (first one, then the other, the order alternating from pair to pair), so a
// change in the machine's load falls on all of them alike. The core is a
// small shim in the page that answers the boot's first commands as an
// unbound install does, so every start ends on the login screen.
//
// Per build it prints the median and the quartiles over the starts of:
//   - the time from the page's origin to the login screen in the DOM and to
//     two frames after it (painted), and the boot's own marks;
//   - the main thread's CPU time by then: script, style, layout and all tasks
//     (thread time, which the load of a busy machine moves much less than
//     the wall clock);
//   - with --profile, the time spent evaluating each chunk's top-level code
//     (sampled every 100 µs; the sampling itself slows the page, so compare
//     these between builds only), and the calls made from each chunk's
//     top-level code that took the most.
//
//   cd frontend && node ../bench/frontend/boot_path.mjs [--profile] [--ui classic|upgrade] DIST [DIST...] [PAIRS]
//
// PAIRS defaults to 12. Build a dist with `npx vite build --outDir <folder>`.
import { createReadStream, existsSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { basename, extname, join, normalize, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = fileURLToPath(new URL('.', import.meta.url));
const require = createRequire(resolve(here, '../../frontend/package.json'));
const { chromium } = require('playwright-core');

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.mjs': 'text/javascript', '.css': 'text/css', '.png': 'image/png' };
const CHROMIUM = process.env.QUOR_CHROMIUM ?? '/usr/bin/chromium';

function serve(dist) {
  const server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url ?? '/', 'http://x').pathname);
    const file = normalize(join(dist, path === '/' ? 'index.html' : path));
    if (!file.startsWith(dist) || !existsSync(file) || !statSync(file).isFile()) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'Content-Type': TYPES[extname(file)] ?? 'application/octet-stream', 'Cache-Control': 'no-store' });
    createReadStream(file).pipe(res);
  });
  return new Promise((ok) => server.listen(0, '127.0.0.1', () => ok({ server, url: `http://127.0.0.1:${server.address().port}/` })));
}

/** Installed before any page script: the core's surface, answering as an unbound install, and the paint probe. */
function pageShim(ui) {
  if (ui) {
    try { localStorage.setItem('quor.ui-version', ui); } catch { /* the default UI */ }
  }
  const answers = { quor_get_deployment_binding: { status: 'unbound', has_login_selection: false }, 'plugin:updater|check': null, 'plugin:log|log': null };
  let next = 1;
  function Channel(onmessage) {
    this.onmessage = typeof onmessage === 'function' ? onmessage : () => {};
    this.id = String(next++);
  }
  Channel.prototype.toJSON = function () { return '__CHANNEL__:' + this.id; };
  const api = {
    invoke: (cmd) => new Promise((ok, fail) => setTimeout(() => (cmd in answers ? ok(answers[cmd]) : fail(`Command ${cmd} not found`)), 0)),
    convertFileSrc: (path) => `${location.origin}/${encodeURIComponent(String(path))}`,
    Channel,
  };
  Object.defineProperty(window, '__QUOR_IPC__', { value: Object.freeze(api), writable: false, configurable: false });
  const observer = new MutationObserver(() => {
    if (!document.querySelector("[data-testid='login-screen']")) return;
    observer.disconnect();
    performance.mark('bench:login-in-dom');
    requestAnimationFrame(() => requestAnimationFrame(() => performance.mark('bench:login-painted')));
  });
  observer.observe(document, { childList: true, subtree: true });
}

const chunkName = (url) => basename(url).replace(/-[\w-]{8}\.(js|mjs)$/, '');

/** Milliseconds of each chunk's top-level evaluation, and of the calls its top-level code made, from a sampled profile. */
function evaluationTimes(profile, into) {
  const byId = new Map(profile.nodes.map((n) => [n.id, n]));
  const parent = new Map();
  for (const n of profile.nodes) for (const c of n.children ?? []) parent.set(c, n.id);
  const self = new Map();
  profile.samples.forEach((id, i) => self.set(id, (self.get(id) ?? 0) + (profile.timeDeltas[i + 1] ?? 0)));
  const isTopLevel = (n) => n.callFrame.url && n.callFrame.functionName === '' && n.callFrame.lineNumber === 0 && n.callFrame.columnNumber === 0;
  for (const [id, us] of self) {
    // The outermost top-level frame above the sample, and the frame it called.
    let top = null;
    let called = null;
    let below = null;
    for (let cur = id; cur !== undefined; cur = parent.get(cur)) {
      const node = byId.get(cur);
      if (isTopLevel(node)) { top = node; called = below; }
      below = node;
    }
    if (!top) continue;
    const chunk = chunkName(top.callFrame.url);
    const add = (key) => { into[key] = (into[key] ?? 0) + us / 1000; };
    add(`evaluate ${chunk}`);
    const f = called?.callFrame;
    add(`  ${chunk}: ${f ? `${f.functionName || '(anonymous)'} at ${f.lineNumber + 1}:${f.columnNumber + 1}` : 'its own statements'}`);
  }
}

async function start(browser, url, { ui, profile }) {
  const context = await browser.newContext({ viewport: { width: 1440, height: 960 }, locale: 'zh-CN' });
  try {
    await context.addInitScript(pageShim, ui ?? null);
    const page = await context.newPage();
    const cdp = await context.newCDPSession(page);
    await cdp.send('Performance.enable', { timeDomain: 'threadTicks' });
    if (profile) {
      await cdp.send('Profiler.enable');
      await cdp.send('Profiler.setSamplingInterval', { interval: 100 });
      await cdp.send('Profiler.start');
    }
    await page.goto(url);
    await page.waitForFunction(() => performance.getEntriesByName('bench:login-painted').length > 0, null, { timeout: 120_000, polling: 10 });
    const { metrics } = await cdp.send('Performance.getMetrics');
    const sample = await page.evaluate(() => {
      const at = (name) => performance.getEntriesByName(name)[0]?.startTime ?? NaN;
      return {
        'login screen in the DOM (ms)': at('bench:login-in-dom'), 'login screen painted (ms)': at('bench:login-painted'),
        'mark quor:ui-chunk-requested (ms)': at('quor:ui-chunk-requested'), 'mark quor:ui-chunk-loaded (ms)': at('quor:ui-chunk-loaded'),
      };
    });
    const cpu = Object.fromEntries(metrics.map((m) => [m.name, m.value * 1000]));
    Object.assign(sample, {
      'cpu script (ms)': cpu.ScriptDuration, 'cpu style (ms)': cpu.RecalcStyleDuration, 'cpu layout (ms)': cpu.LayoutDuration,
      'cpu all tasks (ms)': cpu.TaskDuration,
    });
    if (profile) evaluationTimes((await cdp.send('Profiler.stop')).profile, sample);
    return sample;
  } finally {
    await context.close();
  }
}

function quartiles(values) {
  const s = [...values].sort((a, b) => a - b);
  const at = (p) => s[Math.min(s.length - 1, Math.round(p * (s.length - 1)))];
  return { median: s.length % 2 ? s[s.length >> 1] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2, q1: at(0.25), q3: at(0.75) };
}

async function main() {
  const args = process.argv.slice(2);
  const profile = args.includes('--profile');
  const uiAt = args.indexOf('--ui');
  const ui = uiAt >= 0 ? args[uiAt + 1] : undefined;
  const rest = args.filter((a, i) => a !== '--profile' && (uiAt < 0 || (i !== uiAt && i !== uiAt + 1)));
  const pairs = Number(rest.find((a) => /^\d+$/.test(a)) ?? 12);
  const dists = rest.filter((a) => !/^\d+$/.test(a)).map((d) => resolve(d));
  if (dists.length === 0) throw new Error('usage: boot_path.mjs [--profile] [--ui classic|upgrade] DIST [DIST...] [PAIRS]');
  for (const d of dists) if (!existsSync(join(d, 'index.html'))) throw new Error(`no production build in ${d}`);
  const served = await Promise.all(dists.map(serve));
  const browser = await chromium.launch({ executablePath: CHROMIUM, headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run'] });
  const samples = dists.map(() => []);
  try {
    for (let i = 0; i < pairs; i++) {
      const order = dists.map((_, k) => k);
      if (i % 2) order.reverse();
      for (const k of order) samples[k].push(await start(browser, served[k].url, { ui, profile }));
      process.stderr.write(`${i + 1}/${pairs} `);
    }
    process.stderr.write('\n');
  } finally {
    await browser.close();
    for (const { server } of served) server.close();
  }
  const measures = [...new Set(samples.flatMap((s) => s.flatMap((x) => Object.keys(x))))];
  // The calls from top-level code: only those that took a tenth of a millisecond or more in some build.
  const shown = measures.filter((m) => !m.startsWith('  ') || samples.some((s) => quartiles(s.map((x) => x[m] ?? 0)).median >= 0.1));
  const order = (m) => (m.startsWith('  ') ? m.slice(2).split(':')[0] : m.replace(/^evaluate /, ''));
  shown.sort((a, b) => {
    const ea = a.startsWith('evaluate ') || a.startsWith('  ');
    const eb = b.startsWith('evaluate ') || b.startsWith('  ');
    if (ea !== eb) return ea ? 1 : -1;
    if (!ea) return 0;
    return order(a).localeCompare(order(b)) || (a.startsWith('evaluate ') ? -1 : b.startsWith('evaluate ') ? 1 : 0);
  });
  console.log(`${pairs} starts of each build, median [quartiles]${ui ? `, the ${ui} UI` : ''}${profile ? ', sampled' : ''}`);
  console.log(['', ...dists].join('\t'));
  for (const m of shown) {
    console.log([m, ...samples.map((s) => {
      const q = quartiles(s.map((x) => x[m] ?? 0));
      return `${q.median.toFixed(1)} [${q.q1.toFixed(1)}-${q.q3.toFixed(1)}]`;
    })].join('\t'));
  }
  if (dists.length > 1) {
    const key = 'login screen painted (ms)';
    for (let k = 1; k < dists.length; k++) {
      const q = quartiles(samples[k].map((x, i) => x[key] / samples[0][i][key]));
      console.log(`painted, ${basename(dists[k])} / ${basename(dists[0])} within each pair: median ${q.median.toFixed(3)} [${q.q1.toFixed(3)}-${q.q3.toFixed(3)}]`);
    }
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
