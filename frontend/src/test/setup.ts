// Waits in tests end when what they wait for happens; the ceiling only decides
// how long a slow machine may take before the wait counts as failed. The
// library's default of one second is far too short when the suite shares a
// loaded CI runner with the browser tests and the native build (a PDF or a
// deck parsed in jsdom alone can take longer than that there).
import { configure } from '@testing-library/dom';
import { beforeEach } from 'vitest';

export const WAIT_CEILING_MS = 20_000;

configure({ asyncUtilTimeout: WAIT_CEILING_MS });

let steps = 0;

// The test runner talks to its workers over messages that must be answered
// within a minute, and a worker reads them only when its event loop gets a
// turn. The runner goes from one test to the next without one, so a file of
// long synchronous tests held a worker's messages for the whole file, and on a
// loaded machine the run failed with every test passed. Every test now starts
// after a turn; `breathe` gives more inside long loops.
// The real `setImmediate` is kept here, before any test can fake the timers.
const realSetImmediate = globalThis.setImmediate;
const turn = () => new Promise<void>((resolve) => { realSetImmediate(() => resolve()); });

beforeEach(turn);

/** For tests that loop through thousands of synchronous renders: a turn of the event loop every 25 steps. */
export async function breathe(): Promise<void> {
  steps += 1;
  if (steps % 25 === 0) await turn();
}
