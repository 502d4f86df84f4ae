// The three regions side by side with a drag handle between each pair. The
// shell store holds the sizes; a drag shows live and is handed back when the
// pointer lets go, where the layout rules decide what is kept.
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { useStoreSelector } from '../../shared/store';
import type { ShellStore } from '../shell/shellStore';
import {
  CENTRE_MIN_DRAGGING, handleHitWidth, LEFT_COLLAPSED_PX, LEFT_DRAG_MAX, LEFT_DRAG_MIN, RIGHT_MAX, RIGHT_MIN,
} from './model';
import { LAYOUT_TEXT as T } from './strings';
import { CENTRE_REGION_ID } from '../../shared/ui/CentreDetailSheet';
import { SlotBoundary } from '../../shared/ui/SlotBoundary';

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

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
  const sizes = useStoreSelector(shell, (s) => s.sizes);
  const leftCollapsed = useStoreSelector(shell, (s) => s.layout.leftCollapsed);
  const rightCollapsed = useStoreSelector(shell, (s) => s.layout.rightCollapsed);
  const materialsOpen = useStoreSelector(shell, (s) => s.materials.open);
  const [live, setLive] = useState<{ left: number; right: number } | null>(null);
  const liveRef = useRef(live);
  liveRef.current = live;
  const frame = useRef<HTMLDivElement>(null);
  const hit = handleHitWidth(useCoarsePointer());

  const shown = live ?? sizes;
  const rightVisible = shown.right > 0;
  const width = () => frame.current?.getBoundingClientRect().width || window.innerWidth;

  const dragLeft = (x: number) => {
    const w = width();
    const leftPct = clamp((x / w) * 100, LEFT_DRAG_MIN, Math.min(LEFT_DRAG_MAX, 100 - CENTRE_MIN_DRAGGING - shown.right));
    setLive({ left: leftPct, right: shown.right });
  };
  const dragRight = (x: number) => {
    const w = width();
    const leftPct = leftCollapsed ? (LEFT_COLLAPSED_PX / w) * 100 : shown.left;
    const rightPct = clamp(((w - x) / w) * 100, RIGHT_MIN, Math.min(RIGHT_MAX, 100 - CENTRE_MIN_DRAGGING - leftPct));
    setLive({ left: shown.left, right: rightPct });
  };
  const end = () => {
    const l = liveRef.current;
    setLive(null);
    if (!l) return;
    shell.dragEnded([l.left, 100 - l.left - l.right, l.right], { left: leftCollapsed, right: rightCollapsed && !rightVisible });
  };

  return (
    <div className="u-workbench" ref={frame} data-testid="main-screen">
      <aside className={leftCollapsed ? 'u-left u-left-narrow' : 'u-left'} data-testid="region-left"
        style={{ flexBasis: leftCollapsed ? LEFT_COLLAPSED_PX : `${shown.left}%` }}>
        <SlotBoundary name="left">{left}</SlotBoundary>
      </aside>
      {!leftCollapsed && <Handle side="left" hit={hit} onDrag={dragLeft} onEnd={end} />}
      <main className="u-centre" id={CENTRE_REGION_ID} data-testid="region-centre"><SlotBoundary name="centre">{centre}</SlotBoundary></main>
      {rightVisible && <Handle side="right" hit={hit} onDrag={dragRight} onEnd={end} />}
      {rightVisible && (
        <aside className="u-right" data-testid="region-right" data-materials={materialsOpen || undefined} style={{ flexBasis: `${shown.right}%` }}>
          <SlotBoundary name="right">{right}</SlotBoundary>
        </aside>
      )}
      {!rightVisible && (
        <button type="button" className="u-expand-right" onClick={() => shell.expandRight()}>{T.expandRight}</button>
      )}
    </div>
  );
}
