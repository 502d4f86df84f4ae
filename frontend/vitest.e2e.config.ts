import { defineConfig } from 'vitest/config';

// The browser tests: the production build in Debian's Chromium against the stand-in core.
export default defineConfig({
  test: {
    include: ['e2e/**/*.e2e.ts'],
    environment: 'node',
    testTimeout: 60_000,
    hookTimeout: 30_000,
    fileParallelism: false,
  },
});
