import { describe, expect, it } from 'vitest';
import {
  acceptDrag, closeMaterials, collapseRight, expandLeft, expandRight, initialSizes, MATERIALS_CLOSED, normaliseLayout,
  openMaterials, serialiseLayout, type PanelLayout,
} from './model';

const layout = (over: Partial<PanelLayout> = {}): PanelLayout =>
  ({ leftSize: 20, rightSize: 30, leftCollapsed: false, rightCollapsed: false, version: 2, ...over });

describe('stored layout', () => {
  it.each([
    ['nothing stored, 1600 px window', null, 1600, layout({ leftSize: 17, rightSize: 32, rightCollapsed: true })],
    ['nothing stored, narrow window', undefined, 1088, layout({ leftSize: 25, rightSize: 32, rightCollapsed: true })],
    ['nothing stored, tiny window', 'not json', 400, layout({ leftSize: 50, rightSize: 32, rightCollapsed: true })],
    ['first version with right 20', { leftSize: 20, rightSize: 20 }, 1600, layout({ rightSize: 32 })],
    ['current version with right 20', { leftSize: 20, rightSize: 20, version: 2 }, 1600, layout({ rightSize: 20 })],
    ['sizes that are not numbers', { leftSize: '30', rightSize: null, rightCollapsed: 'yes' }, 1600, layout({ leftSize: 18, rightSize: 32 })],
    ['clamped', { leftSize: 80, rightSize: 5, leftCollapsed: true, version: 2 }, 1600, layout({ leftSize: 50, rightSize: 14, leftCollapsed: true })],
    ['right capped by the centre', { leftSize: 45, rightSize: 50, version: 2 }, 1600, layout({ leftSize: 45, rightSize: 40 })],
    ['right up to 50 with the left collapsed', { leftSize: 45, rightSize: 50, leftCollapsed: true, version: 2 }, 1600, layout({ leftSize: 45, rightSize: 50, leftCollapsed: true })],
    ['JSON text', '{"leftSize":22,"rightSize":28,"rightCollapsed":true,"version":2}', 1600, layout({ leftSize: 22, rightSize: 28, rightCollapsed: true })],
  ])('%s', (_, stored, width, want) => expect(normaliseLayout(stored, width)).toEqual(want));

  it('is written back with version 2', () => {
    expect(JSON.parse(serialiseLayout(layout()))).toEqual({ leftSize: 20, rightSize: 30, leftCollapsed: false, rightCollapsed: false, version: 2 });
  });

  it.each([
    [layout(), [20, 50, 30]],
    [layout({ leftCollapsed: true }), [0, 70, 30]],
    [layout({ rightCollapsed: true }), [20, 80, 0]],
    [layout({ leftSize: 50, rightSize: 50 }), [50, 15, 35]],
  ])('initial sizes %#', (l, want) => expect(initialSizes(l)).toEqual(want));
});

describe('drags', () => {
  const before = layout();
  it.each([
    ['taken', [25, 45, 30], { left: false, right: false }, false, layout({ leftSize: 25 })],
    ['collapsed right keeps its size', [25, 75, 0.4], { left: false, right: true }, false, layout({ leftSize: 25, rightCollapsed: true })],
    ['exactly 0.5 % keeps the old size', [0.5, 69.5, 30], { left: true, right: false }, false, layout({ leftCollapsed: true })],
    ['ignored while materials are open', [25, 45, 30], { left: false, right: false }, true, before],
  ])('%s', (_, sizes, collapsed, materials, want) => {
    expect(acceptDrag(before, sizes as [number, number, number], collapsed, materials)).toEqual(want);
  });

  it('an unchanged drag keeps the same record', () => {
    expect(acceptDrag(before, [20, 50, 30], { left: false, right: false }, false)).toBe(before);
  });

  it('expanding the rail sizes it to 272 px; the right comes back at its stored size', () => {
    expect(expandLeft(layout({ leftCollapsed: true }), 1360)).toEqual({ layout: layout({ leftSize: 20 }), leftPercent: 20 });
    expect(expandRight(collapseRight(layout()))).toEqual({ layout: layout(), rightPercent: 30 });
  });
});

describe('materials panel', () => {
  it.each([
    ['collapsed before', layout({ rightCollapsed: true })],
    ['open before', layout({ rightSize: 26 })],
  ])('closing restores the right region (%s)', (_, start) => {
    const opened = openMaterials(MATERIALS_CLOSED, start, 1300, 'shared');
    expect(opened.materials).toMatchObject({ open: true, category: 'shared' });
    expect(opened.layout.rightCollapsed).toBe(false);
    expect(opened.rightPercent).toBe(40);
    // Reopening on another category keeps what was remembered first.
    const again = openMaterials(opened.materials, opened.layout, 1300, 'output');
    const closed = closeMaterials(again.materials, again.layout)!;
    expect(closed.layout).toEqual(start);
    expect(closed.rightPercent).toBe(start.rightCollapsed ? 0 : start.rightSize);
    expect(closed.materials.open).toBe(false);
  });

  it('closing a closed panel does nothing', () => expect(closeMaterials(MATERIALS_CLOSED, layout())).toBeNull());
});
