// The hostile world's longest texts (a tag, an override, the words, 3,000
// characters of padding, a bell, a C1 next-line and markup) where a screen
// shows them on their own line, in a sentence, in a field or as a chip: each
// keeps to a few lines (the whole text in its tooltip) or is cut, is shown
// without the characters that reorder or hide it, and leaves the screen's own
// controls in view.
import type { Locator, Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { servedApp } from './harness';
import { uncleanTexts } from './cleanProbe';
import { inApp } from './opener';
import { PREVIEW } from './scenarios/world';
import type { Handler, StandInCore } from './standInCore';

const app = servedApp();

type Ui = 'upgrade' | 'classic';
const UIS: Ui[] = ['upgrade', 'classic'];
/** Controls and direction characters, what a shown text must not keep. */
/** The hostile world's padding, by which its longest texts are found. */
const PADDING = /字{50}/;
const RAW = /[\u0000-\u0008\u000b-\u001f\u007f-\u009f\u200e\u200f\u202a-\u202e\u2066-\u2069]/;

type Extra = { handlers?: Record<string, Handler>; before?: (core: StandInCore) => unknown; size?: readonly [number, number] };
const hostile = (ui: Ui, extra: Extra = {}) => ({
  world: { signedIn: PREVIEW.identifier, hostile: true, timeScale: 0.05, handlers: extra.handlers }, ui, before: extra.before, size: extra.size,
});
/**
 * The hostile world with its places hostile as well: the padded item's times unreadable and enums unknown, ids
 * bent, and bootstrap's profile and intents wrapped (the intents ending in a null).
 */
const hostilePlaces = (ui: Ui, extra: Extra = {}) => {
  const options = hostile(ui, extra);
  return { ...options, world: { ...options.world, scenario: () => ({ hostile_places: true }) } };
};

/** Shown texts under `scope` holding an enum the page does not know, as it came. */
const unknownShown = (page: Page, scope: string) => page.locator(scope).evaluateAll((els) => (
  els.map((e) => e.textContent ?? '').filter((t) => t.includes('unheard_of_')).map((t) => t.replace(/字+/g, '…').slice(0, 80))));

/** How many of its own lines an element's box holds. */
const linesOf = (el: Locator) => el.evaluate((e) => {
  const s = getComputedStyle(e);
  const line = parseFloat(s.lineHeight) || parseFloat(s.fontSize) * 1.4;
  return Math.round(e.getBoundingClientRect().height / line);
});

/** An element's tooltip: the page moves a `title` into its own tooltip's `data-tip`. */
const tipOf = async (el: Locator) => (await el.getAttribute('data-tip')) || (await el.getAttribute('title')) || '';

/** Whether an element lies within the window. */
const inWindow = (el: Locator) => el.evaluate((e) => {
  const r = e.getBoundingClientRect();
  return r.height > 0 && r.top >= 0 && r.bottom <= window.innerHeight;
});

/**
 * Elements under `scope` whose own text is the padded one (at least 2,000
 * characters) and that are taller than `max` of their lines, each with its
 * height in lines and its start.
 */
function tallTexts(page: Page, scope: string, max = 6): Promise<string[]> {
  return page.evaluate(([selector, most]) => {
    const out: string[] = [];
    for (const root of document.querySelectorAll(selector as string)) {
      for (const el of [root, ...root.querySelectorAll('*')] as HTMLElement[]) {
        const own = [...el.childNodes].filter((n) => n.nodeType === Node.TEXT_NODE).map((n) => n.nodeValue ?? '').join('');
        if (own.length < 2000 || el.getClientRects().length === 0) continue;
        const s = getComputedStyle(el);
        const line = parseFloat(s.lineHeight) || parseFloat(s.fontSize) * 1.4;
        const lines = Math.round(el.getBoundingClientRect().height / line);
        if (lines > (most as number)) out.push(`${el.tagName.toLowerCase()}.${el.className}: ${lines} lines: ${JSON.stringify(own.slice(0, 24))}`);
      }
    }
    return out;
  }, [scope, max] as const);
}

describe('a suggestion\'s sheet', () => {
  it.each(UIS)('%s: the padded suggestion\'s heading keeps to three lines and leaves the card\'s actions in view', async (ui) => {
    await inApp(app, hostile(ui, { size: [1280, 800] }), async ({ page }) => {
      let panel: Locator;
      if (ui === 'upgrade') {
        await page.getByRole('button', { name: '展开驾驶舱' }).click({ timeout: 30_000 });
        panel = page.getByTestId('work-panel');
      } else {
        panel = page.getByTestId('right-panel');
      }
      await panel.getByRole('button', { name: /^解决方案待确认/ }).click({ timeout: 30_000 });
      const padded = panel.locator('li.q-s2m-row', { hasText: PADDING }).first();
      await padded.getByRole('button').first().click({ timeout: 30_000 });
      const sheet = page.getByTestId('centre-detail');
      const heading = sheet.locator('h2');
      await heading.waitFor({ timeout: 30_000 });
      expect(await linesOf(heading)).toBeLessThanOrEqual(3);
      expect((await tipOf(heading)).length).toBeGreaterThanOrEqual(2900);
      const actions = page.getByTestId('s2m-sheet').locator('footer button');
      await actions.first().waitFor({ timeout: 30_000 });
      for (const b of await actions.all()) expect({ button: await b.textContent(), inView: await inWindow(b) }).toMatchObject({ inView: true });
      expect(await uncleanTexts(page, '[data-testid=centre-detail]')).toEqual([]);
      // Its summary and every line of its sections keep to a few lines as well, each whole in its tooltip.
      expect(await tallTexts(page, '[data-testid=s2m-sheet]')).toEqual([]);
      const line = page.getByTestId('s2m-sheet').locator('.q-s2m-line', { hasText: PADDING }).first();
      expect((await tipOf(line)).length).toBeGreaterThanOrEqual(2900);
    });
  });
});

describe('the start page in the hostile world with its places hostile', () => {
  // [ui, the launcher's intents, the profile's name and unit]
  const STARTS: Array<[Ui, string, string]> = [
    ['upgrade', '.u-launcher-intents .q-chip', '.u-account'],
    ['classic', '.c-pills .c-pill', '.c-profile'],
  ];
  it.each(STARTS)('%s: signs in over intents ending in a null, each intent one clean line, the profile and the to-dos clean', async (ui, chips, profile) => {
    await inApp(app, hostilePlaces(ui, { size: [1280, 800] }), async ({ page }) => {
      const chip = page.locator(chips, { hasText: PADDING }).first();
      await chip.waitFor({ timeout: 30_000 });
      expect(await tallTexts(page, chips, 1)).toEqual([]);
      expect(await linesOf(chip.locator('.q-clamp'))).toBeLessThanOrEqual(1);
      const tip = await tipOf(chip);
      expect(tip).toMatch(/我刚开完一个会/);
      expect(RAW.test(tip)).toBe(false);
      await page.locator(profile).waitFor({ timeout: 30_000 });
      expect(await uncleanTexts(page, `${chips}, ${profile}`)).toEqual([]);
      // A to-do whose time no reader reads shows it cleaned, as do the standing items' members once unfolded.
      await page.locator('.q-todo-due, .c-standing-head').first().waitFor({ timeout: 30_000 });
      const standing = page.locator('.q-radar-standing .q-radar-head, .c-standing-head');
      for (const head of await standing.all()) await head.click();
      await page.locator('.q-radar-members li, .c-standing-body li').first().waitFor({ timeout: 30_000 });
      expect(await uncleanTexts(page, '[data-testid=start-page], [data-testid=attention-home]')).toEqual([]);
      // The standing group's explanation keeps to a few lines, whole in its tooltip.
      expect(await tallTexts(page, '.q-radar-standing, [data-testid=standing]')).toEqual([]);
      // At the smallest window the intents scroll sideways in one row: the padded one stays within the row's box.
      await page.setViewportSize({ width: 820, height: 560 });
      const row = page.locator(chips).first().locator('..');
      await expect.poll(async () => {
        const [box, inner] = [await row.boundingBox(), await chip.boundingBox()];
        return inner!.width <= box!.width;
      }, { timeout: 30_000 }).toBe(true);
    });
  });
});

describe('the classic material inbox in the hostile world with its places hostile', () => {
  it('classic: a kind the page does not know shows its own word and the "来自 … 提交" line keeps to two lines', async () => {
    await inApp(app, hostilePlaces('classic', { size: [1280, 800] }), async ({ page }) => {
      const panel = page.getByTestId('right-panel');
      await panel.getByRole('button', { name: /^材料收件箱/ }).click({ timeout: 30_000 });
      const rows = panel.locator('.c-inbox-row');
      await rows.filter({ hasText: PADDING }).first().waitFor({ timeout: 30_000 });
      expect(await unknownShown(page, '.c-inbox-row, .c-inbox-group')).toEqual([]);
      expect(await tallTexts(page, '.c-inbox-row', 2)).toEqual([]);
      const meta = rows.filter({ hasText: PADDING }).locator('.c-inbox-meta small').first();
      expect(await linesOf(meta)).toBeLessThanOrEqual(2);
      expect(await uncleanTexts(page, '[data-testid=right-panel]')).toEqual([]);
    });
  });
});

describe('the business-flow task', () => {
  // [flow, its tab, what the task must still show in the window]
  const FLOWS: Array<[string, string, string]> = [
    ['flow_107', '失败', '订单号'],
    ['flow_101', '待处理', '拆分比例 2'],
  ];
  it.each(FLOWS)('upgrade: %s keeps the padded person\'s name to a few lines, in its row and in the notices', async (flow, tab, stillShown) => {
    await inApp(app, hostile('upgrade', { size: [1280, 800] }), async ({ page }) => {
      await page.getByTestId('rail').getByRole('button', { name: /^待办/ }).first().click({ timeout: 30_000 });
      const todo = page.getByTestId('todo-page');
      await todo.locator('[data-source=flows]').click({ timeout: 30_000 });
      await todo.getByRole('tab', { name: new RegExp(`^${tab}`) }).click({ timeout: 30_000 });
      await todo.locator(`[data-key=${flow}] .q-link`).click({ timeout: 30_000 });
      const task = page.getByTestId('flow-task');
      await task.locator('.q-flow-split').first().waitFor({ timeout: 30_000 });
      // The names have come: every split shows a person.
      await expect.poll(() => task.textContent(), { timeout: 30_000 }).toMatch(/字字字/);
      expect(await tallTexts(page, '[data-testid=flow-task]')).toEqual([]);
      expect(await uncleanTexts(page, '[data-testid=flow-task]')).toEqual([]);
      const label = task.getByText(stillShown, { exact: true }).first();
      await label.scrollIntoViewIfNeeded();
      expect(await linesOf(label)).toBeLessThanOrEqual(2);
      const height = await task.evaluate((e) => e.scrollHeight);
      expect(height).toBeLessThan(2000);
    });
  });
});

/**
 * Opens an object page: the upgrade UI's 经营本体 opens its first object, a customer; the classic UI searches
 * for one by `name`.
 */
async function openObject(page: Page, ui: Ui, name: string): Promise<Locator> {
  const object = page.locator('.q-object-page');
  if (ui === 'upgrade') {
    await page.getByTestId('rail').waitFor({ timeout: 30_000 });
    await page.locator('.u-menu-item', { hasText: '经营本体' }).click();
  } else {
    const field = page.getByTestId('sidebar-search');
    await field.fill(name, { timeout: 30_000 });
    await field.press('Enter');
    const choice = object.locator('.q-object-choices button').first();
    await Promise.race([choice.waitFor({ timeout: 30_000 }).then(() => choice.click()).catch(() => undefined), object.locator('.q-object-fields').first().waitFor({ timeout: 30_000 })]);
  }
  await object.locator('.q-object-fields').first().waitFor({ timeout: 30_000 });
  return object;
}

describe('an object\'s facts', () => {
  it.each(UIS)('%s: the padded fact\'s label and value keep to a few lines, each whole in its tooltip', async (ui) => {
    await inApp(app, hostile(ui, { size: [1280, 800] }), async ({ page }) => {
      const object = await openObject(page, ui, '远航物流续约');
      const facts = object.locator('.q-object-block dl:not(.q-object-fields) > div');
      await facts.filter({ hasText: PADDING }).first().waitFor({ timeout: 30_000 });
      expect(await tallTexts(page, '.q-object-block dl')).toEqual([]);
      const padded = facts.filter({ hasText: PADDING }).first();
      for (const part of [padded.locator('dt'), padded.locator('dd')]) {
        if (PADDING.test(await part.textContent() ?? '')) expect((await tipOf(part)).length).toBeGreaterThanOrEqual(2000);
      }
    });
  });
});

describe('an object\'s lines', () => {
  it.each(UIS)('%s: judgement, activities, risks and next steps with their 责任人 keep to a few lines, each whole in its tooltip', async (ui) => {
    await inApp(app, hostile(ui, { size: [1280, 800] }), async ({ page }) => {
      const object = await openObject(page, ui, '远航物流续约');
      await object.locator('.q-object-block').filter({ hasText: PADDING }).first().waitFor({ timeout: 30_000 });
      // (An unfolded question's or evidence's text is a detail body, read in its scrolling page.)
      expect(await tallTexts(page, '.q-object-judgement, .q-object-signals, .q-object-header, .q-object-activity, .q-object-columns')).toEqual([]);
      const owner = object.getByText(/^责任人 /).filter({ hasText: PADDING }).first();
      if (await owner.count()) expect((await tipOf(owner)).length).toBeGreaterThanOrEqual(2000);
    });
  });
});

describe('我的收藏', () => {
  it('upgrade: a bookmark\'s padded name is shown clean on one line and opens its object by its reference', async () => {
    const before = async (core: StandInCore) => {
      // Bookmarked before this session, as the user did in an earlier one.
      core.on('quor_list_object_bookmarks', () => ({ items: [{ object_ref: { type: 'opportunity', id: 'O-2002' }, display_name: `⟦t1⟧\u202e远航物流续约${'字'.repeat(3000)}\u0007\u0085<b>x</b>` }] }));
    };
    await inApp(app, hostile('upgrade', { before, size: [1280, 800] }), async ({ page, core }) => {
      await page.getByTestId('rail').waitFor({ timeout: 30_000 });
      await page.locator('.u-menu-item', { hasText: '经营本体' }).click();
      const bookmarks = page.locator('.u-objects-bookmarks');
      const link = bookmarks.getByRole('button', { name: /远航物流续约/ });
      await link.waitFor({ timeout: 30_000 });
      expect(await uncleanTexts(page, '.u-objects-bookmarks')).toEqual([]);
      expect(await tallTexts(page, '.u-objects-bookmarks', 2)).toEqual([]);
      expect(await bookmarks.evaluate((e) => e.getBoundingClientRect().height)).toBeLessThan(200);
      expect(RAW.test(await tipOf(link.locator('[title]').or(link).first()))).toBe(false);
      const reads = core.calls.filter((c) => c.cmd === 'quor_object_workbench_read').length;
      await link.click();
      await expect.poll(() => core.calls.filter((c) => c.cmd === 'quor_object_workbench_read').length, { timeout: 30_000 }).toBeGreaterThan(reads);
      expect(core.calls.filter((c) => c.cmd === 'quor_object_workbench_read').at(-1)!.args).toMatchObject({ objectRef: { type: 'opportunity', id: 'O-2002' } });
      const queries = core.calls.filter((c) => c.cmd === 'quor_search_workspace_aggregate').map((c) => String(c.args.query));
      expect(queries.some((q) => q.includes('远航物流续约'))).toBe(true);
      expect(queries.filter((q) => RAW.test(q))).toEqual([]);
    });
  });
});

describe('a time the page cannot read', () => {
  const UNREADABLE = '昨天\u202e午下\u0007';
  it.each(UIS)('%s: an object\'s refresh time that is no time shows without its control and direction characters', async (ui) => {
    const before = (core: StandInCore) => {
      const base = core.world!.handlers().quor_object_workbench_read;
      core.on('quor_object_workbench_read', async (args, c) => {
        const reply = await base(args, c) as { brief?: { object_header?: Record<string, unknown>; activities?: Array<Record<string, unknown>> } };
        if (reply.brief?.object_header) reply.brief.object_header.refreshed_at = UNREADABLE;
        for (const a of reply.brief?.activities ?? []) a.occurred_at = UNREADABLE;
        return reply;
      });
    };
    await inApp(app, { world: { signedIn: PREVIEW.identifier, timeScale: 0.05 }, ui, before, size: [1280, 800] as const }, async ({ page }) => {
      const object = await openObject(page, ui, '远航物流仓储调度二期');
      const refreshed = object.getByText(/^更新 /).first();
      await refreshed.waitFor({ timeout: 30_000 });
      expect(await refreshed.textContent()).toBe('更新 昨天午下');
      expect(await uncleanTexts(page, '.q-object-page')).toEqual([]);
    });
  });
});

describe('the recording editors', () => {
  /** Opens the recordings library of either UI. */
  async function openLibrary(page: Page, ui: Ui): Promise<void> {
    if (ui === 'upgrade') {
      await page.getByTestId('materials-entry').click({ timeout: 30_000 });
      await page.locator('.u-materials-categories [data-key="recording"]').click();
    } else {
      await page.getByTestId('open-recordings').click({ timeout: 30_000 });
    }
  }

  it.each(UIS)('%s: 个人热词 and a template\'s editor start from the stored text as it reads, and save what they show', async (ui) => {
    await inApp(app, hostile(ui), async ({ page, core }) => {
      await openLibrary(page, ui);
      await page.getByRole('button', { name: '个人热词' }).click({ timeout: 30_000 });
      const words = page.getByTestId('hotwords-dialog').getByRole('textbox');
      await expect.poll(() => words.inputValue(), { timeout: 30_000 }).toContain('Quor');
      const shownWords = await words.inputValue();
      expect(RAW.test(shownWords), JSON.stringify(shownWords.slice(0, 80))).toBe(false);
      await page.getByTestId('hotwords-dialog').getByRole('button', { name: '保存' }).click();
      await expect.poll(() => core.calls.filter((c) => c.cmd === 'quor_recordings_save_hotwords').length, { timeout: 30_000 }).toBe(1);
      const saved = core.calls.find((c) => c.cmd === 'quor_recordings_save_hotwords')!.args.hotwords as string[];
      expect(saved).toEqual(shownWords.split('\n'));

      await page.getByRole('button', { name: '纪要模板' }).click();
      const manager = page.getByTestId('template-manager');
      await manager.locator('li[data-key] button').first().click({ timeout: 30_000 });
      const editor = manager.locator('textarea');
      await expect.poll(() => editor.inputValue(), { timeout: 30_000 }).toContain('{{title}}');
      const content = await editor.inputValue();
      expect(RAW.test(content), JSON.stringify(content.slice(0, 80))).toBe(false);
      // A change typed in, with a direction override pasted along: what is saved reads as the field does.
      await editor.fill(`${content}\n\u202e补充`);
      await manager.getByRole('button', { name: '保存', exact: true }).click();
      await expect.poll(() => core.calls.filter((c) => c.cmd === 'quor_recordings_templates' && typeof c.args.content === 'string').length, { timeout: 30_000 }).toBe(1);
      const sent = String(core.calls.find((c) => c.cmd === 'quor_recordings_templates' && typeof c.args.content === 'string')!.args.content);
      expect(sent).toBe(`${content}\n补充`);
    });
  });

  it.each(UIS)("%s: 编辑会议标题 starts from the meeting's title as it reads, and saves what it shows", async (ui) => {
    await inApp(app, hostile(ui), async ({ page, core }) => {
      await openLibrary(page, ui);
      const rows = ui === 'upgrade' ? '[data-testid=library-row]' : '.c-rec-list > li';
      const key = await page.locator(rows).filter({ hasText: '远航物流续约复盘会' }).first().getAttribute('data-key', { timeout: 30_000 });
      // The row by its key: its title gives way to the field while it is edited.
      const row = page.locator(`${rows}[data-key="${key}"]`);
      if (ui === 'upgrade') {
        await row.getByRole('button', { name: '更多操作' }).click({ timeout: 30_000 });
        await page.getByRole('menuitem', { name: '编辑会议标题' }).click();
      } else {
        await row.getByRole('button', { name: '编辑会议标题' }).click({ timeout: 30_000 });
      }
      const field = row.getByRole('textbox', { name: '编辑会议标题' });
      const shown = await field.inputValue();
      expect(shown).toContain('远航物流续约复盘会');
      expect(RAW.test(shown), JSON.stringify(shown.slice(0, 80))).toBe(false);
      await field.press('Enter');
      await expect.poll(() => core.calls.filter((c) => c.cmd === 'quor_recordings_update_title').length, { timeout: 30_000 }).toBe(1);
      expect(core.calls.find((c) => c.cmd === 'quor_recordings_update_title')!.args.title).toBe(shown);
    });
  });
});

describe('a referenced material', () => {
  it('upgrade: 引用到对话 puts the padded material in the composer at the smallest window as a chip of one clean line, its name as its tooltip and its tag whole', async () => {
    await inApp(app, hostile('upgrade', { size: [820, 640] }), async ({ page }) => {
      await page.getByTestId('materials-entry').click({ timeout: 30_000 });
      const padded = page.locator('.u-material', { hasText: PADDING }).first();
      await padded.getByRole('button', { name: '材料操作' }).click({ timeout: 30_000 });
      await page.getByRole('menuitem', { name: '引用到对话' }).click();
      const chip = page.locator('.q-file-chip').first();
      await chip.waitFor({ timeout: 30_000 });
      const name = chip.locator('.q-chip-name');
      expect(await uncleanTexts(page, '.q-composer-chips')).toEqual([]);
      const shown = String(await name.textContent());
      expect(shown).toMatch(/远航物流.*\.md$/);
      expect(RAW.test(shown)).toBe(false);
      expect(await tipOf(name)).toBe(shown);
      expect(await linesOf(name)).toBeLessThanOrEqual(1);
      // The kind's tag keeps its word on one line beside the cut name.
      const tag = chip.locator('.q-chip-tag');
      expect(await tag.textContent()).toBeTruthy();
      expect(await linesOf(tag)).toBe(1);
      // The chip stays within the composer, and the composer within the window.
      const [chipBox, composer] = [await chip.boundingBox(), await page.locator('.q-compose').first().boundingBox()];
      expect(chipBox!.x + chipBox!.width).toBeLessThanOrEqual(composer!.x + composer!.width + 1);
      expect(composer!.height).toBeLessThan(400);
    });
  });
});

describe('the classic workbench', () => {
  it('classic: choosing the padded object in 远航\'s aggregate shows its name cut in the list box and keeps the workbench from scrolling sideways', async () => {
    await inApp(app, hostile('classic', { size: [820, 640] }), async ({ page }) => {
      await page.locator('.c-search input').fill('远航', { timeout: 30_000 });
      await page.getByRole('button', { name: '查看「远航」的全部聚合' }).click({ timeout: 30_000 });
      const workbench = page.getByTestId('workbench');
      await workbench.waitFor({ timeout: 30_000 });
      await page.locator('.q-object-choices button', { hasText: PADDING }).first().click({ timeout: 30_000 });
      await page.locator('.c-workbench-switch select').waitFor({ timeout: 30_000 });
      // The list box's choice is the padded name, cut to a few words: the engine lays a choice out whole.
      const chosen = await page.locator('.c-workbench-switch select').evaluate((e: HTMLSelectElement) => e.selectedOptions[0]?.text ?? '');
      expect(chosen).toMatch(/^商机 · .*远航物流续约.*…$/);
      expect(chosen.length).toBeLessThan(60);
      const [scroll, client] = await workbench.evaluate((w) => [w.scrollWidth, w.clientWidth]);
      expect(scroll).toBeLessThanOrEqual(client + 1);
    });
  });
});

describe("the user's groups in the hostile worlds", () => {
  // [ui, a group's shown name]
  const HEADS: Array<[Ui, string]> = [
    ['upgrade', '[data-testid=session-group] .u-group-head .u-row-title'],
    ['classic', '.c-group .c-group-name'],
  ];
  const WORLDS = [['plain', hostile], ['with its places hostile', hostilePlaces]] as const;
  const CASES = HEADS.flatMap(([ui, head]) => WORLDS.map(([name, open]) => [ui, name, head, open] as const));
  it.each(CASES)('%s, %s: both groups are listed under their names', async (ui, _name, head, open) => {
    await inApp(app, open(ui, { size: [1280, 800] }), async ({ page }) => {
      for (const title of ['远航物流续约', '季度经营复盘']) await page.locator(head, { hasText: title }).first().waitFor({ timeout: 30_000 });
      expect(await uncleanTexts(page, head)).toEqual([]);
    });
  });
});

describe("an answer's attribution report", () => {
  /** A sample conversation with an answer that keeps its id in the hostile world, as it came or bent. */
  const ONE = ':is([data-key="sess_sample_01"], [data-key^="sess_sample_01 "])';
  /** Opens it in either UI. */
  async function openAnswered(page: Page, ui: Ui): Promise<void> {
    const row = ui === 'upgrade'
      ? page.locator(`[data-testid=session-row]${ONE} .u-row-main`)
      : page.locator(`.c-session${ONE} .c-session-open`);
    const closed = page.locator(ui === 'upgrade' ? '.u-group-toggle[aria-expanded=false]' : '.c-group-title[aria-expanded=false]');
    // Groups unfold one at a time until the row shows: the lists arrive after the frame, and a list read afresh
    // draws its rows anew, so the press is made again until it lands.
    await expect.poll(async () => {
      if (await row.first().isVisible()) {
        try {
          await row.first().click({ timeout: 5_000 });
          return true;
        } catch {
          return false;
        }
      }
      if ((await closed.count()) > 0) await closed.first().click();
      return false;
    }, { timeout: 60_000 }).toBe(true);
  }

  it.each(UIS)('%s: an evidence item of a kind the page does not know shows its kind clean and short', async (ui) => {
    await inApp(app, hostilePlaces(ui), async ({ page }) => {
      await openAnswered(page, ui);
      const answer = page.getByTestId('message-assistant').last();
      await answer.getByRole('button', { name: '辣鸡回答' }).click({ timeout: 30_000 });
      await answer.getByRole('radio', { name: '事实陈述错误' }).click();
      await answer.getByRole('button', { name: '提交' }).click();
      await answer.getByRole('button', { name: '回答错误归因' }).click({ timeout: 60_000 });
      const report = page.getByRole('dialog', { name: '回答错误归因' }).locator('.markdown-body');
      await expect.poll(() => report.textContent(), { timeout: 30_000 }).toContain('证据：');
      expect(await unknownShown(page, '[role=dialog] .markdown-body li')).toEqual([]);
      const kinds = await report.locator('li').evaluateAll((items) => items.map((li) => li.textContent ?? '')
        .filter((t) => !/^(user_id|trace_id|LLM|时间线|证据台账|thinking)/.test(t)).map((t) => t.split(': ')[0]));
      expect(kinds.length).toBeGreaterThan(0);
      for (const kind of kinds) expect([...kind].length, kind.slice(0, 60)).toBeLessThanOrEqual(41);
      expect(await uncleanTexts(page, '[role=dialog] .markdown-body')).toEqual([]);
    });
  }, 120_000);
});

describe('the delete confirmations', () => {
  const PADDED = `⟦t1⟧\u202e星河零售试点验收${'字'.repeat(3000)}\u0007`;
  /** The sessions as listed, 星河零售试点验收 with a padded title. */
  const before = (core: StandInCore) => {
    const base = core.world!.handlers().quor_list_sessions;
    core.on('quor_list_sessions', async (args, c) => {
      const reply = await base(args, c) as Array<{ title?: string }>;
      return reply.map((s) => (s.title === '星河零售试点验收' ? { ...s, title: PADDED } : s));
    });
  };
  // [ui, a conversation's row, a group's toggle while folded]
  const UI_ROWS: Array<[Ui, string, string]> = [
    ['upgrade', '[data-testid=session-row]', '.u-group-toggle[aria-expanded=false]'],
    ['classic', '.c-session', '.c-group-title[aria-expanded=false]'],
  ];
  it.each(UI_ROWS)("%s: a padded conversation's name is cut inside the sentence, whole in its tooltip, and the buttons stay in view", async (ui, rows, closed) => {
    await inApp(app, { world: { signedIn: PREVIEW.identifier, timeScale: 0.05 }, ui, before, size: [1280, 800] as const }, async ({ page }) => {
      const padded = page.locator(rows, { hasText: /星河零售试点验收字字/ }).first();
      // Groups unfold one at a time until the row shows: the lists arrive after the frame.
      await expect.poll(async () => {
        if ((await padded.count()) > 0) return true;
        if ((await page.locator(closed).count()) > 0) await page.locator(closed).first().click();
        return false;
      }, { timeout: 30_000 }).toBe(true);
      await padded.hover();
      await padded.getByRole('button', { name: '会话操作' }).click();
      await page.getByRole('menuitem', { name: '删除会话' }).click();
      const dialog = page.getByRole('dialog', { name: '删除对话？' });
      const body = dialog.locator('p', { hasText: /^确认删除「/ });
      await body.waitFor({ timeout: 30_000 });
      expect(await linesOf(body)).toBeLessThanOrEqual(4);
      expect(await body.textContent()).toMatch(/^确认删除「⟦t1⟧星河零售试点验收字+…」吗？删除后，该对话将无法恢复。$/);
      expect(await tipOf(body)).toBe(`⟦t1⟧星河零售试点验收${'字'.repeat(3000)}`);
      expect(await uncleanTexts(page, '[role=dialog]')).toEqual([]);
      for (const name of ['取消', '删除']) expect(await inWindow(dialog.getByRole('button', { name, exact: true }))).toBe(true);
    });
  });

  it.each(UI_ROWS)("%s: the hostile world's padded group's name is cut inside its deletion's sentence, whole in its tooltip", async (ui) => {
    await inApp(app, hostile(ui, { size: [1280, 800] }), async ({ page }) => {
      const head = page.locator(ui === 'upgrade' ? '[data-testid=session-group] .u-group-head' : '.c-group', { hasText: /季度经营复盘字字/ }).first();
      await head.waitFor({ timeout: 30_000 });
      await head.hover();
      await head.getByRole('button', { name: '分组操作' }).click();
      await page.getByRole('menuitem', { name: '删除分组' }).click();
      const dialog = page.getByRole('dialog', { name: '删除分组？' });
      const body = dialog.locator('p', { hasText: /^删除「/ });
      await body.waitFor({ timeout: 30_000 });
      expect(await linesOf(body)).toBeLessThanOrEqual(4);
      expect(await body.textContent()).toMatch(/^删除「⟦t\d+⟧季度经营复盘字+…」后，/);
      expect((await tipOf(body)).length).toBeGreaterThanOrEqual(2900);
      expect(await uncleanTexts(page, '[role=dialog]')).toEqual([]);
    });
  });
});
