// An answer keeps the steps and figures it was shown with, in both UIs: one
// opened with its conversation, and one completed live, through the runs that
// follow it, the conversation's re-reads after each of them, a reopen and a
// restart of the page; and a follow-up's tools show as their events left
// them while it runs, even when the conversation's re-read after the send
// answers after the poll has applied newer events.
import type { Locator, Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { servedApp } from './harness';
import { inApp } from './opener';
import { UpgradeShellPage } from './pages/upgradeShell';
import { PREVIEW } from './scenarios/world';
import type { StandInCore } from './standInCore';

const app = servedApp();
type Ui = 'upgrade' | 'classic';

const WEEKLY = 'sess_sample_04';
/** The figures of a sample run with tools, as the expanded step group lists them. */
const FIGURES = ['总耗时 4s', '首段回复 3s', 'Tessivo 调用 6 次', '上下文 48.2k tokens', '上下文较长，较早的两份资料只读取了摘要。'];

async function openSession(page: Page, ui: Ui, id: string): Promise<void> {
  if (ui === 'upgrade') {
    await new UpgradeShellPage(page).openSession(id);
  } else {
    const row = page.locator(`.c-session[data-key="${id}"] .c-session-open`);
    const closed = page.locator('.c-group-title[aria-expanded=false]');
    await page.locator('.c-session').first().waitFor({ timeout: 30_000 });
    for (let i = 0; i < 10 && (await row.count()) === 0 && (await closed.count()) > 0; i++) await closed.first().click();
    await row.click();
  }
  await page.locator(`[data-testid=message-assistant][data-key^="assistant-run_sample_${Number(id.slice(-2))}"]`).waitFor({ timeout: 30_000 });
  await page.getByTestId('message-assistant').last().getByTestId('step-group').waitFor({ timeout: 30_000 });
}

const answer = (page: Page, id: string) => page.locator(`[data-testid=message-assistant][data-key="${id}"]`);

/** The step count and, unfolded, the figures an answer's step group shows. */
async function shown(row: Locator): Promise<{ steps: string | null; figures: string[] }> {
  const group = row.getByTestId('step-group');
  if ((await group.getAttribute('data-expanded')) !== 'true') await group.locator('.q-steps-header').click();
  const steps = await group.locator('.q-steps-count').textContent();
  const figures = await group.locator('.q-steps-diagnostics > span').allTextContents();
  await group.locator('.q-steps-header').click();
  return { steps, figures };
}

async function send(page: Page, text: string): Promise<void> {
  const composer = page.getByTestId('composer');
  await composer.fill(text);
  await composer.press('Enter');
  await expect.poll(() => page.getByTestId('message-user').last().locator('.q-bubble').textContent()).toBe(text);
}

/** The id of the latest answer once it has completed. */
async function completedAnswer(page: Page, count: number): Promise<string> {
  const last = page.getByTestId('message-assistant').last();
  await expect.poll(() => page.getByTestId('message-assistant').count(), { timeout: 30_000 }).toBe(count);
  await expect.poll(() => last.getAttribute('data-completed'), { timeout: 60_000 }).toBe('true');
  // The run's end is followed by a re-read of the conversation, and the input opens again.
  await page.getByTestId('send').waitFor();
  return (await last.getAttribute('data-key'))!;
}

type Event = Record<string, unknown>;

/**
 * Holds the first read of the conversation after a send until the page has
 * applied the run's events up to the start of `tool` (the poll hands out no
 * more, and the page asks from past it), then keeps the stream there until
 * `goOn`: a snapshot older than what is on show lands while the answer streams.
 */
function lateReadAfterSend(core: StandInCore, sessionId: string, tool: string) {
  const world = core.world!.handlers();
  let sent = false;
  let stopAt = Infinity;
  let readAt: number | null = null;
  let release: (() => void) | null = null;
  core.on('quor_submit_user_message', async (args, c) => {
    const reply = await world.quor_submit_user_message(args, c);
    sent = true;
    return reply;
  });
  core.on('quor_get_session_snapshot', async (args, c) => {
    const reply = await world.quor_get_session_snapshot(args, c) as { eventCursor: number };
    if (!sent || args.id !== sessionId) return reply;
    sent = false;
    readAt = reply.eventCursor;
    await new Promise<void>((ok) => { release = ok; });
    return reply;
  });
  core.on('quor_poll_session_events', async (args, c) => {
    const reply = await world.quor_poll_session_events(args, c) as { cursor: number; events: Event[] };
    if (args.sessionId !== sessionId) return reply;
    const from = Number(args.cursor);
    // The page asks from the place after what it has applied.
    if (release && from >= stopAt) {
      release();
      release = null;
    }
    let events = reply.events.slice(0, Math.max(0, stopAt - from));
    const at = !sent && readAt === null ? -1 : events.findIndex((e) => e.type === 'agent.tool.started' && e.tool_name === tool);
    if (stopAt === Infinity && at >= 0) {
      events = events.slice(0, at + 1);
      stopAt = from + at + 1;
    }
    return { cursor: from + events.length, events };
  });
  return {
    /** Where the held read stands and up to where the page has the run's events. */
    places: () => ({ readAt, appliedTo: stopAt }),
    goOn: () => { stopAt = Number.MAX_SAFE_INTEGER; },
  };
}

/** A sample run's step group as its events up to the shell command's start leave it. */
const STEPS_TO_SHELL = [
  '● 查看资料 · 3 份资料', '✓ 回顾「华东区-第50周销售周报」', '✓ 搜索「续约 回款」', '✓ 整理「customers」目录', '✓ 分析「pipeline-q4」表格',
];

/** The lines an answer's step group shows, each with its mark. */
async function stepLines(row: Locator): Promise<string[]> {
  const group = row.getByTestId('step-group');
  if ((await group.getAttribute('data-expanded')) !== 'true') await group.locator('.q-steps-header').click();
  return group.locator('.q-steps-body li').evaluateAll((items) => items.map((li) => `${li.getAttribute('data-mark')} ${li.textContent?.replace(/^[●✓]\s*/, '').trim()}`));
}

describe.each<Ui>(['upgrade', 'classic'])('%s conversation', (ui) => {
  it('a follow-up shows each tool as its events left it while it runs, when the re-read after the send lands late', async () => {
    await inApp(app, { world: { signedIn: PREVIEW.identifier }, ui, ready: ui === 'upgrade' ? 'rail' : 'main-screen' }, async ({ page, core }) => {
      await openSession(page, ui, WEEKLY);
      const before = await page.getByTestId('message-assistant').count();
      const stream = lateReadAfterSend(core, WEEKLY, 'bash');
      // Counts the snapshot replies the page has taken in (its own handling runs in the same task).
      await page.evaluate(() => {
        const w = window as unknown as { __quorCore: (cmd: string, args: string) => Promise<unknown>; snapshotsTaken: number };
        const call = w.__quorCore;
        w.snapshotsTaken = 0;
        w.__quorCore = (cmd, args) => call(cmd, args).then((reply) => {
          if (cmd === 'quor_get_session_snapshot') w.snapshotsTaken += 1;
          return reply;
        });
      });
      await send(page, '再细一点');
      await expect.poll(() => page.evaluate(() => (window as unknown as { snapshotsTaken: number }).snapshotsTaken)).toBe(1);
      const { readAt, appliedTo } = stream.places();
      expect(readAt!).toBeLessThan(appliedTo);
      // The page has drawn what it holds now.
      await page.evaluate(() => new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(ok))));
      const live = page.getByTestId('message-assistant').nth(before);
      expect(await stepLines(live)).toEqual([...STEPS_TO_SHELL, '● 统计篇幅']);
      expect(await live.locator('.q-steps-title').textContent()).toBe('Quor 统计篇幅');

      stream.goOn();
      await completedAnswer(page, before + 1);
      expect(await stepLines(live)).toEqual([
        '✓ 查看资料 · 3 份资料', '✓ 撰写回答', ...STEPS_TO_SHELL.slice(1), '✓ 统计篇幅', '✓ 写下「weekly-brief-w50」', '✓ 更新「远航物流」', '✓ 梳理了下周行动',
      ]);
    });
  });

  it('an answer keeps its steps and figures through the runs that follow it', async () => {
    await inApp(app, { world: { signedIn: PREVIEW.identifier }, ui, ready: ui === 'upgrade' ? 'rail' : 'main-screen' }, async ({ page }) => {
      await openSession(page, ui, WEEKLY);
      const opened = (await page.getByTestId('message-assistant').last().getAttribute('data-key'))!;
      const before = await page.getByTestId('message-assistant').count();
      expect(await shown(answer(page, opened))).toEqual({ steps: '10 步', figures: FIGURES });

      // A follow-up: the answer opened with the conversation keeps what it showed while it runs and after.
      await send(page, '再细一点');
      await expect.poll(() => page.getByTestId('message-assistant').count()).toBe(before + 1);
      expect(await shown(answer(page, opened))).toEqual({ steps: '10 步', figures: FIGURES });
      const live = await completedAnswer(page, before + 1);
      expect(await shown(answer(page, opened))).toEqual({ steps: '10 步', figures: FIGURES });
      expect(await shown(answer(page, live))).toEqual({ steps: '10 步', figures: FIGURES });

      // Another: so does the answer that was completed live.
      await send(page, '再补充一下风险');
      await completedAnswer(page, before + 2);
      expect(await shown(answer(page, live))).toEqual({ steps: '10 步', figures: FIGURES });
      expect(await shown(answer(page, opened))).toEqual({ steps: '10 步', figures: FIGURES });

      // And after another conversation was opened, and this one again.
      await openSession(page, ui, 'sess_sample_10');
      await openSession(page, ui, WEEKLY);
      expect(await shown(answer(page, live))).toEqual({ steps: '10 步', figures: FIGURES });
      expect(await shown(answer(page, opened))).toEqual({ steps: '10 步', figures: FIGURES });

      // And after the page starts again.
      await page.reload();
      await openSession(page, ui, WEEKLY);
      expect(await shown(answer(page, live))).toEqual({ steps: '10 步', figures: FIGURES });
      expect(await shown(answer(page, opened))).toEqual({ steps: '10 步', figures: FIGURES });
    });
  });

  it('a follow-up\'s step group starts empty, and the answer before keeps its own steps meanwhile', async () => {
    await inApp(app, { world: { signedIn: PREVIEW.identifier }, ui, ready: ui === 'upgrade' ? 'rail' : 'main-screen' }, async ({ page }) => {
      await openSession(page, ui, WEEKLY);
      const opened = (await page.getByTestId('message-assistant').last().getAttribute('data-key'))!;
      const before = await page.getByTestId('message-assistant').count();
      // Every step count the group after the list shows, and every one the answer before shows, from the send on.
      await page.evaluate((key) => {
        const seen: { trailing: string[]; before: string[] } = { trailing: [], before: [] };
        (window as unknown as { seenCounts: typeof seen }).seenCounts = seen;
        const note = () => {
          for (const el of document.querySelectorAll('.q-trailing-run .q-steps-count')) seen.trailing.push(el.textContent ?? '');
          const own = document.querySelector(`[data-testid=message-assistant][data-key="${key}"] .q-steps-count`);
          seen.before.push(own?.textContent ?? '');
        };
        new MutationObserver(note).observe(document.body, { subtree: true, childList: true, characterData: true });
      }, opened);
      await send(page, '再细一点');
      await completedAnswer(page, before + 1);
      const seen = await page.evaluate(() => (window as unknown as { seenCounts: { trailing: string[]; before: string[] } }).seenCounts);
      expect(seen.trailing).toEqual([]);
      expect([...new Set(seen.before)]).toEqual(['10 步']);
    });
  });
});
