// The upgrade workbench as the browser tests drive it: regions, rail, session
// list and its menus and dialogs.
import type { Locator, Page } from 'playwright-core';

export class UpgradeShellPage {
  constructor(readonly page: Page) {}

  region(side: 'left' | 'centre' | 'right'): Locator {
    return this.page.getByTestId(`region-${side}`);
  }

  async width(side: 'left' | 'centre' | 'right'): Promise<number> {
    const box = await this.region(side).boundingBox();
    return box ? Math.round(box.width) : 0;
  }

  storedLayout(): Promise<Record<string, unknown> | null> {
    return this.page.evaluate(() => {
      const v = window.localStorage.getItem('quor.panel-layout.v2');
      return v ? JSON.parse(v) : null;
    });
  }

  rail(): Locator {
    return this.page.getByTestId('rail');
  }

  button(name: string): Locator {
    return this.page.getByRole('button', { name, exact: true });
  }

  group(title: string): Locator {
    return this.page.getByTestId('session-group').filter({ has: this.page.locator('.u-group-head', { hasText: title }) });
  }

  groupTitles(): Promise<string[]> {
    return this.page.locator('[data-testid=session-group] .u-group-head .u-row-title').allTextContents();
  }

  recent(): Locator {
    return this.page.getByTestId('recent-sessions');
  }

  row(sessionId: string): Locator {
    return this.page.locator(`[data-testid=session-row][data-key="${sessionId}"]`);
  }

  /** Opens a conversation from the rail, unfolding the groups until its row shows. */
  async openSession(sessionId: string): Promise<void> {
    const row = this.row(sessionId);
    const closed = this.page.locator('.u-group-toggle[aria-expanded=false]');
    await this.page.getByTestId('session-group').first().waitFor({ timeout: 30_000 });
    for (let i = 0; i < 10 && (await row.count()) === 0 && (await closed.count()) > 0; i++) await closed.first().click();
    await row.locator('.u-row-main').click();
  }

  async expandRecent(): Promise<void> {
    const toggle = this.recent().locator('.u-group-toggle');
    if ((await toggle.getAttribute('aria-expanded')) !== 'true') await toggle.click();
  }

  async expandGroup(title: string): Promise<void> {
    const toggle = this.group(title).locator('.u-group-toggle');
    if ((await toggle.getAttribute('aria-expanded')) !== 'true') await toggle.click();
  }

  async rowMenu(sessionId: string, item: string): Promise<void> {
    await this.row(sessionId).getByRole('button', { name: '会话操作' }).click();
    await this.page.getByRole('menu', { name: '会话操作' }).getByRole('menuitem', { name: item }).click();
  }

  async groupMenu(title: string, item: string): Promise<void> {
    await this.group(title).getByRole('button', { name: '分组操作' }).click();
    await this.page.getByRole('menu', { name: '分组操作' }).getByRole('menuitem', { name: item }).click();
  }

  dialog(): Locator {
    return this.page.getByRole('dialog');
  }
}
