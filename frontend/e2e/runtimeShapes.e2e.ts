// Runtime answers of an unexpected shape, in Chromium over the sample world:
// the real answers of the read actions the screens show, bent (texts made
// objects, null and 7 at the head of every list, every plain field null,
// lists and objects swapped, the whole answer null). Whatever the bend, the
// window never turns into the diagnostic page and the rest of it keeps
// working: another screen opens, the search dialog opens, 新对话 works. The
// readers give each answer its expected shape, so no part even falls back to
// its own error line.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { openApp, servedApp } from './harness';
import { PREVIEW } from './scenarios/world';
import { StandInCore, type Handler } from './standInCore';
import { StandInWorld } from './standInWorld';

const app = servedApp();

type Bend = (value: unknown) => unknown;
const isObject = (v: unknown): v is Record<string, unknown> => v !== null && typeof v === 'object' && !Array.isArray(v);
const mapTree = (value: unknown, leaf: (v: unknown) => unknown, list: (l: unknown[]) => unknown, obj: (o: Record<string, unknown>) => unknown): unknown => {
  if (Array.isArray(value)) return list(value.map((v) => mapTree(v, leaf, list, obj)));
  if (isObject(value)) return obj(Object.fromEntries(Object.entries(value).map(([k, v]) => [k, mapTree(v, leaf, list, obj)])));
  return leaf(value);
};
const same = <T,>(v: T) => v;

const BENDS: Record<string, Bend> = {
  'texts become objects': (v) => mapTree(v, (x) => (typeof x === 'string' ? { zh: x } : x), same, same),
  'null and 7 head every list': (v) => mapTree(v, same, (l) => [null, 7, ...l], same),
  'every plain field null': (v) => mapTree(v, () => null, same, same),
  'lists and objects swapped': (v) => mapTree(v, same, (l) => ({ ...l }), (o) => Object.values(o)),
  'the whole answer null': () => null,
};

/** The read actions behind the start page, a conversation, the object page, settings and the panels. */
const READS = [
  'quor_home_brief_feed', 'quor_get_session_snapshot', 'quor_object_workbench_read', 'quor_object_workbench_directory',
  'quor_personal_token_usage', 'quor_list_action_items', 'quor_list_inbox_items', 'quor_s2m_inbox', 'quor_list_adjudications',
  'quor_list_session_trace_ids', 'quor_get_operating_overview_bootstrap_status', 'quor_list_object_bookmarks',
  'quor_business_flows', 'quor_business_materials', 'quor_search_workspace_aggregate', 'quor_get_entry_workspace',
  'quor_lark_auth_status', 'quor_knowledge_folder_status', 'quor_obsidian_vaults', 'quor_get_user_profile_prompt',
  'quor_list_notifications',
];

async function bentCore(bend: Bend): Promise<StandInCore> {
  const world = await StandInWorld.create({ signedIn: PREVIEW.identifier });
  const real = world.handlers();
  const handlers: Record<string, Handler> = Object.fromEntries(READS.map((cmd) => [
    cmd, async (args: Record<string, unknown>, core: StandInCore) => bend(await real[cmd](args, core)),
  ]));
  return new StandInCore(handlers, { world });
}

/** Waits until the page asked `cmd` and had time to draw its answer; the window is never the diagnostic page. */
async function settled(page: Page, core: StandInCore, cmd: string, step: string): Promise<void> {
  await expect.poll(() => core.count(cmd), { timeout: 20_000, message: `${step}: ${cmd} asked` }).toBeGreaterThan(0);
  await page.waitForTimeout(400);
  expect(await page.getByTestId('boot-diagnostic').count(), `${step}: no diagnostic page`).toBe(0);
  expect(await page.getByTestId('main-screen').count(), `${step}: the window is still there`).toBe(1);
  expect(await page.getByTestId('slot-error').evaluateAll((els) => els.map((e) => e.getAttribute('data-slot'))), `${step}: every part draws`).toEqual([]);
}

async function searchStillOpens(page: Page): Promise<void> {
  await page.keyboard.press('Control+k');
  await page.getByPlaceholder('搜索会话、正在经营、经营本体、待办、产出').waitFor({ timeout: 10_000 });
  await page.keyboard.press('Escape');
}

async function walkUpgrade(page: Page, core: StandInCore): Promise<void> {
  await page.getByTestId('main-screen').waitFor({ timeout: 30_000 });
  await settled(page, core, 'quor_home_brief_feed', 'start page');

  // A conversation from the rail.
  const row = page.locator('[data-testid=session-row][data-key="sess_sample_10"]');
  const closed = page.locator('.u-group-toggle[aria-expanded=false]');
  for (let i = 0; i < 10 && (await row.count()) === 0 && (await closed.count()) > 0; i++) await closed.first().click();
  await row.locator('.u-row-main').click();
  await settled(page, core, 'quor_get_session_snapshot', 'conversation');

  // 经营本体 opens the first object of the directory.
  await page.locator('.u-menu-item', { hasText: '经营本体' }).click();
  await page.locator('[data-centre=objects]').waitFor({ timeout: 15_000 });
  await settled(page, core, 'quor_object_workbench_directory', 'objects');
  if (core.count('quor_object_workbench_read') > 0) await settled(page, core, 'quor_object_workbench_read', 'object page');

  // 待办 and 经营材料.
  await page.locator('.u-menu-item', { hasText: '待办' }).click();
  await page.locator('[data-centre=todo]').waitFor({ timeout: 15_000 });
  await settled(page, core, 'quor_list_notifications', 'to-dos');
  await page.getByTestId('materials-entry').click();
  await settled(page, core, 'quor_business_materials', 'materials');

  // 设置 → 用量.
  await page.getByRole('button', { name: '账户', exact: true }).click();
  await page.getByRole('menu', { name: '账户' }).getByRole('menuitem', { name: '设置' }).click();
  const settings = page.getByRole('dialog', { name: '设置' });
  await settings.waitFor();
  await settled(page, core, 'quor_personal_token_usage', 'usage');
  await settings.getByRole('button', { name: '关闭' }).first().click();

  // The rest of the window still answers.
  await searchStillOpens(page);
  await page.getByRole('button', { name: '新对话', exact: true }).click();
  await page.locator('[data-centre=start-page]').waitFor({ timeout: 15_000 });
  expect(await page.getByTestId('boot-diagnostic').count()).toBe(0);
}

async function walkClassic(page: Page, core: StandInCore): Promise<void> {
  await page.getByTestId('main-screen').waitFor({ timeout: 30_000 });
  await settled(page, core, 'quor_home_brief_feed', 'home');
  await page.locator('.c-session[data-key="sess_sample_10"] .c-session-open').click();
  await settled(page, core, 'quor_get_session_snapshot', 'conversation');
  await page.getByTestId('open-settings').click();
  const settings = page.getByRole('dialog', { name: '设置' });
  await settings.waitFor();
  await settled(page, core, 'quor_personal_token_usage', 'usage');
  await settings.getByRole('button', { name: '关闭' }).first().click();
  await page.getByRole('button', { name: '新对话', exact: true }).first().click();
  await expect.poll(() => page.getByTestId('main-screen').getAttribute('data-route'), { timeout: 15_000 }).toBe('home');
  expect(await page.getByTestId('boot-diagnostic').count()).toBe(0);
}

describe('runtime answers of the wrong shape', () => {
  for (const ui of ['upgrade', 'classic'] as const) {
    it.each(Object.entries(BENDS))(`${ui}: %s`, async (_name, bend) => {
      const core = await bentCore(bend);
      const session = await openApp(app.browser, app.url, core, { storage: { 'quor.ui-version': ui } });
      const errors: string[] = [];
      session.page.on('pageerror', (e) => errors.push(String(e)));
      try {
        await (ui === 'upgrade' ? walkUpgrade(session.page, core) : walkClassic(session.page, core));
        // The answers are read into their expected shape, so no part even falls back to its error line.
        expect(await session.page.getByTestId('slot-error').count()).toBe(0);
        expect(errors).toEqual([]);
      } finally {
        await session.close();
        core.world?.dispose();
      }
    }, 120_000);
  }
});

/** A runtime list with null and 7 at its head (an aggregate: each of its lists). */
const headed = (v: unknown): unknown => (Array.isArray(v) ? [null, 7, ...v]
  : isObject(v) ? Object.fromEntries(Object.entries(v).map(([k, x]) => [k, Array.isArray(x) ? [null, 7, ...x] : x])) : v);

async function bentOne(bends: Record<string, (value: unknown, args: Record<string, unknown>) => unknown>): Promise<StandInCore> {
  const world = await StandInWorld.create({ signedIn: PREVIEW.identifier });
  const real = world.handlers();
  const handlers: Record<string, Handler> = Object.fromEntries(Object.entries(bends).map(([cmd, bend]) => [
    cmd, async (args: Record<string, unknown>, core: StandInCore) => bend(await real[cmd](args, core), args),
  ]));
  return new StandInCore(handlers, { world });
}

const MINUTES = 'sess_sample_02';
const TYPED = '续约报价今天发给采购';

async function openMinutes(page: Page, ui: 'upgrade' | 'classic'): Promise<void> {
  const row = ui === 'upgrade' ? page.locator(`[data-testid=session-row][data-key="${MINUTES}"] .u-row-main`) : page.locator(`.c-session[data-key="${MINUTES}"] .c-session-open`);
  const closed = page.locator(ui === 'upgrade' ? '.u-group-toggle[aria-expanded=false]' : '.c-group-title[aria-expanded=false]');
  for (let i = 0; i < 10 && (await row.count()) === 0 && (await closed.count()) > 0; i++) await closed.first().click();
  await row.click();
  await page.getByText('帮我整理今天和远航物流采购的会议纪要').first().waitFor({ timeout: 20_000 });
}

async function openRenewalEntry(page: Page, ui: 'upgrade' | 'classic'): Promise<void> {
  if (ui === 'upgrade') await page.getByTestId('operating-group').getByRole('button', { name: '远航物流续约' }).first().click();
  else await page.getByTestId('overview-panel').locator('.c-entry', { hasText: '远航物流续约' }).first().click();
  await page.getByTestId('entry-card').waitFor({ timeout: 20_000 });
}

/** What the page sent carrying `text`: the conversation it went into, or "new" for a conversation it created. */
function landedIn(core: StandInCore, text: string): string | null {
  for (const c of core.calls) {
    const input = (c.args.input ?? {}) as Record<string, unknown>;
    const seed = (c.args.seed ?? {}) as Record<string, unknown>;
    if (c.cmd === 'quor_submit_user_message' && input.text === text) return String(input.session_id);
    if (c.cmd === 'quor_create_session' && seed.draft_text === text) return 'new';
  }
  return null;
}

describe('a runtime list headed by null, a snapshot without its session', () => {
  const cases: Array<[string, 'upgrade' | 'classic', Record<string, (v: unknown, args: Record<string, unknown>) => unknown>, (page: Page, core: StandInCore) => Promise<void>]> = [];
  for (const ui of ['upgrade', 'classic'] as const) {
    cases.push([`${ui}: the session list; a message typed under an entry goes to the entry, not the conversation open before`, ui,
      { quor_list_sessions: headed }, async (page, core) => {
        await openMinutes(page, ui);
        await openRenewalEntry(page, ui);
        const composer = page.getByTestId('composer').first();
        await composer.fill(TYPED);
        await composer.press('Enter');
        await expect.poll(() => landedIn(core, TYPED), { timeout: 20_000 }).not.toBeNull();
        expect(landedIn(core, TYPED)).not.toBe(MINUTES);
      }]);
    cases.push([`${ui}: a snapshot that is null shows the toast and keeps the open conversation`, ui,
      { quor_get_session_snapshot: (v, args) => (args.id === 'sess_sample_10' ? null : v) }, async (page) => {
        await openMinutes(page, ui);
        const other = ui === 'upgrade' ? page.locator('[data-testid=session-row][data-key="sess_sample_10"] .u-row-main') : page.locator('.c-session[data-key="sess_sample_10"] .c-session-open');
        const closed = page.locator(ui === 'upgrade' ? '.u-group-toggle[aria-expanded=false]' : '.c-group-title[aria-expanded=false]');
        for (let i = 0; i < 10 && (await other.count()) === 0 && (await closed.count()) > 0; i++) await closed.first().click();
        await other.click();
        await expect.poll(() => page.getByTestId('toast').first().textContent(), { timeout: 15_000 }).toBe('对话暂时打不开，请稍后重试');
        expect(await page.getByText('帮我整理今天和远航物流采购的会议纪要').count()).toBeGreaterThan(0);
      }]);
  }
  cases.push(['classic: the plain search; the sidebar keeps its rows and shows the results', 'classic',
    { quor_search_workspace: headed }, async (page) => {
      await page.getByTestId('sidebar-search').pressSequentially('远航');
      const rows = page.getByTestId('search-results').locator('.c-search-row');
      await expect.poll(() => rows.count(), { timeout: 15_000 }).toBeGreaterThan(0);
    }]);
  cases.push(['upgrade: the aggregate search; the dialog lists what it found', 'upgrade',
    { quor_search_workspace_aggregate: headed }, async (page) => {
      await page.keyboard.press('Control+k');
      const field = page.getByPlaceholder('搜索会话、正在经营、经营本体、待办、产出');
      await field.pressSequentially('远航');
      await expect.poll(() => page.getByTestId('search-rows').locator('button').count(), { timeout: 15_000 }).toBeGreaterThan(0);
    }]);

  it.each(cases)('%s', async (_name, ui, bends, run) => {
    const core = await bentOne(bends);
    const session = await openApp(app.browser, app.url, core, { storage: { 'quor.ui-version': ui } });
    const errors: string[] = [];
    session.page.on('pageerror', (e) => errors.push(String(e)));
    try {
      await session.page.getByTestId('main-screen').waitFor({ timeout: 30_000 });
      await run(session.page, core);
      expect(await session.page.getByTestId('slot-error').count()).toBe(0);
      expect(await session.page.getByTestId('boot-diagnostic').count()).toBe(0);
      expect(errors).toEqual([]);
    } finally {
      await session.close();
      core.world?.dispose();
    }
  }, 120_000);
});
