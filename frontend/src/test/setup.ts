// Waits in tests end when what they wait for happens; the ceiling only decides
// how long a slow machine may take before the wait counts as failed. The
// library's default of one second is far too short when the suite shares a
// loaded CI runner with the browser tests and the native build (a PDF or a
// deck parsed in jsdom alone can take longer than that there).
import { configure } from '@testing-library/dom';

export const WAIT_CEILING_MS = 20_000;

configure({ asyncUtilTimeout: WAIT_CEILING_MS });
