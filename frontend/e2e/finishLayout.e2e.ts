// How the screens' smaller pieces sit, measured: a piece that should read as
// one line or keep its words whole, a gap that should be small, a separator
// that should end a line rather than start one. Each case opens the app at
// its size along the user's path and reads one measure.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { servedApp, type Session } from './harness';
import { cutWithoutEllipsis, visibleLines } from './lineProbe';
import { inApp } from './opener';
import { CommandError } from './standInCore';
import { UpgradeShellPage } from './pages/upgradeShell';
import { PREVIEW } from './scenarios/world';

const app = servedApp();

type Ui = 'upgrade' | 'classic';
type Size = readonly [number, number];
const SMALL: Size = [820, 560];
const LARGE: Size = [1440, 960];
/** The window made small, large and small again: a layout a resize could undo is read at each step. */
const CYCLE: readonly Size[] = [SMALL, LARGE, SMALL];

/** Runs `read` at each size of `sizes`, the window resized in place in between, as a user drags its edge. */
async function atEachSize(page: Page, sizes: readonly Size[], read: (size: Size) => Promise<void>) {
  for (const size of sizes) {
    await page.setViewportSize({ width: size[0], height: size[1] });
    await page.waitForFunction(([w, h]) => window.innerWidth === w && window.innerHeight === h, size);
    await read(size);
  }
}

const signedIn = (ui: Ui, size: Size, run: (s: Session) => Promise<void>) =>
  inApp(app, { world: { signedIn: PREVIEW.identifier }, ui, size, ready: ui === 'upgrade' ? 'rail' : 'main-screen' }, run);
const signedOut = (ui: Ui, size: Size, run: (s: Session) => Promise<void>) =>
  inApp(app, { world: {}, ui, size, ready: 'login-screen' }, run);

describe('the login screen', () => {
  it.each(['upgrade', 'classic'] as const)('%s: at 1440 × 960, reached from 820 × 560 and again after it, the intro\'s text and the card stand close together, centred, not at the window\'s edges', async (ui) => {
    await signedOut(ui, SMALL, async ({ page }) => {
      await atEachSize(page, [LARGE, SMALL, LARGE], async () => {
        const shape = await page.evaluate(() => {
          // The intro's text as drawn: its text nodes' boxes, not its blocks'.
          const boxes: DOMRect[] = [];
          const walk = document.createTreeWalker(document.querySelector('.q-login-intro')!, NodeFilter.SHOW_TEXT);
          for (let n = walk.nextNode(); n; n = walk.nextNode()) {
            const range = document.createRange();
            range.selectNodeContents(n);
            boxes.push(...[...range.getClientRects()].filter((r) => r.width > 0));
          }
          const textRight = Math.max(...boxes.map((r) => r.right));
          const textLeft = Math.min(...boxes.map((r) => r.left));
          const card = document.querySelector('.q-login-card')!.getBoundingClientRect();
          return { gap: Math.round(card.left - textRight), left: Math.round(textLeft), right: Math.round(window.innerWidth - card.right) };
        });
        expect(shape.gap).toBeLessThanOrEqual(160);
        // The pair sits in the middle: its margins differ by less than the gap between them.
        expect(Math.abs(shape.left - shape.right)).toBeLessThanOrEqual(shape.gap + 48);
      });
    });
  });

  it.each([['upgrade', SMALL], ['classic', SMALL]] as const)('%s at %j: the footnote wraps after its separator, keeping each of its two pieces whole', async (ui, size) => {
    await signedOut(ui, size, async ({ page }) => {
      const lines = (await visibleLines(page.locator('.q-login-intro small')))[0];
      expect(lines.map((line) => line.replace(/\s+/g, ''))).toEqual(['登录后仅显示你的经营范围·', '本地资料上传前由你确认']);
    });
  });

});

/** The distinct tops of the elements' boxes (rounded): one per row they stand on. */
const rowsOf = (page: Page, selector: string) => page.locator(selector).evaluateAll((els) => [...new Set(els.map((el) => Math.round(el.getBoundingClientRect().top)))]);

describe('the recordings', () => {
  it.each([SMALL, LARGE])('upgrade at %j: the meeting card\'s 重新生成纪要 and 打开录音文件所在位置 stand on one row', async (...size) => {
    await signedIn('upgrade', size as unknown as Size, async ({ page }) => {
      const shell = new UpgradeShellPage(page);
      await shell.expandGroup('远航物流续约');
      await shell.row('sess_sample_02').locator('.u-row-main').click();
      const card = page.getByTestId('meeting-card');
      await card.getByText('打开录音文件所在位置').waitFor({ timeout: 20_000 });
      expect(await rowsOf(page, '[data-testid=meeting-card] .q-rec-actions > button')).toHaveLength(1);
    });
  });

  it.each([LARGE])('upgrade at %j: the library head\'s buttons keep their row while 立即同步 says 已是最新，暂无新录音', async (...size) => {
    await signedIn('upgrade', size as unknown as Size, async ({ page }) => {
      await page.getByTestId('materials-entry').click();
      await page.locator('.u-materials-categories [data-key="recording"]').click();
      const head = page.locator('.u-rec-library-head');
      await head.waitFor({ timeout: 20_000 });
      const before = await rowsOf(page, '.u-rec-library-head button');
      await page.getByTestId('recordings-sync').click();
      await head.getByText('已是最新，暂无新录音').waitFor({ timeout: 20_000 });
      expect(await rowsOf(page, '.u-rec-library-head button')).toEqual(before);
    });
  });
});

describe('the template editor', () => {
  /** Opens the manager with its first template chosen, from the recordings page (classic) or the materials panel (upgrade). */
  const openEditor = async (page: Page, ui: Ui) => {
    if (ui === 'classic') {
      await page.getByTestId('open-recordings').click();
      await page.getByRole('button', { name: '管理纪要模板' }).click();
    } else {
      await page.getByTestId('materials-entry').click();
      await page.locator('.u-materials-categories [data-key="recording"]').click();
      await page.locator('.u-rec-library-time, .u-rec-library-head').first().waitFor({ timeout: 20_000 });
      const fold = page.locator('.u-rec-library-fold');
      if (await fold.count()) await fold.click();
      await page.getByRole('button', { name: '纪要模板' }).click();
    }
    await page.getByTestId('template-manager').waitFor({ timeout: 20_000 });
    await page.locator('.q-rec-template-list button').first().click();
    await page.locator('.q-rec-template-editor textarea').waitFor();
  };

  it.each(['upgrade', 'classic'] as const)('%s at 820 × 560: typing in the field, the field and its focus ring are whole inside what the region leaves in view', async (ui) => {
    await signedIn(ui, SMALL, async ({ page }) => {
      await openEditor(page, ui);
      const field = page.locator('.q-rec-template-editor textarea');
      await field.click();
      await page.keyboard.press('End');
      await page.keyboard.type('x');
      const overhang = await field.evaluate((el) => {
        const ring = 3; // the focus outline: 2 px wide, 1 px off the field
        const box = el.getBoundingClientRect();
        // What the boxes around it that clip leave in view, the window's included.
        let top = 0;
        let bottom = window.innerHeight;
        for (let p = el.parentElement; p; p = p.parentElement) {
          const s = getComputedStyle(p);
          if (!/(auto|scroll|hidden|clip)/.test(s.overflowY)) continue;
          const r = p.getBoundingClientRect();
          top = Math.max(top, r.top);
          bottom = Math.min(bottom, r.bottom);
        }
        return { above: Math.max(0, Math.round(top - (box.top - ring))), below: Math.max(0, Math.round(box.bottom + ring - bottom)) };
      });
      expect(overhang).toEqual({ above: 0, below: 0 });
    });
  });
});

describe('the recordings library\'s 管理', () => {
  it.each(['light', 'dark'] as const)('%s: pressed, it looks pressed: its border and text differ from the button not pressed', async (theme) => {
    await inApp(app, { world: { signedIn: PREVIEW.identifier }, ui: 'upgrade', size: LARGE, storage: { 'quor.theme': theme }, ready: 'rail' }, async ({ page }) => {
      await page.getByTestId('materials-entry').click();
      await page.locator('.u-materials-categories [data-key="recording"]').click();
      const manage = page.locator('.u-rec-library-tools button[aria-pressed]');
      await manage.waitFor({ timeout: 20_000 });
      const look = () => manage.evaluate((el) => { const s = getComputedStyle(el); return [s.borderColor, s.color, s.backgroundColor].join(' '); });
      const off = await look();
      await manage.click();
      await expect.poll(() => manage.getAttribute('aria-pressed')).toBe('true');
      await page.mouse.move(0, 0);
      expect(await look()).not.toBe(off);
    });
  });
});

/** Han characters on both sides of a line's end: a break inside a word. */
const HAN = /\p{Script=Han}/u;
const brokenWords = (lines: string[]) => lines.slice(1).flatMap((line, i) => {
  const before = lines[i].replace(/\s+$/, '').at(-1) ?? '';
  const after = line.replace(/^\s+/, '')[0] ?? '';
  return HAN.test(before) && HAN.test(after) ? [`${lines[i]} / ${line}`] : [];
});

describe('the object pages', () => {
  /** From the rail to 经营本体, then the one object a search for `query` lists under `type`. */
  const openObject = async (page: Page, type: string, query: string, id: string) => {
    await page.locator('.u-menu-item', { hasText: '经营本体' }).click();
    await expect.poll(() => page.locator('.q-object-page').getAttribute('data-object'), { timeout: 20_000 }).toBe('customer:C-1001');
    await page.locator('.u-objects-column').getByRole('searchbox', { name: '搜索经营本体' }).fill(query);
    const row = page.locator(`.u-objects-type[data-type="${type}"] .u-objects-name`).first();
    await expect.poll(() => row.textContent(), { timeout: 20_000 }).toContain(query);
    await row.click();
    await expect.poll(() => page.locator('.q-object-page').getAttribute('data-object'), { timeout: 20_000 }).toBe(id);
  };

  /** From 经营本体's first customer, its relations' row `key` in `section`, opened as `object`. */
  const fromCustomer = async (page: Page, section: string, key: string, object: string) => {
    await page.locator('.u-menu-item', { hasText: '经营本体' }).click();
    await expect.poll(() => page.locator('.q-object-page').getAttribute('data-object'), { timeout: 20_000 }).toBe('customer:C-1001');
    const relations = page.getByRole('tab', { name: '关联情况' });
    if (await relations.count()) await relations.click();
    await page.locator(`[data-section="${section}"] [data-key="${key}"] button`).first().click({ timeout: 20_000 });
    await expect.poll(() => page.locator('.q-object-page').getAttribute('data-object'), { timeout: 20_000 }).toBe(object);
    return relations;
  };

  it('upgrade: an order opened from its customer names that customer once in its top bar', async () => {
    await signedIn('upgrade', LARGE, async ({ page }) => {
      await fromCustomer(page, 'sales_orders', 'SO-5001', 'order:SO-5001');
      const bar = (await page.locator('.u-objects-topbar').innerText()).replace(/\s+/g, ' ');
      expect(bar.split(' ').filter((word) => word === '远航物流'), bar).toHaveLength(1);
    });
  });

  it('upgrade: an expanded activity row names its fields as its table\'s headers do, side by side', async () => {
    await signedIn('upgrade', LARGE, async ({ page }) => {
      const relations = await fromCustomer(page, 'opportunities', 'O-2002', 'opportunity:O-2002');
      if (await relations.count()) await relations.click();
      const section = page.locator('.q-relation[data-section="sales_activities"]');
      await section.locator('tr[data-key] td:last-child button').first().click({ timeout: 20_000 });
      const labels = section.locator('tbody dl dt');
      await labels.first().waitFor();
      const names = await labels.allTextContents();
      expect(names).toEqual(expect.arrayContaining(['见到谁', '下一步计划']));
      expect(names).not.toContain('见到');
      // Several fields share a row rather than one stacked under another.
      expect((await rowsOf(page, '.q-relation[data-section="sales_activities"] tbody dl dt')).length).toBeLessThan(names.length);
    });
  });

  it('upgrade: a project\'s period stands on one line at 1440 × 960 and as the window goes 820 × 560, 1440 × 960 and 820 × 560, never breaking inside a date', async () => {
    await signedIn('upgrade', LARGE, async ({ page }) => {
      await openObject(page, 'project', '远航物流仓储调度二期', 'project:P-3001');
      const period = page.locator('.q-project-detail dl > div', { hasText: '项目周期' }).locator('dd');
      await atEachSize(page, [LARGE, ...CYCLE], async (size) => {
        const overview = page.getByRole('tab', { name: '概览' });
        if (await overview.count()) await overview.click();
        await period.waitFor({ timeout: 20_000 });
        expect({ size, lines: (await visibleLines(period, { scrolled: true }))[0] }).toEqual({ size, lines: ['2026-03-01 至 2027-02-28'] });
      });
    });
  });

  it('upgrade at 820 × 560: an order\'s key figures keep their words whole', async () => {
    await signedIn('upgrade', LARGE, async ({ page }) => {
      // The directory's column shows at 1440; the order, opened from its project, is read at 820.
      await openObject(page, 'project', '远航物流仓储调度二期', 'project:P-3001');
      await page.locator('.q-object-linked [data-key="SO-5001"] button').first().click();
      await expect.poll(() => page.locator('.q-object-page').getAttribute('data-object'), { timeout: 20_000 }).toBe('order:SO-5001');
      await page.setViewportSize({ width: SMALL[0], height: SMALL[1] });
      const overview = page.getByRole('tab', { name: '概览' });
      if (await overview.count()) await overview.click();
      const figures = page.locator('.q-object-figures dd');
      await figures.first().waitFor({ timeout: 20_000 });
      const lines = await visibleLines(figures, { scrolled: true });
      expect(lines.flatMap(brokenWords)).toEqual([]);
    });
  });
});

describe('the classic object page', () => {
  it('星河零售: every block shown holds something under its heading', async () => {
    await signedIn('classic', LARGE, async ({ page }) => {
      await page.getByTestId('sidebar-search').fill('星河零售');
      await page.getByTestId('search-aggregate').click();
      // The search offers its candidates: the customer is chosen among them.
      await page.locator('.q-object-choices button').filter({ hasText: /星河零售(?!门店)/ }).first().click({ timeout: 20_000 });
      await page.locator('.q-object-page .q-object-block').first().waitFor({ timeout: 20_000 });
      const empty = await page.locator('.q-object-page .q-object-block').evaluateAll((blocks) => blocks
        .filter((b) => (b.textContent ?? '').trim() === (b.querySelector('h4')?.textContent ?? '').trim())
        .map((b) => b.querySelector('h4')?.textContent));
      expect(empty).toEqual([]);
    });
  });

  it('an opportunity\'s 最近动态 stand apart, one entry from the next', async () => {
    await signedIn('classic', LARGE, async ({ page }) => {
      await page.getByTestId('radar-items').getByRole('button', { name: /远航物流续约 · 待报价/ }).click();
      const entries = page.locator('.q-object-activity');
      await expect.poll(() => entries.count(), { timeout: 20_000 }).toBeGreaterThan(1);
      // From the last line of one entry's text to the first of the next's.
      const gaps = await entries.evaluateAll((els) => els.slice(1).map((el, i) => {
        const prev = els[i].lastElementChild!.getBoundingClientRect();
        return Math.round(el.firstElementChild!.getBoundingClientRect().top - prev.bottom);
      }));
      for (const gap of gaps) expect(gap).toBeGreaterThanOrEqual(12);
    });
  });
});

describe('the set-up screen', () => {
  it.each([SMALL, LARGE])('at %j: a folder still to be named says so without breaking inside its words', async (...size) => {
    await inApp(app, {
      world: {}, size: size as unknown as Size,
      // A start that fails with the set-up parameter stays on the set-up screen.
      before: (core) => core.on('quor_get_deployment_binding', () => { throw new CommandError('binding unreadable'); }),
      ready: async (page) => {
        await page.goto(`${page.url()}?screen=setup`);
        await page.getByTestId('setup-screen').waitFor({ timeout: 30_000 });
      },
    }, async ({ page }) => {
      const lines = await visibleLines(page.locator('.q-setup-folders b'), { scrolled: true });
      expect(lines.flatMap(brokenWords)).toEqual([]);
    });
  });
});

describe('the share dialog', () => {
  it('upgrade: the created link and its 查看码 can be selected and copied by hand', async () => {
    await signedIn('upgrade', LARGE, async ({ page }) => {
      const row = page.locator('[data-testid=session-row][data-key="sess_sample_04"]');
      const closed = page.locator('.u-group-toggle[aria-expanded=false]');
      for (let i = 0; i < 10 && (await row.count()) === 0 && (await closed.count()) > 0; i++) await closed.first().click();
      await row.locator('.u-row-main').click();
      await page.getByTestId('message-assistant').last().getByRole('button', { name: '分享链接' }).click({ timeout: 20_000 });
      const dialog = page.getByTestId('share-dialog');
      await dialog.getByRole('radio', { name: '30 天' }).first().click();
      await dialog.getByRole('button', { name: '创建链接' }).click();
      await dialog.getByTestId('share-result').waitFor({ timeout: 20_000 });
      const selectable = (id: string) => dialog.getByTestId(id).evaluate((el) => getComputedStyle(el).userSelect);
      expect([await selectable('share-url'), await selectable('share-code')]).not.toContain('none');
    });
  });
});

describe('a part that could not be drawn', () => {
  /** A webview without the locale data for dates: every list that names a time fails to draw, the sidebar's and the rail's among them. */
  const withoutDateLocale = async (s: Session) => {
    await s.context.addInitScript(() => {
      Date.prototype.toLocaleString = function () { throw new RangeError('Incorrect locale information provided'); };
    });
    await s.page.reload();
  };

  it.each([['classic', SMALL], ['classic', LARGE], ['upgrade', SMALL], ['upgrade', LARGE]] as const)('%s at %j: its line stands in from the edges and breaks only between its phrases', async (ui, size) => {
    await signedIn(ui, size, async (s) => {
      await withoutDateLocale(s);
      // The rail lists a group's conversations, with their times, once it is unfolded.
      if (ui === 'upgrade') await new UpgradeShellPage(s.page).expandGroup('远航物流续约');
      const fallback = s.page.getByTestId('slot-error').first();
      await fallback.waitFor({ timeout: 30_000 });
      const inset = await fallback.evaluate((el) => {
        const box = el.getBoundingClientRect();
        const range = document.createRange();
        range.selectNodeContents(el.querySelector('span')!);
        const text = range.getBoundingClientRect();
        return { left: Math.round(text.left - box.left), top: Math.round(text.top - box.top) };
      });
      expect(inset.left).toBeGreaterThanOrEqual(8);
      expect(inset.top).toBeGreaterThanOrEqual(6);
      // The sentence is two phrases: a line ends after the first or after the whole.
      const lines = (await visibleLines(fallback.locator('span').first()))[0].map((line) => line.replace(/\s+/g, ''));
      expect(lines.join('')).toBe('这部分内容没能显示出来。');
      for (const line of lines.slice(0, -1)) expect(['这部分内容', '这部分内容没能显示出来。']).toContain(line);
      // 重试 goes with the line, beside it or right under it, however tall the part is.
      const gap = await fallback.evaluate((el) => {
        const text = el.querySelector('span')!.getBoundingClientRect();
        const retry = el.querySelector('button')!.getBoundingClientRect();
        return Math.round(Math.max(0, retry.top - text.bottom));
      });
      expect(gap).toBeLessThanOrEqual(12);
    });
  });
});

/** The classic cockpit in view: a narrow window starts with it folded. */
const cockpitShown = async (page: Page) => {
  const unfold = page.getByRole('button', { name: '展开驾驶舱' });
  if (await unfold.count()) await unfold.click();
  await page.getByTestId('right-panel').waitFor();
};

describe('the classic cockpit at home', () => {
  /** The material inbox unfolded, its rows listed. */
  const inboxRows = async (page: Page) => {
    await cockpitShown(page);
    const inbox = page.getByTestId('material-inbox');
    await inbox.locator('.c-section-head').click({ timeout: 20_000 });
    const rows = inbox.locator('.c-inbox-row');
    await rows.first().waitFor({ timeout: 20_000 });
    return rows;
  };

  it('at 820 × 560, 1440 × 960 and 820 × 560 again the 今日经营简报 card starts where the panel\'s head does', async () => {
    await signedIn('classic', SMALL, async ({ page }) => {
      await cockpitShown(page);
      const card = page.locator('.c-brief-row');
      await card.waitFor({ timeout: 20_000 });
      await atEachSize(page, CYCLE, async (size) => {
        const lefts = await page.getByTestId('right-panel').evaluate((panel) => [
          Math.round(panel.querySelector('.c-right-head h3')!.getBoundingClientRect().left),
          Math.round(panel.querySelector('.c-brief-row')!.getBoundingClientRect().left),
        ]);
        expect({ size, card: lefts[1] }).toEqual({ size, card: lefts[0] });
      });
    });
  });

  it('at 820 × 560, 1440 × 960 and 820 × 560 again a pointed inbox row shows 归档 clear of its time', async () => {
    await signedIn('classic', SMALL, async ({ page }) => {
      const rows = await inboxRows(page);
      await atEachSize(page, CYCLE, async (size) => {
        const count = await rows.count();
        for (let i = 0; i < count; i++) {
          const row = rows.nth(i);
          await row.scrollIntoViewIfNeeded();
          await row.hover();
          const archive = row.getByRole('button', { name: '归档' });
          await expect.poll(() => archive.evaluate((el) => getComputedStyle(el).opacity)).toBe('1');
          const overlap = await row.evaluate((li) => {
            const a = li.querySelector('.q-row-action')!.getBoundingClientRect();
            const t = li.querySelector('.c-inbox-time')!.getBoundingClientRect();
            return Math.max(0, Math.min(a.right, t.right) - Math.max(a.left, t.left)) > 0 && Math.max(0, Math.min(a.bottom, t.bottom) - Math.max(a.top, t.top)) > 0;
          });
          expect(overlap, `row ${i} at ${size.join(' × ')}`).toBe(false);
        }
      });
    });
  });

  it('at 820 × 560 an inbox row\'s subtitle that is cut carries its whole text as its tooltip', async () => {
    await signedIn('classic', SMALL, async ({ page }) => {
      const rows = await inboxRows(page);
      const subtitles = rows.locator('.c-inbox-meta > small:first-child');
      const cut = (await subtitles.evaluateAll((els) => els.map((el, i) => ({ i, cut: el.scrollWidth > el.clientWidth + 1, text: el.textContent }))))
        .filter((s) => s.cut);
      expect(cut.length).toBeGreaterThan(0);
      // Pointed at, each shows its whole text in the page's tooltip.
      // A row drawn again under the pointer (the inbox reads itself afresh) is pointed at again.
      const tipFor = async (i: number) => {
        await page.mouse.move(0, 0);
        await subtitles.nth(i).hover();
        return page.locator('.q-tooltip:not([hidden])').textContent({ timeout: 5_000 }).catch(() => null);
      };
      for (const { i, text } of cut) {
        await expect.poll(() => tipFor(i), { timeout: 60_000 }).toBe(text);
        await page.mouse.move(0, 0);
      }
    });
  });
});

describe('the classic cockpit\'s outputs', () => {
  it('at 820 × 560, 1440 × 960 and 820 × 560 again an output\'s folded 依据 line keeps its words whole', async () => {
    await signedIn('classic', SMALL, async ({ page }) => {
      await page.getByTestId('overview-panel').getByRole('button', { name: /远航物流续约/ }).click();
      const unfold = page.getByRole('button', { name: '展开驾驶舱' });
      if (await unfold.count()) await unfold.first().click();
      const line = page.getByTestId('right-panel').locator('.q-output-row summary').first();
      await line.waitFor({ timeout: 20_000 });
      await atEachSize(page, CYCLE, async (size) => {
        const lines = (await visibleLines(line, { scrolled: true }))[0];
        expect({ size, text: lines.join('').replace(/\s+/g, '') }).toEqual({ size, text: '依据（引用/推断/待确认）' });
        expect(brokenWords(lines), size.join(' × ')).toEqual([]);
      });
    });
  });
});

describe('the classic frame at 820 × 560', () => {
  it('a drag of the sidebar keeps the cockpit\'s stored share, which the window only squeezes', async () => {
    await signedIn('classic', SMALL, async ({ page }) => {
      const stored = () => page.evaluate(() => JSON.parse(localStorage.getItem('quor.panel-layout.v1') ?? 'null') as { leftSize: number; rightSize: number } | null);
      await cockpitShown(page);
      await expect.poll(async () => (await stored())?.rightSize).toBe(32);
      const handle = page.getByRole('separator', { name: '调整侧栏宽度' });
      const box = (await handle.boundingBox())!;
      await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
      await page.mouse.down();
      await page.mouse.move(box.x + box.width / 2 + 40, box.y + box.height / 2, { steps: 4 });
      await page.mouse.up();
      await expect.poll(async () => (await stored())?.leftSize ?? 0).toBeGreaterThan(22);
      expect((await stored())!.rightSize).toBe(32);
    });
  });
});

describe('the upgrade notifications', () => {
  it.each([['light', SMALL], ['dark', LARGE]] as const)('%s at %j: a pointed row\'s 归档通知 paints nothing of its own around it', async (theme, size) => {
    await inApp(app, { world: { signedIn: PREVIEW.identifier }, ui: 'upgrade', size, storage: { 'quor.theme': theme }, ready: 'rail' }, async ({ page }) => {
      await page.locator('.u-menu-item', { hasText: '待办' }).click();
      await page.locator('.q-todo-side [data-source=notifications]').click();
      const row = page.locator('.q-todo-row.q-todo-note').first();
      await row.waitFor({ timeout: 20_000 });
      await row.hover();
      const archive = row.getByRole('button', { name: '归档通知' });
      await expect.poll(() => archive.evaluate((el) => getComputedStyle(el).opacity)).toBe('1');
      const paint = await archive.evaluate((el) => {
        // What shows under the button: the first box behind it that paints a ground.
        let under = 'rgba(0, 0, 0, 0)';
        for (let p = el.parentElement; p; p = p.parentElement) {
          const bg = getComputedStyle(p).backgroundColor;
          if (bg !== 'rgba(0, 0, 0, 0)' && bg !== 'transparent') { under = bg; break; }
        }
        const s = getComputedStyle(el);
        const ground = s.backgroundColor === 'rgba(0, 0, 0, 0)' ? under : s.backgroundColor;
        return { ground, under, shadow: s.boxShadow === 'none' ? 'none' : s.boxShadow.includes(under) ? 'none' : s.boxShadow };
      });
      expect(paint).toEqual({ ground: paint.under, under: paint.under, shadow: 'none' });
    });
  });
});

describe('a recording\'s conversation', () => {
  it('upgrade: its row in the list shows the running mark, not the finished one, while it records', async () => {
    await inApp(app, { world: { signedIn: PREVIEW.identifier, recorder: { speed: 10 } }, ui: 'upgrade', size: LARGE, ready: 'rail' }, async ({ page }) => {
      await page.getByTestId('record-button').click();
      await page.getByTestId('record-live').click();
      await expect.poll(() => page.getByTestId('recording-pill').textContent(), { timeout: 20_000 }).toContain('正在录音');
      const origin = await page.evaluate(() => JSON.parse(window.localStorage.getItem('quor.recording-handovers.v1')!).entries[0].context.originSessionId as string);
      const row = new UpgradeShellPage(page).row(origin);
      await row.waitFor({ timeout: 20_000 });
      expect(await row.locator('.u-mark').getAttribute('class')).toContain('u-mark-running');
    });
  });
});

describe('a project material that cannot be opened', () => {
  it.each(['classic', 'upgrade'] as const)('%s: 打开原件 says why beside 操作失败', async (ui) => {
    await inApp(app, {
      world: { signedIn: PREVIEW.identifier, timeScale: 0.05 }, ui, size: LARGE, ready: ui === 'upgrade' ? 'rail' : 'main-screen',
      before: (core) => core.on('quor_pmo_material_action', () => { throw new CommandError('材料下载未返回本地文件'); }),
    }, async ({ page }) => {
      const composer = page.getByTestId('composer');
      await composer.fill('整理本周周报');
      await composer.press('Enter');
      const answer = page.locator('[data-testid="message-assistant"][data-completed="true"]').last();
      await answer.waitFor({ timeout: 30_000 });
      await answer.getByRole('button', { name: '打开原件' }).click();
      const failed = answer.locator('.q-answer-material[data-state=failed]');
      await expect.poll(() => failed.textContent()).toBe('操作失败');
      expect(await failed.locator('xpath=..').textContent()).toContain('材料下载未返回本地文件');
    });
  });
});

describe('the attention detail', () => {
  it.each(['upgrade', 'classic'] as const)('%s at 820 × 560: the composer\'s field grows by itself and offers no resize grip', async (ui) => {
    await signedIn(ui, SMALL, async ({ page }) => {
      if (ui === 'upgrade') {
        const row = page.locator('.q-radar-row[data-key="att_xinghe_acceptance"]');
        await row.locator('.q-radar-head').click({ timeout: 30_000 });
        await row.getByRole('button', { name: '去对话' }).click();
      } else {
        await page.locator('li.c-radar-row[data-key="att_xinghe_acceptance"] button').click({ timeout: 30_000 });
      }
      const field = page.locator('.q-attention-detail textarea, [data-testid=attention-detail] textarea');
      await field.waitFor({ timeout: 20_000 });
      expect(await field.evaluateAll((els) => els.map((el) => getComputedStyle(el).resize))).toEqual(['none']);
    });
  });
});

describe('a conversation\'s header', () => {
  // An automatic title is the runtime's own text: the header shows it whole when it has room.
  const TITLE = '关于今天的Attention事项「星河零售试点验收 · 数据口径仍未对齐需复核」';
  it.each(['upgrade', 'classic'] as const)('%s at 1440 × 960: a long title with room beside it is shown whole', async (ui) => {
    await inApp(app, {
      world: {
        signedIn: PREVIEW.identifier,
        handlers: {
          quor_get_session_snapshot: async (args, core) => {
            const snap = (await core.world!.handlers().quor_get_session_snapshot(args, core)) as { session?: Record<string, unknown> };
            return snap?.session ? { ...snap, session: { ...snap.session, title: TITLE } } : snap;
          },
        },
      },
      ui, size: LARGE, ready: ui === 'upgrade' ? 'rail' : 'main-screen',
    }, async ({ page }) => {
      if (ui === 'upgrade') await new UpgradeShellPage(page).openSession('sess_sample_01');
      else await page.locator('.c-session .c-session-open').first().click({ timeout: 20_000 });
      const title = page.locator('.q-conversation-header').getByText(TITLE, { exact: true });
      await title.waitFor({ timeout: 20_000 });
      expect(await cutWithoutEllipsis(page, '.q-conversation-header *')).toEqual([]);
      expect(await title.evaluate((el) => el.scrollWidth <= el.clientWidth + 1)).toBe(true);
    });
  });
});

describe('answer feedback', () => {
  it('upgrade: each failure type shows its label with its middle piece bold', async () => {
    await signedIn('upgrade', LARGE, async ({ page }) => {
      await new UpgradeShellPage(page).openSession('sess_sample_01');
      await page.getByTestId('message-assistant').last().getByRole('button', { name: '辣鸡回答' }).click({ timeout: 20_000 });
      const types = page.locator('.q-feedback-panel [role=radio]');
      await types.first().waitFor();
      const shown = await types.evaluateAll((els) => els.map((el) => {
        const bold = el.querySelector('strong');
        const before = bold?.previousSibling?.textContent ?? '';
        return { label: el.textContent, bold: bold ? Number(getComputedStyle(bold).fontWeight) >= 600 : false, middle: bold?.textContent ?? '', before };
      }));
      expect(shown.map((t) => t.label)).toEqual(['越权', '不该拒绝却拒绝', '自相矛盾', '结论缺少证据', '引用来源不正确', '过度自信', '事实陈述错误', '推理错误', '未按用户要求执行', '执行用户要求但未解决']);
      for (const t of shown) expect({ label: t.label, bold: t.bold, middle: t.middle !== '' }).toEqual({ label: t.label, bold: true, middle: true });
    });
  });
});

describe('the work panel\'s head', () => {
  it('upgrade: beside the start page its title, the unread line and 收起驾驶舱 keep one row at 820 × 560, 1440 × 960 and 820 × 560 again', async () => {
    await signedIn('upgrade', SMALL, async ({ page }) => {
      await page.getByRole('button', { name: '展开驾驶舱' }).click();
      const head = page.getByTestId('work-panel').locator('.q-wp-head');
      await head.locator('.q-muted').waitFor({ timeout: 20_000 });
      await atEachSize(page, CYCLE, async (size) => {
        // The button stands level with the title: the title's middle lies within the button's height.
        const level = await head.evaluate((el) => {
          const title = el.querySelector('h3')!.getBoundingClientRect();
          const button = el.querySelector(':scope > button')!.getBoundingClientRect();
          const middle = title.top + title.height / 2;
          return middle > button.top && middle < button.bottom;
        });
        expect({ size, level }).toEqual({ size, level: true });
      });
    });
  });
});
