// The conversation's small layout rules at the smallest window (820 × 560)
// and a large one (1440 × 960), in both UIs: a step group's count stays with
// its sentence and a short sentence starts at the head's left, feedback rows keep apart with 提交 at their end, 录音 is a pill
// like its neighbours, and 全部待办 is a link in its section's head.
import type { Locator, Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { servedApp } from './harness';
import { SIZES } from './layoutProbe';
import { inApp } from './opener';
import { UpgradeShellPage } from './pages/upgradeShell';
import { PREVIEW } from './scenarios/world';

const app = servedApp();
type Ui = 'upgrade' | 'classic';

const withApp = (ui: Ui, size: readonly [number, number], run: (page: Page) => Promise<void>): Promise<void> =>
  inApp(app, { world: { signedIn: PREVIEW.identifier }, ui, size }, ({ page }) => run(page));

/** Opens a finished conversation with a step group and an answer open to feedback. */
async function openConversation(page: Page, ui: Ui): Promise<void> {
  if (ui === 'upgrade') {
    await new UpgradeShellPage(page).openSession('sess_sample_02');
  } else {
    await page.locator('.c-session[data-key="sess_sample_10"] .c-session-open').click({ timeout: 30_000 });
  }
  await page.getByTestId('message-assistant').last().locator('[data-testid=step-group]').waitFor();
}

const lastAnswer = (page: Page) => page.getByTestId('message-assistant').last();

/** Where a step group's count sits against the last line of its sentence, and where the head's content starts. */
function stepCountPlace(group: Locator) {
  return group.locator('.q-steps-header').evaluate((header) => {
    const range = document.createRange();
    range.selectNodeContents(header.querySelector('.q-steps-title')!);
    const lines = [...range.getClientRects()].filter((r) => r.width > 0);
    const last = lines[lines.length - 1];
    const count = header.querySelector('.q-steps-count')!.getBoundingClientRect();
    const mark = header.firstElementChild!.getBoundingClientRect();
    const start = header.getBoundingClientRect().left + parseFloat(getComputedStyle(header).paddingLeft);
    return {
      text: header.textContent,
      lines: lines.length,
      // Right after the sentence on its last line, or whole on a line below it.
      follows: (count.top >= last.top - 2 && count.left >= last.right - 1) || count.top >= last.bottom - 1,
      // The fold mark at the head's start, however short the sentence (a short one is not centred).
      leads: Math.abs(mark.left - start) <= 1,
    };
  });
}

describe.each<Ui>(['upgrade', 'classic'])('%s conversation', (ui) => {
  it.each(SIZES)('at %d × %d the step count follows its sentence, the head starting at its left; feedback rows keep apart and 提交 sits at their end', async (width, height) => {
    await withApp(ui, [width, height], async (page) => {
      await openConversation(page, ui);
      const answer = lastAnswer(page);
      await expect.poll(() => stepCountPlace(answer.getByTestId('step-group'))).toMatchObject({ follows: true, leads: true });

      await answer.getByRole('button', { name: '辣鸡回答' }).click();
      await answer.getByRole('button', { name: '提交' }).waitFor();
      const shape = () => answer.locator('.q-feedback').evaluate((feedback) => {
        const chips = [...feedback.querySelectorAll('.q-feedback-options > button')].map((b) => b.getBoundingClientRect());
        const rows = [...new Map(chips.map((r) => [Math.round(r.top), r])).values()].sort((a, b) => a.top - b.top);
        const submit = feedback.querySelector('.q-feedback-submit')!.getBoundingClientRect();
        const box = feedback.getBoundingClientRect();
        return {
          rows: rows.length,
          gaps: rows.slice(1).map((r, i) => Math.round(r.top - rows[i].bottom)),
          submitNarrow: submit.width < box.width / 2,
          submitAtEnd: Math.abs(submit.right - box.right) <= 1,
        };
      });
      await expect.poll(async () => (await shape()).rows).toBeGreaterThan(1);
      await expect.poll(async () => {
        const now = await shape();
        return { ...now, gaps: now.gaps.filter((g) => g < 6) };
      }).toMatchObject({ gaps: [], submitNarrow: true, submitAtEnd: true });
    });
  });

  it.each(SIZES)('at %d × %d 全部待办 is a borderless link in the to-do section\'s head', async (width, height) => {
    await withApp(ui, [width, height], async (page) => {
      await openConversation(page, ui);
      const expand = page.getByRole('button', { name: '展开驾驶舱' });
      if (await expand.count()) await expand.click();
      const link = page.getByRole('button', { name: '全部待办' });
      await link.waitFor();
      const head = ui === 'upgrade' ? page.getByRole('button', { name: '待办事项' }) : page.locator('.c-cockpit-section-head h4', { hasText: '待办' });
      await expect.poll(async () => {
        const box = (await link.boundingBox())!;
        const headBox = (await head.boundingBox())!;
        const look = await link.evaluate((el) => {
          const s = getComputedStyle(el);
          return { border: s.borderTopStyle === 'none' || parseFloat(s.borderTopWidth) === 0, background: s.backgroundColor };
        });
        return {
          sameRow: Math.abs(box.y + box.height / 2 - (headBox.y + headBox.height / 2)) <= 4,
          borderless: look.border,
          clear: look.background === 'rgba(0, 0, 0, 0)',
        };
      }).toEqual({ sameRow: true, borderless: true, clear: true });
    });
  });
});

describe('upgrade start page', () => {
  it.each(SIZES)('at %d × %d 录音 is a pill like the work buttons beside it', async (width, height) => {
    await withApp('upgrade', [width, height], async (page) => {
      const record = page.getByTestId('record-button');
      await record.waitFor({ timeout: 30_000 });
      const look = (el: Element) => {
        const s = getComputedStyle(el);
        const r = el.getBoundingClientRect();
        return { fontSize: s.fontSize, radius: s.borderTopLeftRadius, height: Math.round(r.height), icon: Math.round(el.querySelector('svg')!.getBoundingClientRect().width) };
      };
      const neighbour = await page.locator('.u-launcher-intents > .q-chip').first().evaluate(look);
      expect(await record.evaluate(look)).toEqual(neighbour);
    });
  });
});
