// The recording card above the owning conversation's messages, the floating
// dock while another conversation shows, and the start page's record button.
import { Mic, Pause, Play, Square, X } from 'lucide-react';
import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { openSessionId } from '../../shared/conversation/model';
import { errorMessage } from '../../shared/errors';
import { clockText, degradedReason, liveActive, liveHealthText, liveLines, liveLineText } from '../../shared/recordings/model';
import { conversationLockOf, type RecordingsService } from '../../shared/recordings/service';
import { REC_TEXT } from '../../shared/recordings/strings';
import { useStoreSelector } from '../../shared/store';
import { Dialog } from '../../shared/ui/Dialog';
import { Menu, MenuItem } from '../../shared/ui/Menu';
import type { SlotProps } from '../shell/slots';
import { clearOfBar, DOCK_GAP_PX, dockPlace, keepInside, moveTo, pressAt, type AreaBox, type DragState, type Point } from './dock';
import { CARD_TEXT as T } from './strings';
import { shownTemplateName } from '../../shared/recordings/model';

type Confirm = 'stop' | 'cancel' | null;

function useRecordingView(rec: RecordingsService) {
  const recording = useStoreSelector(rec, (s) => s.recording);
  const busy = useStoreSelector(rec, (s) => s.busy);
  const context = useStoreSelector(rec, (s) => s.context);
  const liveState = useStoreSelector(rec, (s) => s.live.state);
  const error = useStoreSelector(rec, (s) => s.live.last_error);
  const actionError = useStoreSelector(rec, (s) => s.actionError);
  const pill = busy === 'stop' ? T.stopping : recording?.paused ? T.paused : T.recording;
  return { recording, busy, context, liveState, error, actionError, pill, clock: clockText(recording?.elapsedSeconds ?? 0) };
}

/** The two confirmations of stop and cancel. */
function ConfirmEnd({ kind, rec, clock, templateName, autoCreated, onClose }: {
  kind: Exclude<Confirm, null>;
  rec: RecordingsService;
  clock: string;
  templateName: string | null;
  autoCreated: boolean;
  onClose: () => void;
}) {
  const busy = useStoreSelector(rec, (s) => s.busy);
  const running = busy === kind;
  const body = kind === 'stop'
    ? (templateName ? T.stopBody(clock, templateName) : T.stopBodyPlain(clock))
    : (autoCreated ? T.cancelBodyDeletes(clock) : T.cancelBodyKeeps(clock));
  // A failure is told here, in the dialog that stays open, not on the card behind it.
  const [error, setError] = useState<string | null>(null);
  const act = async () => {
    setError(null);
    const result = kind === 'stop' ? await rec.stop() : await rec.cancel();
    if (result.ok) onClose();
    else if (!result.ignored) setError(result.message ?? rec.getState().actionError ?? REC_TEXT.actionFailed);
  };
  return (
    <Dialog
      title={kind === 'stop' ? T.stopTitle : T.cancelTitle} onClose={() => { if (!running) onClose(); }} closeDisabled={running} testId={`recording-confirm-${kind}`}
      footer={(
        <>
          <button type="button" disabled={running} onClick={onClose}>{running ? T.busy : T.keepRecording}</button>
          {/* Cancelling throws the recording away: it looks destructive. */}
          <button type="button" className={kind === 'cancel' ? 'q-primary q-danger' : 'q-primary'} disabled={running} data-testid="recording-confirm" onClick={() => void act()}>
            {running ? T.busy : kind === 'stop' ? T.stop : T.cancel}
          </button>
        </>
      )}
    >
      <p>{body}</p>
      {error && <p className="u-rec-error" role="alert">{error}</p>}
    </Dialog>
  );
}

function TranscriptLog({ rec }: { rec: RecordingsService }) {
  const revision = useStoreSelector(rec, (s) => s.live.revision);
  const live = rec.getState().live;
  const lines = liveLines(live);
  const health = useStoreSelector(rec, (s) => liveHealthText(s.live));
  const log = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    const el = log.current;
    if (el) el.scrollTop = el.scrollHeight;
  }, [revision, lines.length]);
  return (
    <>
      <div className="u-rec-log" ref={log} data-testid="recording-log">
        {lines.length === 0 ? <p className="u-rec-muted">{T.waitingFirst}</p> : lines.map((line, i) => (
          <p key={`${line.start_ms}-${i}`} className="u-rec-line">
            {liveLineText(line)}{!line.definite && <span className="u-rec-pending">{T.pending}</span>}
          </p>
        ))}
      </div>
      {health && <p className="u-rec-muted" data-testid="recording-health">{health}</p>}
    </>
  );
}

export function RecordingCard({ runtime }: SlotProps) {
  const rec = runtime.recordings;
  const openId = useStoreSelector(runtime.store, openSessionId);
  const v = useRecordingView(rec);
  const templates = useStoreSelector(rec, (s) => s.templates);
  const retryNotice = useStoreSelector(rec, (s) => s.liveRetryNotice);
  const [confirm, setConfirm] = useState<Confirm>(null);
  useEffect(() => rec.watch(), [rec]);
  useEffect(() => rec.liveTranscript.watch(), [rec]);
  useEffect(() => {
    if (templates === null) void rec.templates.load().catch(() => undefined);
  }, [rec, templates]);

  const shown = v.context?.originSessionId === openId && openId !== null
    && (v.recording !== null || liveActive({ state: v.liveState }) || v.busy === 'stop' || confirm !== null);
  if (!shown) return null;
  const templateId = v.context?.templateId ?? null;
  const templateName = shownTemplateName(templates?.find((t) => t.id === templateId)) || null;
  const reason = degradedReason(v.error);
  return (
    <section className="u-rec-card" data-testid="recording-card">
      <header className="u-rec-head">
        <span className={`u-rec-pill${v.recording?.paused ? ' is-paused' : ''}`} data-testid="recording-pill"><Mic size={14} />{v.pill}</span>
        <span className="u-rec-clock" data-testid="recording-clock">{v.clock}</span>
        <label className="u-rec-template" title={T.templateHint}>
          <span>{T.template}</span>
          <select aria-label={T.templateLabel} value={templateId ?? ''} onChange={(e) => rec.chooseTemplate(e.target.value)}>
            {(templates ?? []).map((t) => <option key={t.id} value={t.id}>{shownTemplateName(t)}</option>)}
          </select>
        </label>
      </header>
      {v.recording?.paused && <p className="u-rec-muted">{T.pausedNote}</p>}
      {v.liveState === 'error' && (
        <p className="u-rec-error" data-testid="recording-live-error">
          {T.liveUnavailable}{reason ? `（${reason}）` : ''}
          <button type="button" onClick={() => void rec.liveTranscript.retry()}>{T.retryLive}</button>
        </p>
      )}
      {retryNotice && <p className="u-rec-muted">{retryNotice}</p>}
      <TranscriptLog rec={rec} />
      <p className="u-rec-foot">{T.footnote}</p>
      {v.actionError && !confirm && <p className="u-rec-error" role="alert">{v.actionError}</p>}
      <div className="u-rec-actions">
        {v.recording?.paused ? (
          <button type="button" disabled={v.busy !== null} onClick={() => void rec.resume()}><Play size={14} />{T.resume}</button>
        ) : (
          <button type="button" disabled={v.busy !== null || !v.recording} onClick={() => void rec.pause()}><Pause size={14} />{T.pause}</button>
        )}
        <button type="button" className="q-primary" disabled={v.busy !== null} onClick={() => setConfirm('stop')}><Square size={14} />{T.stop}</button>
        <button type="button" disabled={v.busy !== null} onClick={() => setConfirm('cancel')}><X size={14} />{T.cancel}</button>
      </div>
      {confirm && (
        <ConfirmEnd kind={confirm} rec={rec} clock={v.clock} templateName={templateName} autoCreated={v.context?.autoCreated === true} onClose={() => setConfirm(null)} />
      )}
    </section>
  );
}

/**
 * What ends the view under the dock and must stay clear of it: the start
 * page's foot (its launcher and composer), a conversation's composer or the
 * object page's question box. The first in the page's order counts.
 */
const BOTTOM_BAR = '.u-start-dock, [data-testid="composer-box"], .q-object-question';

/**
 * Where the dock stands so that it never covers the bar at the end of the
 * view below it and keeps to that bar's column: measured against the bar's
 * top and right edges, again whenever the area or the bar changes size.
 */
function useClearOfComposer(box: React.RefObject<HTMLDivElement | null>, shown: boolean): { place: { bottom: number; right: number } | null; bar: AreaBox | null } {
  const [place, setPlace] = useState<{ bottom: number; right: number } | null>(null);
  const [bar, setBar] = useState<AreaBox | null>(null);
  useLayoutEffect(() => {
    const area = box.current?.offsetParent;
    if (!shown || !(area instanceof HTMLElement)) return undefined;
    let frame: number | null = null;
    const now = () => {
      frame = null;
      const found = area.querySelector(BOTTOM_BAR);
      const a = area.getBoundingClientRect();
      const b = found ? found.getBoundingClientRect() : null;
      const next = dockPlace(a, b);
      setPlace((cur) => (cur?.bottom === next?.bottom && cur?.right === next?.right ? cur : next));
      // The bar in the area's coordinates, where a dragged dock's left and top are set.
      const inArea = b && {
        left: Math.round(b.left - a.left - area.clientLeft), top: Math.round(b.top - a.top - area.clientTop),
        right: Math.round(b.right - a.left - area.clientLeft), bottom: Math.round(b.bottom - a.top - area.clientTop),
      };
      setBar((cur) => (cur && inArea && (Object.keys(inArea) as Array<keyof AreaBox>).every((k) => cur[k] === inArea[k]) ? cur : inArea));
    };
    // Changes come in bursts (a streamed answer): one measurement per frame.
    const measure = () => {
      if (frame === null) frame = requestAnimationFrame(now);
    };
    now();
    const watch = typeof ResizeObserver === 'function' ? new ResizeObserver(measure) : null;
    watch?.observe(area);
    const composer = area.querySelector(BOTTOM_BAR);
    if (composer) watch?.observe(composer);
    const changes = typeof MutationObserver === 'function' ? new MutationObserver(measure) : null;
    changes?.observe(area, { childList: true, subtree: true });
    window.addEventListener('resize', measure);
    return () => {
      if (frame !== null) cancelAnimationFrame(frame);
      watch?.disconnect();
      changes?.disconnect();
      window.removeEventListener('resize', measure);
    };
  }, [box, shown]);
  return { place, bar };
}

/**
 * While the dock shows, the view under it keeps room at its end for the dock
 * (the shared conversation reads --q-float-room-bottom), so the last answer's
 * actions can be scrolled clear of it.
 */
function useRoomForDock(box: React.RefObject<HTMLDivElement | null>, shown: boolean): void {
  useLayoutEffect(() => {
    const dock = box.current;
    const area = dock?.offsetParent;
    if (!shown || !dock || !(area instanceof HTMLElement)) return undefined;
    const room = () => area.style.setProperty('--q-float-room-bottom', `${Math.ceil(dock.offsetHeight) + 2 * DOCK_GAP_PX}px`);
    room();
    const watch = typeof ResizeObserver === 'function' ? new ResizeObserver(room) : null;
    watch?.observe(dock);
    return () => {
      watch?.disconnect();
      area.style.removeProperty('--q-float-room-bottom');
    };
  }, [box, shown]);
}

interface Room {
  width: number;
  height: number;
  dockWidth: number;
  dockHeight: number;
}

/** The dock's area and the dock itself as laid out now; null before either has a size. */
function roomOf(dock: HTMLElement | null): Room | null {
  const area = dock?.offsetParent;
  if (!dock || !(area instanceof HTMLElement) || area.clientWidth <= 0 || area.clientHeight <= 0) return null;
  return { width: area.clientWidth, height: area.clientHeight, dockWidth: dock.offsetWidth, dockHeight: dock.offsetHeight };
}

/** Where the dock's left and top edges are in its area now. */
function placeInArea(dock: HTMLElement | null): Point {
  const area = dock?.offsetParent;
  if (!dock || !(area instanceof HTMLElement)) return { x: 0, y: 0 };
  const d = dock.getBoundingClientRect();
  const a = area.getBoundingClientRect();
  return { x: d.left - a.left - area.clientLeft, y: d.top - a.top - area.clientTop };
}

const inside = (p: Point, room: Room | null): Point => (room ? keepInside(p, room, { width: room.dockWidth, height: room.dockHeight }) : p);

/**
 * Where a dragged dock shows: the place it was dragged to, moved the least so
 * that it lies inside its area as the area is now. Measured again whenever the
 * area or the dock changes size and whenever the dock shows again, so a dock
 * dragged in a large window is never left outside a smaller one. The place the
 * user chose is kept: when the window grows back the dock returns to it.
 */
function useKeptInside(box: React.RefObject<HTMLDivElement | null>, position: Point | null, shown: boolean, bar: AreaBox | null, dragging: boolean): Point | null {
  const [room, setRoom] = useState<Room | null>(null);
  const dragged = position !== null;
  useLayoutEffect(() => {
    const dock = box.current;
    const area = dock?.offsetParent;
    if (!shown || !dragged || !dock || !(area instanceof HTMLElement)) return undefined;
    const measure = () => {
      const next = roomOf(dock);
      setRoom((cur) => (cur && next && Object.keys(next).every((k) => cur[k as keyof Room] === next[k as keyof Room]) ? cur : next));
    };
    measure();
    const watch = typeof ResizeObserver === 'function' ? new ResizeObserver(measure) : null;
    watch?.observe(area);
    watch?.observe(dock);
    window.addEventListener('resize', measure);
    return () => {
      watch?.disconnect();
      window.removeEventListener('resize', measure);
    };
  }, [box, dragged, shown]);
  if (!position) return null;
  const kept = inside(position, room);
  // Held, it follows the pointer; let go, shown again or in a resized window, it stays clear of the composer.
  return dragging || !room ? kept : clearOfBar(kept, { width: room.dockWidth, height: room.dockHeight }, bar);
}

/** The floating control while the recording's conversation is not the one shown; it also keeps the composer lock. */
export function RecordingDock({ runtime, actions }: SlotProps) {
  const rec = runtime.recordings;
  const openId = useStoreSelector(runtime.store, openSessionId);
  const v = useRecordingView(rec);
  const lock = useStoreSelector(rec, (s) => conversationLockOf(s, openId));
  const [confirm, setConfirm] = useState<Confirm>(null);
  // The place the user dragged the dock to: its left and top edges in its area.
  const [position, setPosition] = useState<Point | null>(null);
  const drag = useRef<DragState | null>(null);
  const box = useRef<HTMLDivElement>(null);
  const owner = v.context?.originSessionId ?? null;
  const shown = v.recording !== null && owner !== null && owner !== openId;
  const [dragging, setDragging] = useState(false);
  const { place, bar } = useClearOfComposer(box, shown);
  const at = useKeptInside(box, position, shown, bar, dragging);
  // A dock the user dragged stands where it was let go: the view under it keeps no room at its end.
  useRoomForDock(box, shown && position === null);
  useEffect(() => rec.watch(), [rec]);
  useEffect(() => {
    actions.lock(lock);
  }, [actions, lock]);

  if (!shown || !v.recording || !owner) return null;
  const openOwner = () => void actions.openSession(owner);
  const onMouseDown = (e: React.MouseEvent) => {
    if ((e.target as HTMLElement).closest('button')) return;
    // From where it shows, in its area's coordinates (its left and top are set inside the area's border).
    drag.current = pressAt(e.clientX, e.clientY, at ?? placeInArea(box.current));
    const move = (ev: MouseEvent) => {
      if (!drag.current) return;
      const next = moveTo(drag.current, ev.clientX, ev.clientY);
      drag.current = next.state;
      // Never dragged out of its area: what the user lets go of is where it stays.
      if (next.position) {
        setDragging(true);
        setPosition(inside(next.position, roomOf(box.current)));
      }
    };
    const up = () => {
      setDragging(false);
      window.removeEventListener('mousemove', move);
      window.removeEventListener('mouseup', up);
    };
    window.addEventListener('mousemove', move);
    window.addEventListener('mouseup', up);
  };
  const onTextClick = () => {
    const dragged = drag.current?.dragging === true;
    drag.current = null;
    if (!dragged) openOwner();
  };
  const reason = v.liveState === 'error' ? `${T.liveUnavailable}${degradedReason(v.error) ? `（${degradedReason(v.error)}）` : ''}` : null;
  return (
    <div
      ref={box} className="u-rec-dock" role="region" aria-label={T.dockLabel} data-testid="recording-dock" title={T.dockTooltip}
      style={at ? { left: at.x, top: at.y, right: 'auto', bottom: 'auto', width: 'max-content' } : place ?? undefined}
      onMouseDown={onMouseDown}
    >
      <span className="u-rec-dock-text" data-testid="recording-dock-text" onClick={onTextClick}>
        <span className={`u-rec-pill${v.recording.paused ? ' is-paused' : ''}`}><Mic size={14} />{v.pill}</span>
        <span className="u-rec-clock">{v.clock}</span>
      </span>
      {reason && <span className="u-rec-error">{reason}</span>}
      {v.recording.paused ? (
        <button type="button" disabled={v.busy !== null} onClick={() => void rec.resume()}>{T.resume}</button>
      ) : (
        <button type="button" disabled={v.busy !== null} onClick={() => void rec.pause()}>{T.pause}</button>
      )}
      <button type="button" disabled={v.busy !== null} onClick={() => setConfirm('stop')}>{T.stop}</button>
      <button type="button" onClick={openOwner}>{T.openConversation}</button>
      {confirm && <ConfirmEnd kind="stop" rec={rec} clock={v.clock} templateName={null} autoCreated={false} onClose={() => setConfirm(null)} />}
    </div>
  );
}

/** The start page's 录音 button: live recording or upload; with a recording elsewhere it leads back there. */
export function RecordButton({ runtime, actions }: SlotProps) {
  const rec = runtime.recordings;
  const openId = useStoreSelector(runtime.store, openSessionId);
  const v = useRecordingView(rec);
  const [uploading, setUploading] = useState(false);
  useEffect(() => rec.watch(), [rec]);
  const owner = v.context?.originSessionId ?? null;
  const elsewhere = v.recording !== null && owner !== null && owner !== openId;
  const label = v.recording ? (v.recording.paused ? T.pausedFor(v.clock) : T.recordingFor(v.clock)) : T.record;
  // With a recording running the button opens no menu: elsewhere it leads
  // back to the recording's conversation.
  const beforeOpen = () => {
    if (elsewhere) {
      actions.toast(T.elsewhereToast);
      void actions.openSession(owner!);
      return false;
    }
    return !v.recording;
  };
  const startLive = async () => {
    const result = await rec.start().catch((e: unknown) => ({ ok: false, ignored: false, message: errorMessage(e) || undefined }));
    if (!result.ok && !result.ignored) actions.toast(result.message ?? REC_TEXT.actionFailed);
  };
  const upload = async () => {
    setUploading(true);
    try {
      const report = await rec.uploads.upload();
      if (report?.toast) actions.toast(report.toast);
      else if (report && !report.ok) actions.toast(report.message || REC_TEXT.actionFailed);
    } catch (e) {
      actions.toast(errorMessage(e) || REC_TEXT.actionFailed);
    } finally {
      setUploading(false);
    }
  };
  return (
    <div className="u-rec-launch">
      <Menu
        label={T.record} align="start" className="u-rec-menu" disabled={v.busy !== null || uploading} beforeOpen={beforeOpen}
        trigger={(
          <button type="button" className="q-chip u-rec-button" data-testid="record-button" title={elsewhere ? T.elsewhereTooltip : undefined}>
            <Mic size={14} aria-hidden />{label}
          </button>
        )}
      >
        <MenuItem testId="record-live" onSelect={() => void startLive()}>
          <strong>{T.startLive}</strong><span>{T.startLiveHint}</span>
        </MenuItem>
        <MenuItem testId="record-upload" onSelect={() => void upload()}>
          <strong>{T.upload}</strong><span>{T.uploadHint}</span>
        </MenuItem>
      </Menu>
    </div>
  );
}
