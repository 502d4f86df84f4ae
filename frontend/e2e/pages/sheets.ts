// Sheets and dialogs as the browser tests read them: the head's title and the
// headings of the Markdown inside, with their sizes.
import type { Locator } from 'playwright-core';
import type { Handler, StandInCore } from '../standInCore';

export interface SheetHeadings {
  title: { text: string; size: number };
  headings: Array<{ text: string; size: number }>;
}

export function sheetHeadings(sheet: Locator): Promise<SheetHeadings> {
  return sheet.evaluate((el) => {
    const read = (h: Element) => ({ text: (h.textContent ?? '').trim(), size: parseFloat(getComputedStyle(h).fontSize) });
    const title = el.querySelector('header h1, header h2, header h3')!;
    return { title: read(title), headings: Array.from(el.querySelectorAll('.markdown-body :is(h1, h2, h3, h4, h5, h6)')).map(read) };
  });
}

/** The sample world's home brief with its content replaced. */
export function briefWithContent(core: StandInCore, content: string): void {
  const world: Handler = core.world!.handlers().quor_home_brief_feed;
  core.on('quor_home_brief_feed', async (args, c) => ({ ...(await world(args, c) as Record<string, unknown>), content }));
}
