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
