// The upgrade start page in Chromium over the sample world: the radar and
// its detail, the weekly launcher, an S2M item that cannot be told apart, an
// object item opening 经营本体, the to-dos, and a new user's preparation screen.
import { describe, expect, it } from 'vitest';
import { servedApp, type Session } from './harness';
import { inApp } from './opener';
import { PREVIEW, PREVIEW_NEW } from './scenarios/world';
import type { Handler, StandInCore } from './standInCore';

const app = servedApp();

const withStart = (identifier: string, handlers: Record<string, Handler>, run: (s: Session) => Promise<void>, timeScale = 1) =>
  inApp(app, { world: { signedIn: identifier, handlers, timeScale }, ui: 'upgrade' }, run);

/** The conversations the page started: their opening text, intent and whether it is hidden. */
function submitted(core: StandInCore): Array<{ text: string; intent: unknown; hidden: unknown }> {
  return core.calls.filter((c) => c.cmd === 'quor_create_session').map((c) => {
    const seed = (c.args.seed ?? {}) as Record<string, unknown>;
    return { text: String(seed.draft_text ?? ''), intent: seed.intent_id, hidden: seed.hidden_user_message };
  });
}

const TODOS = [
  { id: 'todo-week', body: '整理周会结论', updated_at: '2026-12-10T08:00:00Z', frontmatter: { due_label: '本周' } },
  { id: 'todo-3d', body: '', updated_at: '2026-12-01T08:00:00Z', frontmatter: { title: '确认报价审批', due_label: '3个工作日内' } },
];

describe('start page', () => {
  it('shows the radar beside the to-dos; a conversation item sends the composed text; a to-do completes', async () => {
    let todos = [...TODOS];
    const handlers: Record<string, Handler> = {
      quor_list_action_items: () => todos,
      quor_update_action_item_status: (args) => {
        todos = todos.filter((t) => t.id !== args.id);
        return { ok: true };
      },
    };
    await withStart(PREVIEW.identifier, handlers, async ({ page, core }) => {
      const start = page.getByTestId('start-page');
      await expect.poll(() => start.getAttribute('data-layout'), { timeout: 30_000 }).toBe('board');
      await expect.poll(() => page.locator('.u-start-header h2').textContent()).toBe('你好，今天有 4 件事需要你关注');
      // Three working days rank before 本周; an 11-character status stays in the title.
      await expect.poll(() => page.locator('.q-todo-row .q-todo-title').allTextContents()).toEqual(['确认报价审批', '整理周会结论']);
      const xinghe = page.locator('.q-radar-row[data-key="att_xinghe_acceptance"]');
      expect(await xinghe.locator('.q-tag').count()).toBe(0);
      expect(await page.locator('.q-radar-row[data-key="att_yuanhang_quote"] .q-tag').textContent()).toBe('待报价');
      expect(await page.locator('.q-radar-row[data-key="att_collection_q4"] .q-tag').allTextContents()).toEqual(['逾期', '待核实']);

      await page.locator('.q-todo-row[data-key="todo-3d"] .q-todo-done').click();
      await expect.poll(() => page.locator('.q-todo-row').count()).toBe(1);
      expect(core.calls.find((c) => c.cmd === 'quor_update_action_item_status')?.args).toMatchObject({ id: 'todo-3d', status: 'done', note: '用户在客户端标记完成' });

      await xinghe.locator('.q-radar-head').click();
      await xinghe.getByRole('button', { name: '去对话' }).click();
      await page.getByText('返回Radar').waitFor();
      expect(await page.locator('.q-eyebrow').textContent()).toBe('交付 · 推进');
      await page.getByPlaceholder('说出你的判断，或让Quor先梳理当前状态').fill('先看口径差在哪');
      await page.getByRole('button', { name: '发送' }).click();
      await expect.poll(() => submitted(core).length, { timeout: 15_000 }).toBe(1);
      expect(submitted(core)[0].text).toBe([
        '关于今天的Attention事项「星河零售试点验收 · 数据口径仍未对齐需复核」：',
        '为什么现在：验收会定在下周一，数据口径还没有和对方财务对齐。',
        '为什么找我：试点由你牵头，财务 BP 在等你的结论。',
        '建议下一步：和许宁一起准备口径说明，周五前发给对方财务。',
        '我的问题：先看口径差在哪',
      ].join('\n'));
    });
  });

  it('counts every pending to-do beside the three shown, ends the launcher with 录音, dates members by the Shanghai day, and sends a file alone from the detail', async () => {
    const many = Array.from({ length: 8 }, (_, i) => ({ id: `todo-${i}`, body: `待办 ${i}`, updated_at: `2026-12-0${i + 1}T08:00:00Z`, frontmatter: { due_label: '本周' } }));
    const standing = {
      item_id: 'standing_late', title: '长期未跟进客户', why_now: '超过 90 天没有互动', lane: 'push', source_kind: 'l2c',
      cohort: { members: [{ name: '北辰制造', object_id: 'C-9', source_created_at: '2026-09-30T17:30:00Z', destination: { kind: 'object', object_type: 'customer', object_id: 'C-9' } }] },
    };
    const item = { item_id: 'att-file', title: '远航物流回款逾期', why_now: '逾期 5 天', why_you: '你是客户负责人', next_action: '约财务对账', source_kind: 'collection', destination: { kind: 'conversation' } };
    const handlers: Record<string, Handler> = {
      quor_list_action_items: () => many,
      quor_home_brief_feed: () => ({ attention_radar: { status: 'ready', items: [item], standing: [standing], updated_date: '12月14日' } }),
      quor_pick_source_files: () => [{ id: 'src-1', kind: 'document', local_path: '/tmp/对账单.xlsx', mime_type: 'application/vnd.ms-excel', name: '对账单.xlsx', size_bytes: 2048 }],
    };
    await withStart(PREVIEW.identifier, handlers, async ({ page, core }) => {
      await expect.poll(() => page.locator('.q-todo-row').count(), { timeout: 30_000 }).toBe(3);
      expect(await page.locator('.q-todos-title .q-count').textContent()).toBe('8');
      // 录音 is the last button of the launcher row, not under the composer.
      const launcher = page.locator('.u-launcher-intents');
      expect(await launcher.locator(':scope > *').last().textContent()).toContain('录音');

      await page.locator('.q-radar-row[data-key="standing_late"] .q-radar-head').click();
      expect(await page.locator('.q-radar-members li').first().textContent()).toContain('创建于 2026-10-01');

      await page.locator('.q-radar-row[data-key="att-file"] .q-radar-head').click();
      await page.locator('.q-radar-row[data-key="att-file"]').getByRole('button', { name: '去对话' }).click();
      await page.getByText('返回Radar').waitFor();
      await page.locator('.u-attention').getByRole('button', { name: '添加文件' }).click();
      await page.locator('.u-attention .q-file-chip').waitFor();
      await page.locator('.u-attention').getByTestId('send').click();
      await expect.poll(() => submitted(core).length, { timeout: 15_000 }).toBe(1);
      expect(submitted(core)[0].text.endsWith('\n请先基于以上事项和我附上的材料梳理当前状态。')).toBe(true);
      const seed = core.calls.find((c) => c.cmd === 'quor_create_session')!.args.seed as Record<string, unknown>;
      expect((seed.source_drafts as unknown[]).length).toBe(1);
    });
  });

  it('starts the weekly run at once and never offers feedback; an S2M item matching twice is not available', async () => {
    const handlers: Record<string, Handler> = {
      quor_s2m_inbox: () => ({ items: [{ item_id: 's2m_item_dup' }, { item_id: 's2m_item_dup' }], pending_count: 2 }),
    };
    await withStart(PREVIEW.identifier, handlers, async ({ page, core }) => {
      await page.getByTestId('start-page').waitFor({ timeout: 30_000 });
      const chips = page.locator('.u-launcher .q-chip');
      await expect.poll(() => chips.count()).toBeGreaterThan(0);
      expect(await chips.allTextContents()).not.toContain('反馈意见');
      await page.locator('.u-launcher .q-chip[data-key="weekly"]').click();
      await expect.poll(() => submitted(core).length, { timeout: 15_000 }).toBe(1);
      expect(submitted(core)[0].text).toMatch(/^用户点击了「写一份周报」入口。/);
      expect(submitted(core)[0]).toMatchObject({ intent: 'weekly', hidden: true });

      await page.locator('.u-new').click();
      await page.getByTestId('start-page').waitFor({ timeout: 15_000 });
      const s2m = page.locator('.q-radar-row[data-key="att_playbook_s2m"]');
      await s2m.locator('.q-radar-head').click();
      await s2m.getByRole('button', { name: '去核对建议' }).click();
      await page.getByText('该S2M事项当前不可处理，可能已完成、撤回或不再对你可见。').waitFor();
      expect(await page.locator('.q-eyebrow').textContent()).toBe('S2M · 判断 · S2M建议');

      // An object item opens the object itself in 经营本体.
      await page.getByText('返回Radar').click();
      const quote = page.locator('.q-radar-row[data-key="att_yuanhang_quote"]');
      await quote.locator('.q-radar-head').click();
      await quote.getByRole('button', { name: '去经营对象' }).click();
      await page.locator('[data-centre=objects]').waitFor();
      await expect.poll(() => core.calls.some((c) => c.cmd !== 'quor_list_object_bookmarks' && JSON.stringify(c.args).includes('"O-2002"'))).toBe(true);
    });
  });

  it('shows a new user the preparation screen: one automatic restart of a failed preparation, retry, then 先进入 Quor', async () => {
    let status = 'failed';
    const starts: Array<Record<string, unknown>> = [];
    const handlers: Record<string, Handler> = {
      quor_get_operating_overview_bootstrap_status: () => ({ status, runtime_credential_available: true }),
      quor_start_operating_overview_bootstrap: (args) => {
        starts.push(args);
        return { ok: true };
      },
    };
    await withStart(PREVIEW_NEW.identifier, handlers, async ({ page }) => {
      await page.getByText('经营视图初始化未完成').waitFor({ timeout: 30_000 });
      await page.getByText('你好，周屿').waitFor();
      await expect.poll(() => starts.length).toBe(1);
      expect(starts[0]).toEqual({ reason: 'ui-missing-overview', force: false });
      await page.waitForTimeout(7000);
      expect(starts.length).toBe(1);
      status = 'running';
      await page.getByRole('button', { name: '重试生成经营视图' }).click();
      await expect.poll(() => starts.length).toBe(2);
      expect(starts[1]).toEqual({ reason: 'ui-retry', force: true });
      await page.getByText('Quor 正在为你准备经营视图').waitFor();
      await page.getByText('正在读取你的经营事实投影').waitFor();
      status = 'failed';
      await page.getByRole('button', { name: '先进入 Quor' }).click({ timeout: 15_000 });
      await page.getByTestId('start-page').waitFor();
      await page.waitForTimeout(4000);
      expect(await page.getByTestId('start-page').count()).toBe(1);
    });
  });

  it('prepares a new user\'s overview in the sample world and hands over to the start page when it exists', async () => {
    // At half speed the world writes the memo 4 s after the start.
    await withStart(PREVIEW_NEW.identifier, {}, async ({ page, core }) => {
      await page.getByText('Quor 正在为你准备经营视图').waitFor({ timeout: 30_000 });
      await page.getByText('你好，周屿').waitFor();
      await page.getByText('正在读取你的经营事实投影…').waitFor();
      expect(core.calls.filter((c) => c.cmd === 'quor_start_operating_overview_bootstrap').map((c) => c.args))
        .toEqual([{ reason: 'ui-missing-overview', force: false }]);
      await page.getByTestId('start-page').waitFor({ timeout: 20_000 });
      await page.getByText('南屿食品渠道拓展').first().waitFor();
      expect(core.count('quor_start_operating_overview_bootstrap')).toBe(1);
      // With entries the loop stops reading.
      const reads = core.count('quor_get_operating_overview_bootstrap_status');
      await page.waitForTimeout(4000);
      expect(core.count('quor_get_operating_overview_bootstrap_status')).toBe(reads);
    }, 0.5);
  });
  it('another account signed in after sign-out sees nothing of the first, even when its reads fail', async () => {
    let other = false;
    const fail = (real: string): Handler => (args, core) => {
      if (other) throw new Error('service unavailable');
      return core.world!.handlers()[real](args, core);
    };
    const handlers: Record<string, Handler> = {
      quor_login: (args, core) => {
        other = true;
        return core.world!.handlers().quor_login(args, core);
      },
      quor_home_brief_feed: fail('quor_home_brief_feed'),
      quor_list_action_items: fail('quor_list_action_items'),
      quor_s2m_inbox: fail('quor_s2m_inbox'),
      quor_list_inbox_items: fail('quor_list_inbox_items'),
      // The second account has no overview yet; its preparation failed, so it goes on with 先进入 Quor.
      quor_get_operating_overview_bootstrap_status: (args, core) => (other
        ? { status: 'failed', runtime_credential_available: false }
        : core.world!.handlers().quor_get_operating_overview_bootstrap_status(args, core)),
    };
    await withStart(PREVIEW.identifier, handlers, async ({ page, core }) => {
      await expect.poll(() => page.locator('.q-radar-row').count(), { timeout: 30_000 }).toBeGreaterThan(0);
      await expect.poll(() => page.locator('.q-todo-row').count()).toBeGreaterThan(0);
      await page.getByRole('button', { name: '账户', exact: true }).click();
      await page.getByRole('menu', { name: '账户' }).getByRole('menuitem', { name: '设置' }).click();
      await page.getByRole('dialog', { name: '设置' }).locator('section[data-section=account]').getByRole('button', { name: '退出登录' }).click();
      await page.getByPlaceholder('输入你的账号').fill(PREVIEW_NEW.identifier);
      await page.getByPlaceholder('输入密码').fill('preview');
      await page.getByRole('button', { name: '登录' }).click();
      await page.getByRole('button', { name: '先进入 Quor' }).click({ timeout: 30_000 });
      await page.getByTestId('start-page').waitFor({ timeout: 15_000 });
      await expect.poll(() => core.calls.filter((c) => c.cmd === 'quor_list_action_items').length, { timeout: 15_000 }).toBeGreaterThan(0);
      await page.waitForTimeout(1500);
      expect(await page.locator('.q-radar-row').count()).toBe(0);
      expect(await page.locator('.q-todo-row').count()).toBe(0);
      expect(await page.locator('.u-start-header h2').textContent()).toBe('你好，今天要处理什么？');
      expect(await page.getByText('星河零售试点验收').count()).toBe(0);
      expect(await page.getByTestId('operating-group').textContent()).not.toContain('远航物流续约');
    });
  });
  it('a memo without cards while the runtime says ready: the start page, with the rail saying the memo could not be read', async () => {
    const handlers: Record<string, Handler> = {
      quor_get_operating_overview_bootstrap_status: () => ({ status: 'ready', runtime_credential_available: true }),
      quor_read_user_quor_file: (args, core) => (args.fileName === 'operating-overview.md'
        ? { exists: true, content: '这周先盯远航物流续约和星河零售试点。\n', mtime_ms: 1 }
        : core.world!.handlers().quor_read_user_quor_file(args, core)),
    };
    await withStart(PREVIEW.identifier, handlers, async ({ page, core }) => {
      await page.getByTestId('start-page').waitFor({ timeout: 30_000 });
      await page.getByTestId('operating-group').getByText('Quor 写的备忘格式我没读懂', { exact: false }).waitFor();
      await page.waitForTimeout(4000);
      expect(await page.getByText('Quor 正在为你准备经营视图').count()).toBe(0);
      expect(await page.getByTestId('start-page').count()).toBe(1);
      expect(core.count('quor_start_operating_overview_bootstrap')).toBe(0);
    });
  });
});
