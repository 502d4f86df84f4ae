import type { Invoke, SessionEvent, SubscribeSession } from './desktopApi';
import { systemClock, type Clock } from './clock';
import { shapedReply } from './shape';

export const POLL_ACTIVE_DELAY_MS = 250;
export const POLL_WARM_DELAY_MS = 1_500;
export const POLL_COLD_DELAY_MS = 3_500;
export const POLL_ACTIVE_IDLE_TICKS = 48;
export const POLL_WARM_IDLE_TICKS = 88;

export function pollDelay(idleTicks: number): number {
  if (idleTicks < POLL_ACTIVE_IDLE_TICKS) return POLL_ACTIVE_DELAY_MS;
  if (idleTicks < POLL_WARM_IDLE_TICKS) return POLL_WARM_DELAY_MS;
  return POLL_COLD_DELAY_MS;
}

export function startCursorOf(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) && value >= 0 ? value : 0;
}

/**
 * Polls one conversation's events until unsubscribed. One poll in flight at a
 * time; the cursor never moves back; empty replies and failures back off.
 */
export function makeSubscribeSession(
  { invoke }: { invoke: Invoke },
  clock: Clock = systemClock,
  log: (...args: unknown[]) => void = (...args) => console.error(...args),
): SubscribeSession {
  return (sessionId, startCursor, onEvents) => {
    let cursor = startCursorOf(startCursor);
    let idle = 0;
    let stopped = false;
    let inFlight = false;
    let timer: unknown = null;

    const schedule = () => {
      if (stopped) return;
      timer = clock.setTimeout(() => {
        timer = null;
        void poll();
      }, pollDelay(idle));
    };

    const poll = async () => {
      if (stopped || inFlight) return;
      inFlight = true;
      try {
        // The poll's reply keeps its shape as every command's does: its events are the list's objects.
        const reply = shapedReply('record', await invoke('quor_poll_session_events', { sessionId, cursor })) as {
          cursor?: unknown; events?: unknown;
        } | null;
        if (stopped) return;
        const replyCursor = typeof reply?.cursor === 'number' && Number.isFinite(reply.cursor) ? reply.cursor : cursor;
        cursor = Math.max(cursor, replyCursor);
        const events = Array.isArray(reply?.events) ? (reply!.events as SessionEvent[]) : [];
        if (events.length > 0) {
          idle = 0;
          onEvents(events.map((e) => ({ ...e, session_id: sessionId })), replyCursor);
        } else {
          idle += 1;
        }
      } catch (error) {
        if (stopped) return;
        idle += 1;
        log('Failed to poll Quor session events', error);
      } finally {
        inFlight = false;
      }
      schedule();
    };

    void poll();
    return () => {
      stopped = true;
      if (timer !== null) clock.clearTimeout(timer);
      timer = null;
    };
  };
}
