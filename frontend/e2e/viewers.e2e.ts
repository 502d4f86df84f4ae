// The document viewers in the production build: a PDF page too large to draw
// fails in its own frame, a slide always fits the stage on both axes, the
// preview sheet's header and enlarged bounds, the slide rail and charts that
// follow their box, and a deck inside the materials panel's detail.
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { buildZip, deckEntries, slideDeck, textBoxDeck } from '../src/test/zipWriter';
import { openApp, servedApp } from './harness';
import { inApp } from './opener';
import { onePagePdf, pagesPdf } from './pdfFixture';
import { PREVIEW, worldCore } from './scenarios/world';
import { signedInBootstrap, StandInCore } from './standInCore';

const app = servedApp();

const BOUND = { status: 'bound', has_login_selection: true, deployment_id: 'dep_acme_0001', company_slug: 'acme' };

/** Signs in with one conversation holding one document, and opens its preview. */
async function preview(kind: 'pdf' | 'pptx', file: string, bytes: Uint8Array, run: (page: Page) => Promise<void>, local?: string) {
  const core = new StandInCore({
    quor_get_deployment_binding: () => BOUND,
    quor_bootstrap: () => signedInBootstrap({ sessions: [{ session_id: 'sess_doc', title: '资料', status: 'done', updatedAt: '2026-12-14' }] }),
    quor_get_session_snapshot: () => ({
      session: { session_id: 'sess_doc', title: '资料', status: 'done' }, eventCursor: 0, conversation: [],
      artifacts: [{ id: 'art_1', title: file, fileName: file, fileType: kind, ...(local ? { filePath: local } : {}) }],
    }),
    quor_get_artifact_content: () => ({ kind, data_base64: Buffer.from(bytes).toString('base64'), file_name: file }),
  });
  await inApp(app, {
    core, ready: async (page) => {
      await page.getByRole('button', { name: '资料' }).click();
      await page.getByRole('button', { name: file }).click();
    },
  }, ({ page }) => run(page));
}

describe('document viewers', () => {
  it('a PDF page over the canvas limit fails in its frame, and zooming out draws it', async () => {
    // About 430 CSS pixels wide in the classic right panel: at 100% the page
    // needs some 22 million canvas pixels, at 75% about 12 million.
    const pdf = onePagePdf('fit', { width: 50, height: 6000 });
    await preview('pdf', 'tall.pdf', pdf, async (page) => {
      const failure = page.getByTestId('pdf-page-error');
      await failure.waitFor();
      expect(await failure.textContent()).toBe('页面画布超过 16MP 阅读上限');
      expect(await page.getByTestId('pdf-error').count()).toBe(0);
      await page.getByRole('button', { name: '缩小' }).click();
      await expect.poll(() => page.locator('.textLayer').textContent(), { timeout: 15_000 }).toContain('fit');
      expect(await failure.count()).toBe(0);
      expect(await page.getByText('75%').count()).toBe(1);
    });
  });

  it('the canvas limit\'s message shows in the visible part of the view however tall the page\'s frame, at 100 % and at 200 %', async () => {
    // At 200% the page's frame is some 100,000 px tall.
    const pdf = onePagePdf('fit', { width: 50, height: 6000 });
    await preview('pdf', 'tall.pdf', pdf, async (page) => {
      const failure = page.getByTestId('pdf-page-error');
      const pages = page.getByTestId('pdf-pages');
      const inView = async () => {
        const [f, p] = [(await failure.boundingBox())!, (await pages.boundingBox())!];
        return f.y >= p.y && f.y + f.height <= p.y + p.height && f.x >= p.x && f.x + f.width <= p.x + p.width;
      };
      await failure.waitFor();
      expect(await inView()).toBe(true);
      for (let i = 0; i < 4; i++) await page.getByRole('button', { name: '放大', exact: true }).click();
      await page.getByText('200%').waitFor();
      await failure.waitFor();
      expect(await inView()).toBe(true);
      await pages.evaluate((el) => el.scrollTo({ top: el.scrollHeight / 3 }));
      expect(await inView()).toBe(true);
    });
  });

  it.each([
    ['bytes that are no PDF', new TextEncoder().encode('这不是一个 PDF 文件')],
    ['a PDF header and nothing after it', new TextEncoder().encode('%PDF-1.7\n%%EOF\n')],
  ])('%s read as a zh-CN reason, not the engine\'s English', async (_name, bytes) => {
    await preview('pdf', 'broken.pdf', bytes, async (page) => {
      const failure = page.getByTestId('pdf-error');
      await failure.waitFor();
      expect(await failure.locator('p').textContent()).toBe('PDF 打开失败：文件不是有效的 PDF，或内容已损坏');
      expect(await failure.getByRole('button', { name: '使用系统应用打开' }).count()).toBe(1);
    });
  });

  it('the page counter names page 1 at the top of a document of short pages and the last page at its end', async () => {
    const pdf = pagesPdf(Array.from({ length: 8 }, (_, i) => `page ${i + 1}`));
    await preview('pdf', 'short.pdf', pdf, async (page) => {
      const counter = page.getByRole('spinbutton', { name: '当前页' });
      const pages = page.getByTestId('pdf-pages');
      await page.getByText('/ 8').waitFor();
      // Several pages show at once: page 2's centre is nearer the middle of the view than page 1's.
      expect(await pages.evaluate((el) => el.clientHeight > 2.5 * el.querySelector<HTMLElement>('.q-pdf-page')!.offsetHeight)).toBe(true);
      await expect.poll(() => counter.inputValue()).toBe('1');
      await pages.evaluate((el) => { el.scrollTop = el.scrollHeight; });
      await expect.poll(() => counter.inputValue()).toBe('8');
      await pages.evaluate((el) => { el.scrollTop = 0; });
      await expect.poll(() => counter.inputValue()).toBe('1');
    });
  });

  it('a page typed into the page field stays there once the field is left, until the reader scrolls', async () => {
    const pdf = pagesPdf(Array.from({ length: 8 }, (_, i) => `page ${i + 1}`));
    await preview('pdf', 'short.pdf', pdf, async (page) => {
      const counter = page.getByRole('spinbutton', { name: '当前页' });
      const pages = page.getByTestId('pdf-pages');
      await page.getByText('/ 8').waitFor();
      await counter.fill('3');
      await counter.blur();
      // Page 3 is at the top, though page 4 may hold the view's middle.
      await expect.poll(() => pages.evaluate((el) => Math.abs(el.querySelectorAll<HTMLElement>('.q-pdf-page')[2].getBoundingClientRect().top - el.getBoundingClientRect().top) <= 24)).toBe(true);
      expect(await counter.inputValue()).toBe('3');
      await pages.evaluate((el) => { el.scrollTop = el.scrollHeight; });
      await expect.poll(() => counter.inputValue()).toBe('8');
    });
  });

  it('a resized window keeps the reader\'s page: the page typed stays at the top, a page scrolled to stays at the middle', async () => {
    const pdf = pagesPdf(Array.from({ length: 8 }, (_, i) => `page ${i + 1}`));
    await preview('pdf', 'short.pdf', pdf, async (page) => {
      await page.setViewportSize({ width: 820, height: 560 });
      const counter = page.getByRole('spinbutton', { name: '当前页' });
      const pages = page.getByTestId('pdf-pages');
      await page.getByText('/ 8').waitFor();
      /** Where page `n` sits in the view: its top's and its middle's distance from the view's top and middle. */
      const place = (n: number) => pages.evaluate((el, i) => {
        const view = el.getBoundingClientRect();
        const box = el.querySelectorAll<HTMLElement>('.q-pdf-page')[i].getBoundingClientRect();
        const middle = view.top + view.height / 2;
        return { top: Math.round(box.top - view.top), holdsMiddle: box.top <= middle && box.bottom >= middle };
      }, n - 1);
      await counter.fill('3');
      await counter.blur();
      await expect.poll(async () => Math.abs((await place(3)).top) <= 24).toBe(true);
      await page.setViewportSize({ width: 1440, height: 960 });
      await expect.poll(async () => Math.abs((await place(3)).top) <= 24).toBe(true);
      expect(await counter.inputValue()).toBe('3');

      // Scrolled by the reader so that page 5 holds the middle: it still does after the window shrinks.
      await pages.evaluate((el) => {
        const box = el.querySelectorAll<HTMLElement>('.q-pdf-page')[4];
        el.scrollTop = box.offsetTop + box.offsetHeight / 2 - el.clientHeight / 2;
      });
      await expect.poll(async () => (await place(5)).holdsMiddle).toBe(true);
      await page.setViewportSize({ width: 820, height: 560 });
      await expect.poll(async () => (await place(5)).holdsMiddle && (await counter.inputValue()) === '5').toBe(true);
    });
  });

  it('a PDF page\'s text can be selected with the mouse and read back', async () => {
    await preview('pdf', 'memo.pdf', onePagePdf('Quor selectable text'), async (page) => {
      const span = page.locator('.textLayer span', { hasText: 'Quor selectable text' });
      await span.waitFor({ timeout: 15_000 });
      expect(await span.evaluate((el) => getComputedStyle(el).userSelect)).not.toBe('none');
      const b = (await span.boundingBox())!;
      await page.mouse.move(b.x + 1, b.y + b.height / 2);
      await page.mouse.down();
      await page.mouse.move(b.x + b.width - 1, b.y + b.height / 2, { steps: 5 });
      await page.mouse.up();
      await expect.poll(() => page.evaluate(() => String(window.getSelection()))).toContain('selectable');
    });
  });

  it('a portrait slide fits the stage on both axes', async () => {
    const portrait = deckEntries().map((s) => (s.name === 'ppt/presentation.xml'
      ? { ...s, data: String(s.data).replace('<p:sldSz cx="9144000" cy="5143500"/>', '<p:sldSz cx="5143500" cy="18288000"/>') }
      : s));
    await preview('pptx', 'deck.pptx', buildZip(portrait), async (page) => {
      const slide = page.getByTestId('pptx-slide');
      await slide.waitFor();
      // The slide is scaled once the stage has been measured.
      const fit = async () => {
        const stage = (await page.getByTestId('pptx-stage').boundingBox())!;
        const box = (await slide.boundingBox())!;
        return {
          drawn: box.height > 100, withinHeight: box.height <= stage.height, withinWidth: box.width <= stage.width,
          fillsHeight: box.height > stage.height - 40,
        };
      };
      await expect.poll(fit).toEqual({ drawn: true, withinHeight: true, withinWidth: true, fillsHeight: true });
    });
  });
});

const box = async (page: Page, selector: string) => (await page.locator(selector).first().boundingBox())!;

/** Width and height of the drawn chart (its SVG) and of the box it sits in. */
const chartFit = (page: Page) => page.locator('[data-testid=pptx-stage] .q-pptx-chart').evaluate((el) => {
  const svg = el.querySelector('svg')?.getBoundingClientRect();
  const own = el.getBoundingClientRect();
  return { box: [Math.round(own.width), Math.round(own.height)], drawn: svg ? [Math.round(svg.width), Math.round(svg.height)] : null };
});

describe('preview sheet and presentation viewer', () => {
  it('the header keeps one line with a readable title; enlarged, the sheet leaves the sidebar; the chart and the rail follow', async () => {
    const title = '华东区大客户部第四季度经营回顾与下季度重点客户续约计划.pptx';
    await preview('pptx', title, buildZip(slideDeck(12)), async (page) => {
      await page.locator('[data-testid=pptx-stage] [data-testid=pptx-slide]').waitFor();
      const head = await box(page, '[data-testid=preview-sheet] header');
      const name = await box(page, '.q-preview-title');
      expect(name.width).toBeGreaterThan(40);
      expect(head.height).toBeLessThan(48); // one line of controls
      for (const b of await page.locator('[data-testid=preview-sheet] header button').all()) {
        expect(Math.abs((await b.boundingBox())!.y - head.y) < 12).toBe(true);
      }

      // The chart is drawn at its box's size in the narrow panel...
      await expect.poll(async () => { const f = await chartFit(page); return f.drawn?.join('x'); }).toBe((await chartFit(page)).box.join('x'));
      const narrow = (await chartFit(page)).box;

      await page.getByRole('button', { name: '放大到中间和右侧' }).click();
      const sheet = await box(page, '[data-testid=preview-sheet]');
      const centre = await box(page, 'main');
      expect(Math.abs(sheet.x - centre.x)).toBeLessThanOrEqual(1); // starts where the centre does: the sidebar stays in sight
      // ...and again at the larger size once enlarged.
      await expect.poll(async () => { const f = await chartFit(page); return f.box[0] > narrow[0] * 1.5 && f.drawn?.join('x') === f.box.join('x'); }).toBe(true);

      const rail = page.getByRole('navigation', { name: '幻灯片缩略图' });
      await expect.poll(() => rail.locator('button').count()).toBe(12);
      const drawn = () => rail.locator('[data-testid=pptx-slide]').count();
      await expect.poll(drawn).toBeGreaterThan(0);
      expect(await drawn()).toBeLessThanOrEqual(8);

      // Stepping to the last slide brings its thumbnail into the rail's view, drawn.
      for (let i = 0; i < 11; i++) await page.getByRole('button', { name: '下一页' }).click();
      await page.getByText('12 / 12').waitFor();
      const last = rail.locator('button').last();
      await expect.poll(async () => {
        const r = (await rail.boundingBox())!;
        const t = (await last.boundingBox())!;
        return t.x >= r.x - 1 && t.x + t.width <= r.x + r.width + 1 && t.y >= r.y - 1 && t.y + t.height <= r.y + r.height + 1
          && (await last.locator('[data-testid=pptx-slide]').count()) === 1;
      }).toBe(true);
      expect(await drawn()).toBeLessThanOrEqual(8);

      await rail.getByRole('button', { name: '第 2 页' }).click();
      await page.getByText('2 / 12').waitFor();
    }, '/home/someone/quor/sessions/sess_doc/artifacts/deck.pptx');
  });

  it.each([
    [1440, 960],
    [820, 560],
  ])('enlarged in a %d × %d window, the thumbnails size with the viewer, keep the slide\'s shape and leave the slide its room', async (width, height) => {
    await preview('pptx', 'deck.pptx', buildZip(slideDeck(12)), async (page) => {
      await page.setViewportSize({ width, height });
      await page.locator('[data-testid=pptx-stage] [data-testid=pptx-slide]').waitFor();
      await page.getByRole('button', { name: '放大到中间和右侧' }).click();
      const rail = page.getByRole('navigation', { name: '幻灯片缩略图' });
      await rail.locator('[data-testid=pptx-slide]').first().waitFor();
      const fit = () => page.evaluate(() => {
        const rect = (s: string) => document.querySelector(s)!.getBoundingClientRect();
        const el = document.querySelector<HTMLElement>('[data-testid=pptx-rail]')!;
        const below = el.dataset.side === 'bottom';
        const thumb = rect('.q-pptx-thumb-frame');
        return {
          view: rect('.q-pptx-view').width, slide: rect('[data-testid=pptx-stage] [data-testid=pptx-slide]').width, thumb: [thumb.width, thumb.height],
          // Nothing spills across the rail: its thumbnails and labels fit its width on the left, its height below.
          spills: below ? el.scrollHeight > el.clientHeight : el.scrollWidth > el.clientWidth,
        };
      });
      await expect.poll(async () => (await fit()).thumb[0]).not.toBe(144); // sized from the viewer once it is measured
      const f = await fit();
      expect(f.spills).toBe(false);
      expect(f.thumb[0]).toBeGreaterThanOrEqual(96);
      expect(f.thumb[0] / f.view).toBeLessThan(0.2);
      expect(Math.abs(f.thumb[1] - f.thumb[0] * (720 / 1280))).toBeLessThanOrEqual(1);
      // The slide keeps nearly the whole width of the viewer: the rail takes the room the slide does not use.
      expect(f.slide).toBeGreaterThan(0.9 * (f.view - 32));
    });
  });

  it('a thumbnail draws each text box where the slide does, with its alignment, inside its box', async () => {
    await preview('pptx', 'boxes.pptx', buildZip(textBoxDeck()), async (page) => {
      await page.locator('[data-testid=pptx-stage] [data-testid=pptx-slide]').waitFor();
      await page.getByRole('button', { name: '放大到中间和右侧' }).click();
      const thumb = page.locator('[data-testid=pptx-rail] [data-testid=pptx-slide]').first();
      await thumb.getByText('数据截至本周一').waitFor();
      // Each line of text as a share of its slide's width and height, and whether its box keeps it in.
      const lines = (slide: string) => page.locator(slide).first().evaluate((el) => {
        const s = el.getBoundingClientRect();
        return Array.from(el.querySelectorAll('p')).map((p) => {
          const range = document.createRange();
          range.selectNodeContents(p);
          const r = range.getBoundingClientRect();
          const box = p.parentElement!;
          const b = box.getBoundingClientRect();
          const clipped = getComputedStyle(box).overflow !== 'visible';
          return {
            text: p.textContent, left: (r.left - s.left) / s.width, right: (r.right - s.left) / s.width, top: (r.top - s.top) / s.height,
            inside: clipped || (r.top >= b.top - 1 && r.bottom <= b.bottom + 1 && r.left >= b.left - 1 && r.right <= b.right + 1),
          };
        });
      });
      const stage = await lines('[data-testid=pptx-stage] [data-testid=pptx-slide]');
      const small = await lines('[data-testid=pptx-rail] [data-testid=pptx-slide]');
      expect(stage.map((l) => l.text)).toEqual(['季度经营回顾', '合同额逐季上升', '回款节奏稳定', '二期机会待评估', '数据截至本周一']);
      const near = (a: number, b: number) => Math.abs(a - b) < 0.03;
      expect(small.map((l, i) => ({
        text: l.text, inside: l.inside,
        place: near(l.left, stage[i].left) && near(l.right, stage[i].right) && near(l.top, stage[i].top),
      }))).toEqual(stage.map((l) => ({ text: l.text, inside: true, place: true })));
      // The deck's alignment: the title centred on the slide, the note right against its box's end.
      const [title, , , , note] = stage;
      expect(near((title.left + title.right) / 2, 0.5)).toBe(true);
      expect(near(note.right, (11600000) / 12192000)).toBe(true);
      expect(stage[1].left < 0.1 && stage[2].left < 0.1).toBe(true);
    });
  });

  it.each([
    ['a deck shows its slide in a stage of real height', buildZip(slideDeck(3)), null],
    ['a refused deck shows why instead of loading for ever', buildZip(slideDeck(1, { externalImage: true })), '演示文稿包含不允许的外部媒体'],
  ])('in the materials detail, %s', async (_, deck, refusal) => {
    const core = await worldCore({
      signedIn: PREVIEW.identifier,
      handlers: { quor_get_artifact_content: () => ({ kind: 'pptx', data_base64: Buffer.from(deck).toString('base64'), file_name: 'deck.pptx' }) },
    });
    const session = await openApp(app.browser, app.url, core, { storage: { 'quor.ui-version': 'upgrade' } });
    try {
      const { page } = session;
      await page.getByTestId('materials-entry').click({ timeout: 30_000 });
      await page.locator('.u-material .u-material-main').first().click();
      const detail = page.getByTestId('material-detail');
      if (refusal) {
        // The preview sheet's refusal: why, and the system's own application instead.
        const refused = detail.getByTestId('preview-error');
        await expect.poll(() => refused.locator('p').textContent().catch(() => null), { timeout: 15_000 }).toBe(`打开失败：${refusal}`);
        expect(await detail.getByText('正在加载演示文稿...').count()).toBe(0);
        await refused.getByRole('button', { name: '使用系统应用打开' }).click();
        await expect.poll(() => core.calls.filter((c) => c.cmd === 'quor_open_local_file').map((c) => String(c.args.path))).toEqual([
          expect.stringMatching(/\/workspace\/outputs\/[^/]+\.md$/),
        ]);
      } else {
        const slide = detail.locator('[data-testid=pptx-slide]');
        await slide.waitFor({ timeout: 15_000 });
        const stage = (await detail.getByTestId('pptx-stage').boundingBox())!;
        expect(stage.height).toBeGreaterThan(100);
        await expect.poll(async () => (await slide.boundingBox())!.height).toBeGreaterThan(60);
      }
    } finally {
      await session.close();
      core.world?.dispose();
    }
  });
});
