// Serves the production build on a loopback port and opens it in Debian's
// Chromium with the stand-in core behind the bridge shim.
import { createReadStream, existsSync, statSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import { tmpdir } from 'node:os';
import { extname, join, normalize, resolve } from 'node:path';
import { chromium, type Browser, type BrowserContext, type Page } from 'playwright-core';
import { afterAll, beforeAll } from 'vitest';
import { bridgeShim, StandInCore } from './standInCore';

// The CTest run names its own build tree's output; a build by hand writes ../dist.
export const DIST = resolve(process.env.QUOR_FRONTEND_DIST || resolve(__dirname, '..', 'dist'));
const TYPES: Record<string, string> = {
  '.html': 'text/html', '.js': 'text/javascript', '.mjs': 'text/javascript', '.css': 'text/css', '.png': 'image/png',
  '.wav': 'audio/wav', '.m4a': 'audio/mp4',
};
/** Where the bridge shim's asset URLs point (see `convertFileSrc` in the shim). */
export const ASSET_ROUTE = '/__asset__/';

export function serveDist(): Promise<{ url: string; server: Server }> {
  if (!existsSync(join(DIST, 'index.html'))) throw new Error(`no production build in ${DIST}: run npm run build first`);
  const server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url ?? '/', 'http://x').pathname);
    // Local files the page reads through the shim's asset URLs (test workspaces only).
    const asset = path.startsWith(ASSET_ROUTE) ? normalize(path.slice(ASSET_ROUTE.length)) : null;
    const file = asset ?? normalize(join(DIST, path === '/' ? 'index.html' : path));
    if (!file.startsWith(asset ? tmpdir() : DIST) || !existsSync(file) || !statSync(file).isFile()) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'Content-Type': TYPES[extname(file)] ?? 'application/octet-stream' });
    createReadStream(file).pipe(res);
  });
  return new Promise((ok) => server.listen(0, '127.0.0.1', () => {
    const address = server.address();
    ok({ url: `http://127.0.0.1:${typeof address === 'object' && address ? address.port : 0}/`, server });
  }));
}

export const CHROMIUM = process.env.QUOR_CHROMIUM ?? '/usr/bin/chromium';
const FLAGS = ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
  '--disable-sync', '--no-first-run'];

export interface Session {
  context: BrowserContext;
  page: Page;
  core: StandInCore;
  close(): Promise<void>;
}

/** One browser per test file; Playwright gives it a fresh temporary profile. */
export function launchBrowser(): Promise<Browser> {
  return chromium.launch({ executablePath: CHROMIUM, headless: true, args: FLAGS });
}

/**
 * A fresh context (own storage) per test, with the bridge shim routed to the
 * stand-in core, its window `size` (1440 × 960 unless given) from the start.
 */
export async function openApp(browser: Browser, baseUrl: string, core: StandInCore,
  options: { storage?: Record<string, string>; size?: readonly [number, number] } = {}): Promise<Session> {
  const [width, height] = options.size ?? [1440, 960];
  const context = await browser.newContext({ viewport: { width, height }, locale: 'zh-CN' });
  await context.exposeFunction('__quorCore', (cmd: string, args: string) => core.handle(cmd, args));
  await context.addInitScript(bridgeShim);
  if (options.storage) {
    // Seeded once per tab, so a reload sees what the page itself stored.
    await context.addInitScript((entries: Record<string, string>) => {
      if (window.sessionStorage.getItem('quor.e2e-seeded')) return;
      window.sessionStorage.setItem('quor.e2e-seeded', '1');
      for (const [k, v] of Object.entries(entries)) window.localStorage.setItem(k, v);
    }, options.storage);
  }
  const page = await context.newPage();
  await page.goto(baseUrl);
  return { context, page, core, close: () => context.close() };
}

/** One served build and one browser for a test file: started before its tests, closed after them. */
export function servedApp(): { readonly browser: Browser; readonly url: string } {
  let server: Server | undefined;
  const app = { browser: undefined as unknown as Browser, url: '' };
  beforeAll(async () => {
    ({ server, url: app.url } = await serveDist());
    app.browser = await launchBrowser();
  });
  afterAll(async () => {
    await app.browser?.close();
    if (server) await new Promise<void>((ok) => server!.close(() => ok()));
  });
  return app;
}
