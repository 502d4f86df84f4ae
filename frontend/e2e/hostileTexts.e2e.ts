// Readers of runtime replies in the hostile world (every text wrapped with a
// tag, direction overrides and controls): what the page shows of them keeps
// the words and none of those characters. And the values the page reads as
// they are (a link, a code, a path, a status), each spoiled on its own at the
// place that reads it: refused with a reason or shown clean, never raw.
import type { Locator } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { servedApp } from './harness';
import { uncleanTexts } from './cleanProbe';
import { inApp } from './opener';
import { openConversation } from './pages/sessions';
import { openSettings } from './pages/settings';
import { PREVIEW, worldCore } from './scenarios/world';
import type { Handler } from './standInCore';

const app = servedApp();

describe('the hostile world', () => {
  it('upgrade: the object directory and page and the recordings library show the runtime\'s texts clean', async () => {
    await inApp(app, { world: { signedIn: PREVIEW.identifier, hostile: true }, ui: 'upgrade' }, async ({ page }) => {
      await page.getByTestId('rail').waitFor({ timeout: 30_000 });
      await page.locator('.u-menu-item', { hasText: '经营本体' }).click();
      await page.locator('.q-object-page .q-object-fields').first().waitFor({ timeout: 30_000 });
      await page.locator('.u-objects-row').first().waitFor({ timeout: 30_000 });
      await expect.poll(() => page.locator('.q-object-name').textContent(), { timeout: 30_000 }).toContain('远航物流');
      expect(await uncleanTexts(page, 'body')).toEqual([]);
      // The recordings library beside it, its rows and one recording's minutes and transcript.
      await page.getByTestId('materials-entry').click();
      await page.locator('.u-materials-categories [data-key="recording"]').click();
      await page.getByTestId('library-row').first().waitFor({ timeout: 30_000 });
      expect(await uncleanTexts(page, 'body')).toEqual([]);
      await page.locator('[data-testid="library-row"][data-key="rec_yuanhang_review"] .u-rec-open').click();
      const view = page.getByTestId('minutes-view');
      await view.getByText('行动项').waitFor({ timeout: 30_000 });
      expect(await uncleanTexts(page, 'body')).toEqual([]);
      await view.getByRole('tab', { name: '原文' }).click();
      await view.getByText(/Speaker 2: 好的/).waitFor({ timeout: 30_000 });
      expect(await uncleanTexts(page, 'body')).toEqual([]);
    });
  });

  it('classic: the recordings page and the settings show the runtime\'s texts clean', async () => {
    await inApp(app, { world: { signedIn: PREVIEW.identifier, hostile: true }, ui: 'classic' }, async ({ page }) => {
      await page.getByTestId('open-recordings').click({ timeout: 30_000 });
      const list = page.getByTestId('recordings-page').locator('.c-rec-list > li');
      await list.first().waitFor({ timeout: 30_000 });
      expect(await uncleanTexts(page, 'body')).toEqual([]);
      await page.getByTestId('open-settings').click();
      const settings = page.getByRole('dialog', { name: '设置' });
      await settings.locator('section[data-section=usage] svg').waitFor({ timeout: 30_000 });
      expect(await uncleanTexts(page, '[role=dialog]')).toEqual([]);
    });
  });
});

type Ui = 'upgrade' | 'classic';
const UIS: Ui[] = ['upgrade', 'classic'];
/** Controls and direction characters (a shown text's own line breaks aside): what a spoiled value brings and a shown one must not keep. */
const RAW = /[\u0000-\u0008\u000b-\u001f\u007f-\u009f\u200e\u200f\u202a-\u202e\u2066-\u2069]/;
/** The sample world with the values at `places` ([action, key path], as the hostile world declares them) spoiled. */
const spoiled = (places: Array<[string, string]>, handlers?: Record<string, Handler>) =>
  ({ signedIn: PREVIEW.identifier, scenario: () => ({ hostile_verbatim: places }), handlers });
const shown = (scope: Locator) => scope.evaluate((e) => (e as HTMLElement).innerText);


describe('values the page reads as they are, each spoiled on its own', () => {
  const SHARED = 'sess_sample_02';
  const REFUSED = '分享链接包含无法识别的字符，请撤销后重新生成。';
  // [what, the places spoiled, what the dialog then says]
  const SHARES: Array<[string, Array<[string, string]>, string]> = [
    ['a link with a direction override and a line break', [['document-share-creation-status', 'url']], REFUSED],
    ['a view code with a direction override and a bell', [['document-share-creation-status', 'view_code']], REFUSED],
    ['a status nobody knows', [['create-answer-document-share', 'status'], ['document-share-creation-status', 'status']], '分享失败，请重试。'],
  ];
  const cases = UIS.flatMap((ui) => SHARES.map(([what, places, says]) => [ui, what, places, says] as const));
  it.each(cases)('%s share dialog: %s is refused with its reason, and nothing of it is shown or copied', async (ui, _what, places, says) => {
    await inApp(app, { world: spoiled(places), ui }, async ({ page }) => {
      await page.evaluate(() => {
        (window as unknown as { copied: string[] }).copied = [];
        navigator.clipboard.writeText = async (t: string) => { (window as unknown as { copied: string[] }).copied.push(t); };
      });
      await openConversation(page, ui, SHARED);
      await page.getByTestId('message-assistant').last().getByRole('button', { name: '分享链接' }).click();
      const dialog = page.getByRole('dialog', { name: '分享链接' });
      await dialog.getByRole('button', { name: '创建链接' }).click();
      await dialog.getByText(says).waitFor({ timeout: 30_000 });
      const text = await shown(dialog);
      expect(RAW.test(text), text).toBe(false);
      expect(text).not.toContain('gpj.exe');
      expect(text).not.toContain('unheard_of');
      const copyAll = dialog.getByRole('button', { name: '复制全部' });
      if (await copyAll.count()) await copyAll.click();
      expect(await page.evaluate(() => (window as unknown as { copied: string[] }).copied)).toEqual([]);
    });
  });

  // [what, the places spoiled]
  const LOGINS: Array<[string, Array<[string, string]>]> = [
    ['a link with a direction override and a line break', [['start-lark-login', 'verification_url']]],
    ['a code with a direction override and a bell', [['start-lark-login', 'user_code']]],
  ];
  const logins = UIS.flatMap((ui) => LOGINS.map(([what, places]) => [ui, what, places] as const));
  it.each(logins)('%s Lark login: %s is neither shown nor opened, and says why', async (ui, _what, places) => {
    const opened: string[] = [];
    const handlers: Record<string, Handler> = { 'plugin:opener|open_url': (args) => { opened.push(String(args.url)); return null; } };
    await inApp(app, { world: spoiled(places, handlers), ui }, async ({ page }) => {
      const lark = (await openSettings(page, ui)).locator('section[data-section="lark"]');
      await lark.getByRole('button', { name: '连接' }).click({ timeout: 30_000 });
      await lark.getByText('授权链接包含无法识别的字符，请取消后重新连接。').waitFor({ timeout: 30_000 });
      const text = await shown(lark);
      expect(RAW.test(text), text).toBe(false);
      expect(text).not.toContain('验证码');
      expect(await lark.getByRole('button', { name: '重新打开链接' }).count()).toBe(0);
      expect(opened).toEqual([]);
    });
  });

  it.each(UIS)('%s: a source material\'s path with ".." and a direction override shows as its reference, cleaned', async (ui) => {
    const REF = 'sources/门店负责人访谈记录.docx';
    // The session's sources as the world sends them, with the reference a runtime gives as a path, spoiled as the
    // hostile world spoils a path.
    const core = await worldCore({ signedIn: PREVIEW.identifier });
    const real = core.world!.handlers();
    core.on('quor_get_session_snapshot', async (args, c) => {
      const v = await real.quor_get_session_snapshot(args, c) as { session?: { source_envelopes?: Array<Record<string, unknown>> } };
      for (const s of v?.session?.source_envelopes ?? []) s.source_ref = `../../\u202e${REF}`;
      return v;
    });
    await inApp(app, { core, ui }, async ({ page }) => {
      await openConversation(page, ui, 'sess_sample_08');
      if (ui === 'upgrade') await page.getByRole('button', { name: '展开驾驶舱' }).click({ timeout: 5_000 }).catch(() => undefined);
      const sources = page.getByTestId('sources');
      await sources.getByText('门店负责人访谈记录.docx').first().waitFor({ timeout: 30_000 });
      await expect.poll(() => shown(sources), { timeout: 20_000 }).toContain(`来源标识：../../${REF}`);
      expect(RAW.test(await shown(sources))).toBe(false);
    });
  });
});
