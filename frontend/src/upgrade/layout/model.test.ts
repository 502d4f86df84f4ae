import { describe, expect, it } from 'vitest';
import {
  acceptDrag, closeMaterials, collapseRight, dragWidths, expandLeft, expandRight, MATERIALS_CLOSED, normaliseLayout,
  openMaterials, regionWidths, serialiseLayout, type PanelLayout,
} from './model';

const layout = (over: Partial<PanelLayout> = {}): PanelLayout =>
  ({ leftSize: 20, rightSize: 30, leftCollapsed: false, rightCollapsed: false, version: 2, ...over });

describe('stored layout', () => {
  it.each([
    ['nothing stored, 1600 px window', null, 1600, layout({ leftSize: 17, leftPx: 272, rightSize: 32, rightCollapsed: true })],
    ['nothing stored, narrow window', undefined, 1088, layout({ leftSize: 25, leftPx: 272, rightSize: 32, rightCollapsed: true })],
    ['nothing stored, tiny window', 'not json', 400, layout({ leftSize: 50, leftPx: 272, rightSize: 32, rightCollapsed: true })],
    ['a rail set in pixels', { leftSize: 33.17, leftPx: 272, rightSize: 30, version: 2 }, 1440, layout({ leftSize: 33.17, leftPx: 272 })],
    ['a rail in pixels that is not a number', { leftSize: 20, leftPx: '272', rightSize: 30, version: 2 }, 1440, layout()],
    ['a rail in pixels under its floor', { leftSize: 20, leftPx: 90, rightSize: 30, version: 2 }, 1440, layout({ leftPx: 200 })],
    ['first version with right 20', { leftSize: 20, rightSize: 20 }, 1600, layout({ rightSize: 32 })],
    ['current version with right 20', { leftSize: 20, rightSize: 20, version: 2 }, 1600, layout({ rightSize: 20 })],
    ['sizes that are not numbers', { leftSize: '30', rightSize: null, rightCollapsed: 'yes' }, 1600, layout({ leftSize: 18, rightSize: 32 })],
    ['clamped', { leftSize: 80, rightSize: 5, leftCollapsed: true, version: 2 }, 1600, layout({ leftSize: 50, rightSize: 14, leftCollapsed: true })],
    ['right capped by the centre', { leftSize: 45, rightSize: 50, version: 2 }, 1600, layout({ leftSize: 45, rightSize: 40 })],
    ['right up to 50 with the left collapsed', { leftSize: 45, rightSize: 50, leftCollapsed: true, version: 2 }, 1600, layout({ leftSize: 45, rightSize: 50, leftCollapsed: true })],
    ['JSON text', '{"leftSize":22,"rightSize":28,"rightCollapsed":true,"version":2}', 1600, layout({ leftSize: 22, rightSize: 28, rightCollapsed: true })],
  ])('%s', (_, stored, width, want) => expect(normaliseLayout(stored, width)).toEqual(want));

  it('is written back with version 2, the rail\'s pixels only when it has them', () => {
    expect(JSON.parse(serialiseLayout(layout()))).toEqual({ leftSize: 20, rightSize: 30, leftCollapsed: false, rightCollapsed: false, version: 2 });
    expect(JSON.parse(serialiseLayout(layout({ leftPx: 272 })))).toMatchObject({ leftPx: 272, version: 2 });
  });
});

describe('region widths', () => {
  // [left, centre, right] in pixels.
  it.each([
    ['a rail set to 272 px at 820, at 1440', layout({ leftSize: 33.17, leftPx: 272, rightCollapsed: true }), false, 1440, [272, 1168, 0]],
    ['a rail stored in percent sizes by it', layout({ leftSize: 20, rightCollapsed: true }), false, 1440, [288, 1152, 0]],
    ['the rail gives way first, down to 200 px, then the right region', layout({ leftPx: 272, rightSize: 32 }), false, 820, [200, 360, 260]],
    ['the right region gives way beside a collapsed rail', layout({ leftCollapsed: true, rightSize: 50 }), false, 820, [52, 360, 408]],
    ['the materials panel at 520 px where it fits', layout({ leftPx: 272 }), true, 1440, [272, 648, 520]],
    ['the materials panel at 820', layout({ leftPx: 272 }), true, 820, [200, 360, 260]],
    ['a collapsed rail is 52 px', layout({ leftCollapsed: true, rightCollapsed: true }), false, 1000, [52, 948, 0]],
    ['the work panel up to half the window', layout({ leftCollapsed: true, rightSize: 50 }), false, 2000, [52, 948, 1000]],
  ] as const)('%s', (_, l, materials, width, [left, centre, right]) => {
    expect(regionWidths(l, materials, width)).toEqual({ left, centre, right });
  });
});

describe('drags', () => {
  const before = layout({ leftPx: 272 });
  it('a drag keeps what it showed: the rail in pixels, the right region in percent', () => {
    const shown = dragWidths(before, false, 'left', 360, 1440);
    expect(shown).toEqual({ left: 360, centre: 648, right: 432 });
    expect(acceptDrag(before, 'left', shown, false, 1440)).toEqual(layout({ leftPx: 360, leftSize: 25 }));
    const right = dragWidths(before, false, 'right', 1440 - 500, 1440);
    expect(right).toEqual({ left: 272, centre: 668, right: 500 });
    expect(acceptDrag(before, 'right', right, false, 1440)).toMatchObject({ leftPx: 272, rightSize: (500 / 1440) * 100 });
  });

  it('a drag of the right handle keeps the rail\'s 272 px where the rail gave way beside it', () => {
    const shown = dragWidths(layout({ leftPx: 272, rightSize: 32 }), false, 'right', 880 - 290, 880);
    expect(shown).toEqual({ left: 230, centre: 360, right: 290 });
    const kept = acceptDrag(layout({ leftPx: 272, rightSize: 32 }), 'right', shown, false, 880);
    expect(kept.leftPx).toBe(272);
    expect(regionWidths(kept, false, 880)).toEqual(shown);
    expect(regionWidths(kept, false, 1440).left).toBe(272);
  });

  it('a drag the window has no room for shows no change and stores none', () => {
    const at820 = dragWidths(before, false, 'left', 600, 820);
    expect(at820).toEqual(regionWidths(before, false, 820));
    expect(acceptDrag(before, 'left', at820, false, 820)).toBe(before);
  });

  it.each([
    ['ignored while materials are open', { left: 340, right: 400 }, true],
    ['a region shown at 0.5 % or less keeps its size', { left: 2, right: 3 }, false],
  ])('%s', (_, shown, materials) => expect(acceptDrag(before, 'left', shown, materials, 1440)).toBe(before));

  it('expanding the rail sets 272 px; the right comes back at its stored size', () => {
    expect(expandLeft(layout({ leftCollapsed: true }), 1360)).toEqual(layout({ leftSize: 20, leftPx: 272 }));
    expect(expandRight(collapseRight(layout()))).toEqual(layout());
  });
});

describe('materials panel', () => {
  it.each([
    ['collapsed before', layout({ rightCollapsed: true })],
    ['open before', layout({ rightSize: 26 })],
  ])('closing restores the right region (%s)', (_, start) => {
    const opened = openMaterials(MATERIALS_CLOSED, start, 'shared');
    expect(opened.materials).toMatchObject({ open: true, category: 'shared' });
    expect(opened.layout.rightCollapsed).toBe(false);
    // Reopening on another category keeps what was remembered first.
    const again = openMaterials(opened.materials, opened.layout, 'output');
    const closed = closeMaterials(again.materials, again.layout)!;
    expect(closed.layout).toEqual(start);
    expect(closed.materials.open).toBe(false);
  });

  it('closing a closed panel does nothing', () => expect(closeMaterials(MATERIALS_CLOSED, layout())).toBeNull());
});
