// The classic frame's panels under random sequences of what a user does: the
// sidebar's and the cockpit's buttons, an output opened in the cockpit,
// handle drags, window sizes from 820 to 2560 px and restarts at another
// size. After every step the panels fit the window and the centre keeps 40 %.
// A failure prints the shortest sequence found; the seed is fixed.
import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import type { DesktopApi } from '../../shared/desktopApi';
import { WorkspaceStore } from '../../shared/workspaceStore';
import { FrameController } from './controller';
import { CENTRE_MIN, dragLeft, dragRight, frameWidths, LEFT_MAX, LEFT_MIN, RIGHT_MAX, RIGHT_MIN, SIDEBAR_FLOOR_PX } from './model';

type Step =
  | { do: 'collapse'; side: 'left' | 'right'; collapsed: boolean }
  | { do: 'preview' }
  | { do: 'drag'; side: 'left' | 'right'; at: number }
  | { do: 'resize' | 'restart'; width: number };

const width = fc.integer({ min: 820, max: 2560 });
const side = fc.constantFrom('left' as const, 'right' as const);
const step: fc.Arbitrary<Step> = fc.oneof(
  fc.record({ do: fc.constant('collapse' as const), side, collapsed: fc.boolean() }),
  fc.constant<Step>({ do: 'preview' }),
  fc.record({ do: fc.constant('drag' as const), side, at: fc.double({ min: 0, max: 100, noNaN: true }) }),
  fc.record({ do: fc.constantFrom('resize' as const, 'restart' as const), width }),
);
const start = fc.oneof(
  fc.constant(null),
  fc.record({
    leftSize: fc.double({ min: 0, max: 100, noNaN: true }), rightSize: fc.double({ min: 0, max: 100, noNaN: true }),
    leftCollapsed: fc.boolean(), rightCollapsed: fc.boolean(),
  }).map((r) => JSON.stringify(r)),
);

function run(stored: string | null, firstWidth: number, steps: Step[]): void {
  const map = new Map<string, string>(stored === null ? [] : [['quor.panel-layout.v1', stored]]);
  const storage = { getItem: (k: string) => map.get(k) ?? null, setItem: (k: string, v: string) => void map.set(k, v), removeItem: (k: string) => void map.delete(k) };
  const store = new WorkspaceStore({ api: { subscribeSession: () => () => {} } as unknown as DesktopApi, variant: 'classic', log: () => {} });
  let w = firstWidth;
  let frame = new FrameController(store, storage, w);

  const check = (what: string) => {
    const { layout } = frame.getState();
    const r = frameWidths(layout, w);
    const at = `${what} at ${w} px: ${JSON.stringify(r)}`;
    expect(r.left + r.centre + r.right + r.handles, at).toBe(w);
    expect(r.centre, at).toBeGreaterThanOrEqual((w * CENTRE_MIN) / 100);
    if (layout.leftCollapsed) expect(r.left, at).toBe(0);
    else {
      expect(r.left, at).toBeGreaterThanOrEqual(Math.max(SIDEBAR_FLOOR_PX, (w * LEFT_MIN) / 100) - 0.5);
      expect(r.left, at).toBeLessThanOrEqual((w * LEFT_MAX) / 100 + 0.5);
    }
    if (layout.rightCollapsed) expect(r.right, at).toBe(0);
    else {
      expect(r.right, at).toBeGreaterThanOrEqual((w * RIGHT_MIN) / 100 - 1);
      expect(r.right, at).toBeLessThanOrEqual((w * RIGHT_MAX) / 100 + 0.5);
    }
  };

  check('start');
  for (const s of steps) {
    const { layout } = frame.getState();
    switch (s.do) {
      case 'collapse': frame.collapse(s.side, s.collapsed); break;
      case 'preview': frame.showPreview({ path: '/tmp/a.md' }); break;
      case 'drag':
        // The view shows each position it reports; a handle shows only beside an open panel.
        if (s.side === 'left' && !layout.leftCollapsed) {
          frame.reportSizes(dragLeft(layout, s.at, w));
          // The window squeezes the cockpit as shown; the user's share stays what it was.
          expect(frame.getState().layout.rightSize, `a sidebar drag at ${w} px`).toBe(layout.rightSize);
        }
        if (s.side === 'right' && !layout.rightCollapsed) frame.reportSizes(dragRight(layout, s.at, w));
        break;
      case 'resize': {
        const before = new Map(map);
        w = s.width;
        expect(map, 'a change of the window\'s size writes nothing').toEqual(before);
        break;
      }
      case 'restart': {
        w = s.width;
        const expected = frameWidths(layout, w);
        frame = new FrameController(store, storage, w);
        // A layout the user changed shows at the new width as it did before the restart at that width; one never
        // changed was never written, and starts from the default for the new width.
        if (map.has('quor.panel-layout.v1')) expect(frameWidths(frame.getState().layout, w), `restart at ${w} px`).toEqual(expected);
        break;
      }
    }
    check(JSON.stringify(s));
  }
}

describe('the classic frame under random sequences', () => {
  it('keeps every panel within its bounds and the centre at 40 % or more', () => {
    fc.assert(
      fc.property(start, width, fc.array(step, { maxLength: 30 }), (stored, w, steps) => run(stored, w, steps)),
      { seed: 20261217, numRuns: 400 },
    );
  });
});
