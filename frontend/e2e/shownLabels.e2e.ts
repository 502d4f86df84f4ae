// Small runtime values in the shape nobody expects, where the page shows them:
// an object's long id and unknown type, a conversation's avatar letter, an
// answer whose text is no text, a stored preference with direction marks. Each
// shows cleaned and within its place, or not at all.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { servedApp } from './harness';
import { inApp } from './opener';
import { openConversation } from './pages/sessions';
import { openSettings } from './pages/settings';
import { PREVIEW } from './scenarios/world';
import type { Handler, StandInCore } from './standInCore';

const app = servedApp();
const UIS = ['classic', 'upgrade'] as const;
type Ui = typeof UIS[number];

const SESSION = 'sess_sample_04';
const LONG_ID = `P-${'3001'.repeat(100)}`;
const RAW = /[\u0000-\u0008\u000b-\u001f\u007f-\u009f\u200e\u200f\u202a-\u202e\u2066-\u2069]/;

/** The world's reply to `cmd`, changed by `patch` before the page gets it. */
const patched = (core: StandInCore, cmd: string, patch: (reply: Record<string, any>) => void): void => {
  const base = core.world!.handlers()[cmd];
  core.on(cmd, async (args, c) => {
    const reply = await base(args, c) as Record<string, any>;
    patch(reply);
    return reply;
  });
};

const open = (ui: Ui, before: (core: StandInCore) => void, run: (page: Page, core: StandInCore) => Promise<void>, handlers: Record<string, Handler> = {}) =>
  inApp(app, { world: { signedIn: PREVIEW.identifier, timeScale: 0.05, handlers }, ui, before, ready: ui === 'upgrade' ? 'rail' : 'main-screen' },
    ({ page, core }) => run(page, core));

describe('small runtime values where they show', () => {
  it('upgrade: an object\'s 400-character id stays on its header line, whole in the tooltip, and an unknown type shows a neutral word', async () => {
    await open('upgrade', (core) => patched(core, 'quor_object_workbench_read', (reply) => {
      Object.assign(reply.brief.object_header, { type: 'unheard_of_project', display_id: `\u202e${LONG_ID}\u0007` });
    }), async (page) => {
      await page.locator('.u-menu-item', { hasText: '经营本体' }).click();
      const kind = page.locator('.q-object-page .q-object-kind');
      await kind.waitFor({ timeout: 30_000 });
      await expect.poll(() => kind.textContent()).toBe(`对象 · ${LONG_ID}`);
      const box = await kind.evaluate((el) => {
        const page = el.closest('.q-object-page')!;
        // The scroller the page sits in: the first one above it that scrolls.
        let scroller = page.parentElement!;
        while (scroller.parentElement && !/auto|scroll/.test(getComputedStyle(scroller).overflowY)) scroller = scroller.parentElement;
        return {
          oneLine: el.getBoundingClientRect().height < 2 * parseFloat(getComputedStyle(el).fontSize),
          inside: el.getBoundingClientRect().right <= page.getBoundingClientRect().right + 1,
          sideways: scroller.scrollWidth > scroller.clientWidth,
          tip: el.getAttribute('data-tip') || el.getAttribute('title'),
        };
      });
      expect(box).toEqual({ oneLine: true, inside: true, sideways: false, tip: `对象 · ${LONG_ID}` });
    });
  });

  it.each(UIS)('%s: a conversation\'s avatar shows one character of a long initial, and an answer whose text is no text offers no copy', async (ui) => {
    await open(ui, (core) => patched(core, 'quor_get_session_snapshot', (reply) => {
      if (reply.session?.session_id !== SESSION) return;
      reply.session.user_profile = { ...reply.session.user_profile, avatar_initial: '\u202e林晓岚⟦t67⟧\u0007' };
      const answers = (reply.conversation as Array<Record<string, unknown>>).filter((m) => m?.role === 'assistant');
      Object.assign(answers[answers.length - 1], { text: { parts: ['先说结论'] }, completed: true, failure: null });
    }), async (page) => {
      await openConversation(page, ui, SESSION);
      const avatar = page.getByTestId('message-user').first().locator('.q-avatar');
      await expect.poll(() => avatar.textContent()).toBe('林');
      const last = page.getByTestId('message-assistant').last();
      await last.getByTestId('answer-other-shape').waitFor({ timeout: 20_000 });
      expect(await last.getByRole('button', { name: '复制 Markdown' }).count()).toBe(0);
    });
  });

  it.each(UIS)('%s: 我的偏好 starts from the stored preference as shown and saves what it shows', async (ui) => {
    await open(ui, () => {}, async (page, core) => {
      const settings = await openSettings(page, ui);
      const field = settings.locator('section[data-section=preferences]').getByRole('textbox');
      await expect.poll(() => field.inputValue()).toBe('先给结论再给证据。');
      await field.press('End');
      await field.pressSequentially('谢谢');
      await settings.locator('section[data-section=preferences]').getByRole('button', { name: '保存' }).click();
      await expect.poll(() => core.calls.filter((c) => c.cmd === 'quor_set_user_profile_prompt').map((c) => c.args.text)).toEqual(['先给结论再给证据。谢谢']);
      expect(RAW.test(await field.inputValue())).toBe(false);
    }, { quor_get_user_profile_prompt: () => ({ text: '\u202e先给结论\u0007再给证据。\u200f', max_chars: 500 }) });
  });
});
