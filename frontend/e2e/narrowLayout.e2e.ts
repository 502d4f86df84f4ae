// The upgrade workbench and the screens both UIs share, at the smallest
// supported window with the side panels open (820 × 560) and at 1440 × 960:
// the to-do page and its notifications, suggestion rows, an opportunity's
// stages, the settings' choices, the rail's open entry, Markdown headings in
// sheets and cards, answer tables and their file buttons, the start page's
// composer, and the recording dock kept off what the user must reach and
// whole beside an open panel.
import type { Locator, Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { servedApp, type Session } from './harness';
import { coveredControls, textUnder } from './layoutProbe';
import { visibleLines } from './lineProbe';
import { inApp, type OpenOptions } from './opener';
import { PREVIEW, PREVIEW_NEW } from './scenarios/world';
import { StandInCore } from './standInCore';
import { UpgradeShellPage } from './pages/upgradeShell';
import { dockElsewhere, FAST_RECORDER } from './pages/recordingDock';

const app = servedApp();

/** Both side regions open at their default sizes. */
const PANELS = { 'quor.panel-layout.v2': JSON.stringify({ leftSize: 18, rightSize: 32, leftCollapsed: false, rightCollapsed: false, version: 2 }) };

const CLASSIC_PANELS = { 'quor.panel-layout.v1': JSON.stringify({ leftSize: 18, rightSize: 32, leftCollapsed: false, rightCollapsed: false }) };

const withUpgrade = (size: readonly [number, number], run: (s: Session) => Promise<void>, options: Partial<OpenOptions> = {}) =>
  inApp(app, { world: { signedIn: PREVIEW.identifier }, ui: 'upgrade', storage: PANELS, size, ready: 'rail', ...options }, run);

const box = async (l: Locator) => (await l.boundingBox())!;

const left = (l: Locator) => l.evaluateAll((es) => es.map((e) => Math.round(e.getBoundingClientRect().left)));

const menu = (page: Page, name: string) => page.locator('.u-menu-item', { hasText: name }).click();

describe('to-do page', () => {
  /** A notification whose body is some 20,000 characters long. */
  const LONG = {
    id: 'ntf_long', notification_id: 'ntf_long', title: '远航物流续约合同审批意见汇总', summary: '审批意见汇总',
    body: '法务、财务与交付三方对续约合同的意见：付款节点需与验收挂钩，违约金条款按新版模板执行。'.repeat(500),
    received_at: new Date(Date.now() - 5 * 60_000).toISOString(), unread: true, archived_at: null,
  };
  const withLongNotification = (core: StandInCore) => {
    const world = core.world!.handlers();
    core.on('quor_list_notifications', async (args, c) => {
      const reply = await world.quor_list_notifications(args, c) as { notifications: unknown[] };
      return { notifications: [LONG, ...reply.notifications] };
    });
    core.on('quor_mark_notification_read', (args, c) => (args.notificationId === LONG.id
      ? { notification: { ...LONG, unread: false } } : world.quor_mark_notification_read(args, c)));
  };

  it('at 820 × 560 the list has at least the side column\'s room, and a very long notification keeps to a few lines until it is opened, its archive button in view', async () => {
    await withUpgrade([820, 560], async ({ page }) => {
      await menu(page, '待办');
      const side = page.locator('.q-todo-side');
      const list = page.locator('.q-todo-main');
      await side.locator('[data-source=notifications]').click();
      const row = page.locator('.q-todo-row[data-key=ntf_long]');
      await row.waitFor();
      expect((await box(list)).width).toBeGreaterThanOrEqual((await box(side)).width);

      const archive = row.getByRole('button', { name: '归档通知' });
      const inView = async () => {
        const [a, l] = await Promise.all([box(archive), box(list)]);
        return a.y >= l.y && a.y + a.height <= l.y + l.height;
      };
      const body = row.locator(':scope > span:not(.q-muted)');
      // Folded, the notification shows two lines of its text under its one-line title: three lines in all.
      const [lines] = await visibleLines(body);
      expect({ lines: lines.length, archiveInView: await inView() }).toEqual({ lines: 2, archiveInView: true });

      // Opened, it reads whole; its archive button is still where it was.
      await row.getByRole('button', { name: LONG.title }).click();
      await expect.poll(() => body.evaluate((el) => el.scrollHeight <= el.clientHeight + 1 && el.clientHeight > 1000)).toBe(true);
      expect(await inView()).toBe(true);
    }, { before: withLongNotification });
  });

  it('at 820 × 560 beside the work panel the categories give the list its room: they stand above it, every source in reach, and an opened notification\'s title shows whole', async () => {
    await withUpgrade([820, 560], async ({ page }) => {
      await menu(page, '待办');
      await page.locator('.q-todo-side [data-source=notifications]').click();
      const row = page.locator('.q-todo-row[data-key=ntf_1]');
      await row.getByRole('button', { name: '陈墨评论了你的续约报价' }).click();
      await expect.poll(() => row.getAttribute('data-unread')).toBe('false');
      const expand = page.getByRole('button', { name: '展开驾驶舱' });
      if (await expand.count()) await expand.click();
      await page.getByTestId('work-panel').waitFor();
      const side = page.locator('.q-todo-side');
      const list = page.locator('.q-todo-main');
      const room = async () => {
        const [s, l] = await Promise.all([box(side), box(list)]);
        const title = row.locator('.q-todo-note-title');
        return {
          list: l.width >= 300,
          // Folded to the strip, or above the list with every source in the window.
          side: s.width <= 56 || (s.y + s.height <= l.y + 1 && (await side.locator('[data-source]').evaluateAll((bs) => bs.every((b) => {
            const r = b.getBoundingClientRect();
            return r.width > 0 && r.right <= innerWidth && b.scrollWidth <= b.clientWidth + 1;
          })))),
          title: await title.evaluate((t) => t.scrollWidth <= t.clientWidth + 1),
        };
      };
      await expect.poll(room).toEqual({ list: true, side: true, title: true });
      // The sources still switch the list.
      await side.locator('[data-source=personal]').click();
      await page.locator('.q-todo-row[data-key=ai_review]').waitFor();
    }, { before: withLongNotification });
  });

  it.each([[820, 560], [1440, 960]] as const)('at %d × %d every notification starts its title at one place with its time on the title\'s line, and its archive button stays quiet until the row is pointed at or focused', async (width, height) => {
    await withUpgrade([width, height], async ({ page }) => {
      await menu(page, '待办');
      await page.locator('.q-todo-side [data-source=notifications]').click();
      const rows = page.locator('.q-todo-row');
      await expect.poll(() => rows.count()).toBeGreaterThan(2);
      const placed = () => rows.evaluateAll((lis) => lis.map((li) => {
        const title = li.querySelector('.q-link')!.getClientRects()[0];
        const time = li.querySelector(':scope > .q-muted')?.getBoundingClientRect();
        return !!time && time.top < title.bottom && time.bottom > title.top;
      }));
      await expect.poll(async () => (await placed()).every(Boolean)).toBe(true);
      // Read or unread, titles and their fold marks start at one place, at the row's start.
      await expect.poll(async () => new Set(await left(rows.locator('.q-link')))).toHaveProperty('size', 1);
      expect(new Set(await left(rows.locator('.q-link > svg')))).toEqual(new Set(await left(rows.locator('.q-link'))));
      await expect.poll(async () => new Set(await left(rows.locator('.q-todo-note-title')))).toHaveProperty('size', 1);

      const quiet = (b: Locator) => b.evaluate((el) => getComputedStyle(el).opacity === '0');
      const archive = rows.nth(1).getByRole('button', { name: '归档通知' });
      await expect.poll(() => quiet(archive)).toBe(true);
      await rows.nth(1).hover();
      await expect.poll(() => quiet(archive)).toBe(false);
      await page.mouse.move(0, 0);
      await archive.focus();
      await expect.poll(() => quiet(archive)).toBe(false);
    }, { before: withLongNotification });
  });

  it.each([[820, 560], [1440, 960]] as const)('at %d × %d an opened notification with a long title keeps its archive button off the title and its time', async (width, height) => {
    await withUpgrade([width, height], async ({ page }) => {
      await menu(page, '待办');
      await page.locator('.q-todo-side [data-source=notifications]').click();
      const row = page.locator('.q-todo-row[data-key=ntf_long]');
      await row.getByRole('button', { name: LONG.title }).click();
      await expect.poll(() => row.getAttribute('data-unread')).toBe('false');
      // Opened, the row holds the focus: its archive button shows, over nothing the row says on that line.
      await expect.poll(() => row.getByRole('button', { name: '归档通知' }).evaluate((b) => getComputedStyle(b).opacity)).toBe('1');
      await expect.poll(() => textUnder(page, '.q-todo-note:focus-within > .q-row-action', '.q-todo-note > .q-link, .q-todo-note > .q-muted')).toEqual([]);
      await row.hover();
      await expect.poll(() => textUnder(page, '.q-todo-note:hover > .q-row-action', '.q-todo-note > .q-link, .q-todo-note > .q-muted')).toEqual([]);
    }, { before: withLongNotification });
  });

  it.each([
    ['to-do', 'personal', '.q-row-action'],
    ['notification', 'notifications', null],
  ] as const)('at 1440 × 960 a %s row keeps its time beside its title and its action near', async (_, source, action) => {
    await withUpgrade([1440, 960], async ({ page }) => {
      await menu(page, '待办');
      await page.locator(`.q-todo-side [data-source=${source}]`).click();
      const rows = page.locator('.q-todo-rows > .q-todo-row');
      await expect.poll(() => rows.count(), { timeout: 15_000 }).toBeGreaterThan(1);
      const far = () => rows.evaluateAll((lis, act) => lis.flatMap((li) => {
        const title = li.firstElementChild!;
        // The title's words end where its last line's text does.
        const range = document.createRange();
        range.selectNodeContents(title);
        const end = Math.max(...[...range.getClientRects()].map((r) => r.right));
        const time = li.querySelector(':scope > .q-muted')!.getBoundingClientRect();
        const start = title.getBoundingClientRect().left;
        const doer = act ? li.querySelector(act)!.getBoundingClientRect() : null;
        const gap = Math.round(time.left - end);
        const reach = doer ? Math.round(doer.right - start) : 0;
        return gap > 24 || reach > 720 ? [`${(title.textContent ?? '').slice(0, 10)}: time ${gap} px after the title, action ending ${reach} px from its start`] : [];
      }), action);
      await expect.poll(far).toEqual([]);
    // The work panel folded: the list has the page's whole width.
    }, { storage: { 'quor.panel-layout.v2': JSON.stringify({ leftSize: 18, rightSize: 32, leftCollapsed: false, rightCollapsed: true, version: 2 }) } });
  });

  it.each([
    ['beside the work panel', PANELS],
    ['with the work panel folded', { 'quor.panel-layout.v2': JSON.stringify({ leftSize: 18, rightSize: 32, leftCollapsed: false, rightCollapsed: true, version: 2 }) }],
  ] as const)('at 820 × 560 %s a business-flow task takes the centre\'s width, its close button clear of the floating 展开驾驶舱', async (_, storage) => {
    await withUpgrade([820, 560], async ({ page }) => {
      await menu(page, '待办');
      await page.locator('.q-todo-side [data-source=flows]').click();
      await page.locator('[data-key=flow_101]').getByRole('button').click();
      const task = page.getByTestId('flow-task');
      await task.getByTestId('order-number').waitFor({ timeout: 15_000 });
      const centre = page.getByTestId('flow-task-centre');
      // The room the floating 展开驾驶舱 takes at the centre's end, where it floats.
      await expect.poll(async () => {
        const float = await page.locator('.u-expand-right').count() ? await box(page.locator('.u-expand-right')) : null;
        const c = await box(centre);
        const room = (await centre.evaluate((el) => el.clientWidth)) - (float ? c.x + c.width - float.x : 0);
        return (await box(task)).width - (room - 2);
      }).toBeGreaterThanOrEqual(0);
      await expect.poll(() => coveredControls(page, '[data-testid=flow-task] button')).toEqual([]);
    }, { storage });
  });
});

describe('solution suggestions in the work panel', () => {
  it.each([[820, 560], [1440, 960]] as const)('at %d × %d unread and read rows start their titles at one place, give them room, and keep their state on one line', async (width, height) => {
    await withUpgrade([width, height], async ({ page }) => {
      const section = page.getByTestId('s2m-section');
      await section.locator('.q-wp-section-head').click();
      const rows = section.locator('.q-wp-row');
      await expect.poll(() => section.locator('.q-wp-row[data-unread=true]').count()).toBeGreaterThan(0);
      await expect.poll(() => section.locator('.q-wp-row[data-unread=false]').count()).toBeGreaterThan(0);
      await expect.poll(async () => new Set(await left(rows.locator('.q-link')))).toHaveProperty('size', 1);
      // Each title has room for eight characters, or all of its own.
      const rooms = () => rows.locator('.q-link').evaluateAll((ls) => ls.map((l) => ({
        text: l.textContent ?? '', chars: l.getBoundingClientRect().width / parseFloat(getComputedStyle(l).fontSize),
      })));
      await expect.poll(async () => (await rooms()).filter((r) => r.chars < Math.min(8, [...r.text].length) - 0.05)).toEqual([]);
      const states = () => visibleLines(rows.locator('.q-tag'), { scrolled: true });
      await expect.poll(async () => (await states()).filter((lines) => lines.length !== 1)).toEqual([]);
    // The rows stay unread however often the panel reads them.
    }, { world: { signedIn: PREVIEW.identifier, handlers: { quor_s2m_inbox_seen: () => ({ ok: true, seen: 0 }) } } });
  });
});

describe('object page', () => {
  async function pick(page: Page, key: string): Promise<void> {
    await menu(page, '经营本体');
    if (!(await page.locator('.u-objects-column').count())) await page.getByRole('button', { name: '展开经营本体栏' }).click();
    await page.locator(`.u-objects-row[data-key="${key}"] .u-objects-name`).click();
    await expect.poll(() => page.locator('.q-object-page').getAttribute('data-object'), { timeout: 15_000 }).toBe(key);
  }

  it('an opportunity\'s done, current and upcoming stages each look their own way', async () => {
    await withUpgrade([1440, 960], async ({ page }) => {
      await pick(page, 'opportunity:O-2002');
      const stages = page.locator('.q-object-stages li');
      await expect.poll(() => stages.evaluateAll((ls) => ls.map((l) => l.getAttribute('data-state')))).toEqual(['done', 'current', 'upcoming', 'upcoming']);
      const looks = await stages.evaluateAll((ls) => ls.map((l) => {
        const s = getComputedStyle(l);
        const mark = getComputedStyle(l, '::before').content;
        return [s.color, s.backgroundColor, s.borderTopStyle, s.borderTopColor, s.fontWeight, s.textDecorationLine, mark].join(' ');
      }));
      expect(new Set(looks.slice(0, 3)).size).toBe(3);
    });
  });
});

describe('settings', () => {
  it.each([[820, 560], [1440, 960]] as const)('at %d × %d the interface choices stand one under the other, as the appearance ones, and the update section\'s title has a line of its own', async (width, height) => {
    await withUpgrade([width, height], async ({ page }) => {
      await page.getByRole('button', { name: '账户', exact: true }).click();
      await page.getByRole('menu', { name: '账户' }).getByRole('menuitem', { name: '设置' }).click();
      const settings = page.getByRole('dialog', { name: '设置' });
      const places = (id: string) => settings.locator(`section[data-section="${id}"] [role=radiogroup] label`)
        .evaluateAll((ls) => ls.map((l) => { const r = l.getBoundingClientRect(); return { left: Math.round(r.left), top: Math.round(r.top) }; }));
      // Read once the dialog's choices are there.
      await expect.poll(() => places('ui')).toHaveLength(2);
      const [appearance, ui] = [await places('appearance'), await places('ui')];
      expect(new Set(ui.map((p) => p.left))).toEqual(new Set([appearance[0].left]));
      expect(ui[1].top).toBeGreaterThan(ui[0].top);

      const updates = settings.locator('section[data-section="updates"]');
      const title = await box(updates.getByText('Quor 桌面应用', { exact: true }));
      const sentence = await box(updates.getByText(/^检查更新不会打断当前工作/));
      expect(sentence.y).toBeGreaterThanOrEqual(title.y + title.height - 1);
    });
  });
});

describe('rail', () => {
  it('the 正在经营 list marks the entry that is open', async () => {
    await withUpgrade([1440, 960], async ({ page }) => {
      const entries = page.getByTestId('operating-group').locator('.u-operating-entry');
      await expect.poll(() => entries.count(), { timeout: 15_000 }).toBeGreaterThan(2);
      await entries.nth(1).click();
      await page.getByTestId('entry-card').waitFor({ timeout: 15_000 });
      const looks = await entries.evaluateAll((es) => es.map((e) => {
        const s = getComputedStyle(e);
        return { current: e.getAttribute('aria-current'), look: [s.backgroundColor, s.color, s.fontWeight].join(' ') };
      }));
      expect(looks.map((l) => l.current)).toEqual(looks.map((_, i) => (i === 1 ? 'true' : null)));
      expect(new Set(looks.map((l) => l.look)).size).toBe(2);
    });
  });

  it('on 待办 no entry is marked, and the right region shows nothing of the conversation left behind', async () => {
    await withUpgrade([1440, 960], async ({ page }) => {
      const entries = page.getByTestId('operating-group').locator('.u-operating-entry');
      await expect.poll(() => entries.count(), { timeout: 15_000 }).toBeGreaterThan(2);
      await entries.nth(1).click();
      await page.getByTestId('entry-card').waitFor({ timeout: 15_000 });
      await page.getByRole('button', { name: /^待办/ }).first().click();
      await page.getByTestId('work-panel').and(page.locator('[data-mode]')).waitFor();
      await expect.poll(() => entries.evaluateAll((es) => es.filter((e) => e.getAttribute('aria-current') === 'true').length)).toBe(0);

      // A conversation with outputs, then 待办: its outputs are not listed.
      await new UpgradeShellPage(page).openSession('sess_sample_04');
      await page.getByTestId('output-rows').waitFor({ timeout: 15_000 });
      await page.getByRole('button', { name: /^待办/ }).first().click();
      await expect.poll(() => page.getByTestId('work-panel').locator('.q-wp-section-head').first().textContent(), { timeout: 15_000 }).toBe('产出0');
      expect(await page.getByTestId('output-rows').count()).toBe(0);
    });
  });
});

describe('Markdown in a sheet or card', () => {
  /** The largest heading of the Markdown in `host`, and the size of the host's own title, in px. */
  const sizes = (page: Page, host: string, title: string) => page.locator(host).evaluate((h, t) => ({
    heading: Math.max(...[...h.querySelectorAll('.markdown-body :is(h1, h2, h3, h4, h5, h6)')].map((e) => parseFloat(getComputedStyle(e).fontSize))),
    title: parseFloat(getComputedStyle(h.querySelector(t)!).fontSize),
  }), title);

  // A preview's title is its sheet's compact head, at the size of text: a heading may match it.
  // The minutes' title heads the card: a heading stays below it.
  it.each([
    ['the upgrade work panel\'s preview', 'upgrade', false],
    ['the recordings library\'s minutes', 'upgrade', true],
    ['the classic cockpit\'s preview', 'classic', false],
  ] as const)('in %s no heading is larger than the title', async (name, ui, below) => {
    const open = async (page: Page) => {
      if (name.includes('minutes')) {
        await page.getByTestId('materials-entry').click();
        await page.locator('.u-materials-categories [data-key="recording"]').click();
        await page.getByTestId('library-row').filter({ hasText: '远航物流续约复盘会' }).locator('.u-rec-open').first().click();
        return ['[data-testid=minutes-view]', '.q-rec-title'] as const;
      }
      if (ui === 'classic') {
        await page.getByRole('button', { name: /材料收件箱/ }).click();
        await page.locator('.c-inbox-open').first().click();
      } else {
        await page.getByTestId('operating-group').locator('.u-operating-entry').first().click();
        await page.getByRole('button', { name: '展开驾驶舱' }).click();
        await page.locator('.q-output-main', { hasText: '远航物流续约报价方案' }).first().click();
      }
      return ['[data-testid=preview-sheet]', '.q-preview-title'] as const;
    };
    await inApp(app, { world: { signedIn: PREVIEW.identifier }, ui, storage: ui === 'classic' ? CLASSIC_PANELS : PANELS, size: [820, 560], ready: ui === 'classic' ? 'main-screen' : 'rail' }, async ({ page }) => {
      const [host, title] = await open(page);
      await page.locator(`${host} .markdown-body :is(h1, h2, h3)`).first().waitFor({ timeout: 20_000 });
      const s = await sizes(page, host, title);
      if (below) expect(s.heading, JSON.stringify(s)).toBeLessThan(s.title);
      else expect(s.heading, JSON.stringify(s)).toBeLessThanOrEqual(s.title);
    });
  });
});

describe('conversation', () => {
  it.each([['upgrade', 820, 560], ['classic', 820, 560], ['upgrade', 1440, 960]] as const)('in the %s UI at %d × %d an answer\'s table keeps its short cells on one line and scrolls sideways', async (ui, width, height) => {
    // The weekly report's answer is read as a long one: sections with tables of four columns.
    await inApp(app, {
      world: { signedIn: PREVIEW.identifier, scenario: () => ({ long_answer_bytes: 1500 }) }, ui,
      storage: ui === 'classic' ? CLASSIC_PANELS : PANELS, size: [width, height], ready: ui === 'classic' ? 'main-screen' : 'rail',
    }, async ({ page }) => {
      if (ui === 'upgrade') await page.locator('.u-group-toggle[aria-expanded=false]').first().click();
      await page.getByRole('button', { name: /华东区第50周周报/ }).first().click();
      const cells = page.locator('.q-answer table').first().locator('th, td');
      await cells.first().waitFor({ timeout: 20_000 });
      const texts = await cells.allTextContents();
      const lines = await visibleLines(cells, { scrolled: true });
      expect(texts.filter((t, i) => [...t.trim()].length <= 16 && lines[i].length > 1)).toEqual([]);
    });
  });

  it('at every width from 820 px the "。" after a file\'s 打开本地文件 stays on the button\'s line', async () => {
    await inApp(app, {
      world: { signedIn: PREVIEW.identifier, scenario: () => ({ long_answer_bytes: 1500 }) }, ui: 'upgrade', storage: PANELS, size: [820, 560], ready: 'rail',
    }, async ({ page }) => {
      await page.locator('.u-group-toggle[aria-expanded=false]').first().click();
      await page.getByRole('button', { name: /华东区第50周周报/ }).first().click();
      const path = page.locator('.q-answer .q-answer-path').first();
      await path.waitFor({ timeout: 20_000 });
      const apart: number[] = [];
      for (let width = 820; width <= 1100; width += 2) {
        await page.setViewportSize({ width, height: 560 });
        const together = await path.evaluate((p) => {
          const button = p.querySelector('button')!;
          // The first text after the button, wherever the renderer put it.
          const walk = document.createTreeWalker(p.closest('p')!, NodeFilter.SHOW_TEXT);
          walk.currentNode = button;
          let after = walk.nextNode() as Text;
          while (button.contains(after)) after = walk.nextNode() as Text;
          const range = document.createRange();
          range.setStart(after, after.data.indexOf('。'));
          range.setEnd(after, after.data.indexOf('。') + 1);
          const mark = range.getBoundingClientRect();
          const b = button.getBoundingClientRect();
          return mark.top < b.bottom && mark.bottom > b.top;
        });
        if (!together) apart.push(width);
      }
      expect(apart).toEqual([]);
    });
  });
});

describe('start page', () => {
  it.each([[820, 560], [1440, 960]] as const)('at %d × %d the composer keeps to the column of the launcher and the radar', async (width, height) => {
    await withUpgrade([width, height], async ({ page }) => {
      await page.locator('.u-launcher .q-chip').first().waitFor({ timeout: 30_000 });
      const column = await box(page.locator('.u-launcher'));
      const composer = await box(page.getByTestId('composer-box'));
      expect({ left: Math.round(composer.x), right: Math.round(composer.x + composer.width) })
        .toEqual({ left: Math.round(column.x), right: Math.round(column.x + column.width) });
    });
  });
  it.each([[820, 560], [1440, 960]] as const)('at %d × %d with the rail folded the floating 展开驾驶舱 keeps off the to-dos and the radar however far the board is scrolled, each radar row unfolded', async (width, height) => {
    await withUpgrade([width, height], async ({ page }) => {
      await page.getByRole('button', { name: '收起侧栏', exact: true }).click();
      await page.locator('.q-todos .q-todo-row').first().waitFor({ timeout: 30_000 });
      const float = page.locator('.u-expand-right');
      await float.waitFor();
      const board = page.locator('.u-start-scroll');
      const heads = page.locator('.q-radar-head');
      const seen: Record<string, string[]> = {};
      for (let i = 0; i < await heads.count(); i++) {
        await heads.nth(i).click();
        // Every place the board can be scrolled to, a row's height at a time.
        const end = await board.evaluate((b) => b.scrollHeight - b.clientHeight);
        for (let top = 0; top <= end; top += 12) {
          await board.evaluate((b, t) => { b.scrollTop = t; }, top);
          const under = [...await textUnder(page, '.u-expand-right', '.u-start-scroll'),
            ...await coveredControls(page, '.u-start-scroll button')];
          if (under.length) seen[`row ${i} at ${top}`] = under;
        }
        await heads.nth(i).click();
      }
      expect(Object.entries(seen).slice(0, 3)).toEqual([]);
    }, { storage: { 'quor.panel-layout.v2': JSON.stringify({ leftSize: 18, rightSize: 32, leftCollapsed: false, rightCollapsed: true, version: 2 }) } });
  });
});

describe('recording dock', () => {
  it('at 820 × 560 the last answer\'s actions can be scrolled clear of the dock over the conversation, and the dock keeps off the object page\'s question box', async () => {
    await withUpgrade([820, 560], async ({ page }) => {
      await dockElsewhere(page);
      await page.locator('.u-group-toggle[aria-expanded=false]').first().click();
      await page.getByRole('button', { name: /华东区第50周周报/ }).first().click();
      const actions = page.locator('[data-testid=message-assistant]').last().locator('.q-answer-actions button');
      await actions.first().waitFor({ timeout: 20_000 });
      await page.locator('.q-conversation-scroll').evaluate((el) => el.scrollTo({ top: el.scrollHeight }));
      await expect.poll(() => coveredControls(page, '.q-answer-actions button')).toEqual([]);
      expect(await page.getByTestId('recording-dock').isVisible()).toBe(true);

      // Over the object page it stands above the question box, as above a composer.
      await menu(page, '经营本体');
      await page.locator('.q-object-question input').waitFor({ timeout: 20_000 });
      await page.locator('.u-objects-centre').evaluate((el) => el.scrollTo({ top: 600 }));
      await page.getByRole('button', { name: '回到对象顶部' }).waitFor();
      await expect.poll(() => coveredControls(page, '.q-object-question :is(button, input), .u-objects-top')).toEqual([]);
    }, { world: { signedIn: PREVIEW.identifier, ...FAST_RECORDER } });
  });

  it.each([[820, 560], [1440, 960]] as const)('at %d × %d the start page\'s board ends above the dock: no radar row or to-do lies under it, whether scrolled or not', async (width, height) => {
    await withUpgrade([width, height], async ({ page }) => {
      const dock = await dockElsewhere(page);
      await page.getByTestId('start-page').locator('.q-radar-row').first().waitFor({ timeout: 20_000 });
      const scroller = page.locator('.u-start-scroll');
      const under = () => textUnder(page, '[data-testid=recording-dock]', '.u-start-scroll');
      await expect.poll(under).toEqual([]);
      await scroller.evaluate((el) => el.scrollTo({ top: el.scrollHeight }));
      await expect.poll(under).toEqual([]);
      expect(await dock.isVisible()).toBe(true);
      // The board still has room of its own above the dock.
      expect((await box(scroller)).height).toBeGreaterThanOrEqual(120);
    }, { world: { signedIn: PREVIEW.identifier, ...FAST_RECORDER } });
  });

  it('at 820 × 560 beside the open materials panel the dock keeps each button\'s words on one line, inside the window', async () => {
    await withUpgrade([820, 560], async ({ page }) => {
      const dock = await dockElsewhere(page);
      await page.getByTestId('materials-entry').click({ timeout: 30_000 });
      await page.locator('.u-materials-list').waitFor({ timeout: 20_000 });
      await expect.poll(async () => (await visibleLines(dock.getByRole('button'))).filter((lines) => lines.length !== 1)).toEqual([]);
      const d = await box(dock);
      expect(d.x).toBeGreaterThanOrEqual(0);
      expect(d.x + d.width).toBeLessThanOrEqual(820);
    }, { world: { signedIn: PREVIEW.identifier, ...FAST_RECORDER } });
  });
});

describe('frame', () => {
  const click = (page: Page, name: string) => page.getByRole('button', { name, exact: true }).click();
  // Every order of folding and unfolding the rail around opening the work panel, from a first run and from a stored layout.
  const ORDERS: ReadonlyArray<readonly [string, readonly string[]]> = [
    ['opened', ['展开驾驶舱']],
    ['opened, rail folded and unfolded', ['展开驾驶舱', '收起侧栏', '展开侧栏']],
    ['rail folded and unfolded, opened', ['收起侧栏', '展开侧栏', '展开驾驶舱']],
    ['rail folded, opened, rail unfolded', ['收起侧栏', '展开驾驶舱', '展开侧栏']],
  ];

  it.each([
    ['a first run', {} as Record<string, string>],
    ['a stored layout', { 'quor.panel-layout.v2': JSON.stringify({ leftSize: 18, rightSize: 32, leftCollapsed: false, rightCollapsed: true, version: 2 }) }],
  ] as const)('at 820 × 560 from %s an open work panel keeps its room with its head on one line, the regions end alike in every order of clicks, and every frame control stays inside the window', async (_, stored) => {
    const seen = new Map<string, unknown>();
    for (const [name, clicks] of ORDERS) {
      await inApp(app, { world: { signedIn: PREVIEW.identifier }, ui: 'upgrade', storage: stored, size: [820, 560], ready: 'rail' }, async ({ page }) => {
        const shell = new UpgradeShellPage(page);
        await shell.openSession('sess_sample_01');
        await page.getByTestId('composer-box').waitFor({ timeout: 20_000 });
        for (const c of clicks) await click(page, c);
        const head = page.locator('.q-wp-head');
        await head.waitFor();
        const widths = { left: await shell.width('left'), centre: await shell.width('centre'), right: await shell.width('right') };
        const headLines = await visibleLines(head.locator('h3, button'));
        const outside = await page.locator('.u-workbench button:visible').evaluateAll((bs) => bs.flatMap((b) => {
          const r = b.getBoundingClientRect();
          return r.width > 0 && (r.left < 0 || r.right > innerWidth + 0.5) ? [(b.getAttribute('aria-label') || b.textContent || '').trim()] : [];
        }));
        const label = name;
        expect({ label, roomy: widths.right >= 240, split: headLines.filter((l) => l.length !== 1), outside })
          .toEqual({ label, roomy: true, split: [], outside: [] });
        seen.set(label, widths);
      });
    }
    expect(new Set([...seen.values()].map((w) => JSON.stringify(w))).size, JSON.stringify([...seen])).toBe(1);
  // Four app sessions in a row: room for a busy machine.
  }, 480_000);
  it.each([[820, 560], [1440, 960]] as const)('at %d × %d a toast raised while the search palette is open keeps clear of its field and tabs', async (width, height) => {
    // The longest toast there is: three lines before it folds.
    const error = '待办索引正在重建，'.repeat(12);
    await withUpgrade([width, height], async ({ page }) => {
      // Measured the moment the toast shows, however briefly it stays.
      await page.evaluate(() => {
        const w = window as unknown as { overlaps: string[] };
        w.overlaps = [];
        new MutationObserver(() => {
          const toast = document.querySelector('.q-toast');
          if (!toast || w.overlaps.length) return;
          const t = toast.getBoundingClientRect();
          const under = [...document.querySelectorAll('[data-testid=search-dialog] :is(input, [role=tab])')].filter((el) => {
            const r = el.getBoundingClientRect();
            return r.left < t.right && r.right > t.left && r.top < t.bottom && r.bottom > t.top;
          });
          w.overlaps.push(JSON.stringify(under.map((el) => el.getAttribute('placeholder') || el.textContent)));
        }).observe(document.body, { subtree: true, childList: true });
      });
      await page.getByRole('button', { name: '搜索', exact: true }).first().click();
      await page.getByTestId('search-dialog').locator('input').fill('远航');
      await expect.poll(() => page.evaluate(() => (window as unknown as { overlaps: string[] }).overlaps), { timeout: 15_000 }).toEqual(['[]']);
    }, { world: { signedIn: PREVIEW.identifier, handlers: { quor_search_workspace_aggregate: () => ({ sessions: [], materials: [], artifacts: [], actions: [], actions_error: error }) } } });
  });
  it.each([
    ['the work panel', async (page: Page) => { await click(page, '展开驾驶舱'); }],
    ['the materials panel', async (page: Page) => { await page.getByTestId('materials-entry').click(); }],
    // Unfolded again where the page cannot hold it beside itself: it lies over the page, which keeps its width.
    ['the work panel with the directory column unfolded', async (page: Page) => { await click(page, '展开驾驶舱'); await click(page, '展开经营本体栏'); }],
  ] as const)('at 820 × 560 beside %s the object page\'s top bar shows the way back and the object\'s name whole', async (_, arrange) => {
    await inApp(app, { world: { signedIn: PREVIEW.identifier }, ui: 'upgrade', size: [820, 560], ready: 'rail' }, async ({ page }) => {
      await menu(page, '经营本体');
      await page.locator('.q-object-page').waitFor({ timeout: 15_000 });
      if (!(await page.locator('.u-objects-column').count())) await click(page, '展开经营本体栏');
      await page.locator('.u-objects-row[data-key="opportunity:O-2002"] .u-objects-name').click();
      await expect.poll(() => page.locator('.q-object-page').getAttribute('data-object'), { timeout: 15_000 }).toBe('opportunity:O-2002');
      await arrange(page);
      const bar = page.locator('.u-objects-topbar');
      await expect.poll(() => bar.textContent()).toContain('远航物流续约');
      // The object's name (the crumb's last words) shows whole; the way back keeps a few characters of its own.
      const shown = await bar.evaluate((b) => {
        const clipped = (el: Element, r: DOMRect) => {
          for (let p: Element | null = el; p && p !== b.parentElement; p = p.parentElement) {
            const c = p.getBoundingClientRect();
            if (getComputedStyle(p).overflowX !== 'visible' && (r.right > c.right + 0.5 || r.left < c.left - 0.5)) return true;
          }
          return false;
        };
        const walk = document.createTreeWalker(b, NodeFilter.SHOW_TEXT);
        let name = false;
        for (let n = walk.nextNode() as Text | null; n; n = walk.nextNode() as Text | null) {
          if (!n.data.endsWith('远航物流续约') || n.parentElement!.closest('button')) continue;
          const range = document.createRange();
          range.setStart(n, n.data.length - '远航物流续约'.length);
          range.setEnd(n, n.data.length);
          name = !clipped(n.parentElement!, range.getBoundingClientRect());
        }
        const back = b.querySelector('.u-objects-back')!;
        const dump = JSON.stringify([b.getBoundingClientRect().width, ...[...b.querySelectorAll('*')].map((e) => [e.className, e.textContent, Math.round(e.getBoundingClientRect().width), e.scrollWidth])]);
        return { dump, name, back: back.clientWidth >= Math.min(back.scrollWidth, 5 * parseFloat(getComputedStyle(back).fontSize)) - 1 };
      });
      expect({ name: shown.name, back: shown.back }, shown.dump).toEqual({ name: true, back: true });
      // A column lying over the page folds on Esc, leaving the page as it was.
      if (await page.locator('.u-objects-column').count()) {
        await page.getByRole('searchbox', { name: '搜索经营本体' }).press('Escape');
        await expect.poll(() => page.locator('.u-objects-column').count()).toBe(0);
      }
    });
  });

  it.each([[820, 560], [1100, 800]] as const)('at %d × %d the start page\'s work panel with its inbox unfolded does not scroll sideways', async (width, height) => {
    await withUpgrade([width, height], async ({ page }) => {
      const head = page.locator('.q-wp-section-head', { hasText: '收件箱' });
      await head.click();
      await page.locator('.q-inbox-row').first().waitFor({ timeout: 15_000 });
      const body = page.locator('.q-wp-body');
      expect(await body.evaluate((b) => ({ over: b.scrollWidth - b.clientWidth, right: Math.max(...[...b.querySelectorAll('.q-inbox-row *')].map((e) => e.getBoundingClientRect().right)) <= innerWidth })))
        .toEqual({ over: 0, right: true });
    });
  });

  it.each([[820, 560], [1440, 960]] as const)('at %d × %d folding the to-do categories leaves a strip holding the unfold control', async (width, height) => {
    await withUpgrade([width, height], async ({ page }) => {
      await menu(page, '待办');
      const side = page.locator('.q-todo-side');
      const list = page.locator('.q-todo-main');
      await click(page, '收起待办分类栏');
      const unfold = side.getByRole('button', { name: '展开待办分类栏' });
      expect({ expanded: await unfold.getAttribute('aria-expanded'), strip: (await box(side)).width <= 56 }).toEqual({ expanded: 'false', strip: true });
      expect((await box(list)).width).toBeGreaterThanOrEqual((await box(page.getByTestId('todo-page'))).width - 56);
      await unfold.click();
      expect(await side.locator('[data-source]').count()).toBe(3);
    });
  });
  it.each([[820, 560], [1440, 960]] as const)('at %d × %d the login\'s feature texts start at one place, their icons whole', async (width, height) => {
    await inApp(app, { core: new StandInCore({}), size: [width, height], ready: 'login-screen' }, async ({ page }) => {
      const items = page.locator('.q-login-intro li');
      expect(await items.count()).toBe(3);
      const placed = await items.evaluateAll((ls) => ls.map((l) => ({
        text: Math.round(l.querySelector('div')!.getBoundingClientRect().left), icon: Math.round(l.querySelector('svg')!.getBoundingClientRect().width),
      })));
      expect({ texts: new Set(placed.map((p) => p.text)).size, icons: [...new Set(placed.map((p) => p.icon))] }).toEqual({ texts: 1, icons: [16] });
    });
  });

  it.each([['upgrade', PANELS], ['classic', CLASSIC_PANELS]] as const)('at 820 × 560 in the %s UI a new user\'s preparation intro wraps in lines of about one length, with no break of its own', async (ui, storage) => {
    const handlers = { quor_get_operating_overview_bootstrap_status: () => ({ status: 'running', runtime_credential_available: true }) };
    await inApp(app, { world: { signedIn: PREVIEW_NEW.identifier, handlers }, ui, storage, size: [820, 560] }, async ({ page }) => {
      const body = page.locator('.q-preparation-body');
      await body.waitFor({ timeout: 30_000 });
      expect(await body.locator('br').count()).toBe(0);
      const [lines] = await visibleLines(body);
      const lengths = lines.map((l) => [...l].length);
      expect(Math.min(...lengths), JSON.stringify(lines)).toBeGreaterThanOrEqual(0.6 * Math.max(...lengths));
    });
  });

  it('the rail\'s rows start their titles at one place whatever their status mark', async () => {
    await withUpgrade([1440, 960], async ({ page }) => {
      const shell = new UpgradeShellPage(page);
      await shell.expandRecent();
      await page.locator('.u-group-toggle[aria-expanded=false]').evaluateAll((ts) => ts.forEach((t) => (t as HTMLElement).click()));
      const rows = page.getByTestId('session-row');
      await expect.poll(() => rows.count(), { timeout: 15_000 }).toBeGreaterThan(4);
      const placed = await rows.evaluateAll((rs) => rs.map((r) => ({
        mark: r.querySelector('.u-mark')!.getAttribute('class')!, title: Math.round(r.querySelector('.u-row-title')!.getBoundingClientRect().left),
      })));
      expect(new Set(placed.map((p) => p.mark)).size, JSON.stringify(placed)).toBeGreaterThan(1);
      expect(new Set(placed.map((p) => p.title)).size, JSON.stringify(placed)).toBe(1);
    });
  });
  it.each([
    ['the start page\'s hint', async () => undefined, '.u-start-header p'],
    ['the to-do page\'s scope note', async (page: Page) => { await menu(page, '待办'); }, '.q-todo-main > header p'],
  ] as const)('at 820 × 560 beside the work panel %s wraps without a lone character or two on its last line', async (_, open, selector) => {
    await withUpgrade([820, 560], async ({ page }) => {
      await open(page);
      const text = page.locator(selector).first();
      await text.waitFor({ timeout: 15_000 });
      const [lines] = await visibleLines(text);
      // One line, or a last line of more than a character or two.
      expect(lines.length === 1 || [...lines[lines.length - 1]].length > 2, JSON.stringify(lines)).toBe(true);
    });
  });
});
