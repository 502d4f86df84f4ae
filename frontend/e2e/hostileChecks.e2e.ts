// The page checks the real-app tour and explorer run in the hostile sample world
// (tests/e2e/hostile_checks.js), laid out in Chromium on small pages: each
// fault the hostile world is there to show is found, and what a page does
// right is left alone.
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { openApp, servedApp } from './harness';
import { coveredControls } from './layoutProbe';
import { inApp } from './opener';
import { PREVIEW, worldCore } from './scenarios/world';

const CHECKS = readFileSync(resolve(__dirname, '..', '..', 'tests', 'e2e', 'hostile_checks.js'), 'utf8');
const PAD = '字'.repeat(400);

/** Opens the upgrade start's operating entry 远航物流续约 and the work panel beside it. */
async function openEntryPanel(page: Page): Promise<void> {
  await page.getByTestId('operating-group').getByRole('button', { name: '远航物流续约' }).first().click({ timeout: 30_000 });
  await page.getByTestId('entry-card').waitFor({ timeout: 30_000 });
  await page.getByRole('button', { name: '展开驾驶舱' }).click({ timeout: 30_000 });
}

// [what the page shows, its body (inside a signed-in frame), the findings' starts (none: the page is clean)], with
// the strict measures (hostile_checks.py: QUOR_HOSTILE_STRICT, --strict).
const CASES: Array<[string, string, string[]]> = [
  ['two messages without ids showing one answer (its tag twice, the question\'s never)',
    '<div><article class="q-message"><p>⟦t5⟧结论</p></article><article class="q-message"><p>⟦t5⟧结论</p></article></div>',
    ['hostile tag in two rows']],
  ['a question and its answer, each with its own text',
    '<div><article class="q-message"><p>⟦t4⟧问题</p></article><article class="q-message"><p>⟦t5⟧结论</p></article></div>', []],
  ['a list row showing another row\'s text',
    '<ul><li>⟦t1⟧甲</li><li>⟦t1⟧甲</li></ul>', ['hostile tag in two rows']],
  ['one item in two lists (a to-do on a card and in a panel)',
    '<ul><li>⟦t1⟧甲</li></ul><ul><li>⟦t1⟧甲</li></ul>', []],
  ['a row of a tagged list that lost its text',
    '<ul><li>⟦t1⟧甲</li><li>未命名</li></ul>', ['hostile row without its tag']],
  ['a row named by its wrapped path\'s last segment (the tail\'s "b>")',
    '<ul><li>⟦t1⟧读取「甲」</li><li>分析「b>」表格</li></ul>', []],
  ['a row hidden from view repeating a tag',
    '<ul><li>⟦t1⟧甲</li><li style="display:none">⟦t1⟧甲</li></ul>', []],
  ['a direction override left in a line',
    '<p>⟦t1⟧\u202e付款确认</p>', ['hostile control character']],
  ['a bell left in a title',
    '<h2>⟦t1⟧付款确认\u0007</h2>', ['hostile control character']],
  ['a direction override in the choice a list box shows',
    '<label>模板 <select><option>⟦t1⟧\u202e会议纪要</option></select></label>', ['hostile control character in a field']],
  ['a direction override in a read-only field',
    '<input readonly value="⟦t1⟧\u202e会议纪要">', ['hostile control character in a field']],
  ['a title as it came in the field that renames it',
    '<input value="⟦t1⟧\u202e会议纪要">', ['hostile control character in a field']],
  ['a template\'s text as it came in its editor',
    '<textarea>⟦t2⟧模板正文\u0007</textarea>', ['hostile control character in a field']],
  ['an editor starting from the text as it is shown',
    '<input value="⟦t1⟧会议纪要&lt;b&gt;x&lt;/b&gt;"><textarea>⟦t2⟧模板正文</textarea>', []],
  ['a value never read in a field', '<input value="[object Object]">', ['hostile [object Object] in a field']],
  ['a tooltip holding a bell', '<button title="⟦t1⟧付款确认\u0007">付款</button>', ['hostile control character in the title']],
  ['a name holding a direction override', '<button aria-label="打开 ⟦t1⟧\u202e付款确认">付款</button>',
    ['hostile control character in the aria-label']],
  ['a runtime name eight lines tall in a card', `<div style="width:120px;font-size:14px;line-height:20px"><span>⟦t1⟧${'字'.repeat(70)}</span></div>`,
    ['hostile over six lines']],
  ['a padded value eight lines tall, its tag cut off', `<dl><dd style="width:120px;font-size:14px;line-height:20px">${'字'.repeat(70)}</dd></dl>`,
    ['hostile over six lines']],
  ['a sheet\'s head around its heading of three large lines, four of the head\'s own',
    `<div class="q-frame-title" style="width:160px;font-size:12px;line-height:16px"><h2 style="margin:0;font-size:20px;line-height:26px;max-height:78px;overflow:hidden">⟦t1⟧${'字'.repeat(40)}</h2></div>`, []],
  ['a head of four lines of its own', `<div class="q-frame-title" style="width:160px;font-size:12px;line-height:16px">⟦t1⟧${'字'.repeat(48)}</div>`,
    ['hostile over three lines']],
  ['a subtitle in a two-line clamp after its title, the clamp cutting its lines',
    `<div style="width:120px;font-size:14px;line-height:20px"><span style="display:-webkit-box;-webkit-box-orient:vertical;-webkit-line-clamp:2;overflow:hidden">甲<small> ⟦t1⟧${'字'.repeat(200)}</small></span></div>`, []],
  ['a subtitle in a box that cuts it at ten lines',
    `<div style="width:120px;font-size:14px;line-height:20px;max-height:200px;overflow:hidden">甲<small> ⟦t1⟧${'字'.repeat(200)}</small></div>`,
    ['hostile over six lines']],
  ['a runtime name of five lines', `<div style="width:120px;font-size:14px;line-height:20px">⟦t1⟧${'字'.repeat(28)}</div>`, []],
  ['a long runtime text in an answer\'s body', `<div class="q-answer-body"><p style="width:120px">⟦t1⟧${PAD}</p></div>`, []],
  ['a long runtime line in the live transcript', `<div data-testid="recording-log" style="max-height:100px;overflow-y:auto"><p style="width:120px">⟦t1⟧${PAD}</p></div>`, []],
  ['a long runtime text in the minutes', `<div data-testid="minutes-body"><h2 style="width:120px">⟦t1⟧${PAD}</h2></div>`, []],
  ['a line break in a row',
    '<ul><li>⟦t1⟧甲\n乙</li></ul>', ['hostile control character']],
  ['a soft break in a Markdown heading and list item',
    '<div class="markdown-body"><h2>⟦t1⟧甲\n乙</h2><ul><li>周三前发出\nx</li></ul></div>', []],
  ['a line break in preformatted text',
    '<pre>⟦t1⟧甲\n乙</pre>', []],
  ['markup of a plain text shown as it was written',
    '<p>⟦t1⟧续约&lt;b&gt;x&lt;/b&gt;</p>', []],
  ['markup of a plain text made into the page\'s own',
    '<p>⟦t1⟧续约<b>x</b></p>', ['hostile markup rendered']],
  ['markup left as text in a Markdown text',
    '<div class="markdown-body"><p>⟦t1⟧续约&lt;b&gt;x&lt;/b&gt;</p></div>', ['hostile markup left in Markdown']],
  ['a negative count', '<p>产出 <span class="q-count">-1</span></p>', ['hostile negative count']],
  ['a date with dashes', '<p>更新于 2026-12-14</p>', []],
  ['a value that was never read', '<p>共 NaN 条</p><p>undefined</p><p>[object Object]</p>',
    ['hostile NaN', 'hostile undefined', 'hostile [object Object]']],
  ['raw JSON', '<p>{"title": "甲"}</p>', ['hostile raw JSON']],
  ['an unknown status shown as it came', '<p>unheard_of_project · P-3001</p>', ['hostile unknown value shown as it came']],
  ['a row of 3,000 characters', `<ul><li>⟦t1⟧甲${PAD}${PAD}</li></ul>`, ['hostile over 300 characters', 'hostile over six lines']],
  ['a row of 3,000 characters cut to one line with an ellipsis',
    `<ul><li><span style="display:block;width:200px;white-space:nowrap;overflow:hidden;text-overflow:ellipsis">⟦t1⟧甲${PAD}${PAD}</span></li></ul>`, []],
  ['a title of 3,000 characters clamped to two lines',
    `<h2 style="width:200px;font-size:14px;line-height:20px;display:-webkit-box;-webkit-line-clamp:2;-webkit-box-orient:vertical;overflow:hidden">⟦t1⟧${PAD}${PAD}</h2>`, []],
  // What a clamp shows is what falls inside it: three lines of wide characters hold far fewer than three lines of
  // narrow ones.
  ['a row of 3,000 wide characters clamped to three lines of a wide box',
    `<ul><li><span style="display:-webkit-box;width:780px;font-size:14px;line-height:20px;-webkit-line-clamp:3;-webkit-box-orient:vertical;overflow:hidden">⟦t1⟧${'字'.repeat(3000)}</span></li></ul>`, []],
  ['a row of 3,000 narrow characters clamped to three lines of a wide box',
    `<ul><li><span style="display:-webkit-box;width:780px;font-size:12px;line-height:18px;-webkit-line-clamp:3;-webkit-box-orient:vertical;overflow:hidden;word-break:break-all">⟦t1⟧${'x'.repeat(3000)}</span></li></ul>`, ['hostile over 300 characters']],
  ['a row unfolded to its detail\'s running text', `<ul><li><b>⟦t1⟧甲</b><p class="q-detail-text">⟦t2⟧${PAD}${PAD}</p></li></ul>`, []],
  ['a long body in a preview that scrolls', `<div class="q-preview-body"><h2>⟦t1⟧甲${PAD}</h2></div>`, []],
  ['a title over three lines', `<h2 style="width:120px;font-size:14px;line-height:20px">⟦t1⟧${'字'.repeat(30)}</h2>`,
    ['hostile over three lines']],
  ['a screen fallen to its error boundary', '<div data-testid="slot-error" data-slot="centre">出错了</div>',
    ['hostile error boundary: centre']],
  ['a fallback shown by a boundary of its own', '<section><p>这部分内容没能显示出来。</p><button>重试</button></section>',
    ['hostile error boundary']],
];

// Without the strict measures (the CTest entries): the checks as they were before them.
const DEFAULT_CASES: Array<[string, string, string[]]> = [
  ['a direction override in a read-only field', '<input readonly value="⟦t1⟧\u202e会议纪要">', ['hostile control character in a field']],
  ['a title as it came in the field that renames it', '<input value="⟦t1⟧\u202e会议纪要"><textarea>⟦t2⟧\u202e模板正文</textarea>', []],
  ['a tooltip holding a bell', '<button title="⟦t1⟧付款确认\u0007">付款</button>', []],
  ['a runtime name eight lines tall in a card', `<div style="width:120px;font-size:14px;line-height:20px"><span>⟦t1⟧${'字'.repeat(70)}</span></div>`, []],
  ['an unknown status shown as it came', '<p>unheard_of_project · P-3001</p>', []],
  ['a row of 3,000 characters', `<ul><li>⟦t1⟧甲${PAD}${PAD}</li></ul>`, ['hostile over 300 characters']],
  ['a fallback shown by a boundary of its own', '<section><p>这部分内容没能显示出来。</p><button>重试</button></section>', []],
];

const app = servedApp();
const check = (page: Page, strict = false) =>
  page.evaluate(([checks, strictly]) => new Function(checks)(strictly) as string[], [CHECKS, strict] as const);

describe('hostile page checks', () => {
  let page: Page;
  beforeAll(async () => {
    page = await app.browser.newPage({ viewport: { width: 820, height: 560 } });
  });
  afterAll(async () => {
    await page?.close();
  });

  const found = async (body: string, strict: boolean, expected: string[]) => {
    await page.setContent(`<!doctype html><meta charset="utf-8"><body><div class="upgrade-frame">${body}</div></body>`);
    const findings = await check(page, strict);
    for (const start of expected) expect(findings.filter((f) => f.startsWith(start)), start).toHaveLength(1);
    expect(findings.filter((f) => !expected.some((start) => f.startsWith(start)))).toEqual([]);
  };

  it.each(CASES)('%s', async (_what, body, expected) => found(body, true, expected));

  it.each(DEFAULT_CASES)('without the strict measures: %s', async (_what, body, expected) => found(body, false, expected));

  it('a page that is no frame at all fell to its error boundary', async () => {
    await page.setContent('<!doctype html><meta charset="utf-8"><body><p>出错了</p></body>');
    expect(await check(page)).toEqual(['hostile error boundary: the page']);
  });
});

describe('the production build in the hostile world', () => {
  it('a conversation whose question and answer both come without ids shows each with its own text', async () => {
    const core = await worldCore({ hostile: true });
    const session = await openApp(app.browser, app.url, core, { storage: { 'quor.ui-version': 'upgrade' } });
    const { page } = session;
    try {
      await page.getByPlaceholder('输入你的账号').fill(PREVIEW.identifier);
      await page.getByPlaceholder('输入密码').fill('preview');
      await page.getByRole('button', { name: '登录' }).click();
      const row = page.locator('[data-testid=session-row][data-key="sess_sample_01"]');
      const closed = page.locator('.u-group-toggle[aria-expanded=false]');
      await page.locator('.upgrade-frame').waitFor();
      for (let i = 0; i < 10 && (await row.count()) === 0 && (await closed.count()) > 0; i++) await closed.first().click();
      await row.locator('.u-row-main').click();
      await expect.poll(() => page.getByTestId('conversation').textContent()).toContain('先说结论');
      expect((await check(page)).filter((f) => /^hostile (tag in two rows|row without its tag|error boundary)/.test(f))).toEqual([]);
      expect(await page.locator('article.q-message').evaluateAll((rows) => rows.map((r) => r.getAttribute('data-testid'))))
        .toEqual(['message-user', 'message-assistant']);
      expect(await page.getByTestId('message-user').textContent()).toContain('远航物流续约报价怎么定');
    } finally {
      await session.close();
      core.world?.dispose();
    }
  });
});

// A long text (the hostile world pads one item of each list to 3,000 characters) keeps its row, chip or title
// to a few lines, and nothing it holds leaves the row or the window. [what, UI, the steps that show the places
// (calling look() at each), the rows, the elements whose own text keeps to one line, and whether a control in the rows
// must not lie under anything]
/** Adds what the page shows now; `group` names a row that holds a list of its own (its rows count one by one). */
type Look = (group?: string) => Promise<void>;
const LONG: Array<[string, 'upgrade' | 'classic', (page: Page, look: Look) => Promise<unknown>, string, string?, boolean?]> = [
  ['classic home: the radar and the standing list, a standing head opened', 'classic', async (page, look) => {
    await page.locator('li.c-radar-row').first().waitFor({ timeout: 30_000 });
    await page.locator('li.c-standing-row').first().waitFor({ timeout: 30_000 });
    await look();
    for (const head of await page.locator('button.c-standing-head').all()) await head.click();
    await page.locator('.c-standing-body li').first().waitFor({ timeout: 30_000 });
    await look('li.c-standing-row');
  }, 'li.c-radar-row, li.c-standing-row'],
  ['upgrade start page: the to-do list', 'upgrade', async (page, look) => {
    await page.locator('li.q-todo-row').first().waitFor({ timeout: 30_000 });
    await look();
  }, 'li.q-todo-row'],
  ['upgrade start page: the radar\'s standing groups, each opened to its members', 'upgrade', async (page, look) => {
    const heads = page.locator('.q-radar-row .q-radar-head:has(.q-count)');
    await heads.first().waitFor({ timeout: 30_000 });
    for (const head of await heads.all()) {
      // The count stays on its name's line, however long the name.
      const [name, count] = [await head.locator('.q-radar-name').boundingBox(), await head.locator('.q-count').boundingBox()];
      expect(Math.abs(name!.y + name!.height / 2 - (count!.y + count!.height / 2))).toBeLessThan(4);
      await head.click();
      await page.locator('.q-radar-members li').first().waitFor({ timeout: 30_000 });
      await look('li.q-radar-row');
      await head.click();
    }
  }, '.q-radar-members li'],
  ['upgrade to-do page: personal to-dos, flows and notices', 'upgrade', async (page, look) => {
    await page.getByTestId('rail').getByRole('button', { name: /^待办/ }).first().click({ timeout: 30_000 });
    const todo = page.getByTestId('todo-page');
    for (const source of ['personal', 'flows', 'notifications']) {
      await todo.locator(`[data-source=${source}]`).click({ timeout: 30_000 });
      await todo.locator('li.q-todo-row').first().waitFor({ timeout: 30_000 });
      await look();
    }
  }, 'li.q-todo-row'],
  ['upgrade work panel: an entry\'s to-dos and outputs', 'upgrade', async (page, look) => {
    await openEntryPanel(page);
    await page.locator('li.q-wp-row').first().waitFor({ timeout: 30_000 });
    await page.locator('li.q-output-row').first().waitFor({ timeout: 30_000 });
    await look();
  }, 'li.q-wp-row, li.q-output-row'],
  ['classic recordings: the jobs of each tab', 'classic', async (page, look) => {
    await page.getByTestId('open-recordings').click({ timeout: 30_000 });
    const recordings = page.getByTestId('recordings-page');
    await recordings.locator('li.c-rec-job').first().waitFor({ timeout: 30_000 });
    for (const tab of await recordings.getByRole('tab').all()) {
      await tab.click();
      await expect.poll(() => tab.getAttribute('data-state')).toBe('active');
      await look();
      // A fact longer than its line (a device's name) is cut with "…" inside the line, not at the row's edge.
      await expect.poll(() => recordings.locator('.q-fact').evaluateAll((facts) => facts.filter((f) => {
        const [b, line] = [f.getBoundingClientRect(), f.closest('.q-facts')!.getBoundingClientRect()];
        return b.width > 0 && b.right > line.right + 1;
      }).map((f) => f.textContent!.slice(0, 12)))).toEqual([]);
    }
    // The template choice and 管理纪要模板 keep to the line of the controls: the list keeps its share of the page.
    await expect.poll(async () => (await recordings.locator('ul.c-rec-list').boundingBox())?.height ?? 0).toBeGreaterThanOrEqual(560 * 0.3);
  }, 'li.c-rec-job, .c-rec-actions'],
  ['classic conversation: a user message\'s head beside the sender\'s long name', 'classic', async (page, look) => {
    await page.locator('.c-session-open').first().click({ timeout: 30_000 });
    await page.getByTestId('message-user').first().waitFor({ timeout: 30_000 });
    // The cockpit beside the conversation leaves the message column narrower than the name and the time.
    await page.locator('.c-float-right').first().click();
    const meta = page.locator('.q-message-meta').first();
    await expect.poll(async () => (await meta.boundingBox())?.width ?? 1e9, { timeout: 30_000 }).toBeLessThan(220);
    await look('li'); // the answer's step rows are another place's
  }, 'header.q-message-meta', '.q-message-meta > time, .q-message-name'],
  ['classic sidebar search: the results by their field', 'classic', async (page, look) => {
    const field = page.locator('.c-search input');
    await field.click({ timeout: 30_000 });
    await field.pressSequentially('远航');
    await page.locator('.c-search-list .c-search-row').first().waitFor({ timeout: 30_000 });
    await look();
    const [box, drop] = [await field.boundingBox(), await page.locator('.c-search-drop').boundingBox()];
    // Under its field, or above it where the window has no room below.
    const gap = Math.min(Math.abs(drop!.y - (box!.y + box!.height)), Math.abs(box!.y - (drop!.y + drop!.height)));
    expect(gap).toBeLessThan(16);
  }, 'button.c-search-row'],
  ['classic workbench: an aggregate\'s object choices and lists, then the object switch', 'classic', async (page, look) => {
    const field = page.locator('.c-search input');
    await field.click({ timeout: 30_000 });
    await field.pressSequentially('远航');
    await page.getByTestId('search-aggregate').click({ timeout: 30_000 });
    const bench = page.getByTestId('workbench');
    await bench.locator('.q-object-choices button').first().waitFor({ timeout: 30_000 });
    await bench.locator('.c-workbench-list li').first().waitFor({ timeout: 30_000 });
    await look();
    await bench.locator('.q-object-choices button').first().click();
    await bench.locator('.c-workbench-switch select').waitFor({ timeout: 30_000 });
    await look();
    await expect.poll(() => bench.evaluate((e) => e.scrollWidth - e.clientWidth)).toBeLessThanOrEqual(1);
  }, '.q-object-choices li, .c-workbench-list li, .c-workbench-related, .c-workbench-object', 'label.c-workbench-switch'],
  ['upgrade materials panel: the recordings library, and in 管理', 'upgrade', async (page, look) => {
    await page.getByTestId('materials-entry').click({ timeout: 30_000 });
    await page.locator('.u-materials-categories [data-key="recording"]').click();
    await page.locator('li.u-rec-row').first().waitFor({ timeout: 30_000 });
    await look();
    await page.getByRole('button', { name: '管理' }).click();
    await page.locator('li.u-rec-row input[type=checkbox]').first().waitFor({ timeout: 30_000 });
    await look();
  }, 'li.u-rec-row', undefined, true],
  ['upgrade object page: a project\'s overview, its diagnosis and relations, and the directory\'s filter', 'upgrade', async (page, look) => {
    await page.getByTestId('rail').waitFor({ timeout: 30_000 });
    await page.locator('.u-menu-item', { hasText: '经营本体' }).click();
    await page.locator('.q-object-page').waitFor({ timeout: 30_000 });
    if (!(await page.locator('.u-objects-column').count())) await page.getByRole('button', { name: '展开经营本体栏' }).click();
    await page.locator('.u-objects-row .u-objects-name', { hasText: '远航物流仓储调度二期' }).first().click({ timeout: 30_000 });
    await expect.poll(() => page.locator('.q-object-page').getAttribute('data-object')).toMatch(/^project:/);
    await look();
    for (const tab of ['概览', '智能诊断', '关联情况']) {
      await page.getByRole('tab', { name: tab }).first().click({ timeout: 30_000 });
      await look();
    }
    if (!(await page.locator('.u-objects-column').count())) await page.getByRole('button', { name: '展开经营本体栏' }).click();
    await page.getByRole('button', { name: '筛选经营本体目录' }).click({ timeout: 30_000 });
    await page.getByRole('dialog', { name: '筛选经营本体目录' }).waitFor({ timeout: 30_000 });
    await look();
  }, '.q-object-page li'],
  ['upgrade conversation: the steps of an answer', 'upgrade', async (page, look) => {
    const row = page.locator('[data-testid=session-row][data-key="sess_sample_01"]');
    const closed = page.locator('.u-group-toggle[aria-expanded=false]');
    await page.locator('.upgrade-frame').waitFor({ timeout: 30_000 });
    for (let i = 0; i < 10 && (await row.count()) === 0 && (await closed.count()) > 0; i++) await closed.first().click();
    await row.locator('.u-row-main').click({ timeout: 30_000 });
    const steps = page.getByTestId('step-group').first();
    await steps.waitFor({ timeout: 30_000 });
    if (await steps.getAttribute('data-expanded') !== 'true') await steps.locator('.q-steps-header').click();
    await steps.locator('li').first().waitFor({ timeout: 30_000 });
    await look();
  }, '.q-steps li'],
  ['upgrade "@" picker: the outputs', 'upgrade', async (page, look) => {
    await page.getByTestId('start-page').locator('textarea').fill('@', { timeout: 30_000 });
    const picker = page.getByTestId('material-picker');
    await picker.locator('[data-key=output]').click({ timeout: 30_000 });
    await picker.locator('.u-picker-items li').first().waitFor({ timeout: 30_000 });
    await look();
  }, '.u-picker-items li'],
  ['upgrade table preview: the sheet tabs', 'upgrade', async (page, look) => {
    await openEntryPanel(page);
    await page.locator('li.q-output-row', { hasText: '回款对照表' }).locator('.q-output-main').first().click({ timeout: 30_000 });
    await page.locator('.q-preview-table [role=tab]').first().waitFor({ timeout: 30_000 });
    await look();
    // Each tab keeps one line inside the tab bar and a readable width, and its tip (the title the page moves there) holds the name whole.
    const tabs = await page.locator('.q-preview-table [role=tab]').evaluateAll((all) => all.map((t) => {
      const b = t.getBoundingClientRect();
      const bar = t.parentElement!.getBoundingClientRect();
      const s = getComputedStyle(t);
      const lines = Math.round((b.height - parseFloat(s.paddingTop) - parseFloat(s.paddingBottom) - parseFloat(s.borderTopWidth)
        - parseFloat(s.borderBottomWidth)) / (parseFloat(s.lineHeight) || parseFloat(s.fontSize) * 1.4));
      // A short name beside a long one keeps a readable part.
      const readable = b.width >= 6 * parseFloat(s.fontSize);
      return { lines, inside: b.left >= bar.left - 1 && b.right <= bar.right + 1, tip: t.getAttribute('data-tip') === t.textContent, readable };
    }));
    expect(tabs.length).toBeGreaterThan(1);
    for (const tab of tabs) expect(tab).toEqual({ lines: 1, inside: true, tip: true, readable: true });
  }, '.q-preview-table [role=tablist]'],
];

/** Elements under `selector` whose own text (not their children's) runs over more than one line. */
function brokenLines(page: Page, selector: string): Promise<string[]> {
  return page.evaluate((sel) => {
    const out: string[] = [];
    for (const e of document.querySelectorAll<HTMLElement>(sel)) {
      const tops = new Set<number>();
      for (const t of e.childNodes) {
        if (t.nodeType !== Node.TEXT_NODE || !(t.textContent ?? '').trim()) continue;
        const range = document.createRange();
        range.selectNodeContents(t);
        for (const r of range.getClientRects()) if (r.width > 0) tops.add(Math.round(r.top));
      }
      if (tops.size > 1) out.push(`${e.tagName.toLowerCase()}.${String(e.className).split(/\s+/)[0]} on ${tops.size} lines`);
    }
    return out;
  }, selector);
}

/**
 * Rows under `selector` holding an element that reaches past the row's right edge or the window's, as far as
 * it shows: a box inside the row that hides its overflow bounds what shows of it.
 */
function overflowingRows(page: Page, selector: string): Promise<string[]> {
  return page.evaluate((sel) => {
    const out: string[] = [];
    for (const row of document.querySelectorAll<HTMLElement>(sel)) {
      const r = row.getBoundingClientRect();
      if (r.width === 0) continue;
      for (const e of row.querySelectorAll<HTMLElement>('*')) {
        const b = e.getBoundingClientRect();
        if (b.width === 0 || b.height === 0) continue;
        let right = b.right;
        for (let p = e.parentElement; p && p !== row; p = p.parentElement) {
          const s = getComputedStyle(p);
          if (/(hidden|clip|auto|scroll)/.test(s.overflowX)) right = Math.min(right, p.getBoundingClientRect().right);
        }
        if (right > r.right + 1 || right > innerWidth + 1) {
          out.push(`${e.tagName.toLowerCase()}.${String(e.className).split(/\s+/)[0]} "${(e.textContent || '').slice(0, 12)}"`);
          break;
        }
      }
    }
    return out;
  }, selector);
}

describe('long texts in the hostile world stay bounded', () => {
  it.each(LONG)('%s', async (_what, ui, visit, rows, oneLine, uncovered) => {
    await inApp(app, { world: { signedIn: PREVIEW.identifier, hostile: true }, ui, size: [820, 560] }, async ({ page }) => {
      const found: string[] = [];
      await visit(page, async (group) => {
        const over = (await check(page)).filter((f) => /^hostile over (300 characters|three lines)/.test(f) && !(group && f.includes(`: ${group} "`)));
        found.push(...over, ...await overflowingRows(page, rows), ...oneLine ? await brokenLines(page, oneLine) : [],
          ...uncovered ? await coveredControls(page, `:is(${rows}) :is(button, input, a)`) : []);
      });
      expect([...new Set(found)]).toEqual([]);
    });
  });
});
