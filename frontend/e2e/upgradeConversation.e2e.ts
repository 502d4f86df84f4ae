// The upgrade UI's conversation over the sample world in Chromium: a run
// streamed and rendered, stopping, the slow-send notice, answer feedback with
// its attribution report, stale answers, and share links.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import type { Handler } from './standInCore';
import { openApp, servedApp, type Session } from './harness';
import { PREVIEW, worldCore } from './scenarios/world';

const app = servedApp();

interface Opened { page: Page; session: Session; core: Awaited<ReturnType<typeof worldCore>> }

async function signIn(handlers: Record<string, Handler> = {}, timeScale = 1, scenario?: () => Record<string, unknown>): Promise<Opened> {
  const core = await worldCore({ handlers, timeScale, scenario });
  const session = await openApp(app.browser, app.url, core, { storage: { 'quor.ui-version': 'upgrade' } });
  const { page } = session;
  await page.getByPlaceholder('输入你的账号').fill(PREVIEW.identifier);
  await page.getByPlaceholder('输入密码').fill('preview');
  await page.getByRole('button', { name: '登录' }).click();
  await page.locator('.upgrade-frame').waitFor();
  await page.locator('[data-testid=session-group]').first().waitFor();
  return { page, session, core };
}

async function close(o: Opened): Promise<void> {
  await o.session.close();
  o.core.world?.dispose();
}

/** Opens a conversation from the rail, unfolding its group first. */
async function openSession(page: Page, id: string): Promise<void> {
  const row = page.locator(`[data-testid=session-row][data-key="${id}"]`);
  const closed = page.locator('.u-group-toggle[aria-expanded=false]');
  for (let i = 0; i < 10 && (await row.count()) === 0 && (await closed.count()) > 0; i++) await closed.first().click();
  await row.locator('.u-row-main').click();
  await expect.poll(() => page.getByTestId('conversation-title').textContent()).not.toBe('对话');
}

const lastAnswer = (page: Page) => page.getByTestId('message-assistant').last();

/** The weekly-report conversation's long answer at 1280 × 800: its scroller and how many sections the answer has. */
async function longAnswer({ page, core }: Opened) {
  await page.setViewportSize({ width: 1280, height: 800 });
  const snapshot = (await core.handle('quor_get_session_snapshot', JSON.stringify({ id: 'sess_sample_04' }))).value as { conversation: Array<{ text: string }> };
  return { list: page.locator('.q-conversation-scroll'), sections: snapshot.conversation.at(-1)!.text.split('\n## ').length };
}

describe('the upgrade conversation', () => {
  it('a sent message streams into a rendered answer; a second run is stopped and keeps what it streamed', async () => {
    // Slower scripted runs leave time to watch the answer stream and to press stop.
    let scenario: Record<string, unknown> = {};
    const o = await signIn({}, 5, () => scenario);
    const { page, core } = o;
    try {
      await openSession(page, 'sess_sample_10');
      const before = await page.getByTestId('message-assistant').count();
      const composer = page.getByTestId('composer');
      await composer.fill('帮我整理本周经营重点');
      await composer.press('Enter');
      await expect.poll(() => page.getByTestId('message-user').last().locator('.q-bubble').textContent()).toBe('帮我整理本周经营重点');
      expect(await composer.inputValue()).toBe('');
      // Streaming: text arrives while the answer is not complete, with the run's steps above it.
      await expect.poll(() => page.getByTestId('message-assistant').count()).toBe(before + 1);
      const streaming = async () => {
        const text = (await lastAnswer(page).locator('.markdown-body').textContent()) ?? '';
        return text.length > 0 && (await lastAnswer(page).getAttribute('data-completed')) === 'false';
      };
      await expect.poll(streaming, { timeout: 20_000 }).toBe(true);
      expect(await lastAnswer(page).getByTestId('step-group').count()).toBe(1);

      await expect.poll(() => lastAnswer(page).getAttribute('data-completed'), { timeout: 45_000 }).toBe('true');
      const answer = lastAnswer(page);
      // Rendered: both tables (the one-line one mended), the action card taken out and not shown, file and material buttons.
      expect(await answer.locator('.markdown-body table').count()).toBe(2);
      expect(await answer.locator('.markdown-body table').nth(1).locator('tbody tr').count()).toBe(2);
      expect(await answer.locator('.q-action-card').count()).toBe(0);
      expect(await answer.locator('.markdown-body').textContent()).not.toContain(':::');
      expect(await answer.getByRole('button', { name: '打开原件' }).count()).toBe(1);
      expect(await answer.getByRole('button', { name: '打开本地文件' }).count()).toBeGreaterThan(0);
      expect(await answer.getByTestId('step-group').getAttribute('data-expanded')).toBe('false');
      expect(await answer.locator('.q-steps-title').textContent()).toMatch(/^Quor 回顾了 \d+ 份资料、/);
      for (const name of ['分享链接', '复制 Markdown', '好回答', '辣鸡回答']) {
        expect(await answer.getByRole('button', { name, exact: true }).count(), name).toBe(1);
      }

      // The second run streams far longer than the test: on a busy machine a scripted run could end
      // before 停止 got through, and a stop after the end has nothing to stop.
      scenario = { long_stream_bytes: 200_000, long_stream_piece_ms: 1_000 };
      await composer.fill('再细一点');
      await composer.press('Enter');
      await expect.poll(() => page.getByTestId('message-assistant').count()).toBe(before + 2);
      await expect.poll(streaming, { timeout: 30_000 }).toBe(true);
      // A busy machine may still be laying the composer out as the click comes (the click lands on its bar, or
      // lands and is reported as refused): press 停止 until the stop reaches the runtime, once.
      const stop = page.getByRole('button', { name: '停止本轮整理（ESC）' });
      await expect.poll(async () => {
        if (core.count('quor_abort_session') === 0 && await stop.isEnabled().catch(() => false)) await stop.click({ timeout: 5_000 }).catch(() => {});
        return core.count('quor_abort_session');
      }, { timeout: 60_000 }).toBe(1);
      await expect.poll(() => lastAnswer(page).getByTestId('answer-failure').textContent(), { timeout: 30_000 }).toContain('用户已停止本轮');
      await page.getByTestId('send').waitFor();
    } finally {
      await close(o);
    }
  }, 180_000);

  it('a send that takes over 60 s shows the slow notice and keeps the text when it then succeeds', async () => {
    let release: (() => void) | null = null;
    const o = await signIn({
      quor_submit_user_message: () => new Promise((ok) => { release = () => ok(null); }),
    });
    const { page } = o;
    try {
      await openSession(page, 'sess_sample_10');
      await page.clock.install();
      // Time stands still until the test moves it: on a busy machine the real
      // seconds between the send and the first step would count towards 60 s.
      // It stops a while ahead, since the page's time runs on until then; the
      // jump comes before the send, so it counts towards nothing.
      await page.clock.pauseAt(await page.evaluate(() => Date.now() + 30_000));
      const composer = page.getByTestId('composer');
      await composer.fill('这次会很慢');
      await composer.press('Enter');
      await expect.poll(() => release !== null).toBe(true);
      await expect.poll(() => page.getByTestId('send').getAttribute('aria-busy')).toBe('true');
      await page.clock.fastForward(59_000);
      expect(await page.getByTestId('composer-notice').count()).toBe(0);
      await page.clock.fastForward(1_000);
      await expect.poll(() => page.getByTestId('composer-notice').textContent()).toBe('Quor 这次响应有点慢，超过了 60 秒。要不要再试一次？');
      release!();
      await expect.poll(() => page.getByTestId('composer-notice').count()).toBe(0);
      expect(await composer.inputValue()).toBe('这次会很慢');
    } finally {
      await close(o);
    }
  });

  it('past 60 s 发送 offers the retry, which waits for the message in flight instead of sending it twice', async () => {
    let release: (() => void) | null = null;
    const o = await signIn({
      quor_submit_user_message: () => new Promise((ok) => { release = () => ok(null); }),
    });
    const { page, core } = o;
    try {
      await openSession(page, 'sess_sample_10');
      await page.clock.install();
      const composer = page.getByTestId('composer');
      await composer.fill('这次会很慢');
      await composer.press('Enter');
      await expect.poll(() => release !== null).toBe(true);
      await page.clock.fastForward(60_000);
      await page.getByTestId('composer-notice').waitFor();
      expect(await page.getByTestId('send').isDisabled()).toBe(false);
      await page.getByTestId('send').click();
      await expect.poll(() => page.getByTestId('composer-notice').count()).toBe(0);
      expect(core.count('quor_submit_user_message')).toBe(1);
      release!();
      await expect.poll(() => composer.inputValue()).toBe('');
      expect(core.count('quor_submit_user_message')).toBe(1);
    } finally {
      await close(o);
    }
  });

  it('under an entry the draft is the entry\'s and the first message carries the entry', async () => {
    const o = await signIn();
    const { page, core } = o;
    try {
      await page.getByTestId('operating-group').getByRole('button', { name: '青禾医疗新院区' }).click();
      await page.getByTestId('entry-card').waitFor();
      const composer = page.getByTestId('composer');
      await composer.fill('新院区先看什么？');
      await expect.poll(() => page.evaluate(() => Object.keys(JSON.parse(localStorage.getItem('quor.composer-drafts.v1') ?? '{}'))))
        .toContain('entry:青禾医疗新院区');
      await composer.press('Enter');
      await expect.poll(() => core.calls.filter((c) => c.cmd === 'quor_create_session').length).toBe(1);
      const seed = core.calls.find((c) => c.cmd === 'quor_create_session')!.args.seed as Record<string, unknown>;
      expect(seed).toMatchObject({ draft_text: '新院区先看什么？', entry: { stable_id: '青禾医疗新院区', title: '青禾医疗新院区' } });
      // The draft it was sent from is cleared.
      await expect.poll(() => page.evaluate(() => Object.keys(JSON.parse(localStorage.getItem('quor.composer-drafts.v1') ?? '{}'))))
        .not.toContain('entry:青禾医疗新院区');
    } finally {
      await close(o);
    }
  });

  it('a bad answer is adjudicated and its attribution report opens once ready', async () => {
    const o = await signIn();
    const { page, core } = o;
    try {
      await openSession(page, 'sess_sample_02');
      const answer = lastAnswer(page);
      await answer.getByRole('button', { name: '辣鸡回答' }).click();
      const submit = answer.getByRole('button', { name: '提交' });
      expect(await submit.isDisabled()).toBe(true);
      await answer.getByRole('radio', { name: '事实陈述错误' }).click();
      await submit.click();
      await expect.poll(() => answer.locator('.q-feedback-label').textContent()).toBe('辣鸡回答 · 事实陈述错误');
      const verdict = core.calls.find((c) => c.cmd === 'quor_adjudicate_answer')!.args.input as Record<string, unknown>;
      expect(verdict).toMatchObject({ session_id: 'sess_sample_02', decision: 'bad', bm_caseset_type: 'failure', scene: 'core', answer_bad_types: ['BAD_FACT_INCORRECT'], turn_end: 0 });
      const logged = () => core.calls.filter((c) => c.cmd === 'quor_log_answer_feedback').map((c) => (c.args.input as { message: string }).message);
      await expect.poll(logged).toEqual([
        'The user submitted answer feedback from the Quor UI',
        'The Quor UI resolved the target answer and is invoking the desktop feedback event',
        'The Quor UI received a successful answer feedback result',
      ]);
      // Pending twice, then the report: three asks three seconds apart.
      await expect.poll(() => answer.getByRole('status').textContent()).toContain('归因生成中');
      await answer.getByRole('button', { name: '回答错误归因' }).click({ timeout: 30_000 });
      expect(core.count('quor_get_attribution')).toBe(3);
      const report = page.getByRole('dialog', { name: '回答错误归因' });
      await expect.poll(() => report.locator('.markdown-body').textContent()).toContain('trace_id: trace_sample_2');
      await page.keyboard.press('Escape');
      await expect.poll(() => report.count()).toBe(0);
    } finally {
      await close(o);
    }
  }, 120_000);

  it.each(['好回答', '辣鸡回答'])('%s on the last answer brings its 提交 into view above the composer', async (button) => {
    const o = await signIn();
    const { page } = o;
    try {
      await page.setViewportSize({ width: 1280, height: 720 });
      await openSession(page, 'sess_sample_02');
      await lastAnswer(page).getByRole('button', { name: button }).click();
      const submit = lastAnswer(page).getByRole('button', { name: '提交' });
      await submit.waitFor();
      // Where the panel sits once it has been brought into view: inside the list, not under the composer.
      const placement = () => page.evaluate(() => {
        const box = (sel: string) => document.querySelector(sel)!.getBoundingClientRect();
        const submitBox = [...document.querySelectorAll('.q-feedback-submit')].at(-1)!.getBoundingClientRect();
        const list = box('.q-conversation-scroll');
        const composer = box('[data-testid=composer-box]');
        return submitBox.top >= list.top && submitBox.bottom <= Math.min(list.bottom, composer.top) + 0.5;
      });
      await expect.poll(placement).toBe(true);
    } finally {
      await close(o);
    }
  });

  it('a growing answer is followed to its actions while the list sits at the end; scrolled up, the place holds', async () => {
    const o = await signIn({}, 2);
    const { page } = o;
    try {
      await page.setViewportSize({ width: 1280, height: 720 });
      await openSession(page, 'sess_sample_10');
      const list = page.locator('.q-conversation-scroll');
      const gap = () => list.evaluate((el) => el.scrollHeight - el.scrollTop - el.clientHeight);
      await expect.poll(gap).toBeLessThanOrEqual(1);
      const composer = page.getByTestId('composer');
      const before = await page.getByTestId('message-assistant').count();
      await composer.fill('帮我整理本周经营重点');
      await composer.press('Enter');
      await expect.poll(() => page.getByTestId('message-assistant').count()).toBe(before + 1);
      await expect.poll(() => lastAnswer(page).getAttribute('data-completed'), { timeout: 45_000 }).toBe('true');
      // The finished answer's actions are in view, at the end of the list.
      await expect.poll(gap).toBeLessThanOrEqual(1);
      const actionsShown = () => page.evaluate(() => {
        const footer = [...document.querySelectorAll('[data-testid=message-assistant] .q-answer-actions')].at(-1)!.getBoundingClientRect();
        const box = document.querySelector('.q-conversation-scroll')!.getBoundingClientRect();
        return footer.height > 0 && footer.top >= box.top && footer.bottom <= box.bottom + 0.5;
      });
      expect(await actionsShown()).toBe(true);

      // Scrolled up while the next answer streams: the place the user chose holds.
      await composer.fill('再细一点');
      await composer.press('Enter');
      await expect.poll(() => page.getByTestId('message-assistant').count()).toBe(before + 2);
      const streaming = async () => ((await lastAnswer(page).locator('.markdown-body').textContent()) ?? '').length > 0
        && (await lastAnswer(page).getAttribute('data-completed')) === 'false';
      await expect.poll(streaming, { timeout: 20_000 }).toBe(true);
      await list.evaluate((el) => { el.scrollTop = 0; });
      await expect.poll(() => lastAnswer(page).getAttribute('data-completed'), { timeout: 45_000 }).toBe('true');
      expect(await list.evaluate((el) => el.scrollTop)).toBe(0);
    } finally {
      await close(o);
    }
  }, 120_000);

  it('opening a conversation lands on its latest exchange once the answer and the cards have settled, unless the user scrolls away', async () => {
    // The weekly-report conversation's answer is long: it builds out a few screens at a time as it comes into view
    // (on a machine busy with other suites that takes over half a minute, at a load of 30 over a minute).
    const o = await signIn({}, 1, () => ({ long_answer_bytes: 60_000 }));
    const { page } = o;
    try {
      const { list, sections } = await longAnswer(o);
      expect(sections).toBeGreaterThan(20);
      // The whole answer is shown and the list's end is in view.
      const landed = () => list.evaluate((el, want) => {
        const answer = [...el.querySelectorAll('[data-testid=message-assistant]')].at(-1);
        const shown = answer ? answer.querySelectorAll('.markdown-body h2').length : 0;
        return { whole: shown === want, atEnd: el.scrollHeight - el.scrollTop - el.clientHeight <= 1 };
      }, sections);
      const settled = { whole: true, atEnd: true };

      // A first open.
      await openSession(page, 'sess_sample_04');
      await expect.poll(landed, { timeout: 300_000 }).toEqual(settled);
      // Another conversation, and back.
      await openSession(page, 'sess_sample_10');
      await expect.poll(() => list.evaluate((el) => el.scrollHeight - el.scrollTop - el.clientHeight <= 1)).toBe(true);
      await openSession(page, 'sess_sample_04');
      await expect.poll(landed, { timeout: 300_000 }).toEqual(settled);

      // A conversation whose meeting card comes in above its messages.
      await openSession(page, 'sess_sample_02');
      await page.getByTestId('meeting-card').waitFor({ timeout: 15_000 });
      await expect.poll(() => list.evaluate((el) => ({
        overflows: el.scrollHeight > el.clientHeight + 100, atEnd: el.scrollHeight - el.scrollTop - el.clientHeight <= 1,
      }))).toEqual({ overflows: true, atEnd: true });

      // Scrolled up while the long answer builds out: the place the user chose holds.
      await openSession(page, 'sess_sample_04');
      await list.hover();
      await page.mouse.wheel(0, -400);
      await expect.poll(() => list.evaluate((el) => el.scrollHeight - el.scrollTop - el.clientHeight > 100)).toBe(true);
      const held = await list.evaluate((el) => el.scrollTop);
      // The answer goes on building a few screens ahead of the reader (or was whole already), below the place they chose.
      const builtAhead = () => list.evaluate((el) => {
        const answer = [...el.querySelectorAll('[data-testid=message-assistant]')].at(-1)!;
        return answer.getBoundingClientRect().bottom - el.getBoundingClientRect().bottom > 2 * window.innerHeight;
      });
      await expect.poll(async () => (await landed()).whole || (await builtAhead()), { timeout: 60_000 }).toBe(true);
      expect(await list.evaluate((el) => el.scrollTop)).toBe(held);
    } finally {
      await close(o);
    }
  }, 900_000);

  // A drag of the scrollbar's thumb to the bottom, as the page sees it (headless Chromium's scrollbars take no room).
  const dragToBottom = async (_page: Page, list: ReturnType<Page['locator']>) => {
    await list.dispatchEvent('pointerdown');
    // The pointer is let go once the view has told the page it scrolled, as under a hand that drags.
    await list.evaluate((el) => new Promise<void>((done) => {
      el.addEventListener('scroll', () => done(), { once: true });
      el.scrollTop = el.scrollHeight;
    }));
    await list.dispatchEvent('pointerup');
  };
  it.each([
    ['End', (page: Page) => page.keyboard.press('End')],
    ['Control+End', (page: Page) => page.keyboard.press('Control+End')],
    ['a drag of the scrollbar to the bottom', dragToBottom],
  ] as const)('%s in a very long answer read from its top shows its end, and a reader going back up keeps their place as it fills in', async (_n, ask) => {
    const o = await signIn({}, 1, () => ({ long_answer_bytes: 600_000 }));
    const { page } = o;
    try {
      const { list, sections } = await longAnswer(o);
      const answer = () => list.locator('[data-testid=message-assistant]').last().locator('.markdown-body');
      await openSession(page, 'sess_sample_04');
      await expect.poll(() => answer().locator('h2').count(), { timeout: 30_000 }).toBeGreaterThan(0);
      // The reader goes back to the top and reads there: the answer builds only a few screens ahead of them.
      // The reader wheels until the top holds (one wheel may land while the answer is still being laid out).
      await list.hover();
      await expect.poll(async () => {
        await page.mouse.wheel(0, -100_000);
        return list.evaluate((el) => el.scrollTop);
      }).toBe(0);
      expect(await answer().locator('h2').count()).toBeLessThan(sections);
      await ask(page, list);
      // The last section's heading shows in the list, which sits at its end.
      const lastShown = () => list.evaluate((el, want) => {
        const heads = [...el.querySelectorAll('[data-testid=message-assistant]')].at(-1)?.querySelectorAll('.markdown-body h2') ?? [];
        const last = [...heads].at(-1);
        const view = el.getBoundingClientRect();
        const at = last?.getBoundingClientRect();
        return { last: last?.textContent === want, inView: !!at && at.top >= view.top && at.bottom <= view.bottom };
      }, `第 ${sections} 部分：区域经营`);
      await expect.poll(lastShown, { timeout: 60_000 }).toEqual({ last: true, inView: true });
      // The reader goes up to where the end built first begins: the heading they see holds its place while the
      // part above it is built.
      const before = await list.evaluate((el) => {
        const view = el.getBoundingClientRect();
        const space = el.querySelector('.q-answer-gap')!.getBoundingClientRect();
        el.scrollTop += space.bottom - view.top - el.clientHeight / 2;
        const heads = [...el.querySelectorAll('[data-testid=message-assistant]')].at(-1)!.querySelectorAll('.markdown-body h2');
        const head = [...heads].find((h) => h.getBoundingClientRect().top >= view.top)!;
        head.setAttribute('data-held', '');
        return { built: heads.length, top: head.getBoundingClientRect().top };
      });
      await expect.poll(() => answer().locator('h2').count(), { timeout: 30_000 }).toBeGreaterThan(before.built);
      expect(await list.locator('[data-held]').evaluate((h) => h.getBoundingClientRect().top)).toBeCloseTo(before.top, 0);
    } finally {
      await close(o);
    }
  }, 240_000);

  it('recorded decisions, stale answers, the failed-publish notice and the S2P sender', async () => {
    const o = await signIn();
    const { page } = o;
    try {
      await openSession(page, 'sess_sample_04');
      await expect.poll(() => lastAnswer(page).locator('.q-feedback-label').textContent()).toBe('好回答 · pmo');
      await openSession(page, 'sess_sample_07');
      await expect.poll(() => lastAnswer(page).getByTestId('feedback-stale').textContent()).toBe('问答数据旧，不支持回答反馈。');
      await openSession(page, 'sess_sample_03');
      await expect.poll(() => page.locator('.q-publish-notice').textContent()).toContain('本轮处理已完成，产物已保存。');
      expect(await page.getByTestId('message-assistant').count()).toBe(0);
      await openSession(page, 'sess_sample_09');
      await expect.poll(() => lastAnswer(page).getByTestId('sender').textContent()).toBe('[S2P] Quor');
    } finally {
      await close(o);
    }
  });

  it('a share link is created, copied whole and revoked', async () => {
    const o = await signIn();
    const { page, core, session } = o;
    try {
      await session.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: app.url });
      await openSession(page, 'sess_sample_04');
      await lastAnswer(page).getByRole('button', { name: '分享链接' }).click();
      const dialog = page.getByTestId('share-dialog');
      await dialog.getByRole('radio', { name: '30 天' }).first().click();
      await dialog.getByRole('button', { name: '创建链接' }).click();
      await dialog.getByTestId('share-result').waitFor({ timeout: 10_000 });
      await expect.poll(() => dialog.locator('.q-share-saving').count()).toBe(0);
      const create = core.calls.find((c) => c.cmd === 'quor_create_answer_document_share')!.args;
      expect(create.operationId).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
      expect(create.durationDays).toBe(30);
      const url = await dialog.getByTestId('share-url').textContent();
      const code = await dialog.getByTestId('share-code').textContent();
      await dialog.getByRole('button', { name: '复制全部' }).click();
      await expect.poll(() => dialog.getByRole('button', { name: '已复制' }).count()).toBe(1);
      const copied = (await page.evaluate(() => navigator.clipboard.readText())).split('\n');
      expect(copied).toHaveLength(4);
      expect(copied.slice(0, 3)).toEqual(['《华东区第50周周报》', url, `查看码：${code}`]);
      expect(copied[3]).toMatch(/^有效期：\d{4}-\d{2}-\d{2} \d{2}:\d{2}（30天）$/);

      await dialog.getByRole('button', { name: '撤销链接' }).click();
      await expect.poll(() => dialog.textContent()).toContain('这个链接已失效。');
      expect(core.count('quor_revoke_document_share')).toBe(1);
    } finally {
      await close(o);
    }
  });

  it('closing the share dialog while it loads cancels the creation and drops later results', async () => {
    const o = await signIn({
      quor_document_share_creation_status: () => ({ status: 'running', phase: 'creating', remote_state: 'pending' }),
    });
    const { page, core } = o;
    try {
      await openSession(page, 'sess_sample_04');
      await lastAnswer(page).getByRole('button', { name: '分享链接' }).click();
      const dialog = page.getByTestId('share-dialog');
      await dialog.getByRole('button', { name: '创建链接' }).click();
      await expect.poll(() => dialog.getAttribute('data-phase')).toBe('loading');
      await expect.poll(() => core.count('quor_document_share_creation_status')).toBeGreaterThan(0);
      await dialog.getByRole('button', { name: '取消创建' }).click();
      await expect.poll(() => dialog.count()).toBe(0);
      await expect.poll(() => core.count('quor_cancel_document_share_creation')).toBe(1);
      const asked = core.count('quor_document_share_creation_status');
      await page.waitForTimeout(800);
      expect(core.count('quor_document_share_creation_status')).toBeLessThanOrEqual(asked + 1);
    } finally {
      await close(o);
    }
  });
});
