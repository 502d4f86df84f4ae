// Both UIs from the keyboard alone, with real key presses over the sample
// world: every menu opens with Enter or ↓ on its first item, ↑/↓ move a
// visible highlight, Enter picks, Esc gives focus back to the trigger and Tab
// leaves no menu open over the page; focus lands on something the user can
// go on from after the main actions (a send from the start page, 新对话, a
// dialog closed by Enter or Esc, a conversation moved into another group);
// the login and set-up screens open on their first field; Esc on the rail's
// 经营材料 closes the materials panel; Tab
// through a screen shows each control's focus ring (tests/e2e/focus_ring.js,
// read as the app's keyboard walk reads it).
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import type { Locator, Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { servedApp } from './harness';
import { inApp, type OpenOptions } from './opener';
import { CommandError } from './standInCore';
import { openConversation } from './pages/sessions';
import { UpgradeShellPage } from './pages/upgradeShell';
import { PREVIEW, worldCore } from './scenarios/world';

const app = servedApp();
type Ui = 'upgrade' | 'classic';
const UIS: Ui[] = ['upgrade', 'classic'];
const CONVERSATION = 'sess_sample_02';

/** What holds the focus: its accessible text and where it sits. */
const focused = (page: Page) => page.evaluate(() => {
  const el = document.activeElement as HTMLElement | null;
  if (!el || el === document.body) return { on: 'body', text: '', role: '', inMenu: false };
  return {
    on: el.tagName.toLowerCase(),
    text: (el.getAttribute('aria-label') || el.textContent || '').trim(),
    role: el.getAttribute('role') ?? '',
    inMenu: !!el.closest('[role=menu]'),
  };
});

const isFocused = (l: Locator) => l.evaluate((el) => el === document.activeElement);

/** The highlighted item differs visibly from the others (background, outline or box shadow). */
const highlightShows = (menu: Locator) => menu.evaluate((el) => {
  const items = [...el.querySelectorAll<HTMLElement>('[role=menuitem]')];
  const look = (e: HTMLElement) => { const s = getComputedStyle(e); return `${s.backgroundColor}|${s.outlineStyle}:${s.outlineWidth}|${s.boxShadow}`; };
  const active = items.find((e) => e === document.activeElement);
  const rest = items.filter((e) => e !== active);
  return !!active && rest.length > 0 && rest.every((e) => look(e) !== look(active));
});

interface MenuCase {
  name: string;
  ui: Ui;
  open: (page: Page) => Promise<void>;
  trigger: (page: Page) => Locator;
  items: [string, string];
}

const MENUS: MenuCase[] = [
  ...UIS.map((ui): MenuCase => ({
    name: '会话标题操作', ui,
    open: (page) => openConversation(page, ui, CONVERSATION),
    trigger: (page) => page.getByRole('button', { name: '会话标题操作' }),
    items: ['复制标题', '重命名标题'],
  })),
  {
    name: '账户', ui: 'upgrade',
    open: async (page) => { await page.getByTestId('rail').waitFor({ timeout: 30_000 }); },
    trigger: (page) => page.getByRole('button', { name: '账户', exact: true }),
    items: ['设置', '反馈意见'],
  },
  {
    name: '选择时间范围', ui: 'upgrade',
    open: async (page) => {
      await page.getByTestId('materials-entry').click({ timeout: 30_000 });
      await page.locator('.u-material').first().waitFor({ timeout: 20_000 });
    },
    trigger: (page) => page.locator('.u-time-filter > button').first(),
    items: ['今天', '本周'],
  },
  {
    name: '会话操作', ui: 'classic',
    open: async (page) => { await page.getByTestId('ungrouped-block').locator('.c-session').first().waitFor({ timeout: 30_000 }); },
    trigger: (page) => page.getByTestId('ungrouped-block').locator('.c-session').first().getByRole('button', { name: '会话操作' }),
    items: ['复制标题', '重命名'],
  },
];

describe('menus from the keyboard', () => {
  it.each(MENUS)('$ui $name: Enter or ↓ opens on the first item, ↓ moves a visible highlight, Esc returns to the trigger, Tab leaves none open', async (c) => {
    await inApp(app, { world: { signedIn: PREVIEW.identifier }, ui: c.ui, ready: 'main-screen' }, async ({ page }) => {
      await c.open(page);
      const trigger = c.trigger(page);
      const menu = page.getByRole('menu', { name: c.name });
      await trigger.focus();

      await page.keyboard.press('Enter');
      await menu.waitFor();
      await expect.poll(() => focused(page)).toMatchObject({ role: 'menuitem', text: c.items[0], inMenu: true });
      await page.keyboard.press('ArrowDown');
      await expect.poll(() => focused(page)).toMatchObject({ role: 'menuitem', text: c.items[1] });
      expect(await highlightShows(menu)).toBe(true);
      await page.keyboard.press('ArrowUp');
      await expect.poll(() => focused(page)).toMatchObject({ role: 'menuitem', text: c.items[0] });

      await page.keyboard.press('Escape');
      await menu.waitFor({ state: 'detached' });
      await expect.poll(() => isFocused(trigger)).toBe(true);

      await page.keyboard.press('ArrowDown');
      await menu.waitFor();
      await expect.poll(() => focused(page)).toMatchObject({ role: 'menuitem', text: c.items[0] });
      // Tab does not walk on behind an open menu.
      await page.keyboard.press('Tab');
      await expect.poll(async () => (await menu.count()) === 0 || (await focused(page)).inMenu).toBe(true);
      if (await menu.count()) await page.keyboard.press('Escape');
      await menu.waitFor({ state: 'detached' });
      expect((await focused(page)).on).not.toBe('body');
      // A menu opened and closed from the keyboard still opens on the next click.
      await trigger.click();
      await menu.waitFor();
      await page.keyboard.press('Escape');
      await menu.waitFor({ state: 'detached' });
    });
  });
});

/** With a menu just opened, ↓ to `item` and Enter. */
async function pick(page: Page, item: string): Promise<void> {
  await expect.poll(() => focused(page)).toMatchObject({ role: 'menuitem' });
  // Each ↓ is seen to move the highlight before the next: on a busy machine the menu may move it a frame late.
  for (let presses = 0, at = (await focused(page)).text; at !== item; presses++) {
    expect(presses, `${item} reached by ↓`).toBeLessThan(6);
    const from = at;
    await page.keyboard.press('ArrowDown');
    await expect.poll(async () => (at = (await focused(page)).text)).not.toBe(from);
  }
  await page.keyboard.press('Enter');
}

/** Tab until the control named `text` holds the focus. */
async function tabTo(page: Page, text: string): Promise<void> {
  for (let presses = 0; (await focused(page)).text !== text; presses++) {
    expect(presses, `${text} reached by Tab`).toBeLessThan(12);
    await page.keyboard.press('Tab');
  }
}

describe('where focus lands', () => {
  it.each(UIS)('%s: a rename dialog from the title menu or a row menu, closed by Enter or Esc, gives focus back to the menu\'s trigger', async (ui) => {
    await inApp(app, { world: { signedIn: PREVIEW.identifier }, ui, ready: 'main-screen' }, async ({ page }) => {
      await openConversation(page, ui, CONVERSATION);
      const titleMenu = page.getByRole('button', { name: '会话标题操作' });
      const rowMenu = ui === 'upgrade'
        ? new UpgradeShellPage(page).row(CONVERSATION).getByRole('button', { name: '会话操作' })
        : page.locator(`.c-session[data-key="${CONVERSATION}"]`).getByRole('button', { name: '会话操作' });
      const dialog = page.getByRole('dialog', { name: '重命名会话' });
      for (const [trigger, item, key] of [
        [titleMenu, '重命名标题', 'Escape'], [titleMenu, '重命名标题', 'Enter'],
        [rowMenu, '重命名', 'Escape'], [rowMenu, '重命名', 'Enter'],
      ] as const) {
        // The pointer rests away from where the menu opens: a menu drawn under it would take the highlight.
        await page.mouse.move(0, 0);
        await trigger.focus();
        await page.keyboard.press('Enter');
        await pick(page, item);
        await dialog.waitFor();
        await expect.poll(() => page.getByPlaceholder('输入新的会话标题').evaluate((el) => el === document.activeElement)).toBe(true);
        await page.keyboard.press(key);
        await dialog.waitFor({ state: 'detached', timeout: 20_000 });
        await expect.poll(() => isFocused(trigger), { timeout: 10_000 }).toBe(true);
      }
    });
  });

  // 远航物流采购会议纪要 goes from 远航物流续约 to 季度经营复盘; its row is drawn anew under the group it joins.
  const MOVES = UIS.flatMap((ui) => (['unfolded', 'folded'] as const).map((target) => ({ ui, target })));
  it.each(MOVES)('$ui: a conversation moved into a group by keyboard leaves focus on its 会话操作 in the group when that is $target, else in the composer', async ({ ui, target }) => {
    await inApp(app, { world: { signedIn: PREVIEW.identifier }, ui, ready: 'main-screen' }, async ({ page }) => {
      const group = (key: string) => page.locator(ui === 'upgrade' ? `[data-testid=session-group][data-key="${key}"]` : `.c-group[data-key="${key}"]`);
      const row = (within: Locator) => within.locator(ui === 'upgrade' ? `[data-testid=session-row][data-key="${CONVERSATION}"]` : `.c-session[data-key="${CONVERSATION}"]`);
      const unfold = async (key: string, open: boolean) => {
        const toggle = group(key).locator(ui === 'upgrade' ? '.u-group-toggle' : '.c-group-title');
        if ((await toggle.getAttribute('aria-expanded', { timeout: 30_000 })) !== String(open)) await toggle.click();
        await expect.poll(() => toggle.getAttribute('aria-expanded')).toBe(String(open));
      };
      await unfold('g-yuanhang', true);
      await unfold('g-quarter', target === 'unfolded');
      await expect.poll(() => group('g-quarter').getByRole('button', { name: '会话操作' }).count(), { timeout: 30_000 })
        .toBe(target === 'unfolded' ? 3 : 0);
      const menu = row(group('g-yuanhang')).getByRole('button', { name: '会话操作' });

      await page.mouse.move(0, 0);
      await menu.focus({ timeout: 30_000 });
      await page.keyboard.press('Enter');
      await pick(page, '移动到分组');
      const dialog = page.getByTestId('move-dialog');
      await dialog.waitFor();
      await tabTo(page, '季度经营复盘');
      await page.keyboard.press('Enter');
      await expect.poll(() => dialog.getByRole('button', { name: '季度经营复盘' }).getAttribute('aria-pressed')).toBe('true');
      await tabTo(page, '确定');
      await page.keyboard.press('Enter');
      await dialog.waitFor({ state: 'detached', timeout: 20_000 });
      await expect.poll(() => row(group('g-yuanhang')).count()).toBe(0);

      const landed = target === 'unfolded'
        ? row(group('g-quarter')).getByRole('button', { name: '会话操作' })
        : page.getByTestId('composer').first();
      await expect.poll(() => isFocused(landed), { timeout: 10_000 }).toBe(true);
    });
  });

  it.each(UIS)('%s: a message sent from the start page leaves focus in the conversation\'s composer, also once the answer is in; 新对话 focuses the new composer', async (ui) => {
    await inApp(app, { world: { signedIn: PREVIEW.identifier, timeScale: 0.05 }, ui, ready: 'main-screen' }, async ({ page }) => {
      const start = page.locator(ui === 'upgrade' ? '[data-testid=start-page] [data-testid=composer]' : '.c-home [data-testid=composer]').first();
      await start.waitFor({ timeout: 30_000 });
      await start.focus();
      await page.keyboard.type('键盘发出的问题');
      await page.keyboard.press('Enter');
      await page.getByTestId('conversation-title').waitFor({ timeout: 20_000 });
      const composer = page.getByTestId('conversation').getByTestId('composer');
      await expect.poll(() => isFocused(composer), { timeout: 20_000 }).toBe(true);
      await page.getByTestId('message-assistant').last().waitFor({ timeout: 30_000 });
      await page.getByTestId('stop').waitFor({ state: 'detached', timeout: 30_000 });
      expect(await isFocused(composer)).toBe(true);

      const fresh = page.getByRole('button', { name: '新对话', exact: true }).first();
      await fresh.focus();
      await page.keyboard.press('Enter');
      await page.getByTestId('conversation-title').waitFor({ state: 'detached' });
      await expect.poll(() => isFocused(start), { timeout: 10_000 }).toBe(true);
      // Pressed again on the start page, it still hands the keys to the composer.
      await fresh.focus();
      await page.keyboard.press('Enter');
      await expect.poll(() => isFocused(start), { timeout: 10_000 }).toBe(true);
    });
  });
});

describe('first fields and the materials panel', () => {
  it.each(UIS)('%s: signing in from the keyboard leaves focus in the start page\'s composer', async (ui) => {
    await inApp(app, { world: {}, ui, ready: 'login-screen' }, async ({ page }) => {
      await expect.poll(() => isFocused(page.getByPlaceholder('输入你的账号'))).toBe(true);
      await page.keyboard.type(PREVIEW.identifier);
      await page.keyboard.press('Tab');
      await page.keyboard.type('pw');
      await page.keyboard.press('Enter');
      const start = page.locator(ui === 'upgrade' ? '[data-testid=start-page] [data-testid=composer]' : '.c-home [data-testid=composer]').first();
      await start.waitFor({ timeout: 30_000 });
      await expect.poll(() => isFocused(start), { timeout: 10_000 }).toBe(true);
    });
  });

  it('the login screen opens on 账号, the set-up screen on its first field', async () => {
    await inApp(app, { ready: 'login-screen' }, async ({ page }) => {
      await expect.poll(() => isFocused(page.getByPlaceholder('输入你的账号'))).toBe(true);
    });
    // A start that fails with the set-up parameter stays on the set-up screen.
    const setup: OpenOptions = {
      world: {},
      before: (core) => core.on('quor_get_deployment_binding', () => { throw new CommandError('binding unreadable'); }),
      ready: async (page) => {
        await page.goto(`${page.url()}?screen=setup`);
        await page.getByTestId('setup-screen').waitFor({ timeout: 30_000 });
      },
    };
    await inApp(app, setup, async ({ page }) => {
      await expect.poll(() => page.evaluate(() => {
        const first = document.querySelector('[data-testid=setup-screen] form')?.querySelector('input, select, textarea');
        return !!first && first === document.activeElement;
      })).toBe(true);
    });
  });

  it('upgrade: Esc with focus on 经营材料 or inside the panel closes it and leaves focus on 经营材料, before a running answer is stopped', async () => {
    await inApp(app, { world: { signedIn: PREVIEW.identifier }, ui: 'upgrade', ready: 'main-screen' }, async ({ page }) => {
      const entry = page.getByTestId('materials-entry');
      const panel = page.getByTestId('materials-panel');
      for (const from of ['the rail', 'the panel'] as const) {
        await entry.focus({ timeout: 30_000 });
        await page.keyboard.press('Enter');
        await panel.waitFor({ timeout: 20_000 });
        expect(await isFocused(entry)).toBe(true);
        if (from === 'the panel') {
          await panel.getByRole('button').first().waitFor({ timeout: 20_000 });
          for (let i = 0; i < 80 && !(await panel.evaluate((el) => el.contains(document.activeElement))); i++) await page.keyboard.press('Tab');
          expect(await panel.evaluate((el) => el.contains(document.activeElement))).toBe(true);
        }
        await page.keyboard.press('Escape');
        await panel.waitFor({ state: 'detached', timeout: 10_000 });
        await expect.poll(() => isFocused(entry), { timeout: 10_000, message: `Esc from ${from}` }).toBe(true);
      }
    });
  });
});

const RING = readFileSync(resolve(__dirname, '..', '..', 'tests', 'e2e', 'focus_ring.js'), 'utf8');

/** The unfocused look of every control Tab can reach, kept on the page for `ringMissing`. */
const keepLooks = (page: Page) => page.evaluate((body) => {
  const { look } = new Function(body)() as { look: (e: Element) => string[] };
  const looks = new Map<Element, string[]>();
  for (const e of document.querySelectorAll<HTMLElement>('a[href], button, input, select, textarea, summary, [tabindex]')) {
    if (e.tabIndex >= 0 && e !== document.activeElement && e.getClientRects().length) looks.set(e, look(e));
  }
  (window as unknown as { unfocusedLooks: Map<Element, string[]> }).unfocusedLooks = looks;
}, RING);

/** The focused control's name when it shows no ring it lacks unfocused; '' when it does (or is not a kept control). */
const ringMissing = (page: Page) => page.evaluate((body) => {
  const { look, ringShows } = new Function(body)() as { look: (e: Element) => string[]; ringShows: (a: string[], b: string[]) => boolean };
  const e = document.activeElement;
  const before = e && (window as unknown as { unfocusedLooks: Map<Element, string[]> }).unfocusedLooks.get(e);
  if (!e || !before || ringShows(look(e), before)) return '';
  return `${e.tagName.toLowerCase()} ${(e.getAttribute('aria-label') || e.textContent || '').trim().slice(0, 20)}`;
}, RING);

describe('focus rings', () => {
  const SCREENS = UIS.flatMap((ui) => [
    { ui, screen: 'start page', open: async (page: Page) => { await page.getByTestId('composer').first().waitFor({ timeout: 30_000 }); } },
    { ui, screen: 'conversation', open: (page: Page) => openConversation(page, ui, CONVERSATION) },
  ]);
  it.each(SCREENS)('$ui $screen: each control Tab reaches shows a focus ring, the composer\'s field too', async ({ ui, open }) => {
    await inApp(app, { world: { signedIn: PREVIEW.identifier }, ui, ready: 'main-screen' }, async ({ page }) => {
      await open(page);
      await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
      await keepLooks(page);
      const missing = new Set<string>();
      let composer = false;
      for (let i = 0; i < 150; i++) {
        await page.keyboard.press('Tab');
        const name = await ringMissing(page);
        if (name) missing.add(name);
        composer ||= await page.evaluate(() => document.activeElement?.matches('[data-testid=composer]') ?? false);
      }
      expect(composer).toBe(true);
      expect([...missing]).toEqual([]);
    });
  }, 120_000);
});

describe('Tab inside a dialog and a list', () => {
  const openSettings = async (page: Page, ui: Ui) => {
    if (ui === 'classic') await page.getByTestId('open-settings').click({ timeout: 30_000 });
    else {
      await page.getByRole('button', { name: '账户', exact: true }).click({ timeout: 30_000 });
      await page.getByRole('menu', { name: '账户' }).getByRole('menuitem', { name: '设置' }).click();
    }
    await page.getByRole('dialog', { name: '设置' }).waitFor();
  };

  it.each(UIS)('%s 设置: Tab and Shift+Tab go round its controls and never leave it', async (ui) => {
    await inApp(app, { world: { signedIn: PREVIEW.identifier }, ui, ready: 'main-screen' }, async ({ page }) => {
      await openSettings(page, ui);
      const dialog = page.getByRole('dialog', { name: '设置' });
      const inside = () => dialog.evaluate((d) => d.contains(document.activeElement));
      const count = await dialog.evaluate((d) => d.querySelectorAll('button, input, select, textarea, [tabindex]').length);
      for (const key of ['Tab', 'Shift+Tab']) {
        const left: string[] = [];
        for (let i = 0; i < count + 3; i++) {
          await page.keyboard.press(key);
          if (!(await inside())) left.push((await focused(page)).text.slice(0, 20) || (await focused(page)).on);
        }
        expect(left, key).toEqual([]);
      }
    });
  }, 120_000);

  it.each(UIS)('%s at 820 × 560: Shift+Tab from a conversation\'s row reaches the 会话操作 of the row above', async (ui) => {
    await inApp(app, { world: { signedIn: PREVIEW.identifier }, ui, size: [820, 560], ready: 'main-screen' }, async ({ page }) => {
      await openConversation(page, ui, CONVERSATION);
      const rows = page.locator(ui === 'upgrade' ? '[data-testid=session-row]' : '.c-session');
      const open = page.locator(ui === 'upgrade' ? '[data-testid=session-row] .u-row-main' : '.c-session .c-session-open');
      await expect.poll(() => rows.count()).toBeGreaterThan(1);
      await open.nth(1).focus();
      await page.keyboard.press('Shift+Tab');
      await expect.poll(() => focused(page)).toMatchObject({ text: '会话操作' });
      expect(await rows.nth(0).evaluate((r) => r.contains(document.activeElement))).toBe(true);
    });
  }, 120_000);
});
