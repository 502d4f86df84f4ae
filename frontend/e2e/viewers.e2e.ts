// The document viewers in the production build: a PDF page too large to draw
// fails in its own frame, and a slide always fits the stage on both axes.
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { buildZip, deckEntries } from '../src/test/zipWriter';
import { openApp, servedApp } from './harness';
import { onePagePdf } from './pdfFixture';
import { signedInBootstrap, StandInCore } from './standInCore';

const app = servedApp();

const BOUND = { status: 'bound', has_login_selection: true, deployment_id: 'dep_acme_0001', company_slug: 'acme' };

/** Signs in with one conversation holding one document, and opens its preview. */
async function preview(kind: 'pdf' | 'pptx', file: string, bytes: Uint8Array, run: (page: Page) => Promise<void>) {
  const core = new StandInCore({
    quor_get_deployment_binding: () => BOUND,
    quor_bootstrap: () => signedInBootstrap({ sessions: [{ session_id: 'sess_doc', title: '资料', status: 'done', updatedAt: '2026-12-14' }] }),
    quor_get_session_snapshot: () => ({
      session: { session_id: 'sess_doc', title: '资料', status: 'done' }, eventCursor: 0, conversation: [],
      artifacts: [{ id: 'art_1', title: file, fileName: file, fileType: kind }],
    }),
    quor_get_artifact_content: () => ({ kind, data_base64: Buffer.from(bytes).toString('base64'), file_name: file }),
  });
  const session = await openApp(app.browser, app.url, core);
  try {
    await session.page.getByRole('button', { name: '资料' }).click();
    await session.page.getByRole('button', { name: file }).click();
    await run(session.page);
  } finally {
    await session.close();
  }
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
