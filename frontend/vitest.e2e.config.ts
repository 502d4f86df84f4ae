import { defineConfig } from 'vitest/config';

// The browser tests: the production build in Debian's Chromium against the stand-in core.
export default defineConfig({
  test: {
    include: ['e2e/**/*.e2e.ts'],
    environment: 'node',
    // Ceilings for a loaded runner: a passing test ends as soon as its states
    // hold. At load 65-70 a test of a minute took over 60 s and a browser start
    // over 30 s.
    testTimeout: 180_000,
    hookTimeout: 90_000,
    // A poll ends as soon as what it waits for holds; the ceiling only decides how
    // long a loaded runner may take (the library's default is one second).
    expect: { poll: { timeout: 45_000 } },
    fileParallelism: false,
  },
});
