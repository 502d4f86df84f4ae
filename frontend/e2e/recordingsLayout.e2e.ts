// Recordings, minutes templates, the classic home and the materials panel at
// the smallest supported window with side panels open (820 × 560): every
// button keeps its label on one line inside the window, no column scrolls
// sideways, and the place to type or the list in view keeps its room.
import type { Locator, Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { servedApp, type Session } from './harness';
import { coveredControls, lineFit } from './layoutProbe';
import { visibleLines } from './lineProbe';
import { inApp, type OpenOptions } from './opener';
import { PREVIEW } from './scenarios/world';
import { dockElsewhere, FAST_RECORDER } from './pages/recordingDock';

const app = servedApp();

const UPGRADE_PANELS = { 'quor.panel-layout.v2': JSON.stringify({ leftSize: 18, rightSize: 32, leftCollapsed: false, rightCollapsed: false, version: 2 }) };
const CLASSIC_PANELS = { 'quor.panel-layout.v1': JSON.stringify({ leftSize: 18, rightSize: 32, leftCollapsed: false, rightCollapsed: false }) };

const withUpgrade = (run: (s: Session) => Promise<void>, options: Partial<OpenOptions> = {}) =>
  inApp(app, { world: { signedIn: PREVIEW.identifier }, ui: 'upgrade', storage: UPGRADE_PANELS, size: [820, 560], ready: 'rail', ...options }, run);

const withClassic = (run: (s: Session) => Promise<void>, options: Partial<OpenOptions> = {}) =>
  inApp(app, { world: { signedIn: PREVIEW.identifier }, ui: 'classic', storage: CLASSIC_PANELS, size: [820, 560], ready: 'main-screen', ...options }, run);

/** Each button's label as the lines it is laid out on, with where the button ends on the right. */
const buttons = async (l: Locator) => {
  const lines = await visibleLines(l);
  const rights = await l.evaluateAll((bs) => bs.map((b) => Math.round(b.getBoundingClientRect().right)));
  return lines.map((text, i) => ({ text: text.join('/'), lines: text.length, right: rights[i] }));
};

/** Buttons whose label breaks onto a second line or that end past the window's right edge. */
const broken = async (l: Locator, width = 820) => (await buttons(l)).filter((b) => b.lines !== 1 || b.right > width);

/** Scrollers inside `root` (itself included) whose content is wider than their box. */
const sideways = (root: Locator) => root.evaluate((r) => [r, ...r.querySelectorAll('*')].flatMap((el) => {
  const s = getComputedStyle(el);
  return /auto|scroll/.test(s.overflowX) && el.scrollWidth > el.clientWidth + 1
    ? [`${el.className || el.tagName} ${el.scrollWidth} in ${el.clientWidth}`] : [];
}));

const box = async (l: Locator) => (await l.boundingBox())!;

/** How much of the list shows in the window, in px. */
const shown = (l: Locator) => l.evaluate((el) => {
  let { top, bottom } = el.getBoundingClientRect();
  for (let p = el.parentElement; p; p = p.parentElement) {
    if (!/(auto|scroll|hidden|clip)/.test(getComputedStyle(p).overflowY)) continue;
    const b = p.getBoundingClientRect();
    top = Math.max(top, b.top);
    bottom = Math.min(bottom, b.bottom);
  }
  return Math.round(Math.min(bottom, innerHeight) - Math.max(top, 0));
});

const openLibrary = async (page: Page) => {
  await page.getByTestId('materials-entry').click({ timeout: 30_000 });
  await page.locator('.u-materials-categories [data-key="recording"]').click();
  await page.getByTestId('library-rows').waitFor({ timeout: 20_000 });
};

describe('minutes templates', () => {
  it('in the upgrade materials panel at 820 × 560 a chosen template\'s editor has room, its buttons one line each, and nothing scrolls sideways', async () => {
    await withUpgrade(async ({ page }) => {
      await openLibrary(page);
      // In a window this low the templates wait under the library's fold.
      await page.getByTestId('recordings-library').getByRole('button', { name: '录音卡、模板与热词' }).click();
      await page.getByTestId('recordings-library').getByRole('button', { name: '纪要模板' }).click();
      const manager = page.getByTestId('template-manager');
      await manager.locator('.q-rec-template-list [data-key] button').first().click();
      const editor = manager.locator('.q-rec-template-editor');
      await editor.locator('textarea').waitFor({ timeout: 20_000 });
      expect(await broken(editor.locator('.q-rec-actions button'))).toEqual([]);
      expect(await sideways(page.getByTestId('recordings-library'))).toEqual([]);
      expect((await editor.locator('textarea').boundingBox())!.width).toBeGreaterThanOrEqual(200);
    });
  });

  it.each([
    ['upgrade', withUpgrade, async (page: Page) => {
      await openLibrary(page);
      await page.getByTestId('recordings-library').getByRole('button', { name: '录音卡、模板与热词' }).click();
      await page.getByTestId('recordings-library').getByRole('button', { name: '纪要模板' }).click();
    }],
    ['classic', withClassic, async (page: Page) => {
      await page.getByTestId('open-recordings').click();
      await page.getByRole('button', { name: '管理纪要模板' }).click({ timeout: 20_000 });
    }],
  ] as const)('in the %s UI at 820 × 560 the head keeps 关闭纪要模板 on its line beside 返回列表, and a chosen template\'s editor comes into view, again after the window grows and shrinks back', async (_ui, withUi, open) => {
    await withUi(async ({ page }) => {
      await open(page);
      const manager = page.getByTestId('template-manager');
      const head = manager.locator('.q-frame-head');
      const close = head.getByRole('button', { name: '关闭纪要模板' });
      await close.waitFor({ timeout: 20_000 });
      const line = async () => {
        const [c, back, title] = await Promise.all([box(close), box(head.getByRole('button', { name: '返回列表' })), box(head.locator('h2'))]);
        // The page's tooltips move a title to data-tip as it appears.
        const tip = await close.evaluate((b) => b.getAttribute('data-tip') || b.getAttribute('title'));
        return { oneLine: c.y < back.y + back.height && c.y + c.height > back.y && c.y < title.y + title.height, tip };
      };
      await expect.poll(line).toEqual({ oneLine: true, tip: '关闭纪要模板' });

      // The editor shows in the window once a template is chosen: its heading and its text.
      await manager.locator('.q-rec-template-list [data-key] button').last().click();
      const editor = manager.locator('.q-rec-template-editor');
      await editor.locator('textarea').waitFor({ timeout: 20_000 });
      const inView = async () => (await shown(editor.locator('h3'))) > 0 && (await shown(editor.locator('textarea'))) >= 80;
      await expect.poll(inView).toBe(true);
      await page.setViewportSize({ width: 1440, height: 960 });
      await expect.poll(inView).toBe(true);
      await page.setViewportSize({ width: 820, height: 560 });
      await expect.poll(inView).toBe(true);
    });
  });

  it('on the classic 会议纪要 page at 820 × 560 设为默认 and 保存 keep one line each', async () => {
    await withClassic(async ({ page }) => {
      await page.getByTestId('open-recordings').click();
      await page.getByRole('button', { name: '管理纪要模板' }).click({ timeout: 20_000 });
      const manager = page.getByTestId('template-manager');
      await manager.locator('.q-rec-template-list [data-key] button').first().click();
      const editor = manager.locator('.q-rec-template-editor');
      await editor.locator('textarea').waitFor({ timeout: 20_000 });
      expect(await broken(editor.locator('.q-rec-actions button'))).toEqual([]);
    });
  });
});

describe('recording card', () => {
  it.each([
    ['the materials panel', async (page: Page) => {
      await page.getByTestId('materials-entry').click({ timeout: 30_000 });
      await page.locator('.u-materials-list').waitFor({ timeout: 20_000 });
    }],
    ['the work panel', async (page: Page) => {
      const expand = page.getByRole('button', { name: '展开驾驶舱' });
      if (await expand.count()) await expand.click();
      await page.getByTestId('work-panel').waitFor({ timeout: 20_000 });
    }],
  ] as const)('at 820 × 560 beside %s every button keeps its label on one line inside the window', async (_name, open) => {
    await withUpgrade(async ({ page }) => {
      await page.getByTestId('record-button').click();
      await page.getByTestId('record-live').click();
      const card = page.getByTestId('recording-card');
      await card.waitFor({ timeout: 20_000 });
      await open(page);
      await expect.poll(() => broken(card.getByRole('button'))).toEqual([]);
    }, { world: { signedIn: PREVIEW.identifier, recorder: { speed: 10 } } });
  });
});

describe('classic intent home', () => {
  it('at 820 × 560 with both side panels open the composer\'s field is in view without scrolling', async () => {
    await withClassic(async ({ page }) => {
      await page.getByTestId('intent-home').waitFor();
      const field = page.getByTestId('composer-box').locator('textarea');
      await field.waitFor();
      const f = (await field.boundingBox())!;
      expect({ top: f.y >= 0, bottom: Math.round(f.y + f.height) <= 560 }).toEqual({ top: true, bottom: true });
      // Scrolled to its end, the cards still show and the field is where it was.
      await page.getByTestId('intent-list').evaluate((l) => l.scrollIntoView({ block: 'end' }));
      expect(Math.round((await field.boundingBox())!.y)).toBe(Math.round(f.y));
    }, { world: { signedIn: PREVIEW.identifier, handlers: { quor_home_brief_feed: () => ({ attention_radar: { status: 'absent' } }) } } });
  });
});

describe('materials panel', () => {
  it('at 820 × 560 the category row shows every category whole without scrolling sideways', async () => {
    await withUpgrade(async ({ page }) => {
      await openLibrary(page);
      const row = page.locator('.u-materials-categories');
      expect(await sideways(row)).toEqual([]);
      const right = await row.evaluate((r) => Math.round(r.getBoundingClientRect().right));
      expect(await broken(row.getByRole('tab'), right)).toEqual([]);
    });
  });

  it('at 820 × 560 the recordings library\'s heads scroll away with its list, which then has the panel under the categories', async () => {
    await withUpgrade(async ({ page }) => {
      await openLibrary(page);
      const rows = page.getByTestId('library-rows');
      await rows.locator('li').first().waitFor({ timeout: 20_000 });
      // Scrolled to the list's first row, the time filter, the head and the tools above it are out of view.
      await rows.evaluate((l) => l.scrollIntoView({ block: 'start' }));
      const categories = (await page.locator('.u-materials-categories').boundingBox())!;
      const below = Math.round(560 - (categories.y + categories.height));
      await expect.poll(() => shown(rows)).toBeGreaterThanOrEqual(below - 10);
    });
  });

  it('at 820 × 560 the recordings library\'s first view gives its list most of the panel; its device, templates, hot words and note unfold from one head', async () => {
    await withUpgrade(async ({ page }) => {
      await openLibrary(page);
      const library = page.getByTestId('recordings-library');
      const rows = page.getByTestId('library-rows');
      await rows.locator('li').first().waitFor({ timeout: 20_000 });
      const categories = (await page.locator('.u-materials-categories').boundingBox())!;
      const below = Math.round(560 - (categories.y + categories.height));
      expect(await shown(rows)).toBeGreaterThanOrEqual(0.6 * below);
      // The tabs and the search stay in view; the rest waits under the head.
      expect([await library.getByRole('tab', { name: /已完成/ }).isVisible(), await library.getByRole('searchbox').isVisible()]).toEqual([true, true]);
      const fold = library.getByRole('button', { name: '录音卡、模板与热词' });
      expect(await fold.getAttribute('aria-expanded')).toBe('false');
      expect(await library.getByRole('button', { name: '纪要模板' }).count()).toBe(0);
      await fold.click();
      expect(await fold.getAttribute('aria-expanded')).toBe('true');
      for (const name of ['纪要模板', '个人热词', '立即同步']) await library.getByRole('button', { name }).waitFor();
      await library.getByText('关闭 Quor 后任务暂停，重新打开时自动继续。').waitFor();
    });
  });

  it('at 1440 × 960 the recordings library shows every head with no fold', async () => {
    await withUpgrade(async ({ page }) => {
      await openLibrary(page);
      const library = page.getByTestId('recordings-library');
      for (const name of ['纪要模板', '个人热词', '立即同步']) await library.getByRole('button', { name }).waitFor();
      expect(await library.getByRole('button', { name: '录音卡、模板与热词' }).count()).toBe(0);
    }, { size: [1440, 960] });
  });

  it('in a narrow panel the recordings search shows a hint cut to its box with an ellipsis, focused or not, and keeps the whole one as its name', async () => {
    const narrow = { 'quor.panel-layout.v2': JSON.stringify({ leftSize: 18, rightSize: 26, leftCollapsed: false, rightCollapsed: false, version: 2 }) };
    await withUpgrade(async ({ page }) => {
      await openLibrary(page);
      const search = page.getByRole('searchbox', { name: '搜索全部录音（按标题）' });
      // A field draws no ellipsis of its own while focused (WebKitGTK draws none at all): the hint itself is cut.
      for (const focused of [false, true]) {
        if (focused) await search.focus();
        await expect.poll(async () => {
          const fit = await lineFit(search);
          return [fit.need <= fit.room, fit.text.endsWith('…'), '搜索全部录音（按标题）'.startsWith(fit.text.slice(0, -1)), focused, fit.text];
        }).toEqual([true, true, true, focused, expect.any(String)]);
      }
    }, { storage: narrow });
  });
});

describe('classic 会议纪要 page', () => {
  it('at 820 × 560 rows whose facts read alike wrap them alike, whatever actions a row has', async () => {
    await withClassic(async ({ page }) => {
      await page.getByTestId('open-recordings').click();
      const facts = page.getByTestId('recordings-page').locator('.c-rec-list .c-rec-job-main > .c-muted');
      await facts.first().waitFor({ timeout: 20_000 });
      const lines = await visibleLines(facts, { scrolled: true });
      // Facts of one shape (digits aside) are laid out on as many lines in every row.
      const shapes = new Map<string, Set<number>>();
      (await facts.allTextContents()).forEach((text, i) => {
        const shape = text.replace(/\d/g, '0');
        shapes.set(shape, (shapes.get(shape) ?? new Set()).add(lines[i].length));
      });
      expect([...shapes].filter(([, counts]) => counts.size > 1).map(([shape]) => shape)).toEqual([]);
    });
  });

  it.each(['without', 'with'])('at 820 × 560 %s a recording running the list keeps at least 30 %% of the window in view', async (when) => {
    const recording = when === 'with';
    await withClassic(async ({ page }) => {
      await page.getByTestId('open-recordings').click();
      const list = page.getByTestId('recordings-page').locator('.c-rec-list');
      await list.locator('li').first().waitFor({ timeout: 20_000 });
      if (recording) {
        await page.getByRole('button', { name: '开始录音' }).click();
        await page.getByTestId('recording-bar').waitFor({ timeout: 20_000 });
        await list.locator('li').first().waitFor();
      }
      expect(await shown(list)).toBeGreaterThanOrEqual(0.3 * 560);
    }, { world: { signedIn: PREVIEW.identifier, recorder: { speed: 10 } } });
  });
});

describe('classic 会议纪要 page help while recording', () => {
  it.each([[820, 560], [1440, 960]] as const)('at %d × %d the help lines show whole: in a low window behind one 说明 toggle, the list keeping at least 30 %% of the window while they are folded', async (width, height) => {
    await withClassic(async ({ page }) => {
      await page.getByTestId('open-recordings').click();
      const recordings = page.getByTestId('recordings-page');
      const list = recordings.locator('.c-rec-list');
      await list.locator('li').first().waitFor({ timeout: 20_000 });
      await page.getByRole('button', { name: '开始录音' }).click();
      await page.getByTestId('recording-bar').waitFor({ timeout: 20_000 });
      await list.locator('li').first().waitFor();
      const toggle = recordings.getByRole('button', { name: '说明' });
      // The help lines in view and laid out whole: no line cut short with "…".
      const whole = () => recordings.locator('.c-rec-help p').evaluateAll((ps) => ps
        .filter((p) => p.getClientRects().length > 0 && p.scrollWidth <= p.clientWidth + 1 && p.scrollHeight <= p.clientHeight + 1)
        .map((p) => p.textContent));
      if (height <= 720) {
        await expect.poll(() => toggle.getAttribute('aria-expanded')).toBe('false');
        expect(await whole()).toEqual([]);
        expect(await shown(list)).toBeGreaterThanOrEqual(0.3 * height);
        await toggle.click();
        await expect.poll(() => toggle.getAttribute('aria-expanded')).toBe('true');
      } else {
        expect(await toggle.count()).toBe(0);
      }
      await expect.poll(whole).toEqual(['离开会议纪要页面不会中断录音，结束后会自动进入转写队列。', '结束后将按「会议纪要」生成纪要，录音中可随时更改。']);
    }, { size: [width, height], world: { signedIn: PREVIEW.identifier, recorder: { speed: 10 } } });
  });
});

describe('recording dock', () => {
  const RECORDER = { world: { signedIn: PREVIEW.identifier, ...FAST_RECORDER } };

  it('at 820 × 560 on the start page it leaves the launcher and its 录音 button free', async () => {
    await withUpgrade(async ({ page }) => {
      await dockElsewhere(page);
      await page.getByTestId('start-page').locator('.u-launcher button').first().waitFor({ timeout: 20_000 });
      await expect.poll(() => coveredControls(page, '.u-start-dock :is(button, textarea), [data-testid=record-button]')).toEqual([]);
    }, RECORDER);
  });

  it('at 1440 × 960 over a conversation it keeps to the column of the messages and the composer', async () => {
    await withUpgrade(async ({ page }) => {
      const dock = await dockElsewhere(page);
      await page.locator('.u-group-toggle[aria-expanded=false]').first().click();
      await page.getByRole('button', { name: /华东区第50周周报/ }).first().click();
      const composer = page.getByTestId('composer-box');
      await composer.waitFor({ timeout: 20_000 });
      const edges = async () => {
        const [d, c] = await Promise.all([dock.boundingBox(), composer.boundingBox()]);
        return { left: d!.x >= c!.x - 0.5, right: d!.x + d!.width <= c!.x + c!.width + 0.5 };
      };
      await expect.poll(edges).toEqual({ left: true, right: true });
    }, { ...RECORDER, size: [1440, 960] });
  });

  it('dragged at 1440 × 960 it follows the pointer and stays inside the centre after the window shrinks and when it shows again', async () => {
    await withUpgrade(async ({ page }) => {
      const dock = await dockElsewhere(page);
      const centre = page.locator('.u-centre');
      const box = async () => {
        const b = await dock.boundingBox();
        return b && [b.x, b.y, b.width, b.height].map(Math.round);
      };
      /** How far the dock lies outside the centre on each side (0 where it is inside). */
      const outside = async () => {
        const [d, c] = await Promise.all([dock.boundingBox(), centre.boundingBox()]);
        if (!d || !c) return null;
        return {
          left: Math.max(0, Math.round(c.x - d.x)), top: Math.max(0, Math.round(c.y - d.y)),
          right: Math.max(0, Math.round(d.x + d.width - c.x - c.width)), bottom: Math.max(0, Math.round(d.y + d.height - c.y - c.height)),
        };
      };
      const inside = { left: 0, top: 0, right: 0, bottom: 0 };
      // The dock takes its place above the start page's foot once that is laid out.
      await page.getByTestId('start-page').locator('.u-launcher button').first().waitFor({ timeout: 20_000 });
      let last: number[] | null = null;
      await expect.poll(async () => {
        const now = await box();
        const still = JSON.stringify(now) === JSON.stringify(last);
        last = now;
        return still;
      }).toBe(true);
      const before = last!;

      // Held by its text and moved up and to the left: it moves as far as the pointer did.
      const text = (await page.getByTestId('recording-dock-text').boundingBox())!;
      await page.mouse.move(text.x + 10, text.y + text.height / 2);
      await page.mouse.down();
      await page.mouse.move(text.x - 40, text.y + text.height / 2 - 30, { steps: 4 });
      await page.mouse.up();
      await expect.poll(async () => {
        const now = await box();
        return now && [now[0] - before[0], now[1] - before[1]];
      }).toEqual([-50, -30]);
      await expect.poll(outside).toEqual(inside);

      await page.setViewportSize({ width: 820, height: 560 });
      await expect.poll(outside).toEqual(inside);

      // Hidden while its conversation shows, the window grows and shrinks again: back on the start page it is inside.
      await dock.getByRole('button', { name: '打开录音对话' }).click();
      await expect.poll(() => dock.count()).toBe(0);
      await page.setViewportSize({ width: 1440, height: 960 });
      await page.setViewportSize({ width: 820, height: 560 });
      await page.locator('.u-brand').first().dispatchEvent('click');
      await dock.waitFor({ timeout: 20_000 });
      await expect.poll(outside).toEqual(inside);
    }, { ...RECORDER, size: [1440, 960] });
  // A recording, a reload and four window sizes: on a loaded runner this takes longer than most.
  }, 360_000);
});
