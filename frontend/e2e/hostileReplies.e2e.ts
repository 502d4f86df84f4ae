// Replies to actions and fields the hostile world does not wrap by itself (a
// notification's mark-read reply, a returned flow task's form, a tool's
// arguments, a share's link and view code), and long runtime titles in the
// classic dialogs and detail page: what the page shows of them keeps the
// words, drops the characters that reorder or hide them, and keeps to a few
// lines.
import type { Locator, Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { servedApp } from './harness';
import { uncleanTexts } from './cleanProbe';
import { inApp } from './opener';
import { UpgradeShellPage } from './pages/upgradeShell';
import { PREVIEW } from './scenarios/world';
import type { Handler, StandInCore } from './standInCore';

const app = servedApp();

/** A text as the hostile world wraps one: a tag, an override, the words, a bell, a C1 next-line and markup. */
const H = (words: string) => `⟦h⟧\u202e${words}\u0007\u0085<b>x</b>`;

/** How many lines an element's box holds. */
const linesOf = (el: Locator) => el.evaluate((e) => {
  const s = getComputedStyle(e);
  const line = parseFloat(s.lineHeight) || parseFloat(s.fontSize) * 1.4;
  return Math.round(e.getBoundingClientRect().height / line);
});

/** An element's tooltip: the page moves a `title` into its own tooltip's `data-tip`. */
const tipOf = async (el: Locator) => (await el.getAttribute('data-tip')) || (await el.getAttribute('title')) || '';

const signedIn = (ui: 'upgrade' | 'classic', handlers: Record<string, Handler> = {}, before?: (core: StandInCore) => unknown) => ({
  world: { signedIn: PREVIEW.identifier, hostile: true, timeScale: 0.05, handlers }, ui, before,
});

/**
 * The world's conversation snapshots with an answer of this test's: the last
 * answer gets an id, a text and the given tools (the hostile world leaves a
 * tool's arguments as they are).
 */
function answerWith(core: StandInCore, patch: Record<string, unknown>): void {
  const base = core.world!.handlers().quor_get_session_snapshot;
  core.on('quor_get_session_snapshot', async (args, c) => {
    const reply = await base(args, c) as { conversation?: Array<Record<string, unknown>> };
    const conversation = (reply.conversation ?? []).filter((m) => m && typeof m === 'object');
    conversation.forEach((m, i) => { if (typeof m.id !== 'string' || !m.id) m.id = `hostile-reply-${i}`; });
    const answer = [...conversation].reverse().find((m) => m.role === 'assistant');
    if (answer) Object.assign(answer, { text: '先说结论：下周团队的重点是续约。', completed: true, failure: null, ...patch });
    return { ...reply, conversation };
  });
}

/** A sample conversation that keeps its id in the hostile world (the world drops the last two of a list's). */
const SESSION = 'sess_sample_04';

/** Opens the sample conversation in either UI; `shows` is a text of its answer. */
async function openConversation(page: Page, ui: 'upgrade' | 'classic', shows = '下周团队的重点是续约'): Promise<void> {
  if (ui === 'classic') await page.locator(`.c-session[data-key=${SESSION}] .c-session-open`).click({ timeout: 30_000 });
  else await new UpgradeShellPage(page).openSession(SESSION);
  await expect.poll(() => page.getByTestId('conversation').textContent(), { timeout: 30_000 }).toContain(shows);
}

/** The right panel of either UI, unfolded. */
async function rightPanel(page: Page, ui: 'upgrade' | 'classic'): Promise<Locator> {
  if (ui === 'classic') return page.getByTestId('right-panel');
  const expand = page.getByRole('button', { name: '展开驾驶舱' });
  if (await expand.count()) await expand.first().click();
  return page.getByTestId('work-panel');
}

const UIS = ['upgrade', 'classic'] as const;

describe('replies to actions in the hostile world', () => {
  it('upgrade: a notification opened on the to-do page shows its mark-read reply cleaned', async () => {
    await inApp(app, signedIn('upgrade'), async ({ page, core }) => {
      await page.getByTestId('rail').getByRole('button', { name: /^待办/ }).first().click({ timeout: 30_000 });
      const todo = page.getByTestId('todo-page');
      await todo.locator('[data-source=notifications]').click({ timeout: 30_000 });
      const row = todo.locator('li.q-todo-note').first();
      await row.waitFor({ timeout: 30_000 });
      expect(await uncleanTexts(page, '[data-testid=todo-page]')).toEqual([]);
      await row.locator('.q-link').click();
      await expect.poll(() => core.calls.some((c) => c.cmd === 'quor_mark_notification_read'), { timeout: 30_000 }).toBe(true);
      // The reply replaced the row: read now, its words still there, nothing reversed or rung.
      await expect.poll(() => row.getAttribute('data-unread'), { timeout: 30_000 }).toBe('false');
      expect(await row.locator('.q-todo-note-title').textContent()).toContain('陈墨评论了你的续约报价');
      expect(await tipOf(row.locator('.q-link'))).not.toMatch(/[\u0000-\u001f\u007f-\u009f\u202e]/);
      expect(await uncleanTexts(page, '[data-testid=todo-page]')).toEqual([]);
    });
  });

  it('upgrade: a returned flow task shows its reason, read-only fields and names cleaned', async () => {
    const flow = { flow_instance_id: 'flow_h', flow_title: H('订单业绩拆分 · 远航物流'), business_ref: 'SO-2026-101', flow_status: 'pending', detail_task_id: 'task_h' };
    const handlers: Record<string, Handler> = {
      quor_business_flows: (args) => ({ flows: args.status === 'pending' ? [flow] : [] }),
      quor_business_flow_task: () => ({ status: 'pending', allowed_actions: ['submit'], flow: { status: 'pending', business_ref: 'SO-2026-101', flow_title: H('订单业绩拆分') } }),
      quor_business_flow_form: () => ({
        data: { customerName: H('远航物流'), opportunityName: H('远航物流 2027 续约'), orderAmount: H('3,200,000'), orderNumber: '', splits: [{ salesUserId: 'person_xu_ning', ratio: 100 }] },
        round_result: { status: 'rejected', rejected_by_user_id: 'person_chen_mo', rejection_reason: H('比例需按合同签署人调整') },
        previous_submission: { round: 1, rejected_by_user_id: 'person_chen_mo', rejection_reason: H('上轮比例不对'), data: { splits: [{ salesUserId: 'person_xu_ning', ratio: 100 }] } },
      }),
    };
    await inApp(app, signedIn('upgrade', handlers), async ({ page }) => {
      await page.getByTestId('rail').getByRole('button', { name: /^待办/ }).first().click({ timeout: 30_000 });
      const todo = page.getByTestId('todo-page');
      await todo.locator('[data-source=flows]').click({ timeout: 30_000 });
      await todo.locator('[data-key=flow_h] .q-link').click({ timeout: 30_000 });
      const task = page.getByTestId('flow-task');
      await expect.poll(() => task.textContent(), { timeout: 30_000 }).toContain('退回原因：⟦h⟧比例需按合同签署人调整');
      const shown = await task.textContent();
      for (const words of ['⟦h⟧远航物流', '⟦h⟧远航物流 2027 续约', '退回原因：⟦h⟧上轮比例不对']) expect(shown).toContain(words);
      expect(await uncleanTexts(page, 'body')).toEqual([]);
    });
  });

  it.each(UIS)('%s: "Quor 这次看了什么" shows each tool\'s arguments cleaned', async (ui) => {
    const tools = [
      { id: 'hx-read', name: 'read', status: 'completed', args: JSON.stringify({ path: H('sources/华东区-第50周销售周报.md') }) },
      { id: 'hx-bash', name: 'bash', status: 'completed', args: { command: H('cd context && wc -l') } },
      { id: 'hx-grep', name: 'grep', status: 'completed', args: { pattern: H('续约报价') } },
    ];
    await inApp(app, { ...signedIn(ui), before: (core) => answerWith(core, { tools }) }, async ({ page }) => {
      await openConversation(page, ui);
      const panel = await rightPanel(page, ui);
      const looked = panel.getByTestId('looked-at');
      await expect.poll(() => looked.textContent(), { timeout: 30_000 }).toContain('sources/华东区-第50周销售周报.md');
      const text = await looked.textContent();
      expect(text).toContain('cd context && wc -l');
      expect(text).toContain('续约报价');
      expect(await uncleanTexts(page, '[data-testid=looked-at]')).toEqual([]);
      expect(await looked.locator('[title], [data-tip]').evaluateAll((els) => els.map((e) => e.getAttribute('data-tip') || e.getAttribute('title') || '')
        .filter((t) => /[\u0000-\u001f\u007f-\u009f\u202e]/.test(t)))).toEqual([]);
    });
  });

  it.each(UIS)('%s: a share whose link and view code hold control characters shows no link and copies nothing of it', async (ui) => {
    const ready = (operationId: unknown) => ({
      status: 'ready', operation_id: operationId, title: '下周团队安排', url: 'https://share.glimhaven.test/d/\u202egpj.exe\u0007\u0085',
      view_code: '12\u202e34\u0007', expires_at: '2026-12-24T15:00:00Z', duration_days: 7, ticket_id: 'tk_h', persistence_state: 'saved',
    });
    const handlers: Record<string, Handler> = {
      quor_create_answer_document_share: (args) => ready(args.operationId),
      quor_document_share_creation_status: (args) => ready(args.operationId),
    };
    await inApp(app, { ...signedIn(ui, handlers), before: (core) => answerWith(core, {}) }, async ({ page }) => {
      await openConversation(page, ui);
      await page.getByTestId('message-assistant').last().getByRole('button', { name: '分享链接' }).click({ timeout: 30_000 });
      const dialog = page.getByTestId('share-dialog');
      await dialog.getByRole('button', { name: '创建链接' }).click();
      await expect.poll(() => dialog.textContent(), { timeout: 30_000 }).toContain('分享链接包含无法识别的字符，请撤销后重新生成。');
      const shown = await dialog.textContent();
      expect(shown).not.toContain('share.glimhaven.test');
      expect(shown).not.toContain('查看码');
      expect(await dialog.getByRole('button', { name: '复制全部' }).count()).toBe(0);
      expect(await dialog.getByRole('button', { name: '撤销链接' }).count()).toBe(1);
      expect(await uncleanTexts(page, '[data-testid=share-dialog]')).toEqual([]);
    });
  });

  it.each(UIS)('%s: an answer whose text is an object shows the placeholder, not an empty card', async (ui) => {
    await inApp(app, { ...signedIn(ui), before: (core) => answerWith(core, { text: { zh: '对象' } }) }, async ({ page }) => {
      await openConversation(page, ui, '这条回复的内容格式无法显示。');
      await expect.poll(() => page.getByTestId('message-assistant').last().textContent(), { timeout: 30_000 }).toContain('这条回复的内容格式无法显示。');
    });
  });
});

describe('long runtime titles in the classic UI', () => {
  it('全部待办 keeps a 3,000-character to-do title to three lines, the whole in its tooltip', async () => {
    await inApp(app, signedIn('classic'), async ({ page }) => {
      await page.locator(`.c-session[data-key=${SESSION}] .c-session-open`).click({ timeout: 30_000 });
      const panel = page.getByTestId('right-panel');
      await panel.getByRole('button', { name: '全部待办' }).click({ timeout: 30_000 });
      const titles = page.getByTestId('all-todos').locator('.c-all-todos strong');
      await titles.first().waitFor({ timeout: 30_000 });
      const all = await titles.all();
      const long = [];
      for (const t of all) if ((await tipOf(t)).length >= 2900) long.push(t);
      expect(long.length).toBeGreaterThan(0);
      for (const t of all) expect(await linesOf(t)).toBeLessThanOrEqual(3);
    });
  });

  it('an attention item\'s 3,000-character title keeps to three lines on its detail page', async () => {
    await inApp(app, { ...signedIn('classic'), size: [1440, 960] }, async ({ page }) => {
      const rows = page.locator('li.c-radar-row');
      await rows.nth(1).waitFor({ timeout: 30_000 });
      await rows.nth(1).locator('button').click();
      const detail = page.getByTestId('attention-detail');
      const heading = detail.locator('h1');
      await heading.waitFor({ state: 'attached', timeout: 30_000 });
      expect((await tipOf(heading)).length).toBeGreaterThanOrEqual(2900);
      expect(await linesOf(heading)).toBeLessThanOrEqual(3);
      // The heading no longer fills the page: it ends within the first screen, where the page's text begins.
      const box = await heading.boundingBox();
      expect(box!.y + box!.height).toBeLessThanOrEqual(960);
    });
  });
});

describe('counts that are no counts', () => {
  it('classic: the S2M heading counts its own unread rows when the runtime\'s count is broken', async () => {
    // The first suggestion unread, and the unread count broken (as the hostile world breaks a reply's first count).
    const before = (core: StandInCore) => {
      const base = core.world!.handlers().quor_s2m_inbox;
      core.on('quor_s2m_inbox', async (args, c) => {
        const reply = await base(args, c) as { items: Array<Record<string, unknown>> };
        reply.items.filter((i) => i && typeof i === 'object').forEach((i, n) => { i.unread = n === 0; });
        return { ...reply, unread_count: -1 };
      });
    };
    await inApp(app, signedIn('classic', {}, before), async ({ page }) => {
      const section = page.getByTestId('s2m-section');
      await section.waitFor({ timeout: 30_000 });
      await section.locator('.q-wp-section-head').first().click();
      const rows = section.locator('li.q-s2m-row');
      await rows.first().waitFor({ timeout: 30_000 });
      const unread = await section.locator('li.q-s2m-row[data-unread=true]').count();
      expect(unread).toBe(1);
      expect(await section.locator('.q-count').first().textContent()).toBe(String(unread));
    });
  });
});
