// The workbench's regions under random sequences of what a user does: the
// rail's and the right region's buttons, the materials panel, handle drags,
// window sizes from 820 to 2560 px and restarts at another size. After every
// step the regions fit the window as the layout rules say. A failure prints
// the shortest sequence found; the seed is fixed so every run tries the same.
import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import { ShellStore } from '../shell/shellStore';
import {
  CENTRE_FLOOR_PX, dragWidths, LEFT_COLLAPSED_PX, LEFT_EXPANDED_PX, MATERIALS_PX, RAIL_FLOOR_PX, regionWidths, RIGHT_FLOOR_PX,
  type RegionWidths,
} from './model';

type Step =
  | { do: 'collapseLeft' | 'expandLeft' | 'collapseRight' | 'expandRight' | 'openMaterials' | 'closeMaterials' | 'todo' }
  | { do: 'drag'; side: 'left' | 'right'; at: number }
  | { do: 'resize' | 'restart'; width: number };

const width = fc.integer({ min: 820, max: 2560 });
const step: fc.Arbitrary<Step> = fc.oneof(
  fc.constantFrom<Step>(
    { do: 'collapseLeft' }, { do: 'expandLeft' }, { do: 'collapseRight' }, { do: 'expandRight' },
    { do: 'openMaterials' }, { do: 'closeMaterials' }, { do: 'todo' },
  ),
  fc.record({ do: fc.constant('drag' as const), side: fc.constantFrom('left' as const, 'right' as const), at: fc.double({ min: 0, max: 1, noNaN: true }) }),
  fc.record({ do: fc.constantFrom('resize' as const, 'restart' as const), width }),
);
/** What was stored before the first start: nothing (a first run), or a record of either version in percent. */
const start = fc.oneof(
  fc.constant(null),
  fc.record({
    leftSize: fc.double({ min: 0, max: 100, noNaN: true }), rightSize: fc.double({ min: 0, max: 100, noNaN: true }),
    leftCollapsed: fc.boolean(), rightCollapsed: fc.boolean(), version: fc.constantFrom(2, undefined),
  }).map((r) => JSON.stringify(r)),
);

/** The centre's floor: 360 px, or 15 % of a very wide window. */
const centreFloor = (w: number) => Math.max(CENTRE_FLOOR_PX, w * 0.15);

function run(stored: string | null, firstWidth: number, steps: Step[]): void {
  let w = firstWidth;
  let record = stored;
  const storage = { read: () => record, write: (v: string) => { record = v; } };
  let shell = new ShellStore({ storage, windowWidth: () => w });
  /** The rail's width as the user last set it in pixels (the first run and the button: 272 px), or null while it is a stored percentage. */
  let railSet: number | null = stored === null ? LEFT_EXPANDED_PX : null;
  const widths = (): RegionWidths => regionWidths(shell.getState().layout, shell.getState().materials.open, w);

  const check = (what: string) => {
    const { layout, materials } = shell.getState();
    const r = widths();
    const at = `${what} at ${w} px: ${JSON.stringify(r)}`;
    expect(r.left + r.centre + r.right, at).toBe(w);
    expect(r.centre, at).toBeGreaterThanOrEqual(CENTRE_FLOOR_PX);
    if (layout.leftCollapsed) expect(r.left, at).toBe(LEFT_COLLAPSED_PX);
    else {
      expect(r.left, at).toBeGreaterThanOrEqual(RAIL_FLOOR_PX);
      expect(r.left, at).toBeLessThanOrEqual(w / 2);
      // The rail keeps the pixels it was set to, giving way only where the centre is at its floor.
      if (railSet !== null) {
        const want = Math.min(railSet, Math.floor(w / 2));
        if (r.left !== want) expect({ at, railBelowWant: r.left < want, centreAtFloor: r.centre <= Math.ceil(centreFloor(w)) }).toEqual({ at, railBelowWant: true, centreAtFloor: true });
      }
    }
    if (materials.open) {
      // 520 px where it fits beside the centre's floor and the rail's.
      const room = w - Math.ceil(centreFloor(w)) - (layout.leftCollapsed ? LEFT_COLLAPSED_PX : RAIL_FLOOR_PX);
      expect(r.right, at).toBe(Math.min(MATERIALS_PX, Math.max(RIGHT_FLOOR_PX, room)));
    } else if (layout.rightCollapsed) expect(r.right, at).toBe(0);
    else {
      expect(r.right, at).toBeGreaterThanOrEqual(RIGHT_FLOOR_PX);
      expect(r.right, at).toBeLessThanOrEqual(w / 2);
    }
  };

  check('start');
  for (const s of steps) {
    switch (s.do) {
      case 'collapseLeft': shell.collapseLeft(); break;
      case 'expandLeft': shell.expandLeft(); railSet = LEFT_EXPANDED_PX; break;
      case 'collapseRight': shell.collapseRight(); break;
      case 'expandRight': shell.expandRight(); break;
      case 'openMaterials': shell.openMaterials('shared'); break;
      case 'closeMaterials': shell.closeMaterials(); break;
      case 'todo': shell.showTodo(); break;
      case 'drag': {
        const { layout, materials } = shell.getState();
        const before = widths();
        const shown = dragWidths(layout, materials.open, s.side, s.at * w, w);
        shell.dragEnded(s.side, shown, w);
        // What stays is what the drag showed; while the materials panel is open it shows and keeps nothing.
        expect(widths(), `drag ${s.side} at ${w} px`).toEqual(shown);
        if (materials.open) expect(shown).toEqual(before);
        // A drag of the rail's handle sets the rail; the rail giving way beside a dragged right region does not.
        if (s.side === 'left' && !materials.open && !layout.leftCollapsed && Math.abs(shown.left - before.left) >= 1) railSet = shown.left;
        break;
      }
      case 'resize': {
        const before = record;
        w = s.width;
        // A change of the window's size writes nothing: the regions fit the new width from the same layout.
        expect(record).toBe(before);
        break;
      }
      case 'restart': {
        const { layout } = shell.getState();
        w = s.width;
        const expected = regionWidths(layout, false, w);
        shell = new ShellStore({ storage, windowWidth: () => w });
        // The stored layout shows at the new width as it did before the restart at that width.
        expect(widths(), `restart at ${w} px`).toEqual(expected);
        break;
      }
    }
    check(JSON.stringify(s));
  }
}

describe('the workbench layout under random sequences', () => {
  it('keeps every region within its bounds, the centre at its floor or more, and the pixels the user set', () => {
    fc.assert(
      fc.property(start, width, fc.array(step, { maxLength: 30 }), (stored, w, steps) => run(stored, w, steps)),
      { seed: 20261217, numRuns: 400 },
    );
  });
});
