// The three regions side by side with a drag handle between each pair. The
// shell store holds the layout; the regions show its widths in pixels for
// the frame's width, fitted again whenever that changes. A drag shows live
// and is handed back when the pointer lets go, where the layout rules decide
// what is kept.
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { useStoreSelector } from '../../shared/store';
import type { ShellStore } from '../shell/shellStore';
import { dragWidths, handleHitWidth, regionWidths, type RegionWidths } from './model';
import { LAYOUT_TEXT as T } from './strings';
import { CENTRE_REGION_ID } from '../../shared/ui/CentreDetailSheet';
import { SlotBoundary } from '../../shared/ui/SlotBoundary';
import { useElementWidth } from '../../shared/ui/useWidth';

function useCoarsePointer(): boolean {
  const query = typeof window !== 'undefined' && window.matchMedia ? window.matchMedia('(pointer: coarse)') : null;
  const [coarse, setCoarse] = useState(() => query?.matches ?? false);
  useEffect(() => {
    if (!query) return undefined;
    const on = () => setCoarse(query.matches);
    query.addEventListener?.('change', on);
    return () => query.removeEventListener?.('change', on);
  }, [query]);
  return coarse;
}

type Side = 'left' | 'right';

function Handle({ side, onDrag, onEnd, hit }: {
  side: Side;
  onDrag: (clientX: number) => void;
  onEnd: () => void;
  hit: number;
}) {
  return (
    <div
      className={`u-handle u-handle-${side}`} role="separator" aria-orientation="vertical" data-testid={`handle-${side}`}
      style={{ width: hit, marginLeft: -hit / 2, marginRight: -hit / 2 }}
      onPointerDown={(e) => {
        e.preventDefault();
        const target = e.currentTarget;
        target.setPointerCapture?.(e.pointerId);
        const move = (ev: PointerEvent) => onDrag(ev.clientX);
        const up = () => {
          target.removeEventListener('pointermove', move);
          target.removeEventListener('pointerup', up);
          target.removeEventListener('pointercancel', up);
          onEnd();
        };
        target.addEventListener('pointermove', move);
        target.addEventListener('pointerup', up);
        target.addEventListener('pointercancel', up);
      }}
    />
  );
}

export function Workbench({ shell, left, centre, right }: {
  shell: ShellStore;
  left: ReactNode;
  centre: ReactNode;
  right: ReactNode;
}) {
  const layout = useStoreSelector(shell, (s) => s.layout);
  const materialsOpen = useStoreSelector(shell, (s) => s.materials.open);
  const [live, setLive] = useState<{ side: 'left' | 'right'; widths: RegionWidths } | null>(null);
  const liveRef = useRef(live);
  liveRef.current = live;
  const frame = useRef<HTMLDivElement>(null);
  const frameWidth = useElementWidth(frame);
  const hit = handleHitWidth(useCoarsePointer());

  const shown = live?.widths ?? regionWidths(layout, materialsOpen, frameWidth);
  const rightVisible = shown.right > 0;
  const leftCollapsed = layout.leftCollapsed;
  // The frame's left edge and width as they are now, for the pointer's place in it.
  const measure = () => {
    const r = frame.current?.getBoundingClientRect();
    return { x0: r?.left ?? 0, w: r?.width || window.innerWidth };
  };
  const drag = (side: 'left' | 'right') => (clientX: number) => {
    const { x0, w } = measure();
    const s = shell.getState();
    setLive({ side, widths: dragWidths(s.layout, s.materials.open, side, clientX - x0, w) });
  };
  const end = () => {
    const l = liveRef.current;
    setLive(null);
    if (l) shell.dragEnded(l.side, l.widths, measure().w);
  };

  return (
    <div className="u-workbench" ref={frame} data-testid="main-screen">
      <aside className={leftCollapsed ? 'u-left u-left-narrow' : 'u-left'} data-testid="region-left"
        style={{ width: shown.left }}>
        <SlotBoundary name="left">{left}</SlotBoundary>
      </aside>
      {!leftCollapsed && <Handle side="left" hit={hit} onDrag={drag('left')} onEnd={end} />}
      <main className="u-centre" id={CENTRE_REGION_ID} data-testid="region-centre"><SlotBoundary name="centre">{centre}</SlotBoundary></main>
      {rightVisible && <Handle side="right" hit={hit} onDrag={drag('right')} onEnd={end} />}
      {rightVisible && (
        <aside className="u-right" data-testid="region-right" data-materials={materialsOpen || undefined} style={{ width: shown.right }}>
          <SlotBoundary name="right">{right}</SlotBoundary>
        </aside>
      )}
      {!rightVisible && (
        <button type="button" className="u-expand-right" onClick={() => shell.expandRight()}>{T.expandRight}</button>
      )}
    </div>
  );
}
