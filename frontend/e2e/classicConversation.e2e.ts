// The classic conversation over the sample world in Chromium: operating-
// overview entries with and without a mapped conversation, restarting an
// entry's conversation, feedback refused while a run is going, and a
// relative output path opening in the right panel's preview.
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { servedApp } from './harness';
import { inApp } from './opener';
import { PREVIEW, PREVIEW_NEW } from './scenarios/world';
import type { Handler, StandInCore } from './standInCore';

const app = servedApp();

interface Options { timeScale?: number; user?: string; handlers?: Record<string, Handler> }

const signedIn = (run: (page: Page, core: StandInCore) => Promise<void>, { timeScale = 0.2, user = PREVIEW.identifier, handlers = {} }: Options = {}) =>
  inApp(app, { world: { signedIn: user, timeScale, handlers }, ready: 'main-screen' }, ({ page, core }) => run(page, core));

function entryFile(core: StandInCore, name: string): string {
  try {
    return readFileSync(join(core.world!.userFolder()!, 'quor', name), 'utf8');
  } catch {
    return '';
  }
}

const MEMO = '# L2C 流程\n\n## 华南渠道回款节奏\n> 月度\n第三笔回款约定在月底。\n';

const entryMap = (core: StandInCore) => JSON.parse(entryFile(core, 'entry-sessions.json') || '{}') as Record<string, string>;

describe('classic entries', () => {
  it('a new user waits on the preparation page (one automatic start) until the memo has entries', async () => {
    let status = 'not_started';
    const starts: Array<Record<string, unknown>> = [];
    await signedIn(async (page, core) => {
      await page.getByText('Quor 正在为你准备经营视图').waitFor({ timeout: 20_000 });
      await page.getByText('你好，周屿').waitFor();
      await expect.poll(() => starts).toEqual([{ reason: 'ui-missing-overview', force: false }]);
      // Between reads the panel says there is no view yet.
      await expect.poll(() => page.getByTestId('overview-panel').textContent()).toContain('Quor 还没有生成经营视图。');
      // While the memo is being read (a few milliseconds every 3 s) it says the view is being made:
      // the next read is held so the check sees that state whatever the machine's speed.
      let release!: () => void;
      const held = new Promise<void>((resolve) => { release = resolve; });
      const read = core.world!.handlers().quor_read_user_quor_file;
      core.on('quor_read_user_quor_file', async (args, c) => {
        if (args.fileName === 'operating-overview.md') await held;
        return read(args, c);
      });
      await expect.poll(() => page.getByTestId('overview-panel').textContent(), { timeout: 15_000 }).toContain('正在生成你的经营视图');
      mkdirSync(join(core.world!.userFolder()!, 'quor'), { recursive: true });
      writeFileSync(join(core.world!.userFolder()!, 'quor', 'operating-overview.md'), MEMO);
      status = 'done';
      release();
      await page.getByTestId('intent-home').or(page.getByTestId('attention-home')).waitFor({ timeout: 15_000 });
      expect(await page.getByTestId('overview-panel').locator('.c-entry-group').getAttribute('data-group-style')).toBe('经营链路');
      expect(await page.getByTestId('overview-panel').locator('.c-entry-group-head').textContent()).toBe('L2C 流程 · 1');
      expect(starts).toHaveLength(1);
    }, {
      user: PREVIEW_NEW.identifier,
      handlers: {
        quor_get_operating_overview_bootstrap_status: () => ({ status, runtime_credential_available: true }),
        quor_start_operating_overview_bootstrap: (args) => {
          starts.push(args);
          status = 'running';
          return { ok: true };
        },
      },
    });
  }, 90_000);

  it('an entry whose conversation is only named by its session, one without any, a first message mapping it, and a restart', async () => {
    await signedIn(async (page, core) => {
      const panel = page.getByTestId('overview-panel');
      await expect.poll(() => panel.locator('.c-entry-group-head').allTextContents(), { timeout: 15_000 })
        .toEqual(['客户 · 3', '商机 · 1', '经营单元 · 1']);

      // Found through the session that carries it: opened, its binding renewed and the map written.
      await panel.getByRole('button', { name: /星河零售试点/ }).click();
      await expect.poll(() => page.getByTestId('entry-card').getAttribute('data-collapsed')).toBe('false');
      await expect.poll(() => entryMap(core)).toEqual({ 星河零售试点: 'sess_sample_11' });
      await expect.poll(() => core.calls.find((c) => c.cmd === 'quor_update_session_entry')?.args).toMatchObject({ id: 'sess_sample_11', entry: { stable_id: '星河零售试点', group: '客户' } });
      await expect.poll(() => page.getByTestId('message-user').count()).toBeGreaterThan(0);
      expect(await panel.locator('.c-entry.q-active').textContent()).toContain('星河零售试点');
      await expect.poll(() => JSON.parse(entryFile(core, 'entry-registry.json') || '{"entries":[]}').entries.map((e: { stable_id: string }) => e.stable_id))
        .toEqual(['远航物流续约', '星河零售试点', '远航物流回款跟进', '青禾医疗新院区', '华东大客户部季度目标']);

      // No conversation yet: a new one, the entry still active; the first message collapses the card and is mapped.
      await panel.getByRole('button', { name: /青禾医疗新院区/ }).click();
      await expect.poll(() => page.getByTestId('message-user').count()).toBe(0);
      expect(await page.getByTestId('entry-card').getAttribute('data-collapsed')).toBe('false');
      await page.getByTestId('composer').fill('新院区先看什么？');
      await page.getByTestId('composer').press('Enter');
      await expect.poll(() => page.getByTestId('entry-card').getAttribute('data-collapsed')).toBe('true');
      await expect.poll(() => entryMap(core).青禾医疗新院区 ?? '').toMatch(/^sess_/);
      const created = core.calls.filter((c) => c.cmd === 'quor_create_session').at(-1)!.args.seed as Record<string, unknown>;
      expect(created.entry).toMatchObject({ stable_id: '青禾医疗新院区', slug: '青禾医疗新院区', group: '商机', title: '青禾医疗新院区' });
      expect(entryFile(core, 'entry-sessions.json')).toMatch(/^\{\n {2}"星河零售试点": "sess_sample_11",\n {2}"青禾医疗新院区": "sess_[^"]+"\n\}\n$/);

      // Restart: the mapping goes, the card shows again over a new conversation.
      await page.getByRole('button', { name: '重新开一段对话' }).click();
      await expect.poll(() => Object.keys(entryMap(core))).toEqual(['星河零售试点']);
      await expect.poll(() => page.getByTestId('entry-card').getAttribute('data-collapsed')).toBe('false');
      await expect.poll(() => page.getByTestId('message-user').count()).toBe(0);

      // 新对话 leaves the entry.
      await page.getByRole('button', { name: '新对话', exact: true }).click();
      await expect.poll(() => panel.locator('.c-entry.q-active').count()).toBe(0);
      expect(await page.getByTestId('entry-card').count()).toBe(0);
    });
  }, 90_000);
});

describe('an entry that leaves the memo', () => {
  it('loses its card when the memo, read again, no longer parses', async () => {
    await signedIn(async (page, core) => {
      const panel = page.getByTestId('overview-panel');
      await panel.getByRole('button', { name: /星河零售试点/ }).click({ timeout: 20_000 });
      await expect.poll(() => page.getByTestId('entry-card').getAttribute('data-collapsed')).toBe('false');
      writeFileSync(join(core.world!.userFolder()!, 'quor', 'operating-overview.md'), '这周先盯远航物流续约和星河零售试点。\n');
      await page.evaluate(() => window.dispatchEvent(new Event('quor:workspace-synced')));
      await panel.getByText('Quor 写的备忘格式我没读懂', { exact: false }).waitFor({ timeout: 15_000 });
      await expect.poll(() => page.getByTestId('entry-card').count()).toBe(0);
    });
  }, 90_000);
});

describe('classic conversation', () => {
  it('the page reads the skill list once, however often its composers are mounted, and offers it', async () => {
    await signedIn(async (page, core) => {
      await page.getByTestId('composer').waitFor({ timeout: 20_000 });
      for (let i = 0; i < 3; i++) {
        await page.locator('.c-session-open').first().click();
        await page.getByTestId('message-user').first().waitFor();
        await page.getByRole('button', { name: '新对话', exact: true }).click();
        await page.getByTestId('composer').waitFor();
      }
      await page.getByTestId('composer').fill('/');
      await page.getByRole('listbox').waitFor();
      expect(core.count('quor_list_skills')).toBe(1);
    });
  });

  it('feedback on an answer while the conversation runs says feedback can be given once the round has finished', async () => {
    await signedIn(async (page, core) => {
      await page.locator('.c-session[data-key="sess_sample_10"] .c-session-open').click();
      const answer = page.getByTestId('message-assistant').first();
      await answer.getByRole('button', { name: '辣鸡回答' }).click();
      await answer.getByRole('radio', { name: '事实陈述错误' }).click();
      // A slow scripted run: it is still going when the open panel is submitted.
      await page.getByTestId('composer').fill('再细一点');
      await page.getByTestId('composer').press('Enter');
      await expect.poll(() => answer.getByRole('button', { name: '辣鸡回答' }).isDisabled()).toBe(true);
      await answer.getByRole('button', { name: '提交' }).click();
      await expect.poll(() => answer.getByRole('alert').textContent()).toBe('本轮回答结束后才能提交反馈。');
      expect(core.count('quor_adjudicate_answer')).toBe(0);
    }, { timeScale: 40 });
  }, 90_000);

  it('a relative path in an answer that names an output opens its preview, the right panel expanded first', async () => {
    await signedIn(async (page, core) => {
      await page.getByRole('button', { name: '收起驾驶舱' }).click();
      await page.locator('.c-session[data-key="sess_sample_10"] .c-session-open').click();
      const path = page.getByTestId('message-assistant').first().locator('.q-answer-path-open[data-path="artifacts/weekly-brief-w50.md"]');
      await path.click();
      await expect.poll(() => page.getByTestId('right-panel').getByTestId('preview-sheet').getAttribute('data-kind')).toBe('markdown');
      expect(await page.getByRole('button', { name: '展开驾驶舱' }).count()).toBe(0);
      expect(core.count('quor_open_local_file')).toBe(0);
    });
  });
});
