// Waits in tests end when what they wait for happens; the ceiling only decides
// how long a slow machine may take before the wait counts as failed. The
// library's default of one second is far too short when the suite shares a
// loaded CI runner with the browser tests and the native build (a PDF or a
// deck parsed in jsdom alone can take longer than that there).
import { configure } from '@testing-library/dom';

export const WAIT_CEILING_MS = 20_000;

configure({ asyncUtilTimeout: WAIT_CEILING_MS });

let steps = 0;

/**
 * For tests that loop through thousands of synchronous renders: now and then
 * gives the worker's event loop a turn. The test runner talks to its workers
 * over messages that must be answered within a minute; a worker that never
 * yields on a loaded runner misses that, and the run fails with every test
 * passed. Fake timers leave `setImmediate` alone here.
 */
export async function breathe(): Promise<void> {
  steps += 1;
  if (steps % 25 === 0) await new Promise<void>((resolve) => { setImmediate(resolve); });
}
