import { defineConfig } from 'vitest/config';

// The browser tests: the production build in Debian's Chromium against the stand-in core.
export default defineConfig({
  test: {
    include: ['e2e/**/*.e2e.ts'],
    environment: 'node',
    testTimeout: 60_000,
    hookTimeout: 30_000,
    // A poll ends as soon as what it waits for holds; the ceiling only decides how
    // long a loaded runner may take (the library's default is one second).
    expect: { poll: { timeout: 20_000 } },
    fileParallelism: false,
  },
});
