// The upgrade workbench in Chromium over the sample world: the regions and
// their remembered layout, the grouped conversations, and global search.
import { describe, expect, it } from 'vitest';
import { openApp, servedApp, type Session } from './harness';
import { UpgradeShellPage } from './pages/upgradeShell';
import { PREVIEW, worldCore } from './scenarios/world';

const app = servedApp();
const UPGRADE = { 'quor.ui-version': 'upgrade' };

async function withShell(run: (shell: UpgradeShellPage, session: Session) => Promise<void>, storage: Record<string, string> = UPGRADE) {
  const core = await worldCore({ signedIn: PREVIEW.identifier });
  const session = await openApp(app.browser, app.url, core, { storage });
  try {
    const shell = new UpgradeShellPage(session.page);
    await shell.rail().waitFor({ timeout: 30_000 });
    await run(shell, session);
  } finally {
    await session.close();
    core.world?.dispose();
  }
}

const near = (value: number, want: number, slack = 2) => expect(Math.abs(value - want)).toBeLessThanOrEqual(slack);

describe('layout', () => {
  it('first run, collapsing the rail, the materials panel giving the right region back, drags and a reload', async () => {
    await withShell(async (shell, { page }) => {
      // First run: the rail takes 272 px, the right region starts collapsed.
      near(await shell.width('left'), 272);
      expect(await shell.region('right').count()).toBe(0);
      expect(await shell.storedLayout()).toMatchObject({ rightCollapsed: true, leftCollapsed: false, version: 2 });

      await shell.button('收起侧栏').click();
      near(await shell.width('left'), 52);
      expect(await shell.storedLayout()).toMatchObject({ leftCollapsed: true });
      await shell.button('展开侧栏').click();
      near(await shell.width('left'), 272);

      // Materials open the right region at 520 px and leave it collapsed again.
      await page.getByTestId('materials-entry').click();
      near(await shell.width('right'), 520);
      await page.getByTestId('materials-entry').click();
      expect(await shell.region('right').count()).toBe(0);
      expect(await shell.storedLayout()).toMatchObject({ rightCollapsed: true });

      // Open, it comes back at its own size after the panel closes.
      await shell.button('展开驾驶舱').click();
      near(await shell.width('right'), 1440 * 0.32);
      await page.getByTestId('materials-entry').click();
      near(await shell.width('right'), 520);

      // A drag while the panel is open is not taken.
      const handle = (await page.getByTestId('handle-right').boundingBox())!;
      await page.mouse.move(handle.x + handle.width / 2, 400);
      await page.mouse.down();
      await page.mouse.move(900, 400, { steps: 5 });
      await page.mouse.up();
      near(await shell.width('right'), 520);
      await page.getByTestId('materials-entry').click();
      near(await shell.width('right'), 1440 * 0.32);

      // A drag of the rail is kept within its range.
      const left = (await page.getByTestId('handle-left').boundingBox())!;
      await page.mouse.move(left.x + left.width / 2, 400);
      await page.mouse.down();
      await page.mouse.move(360, 400, { steps: 5 });
      await page.mouse.up();
      near(await shell.width('left'), 360, 4);
      const stored = await shell.storedLayout();
      near(Number(stored?.leftSize), 25, 0.5);
      expect(stored).toMatchObject({ rightCollapsed: false, leftCollapsed: false });

      await page.reload();
      await shell.rail().waitFor();
      near(await shell.width('left'), 360, 4);
      near(await shell.width('right'), 1440 * 0.32);
    });
  });
});
