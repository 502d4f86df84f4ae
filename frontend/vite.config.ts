/// <reference types="vitest/config" />
import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';
import { resolve } from 'node:path';

const START_DOCUMENT = resolve(__dirname, 'index.html');

// The core embeds whatever the output folder holds and serves it from
// quor://localhost/, so every reference is relative and every chunk sits in
// assets/ as <name>-<8-character hash>.<ext>. The CMake build passes
// --outDir <build>/frontend/dist; dist/ here is only for builds by hand.
function chunkFor(id: string): string | undefined {
  // The entry chunk: boot code, the storage module it reads the UI version
  // through, Vite's preload helper and React's DOM renderer and JSX runtime.
  // Anything the entry needs from elsewhere would pull that chunk into the
  // first request, and a failure there would leave the boot text up without
  // the diagnostic page.
  if (id.includes('vite/preload-helper') || id.includes('vite/modulepreload-polyfill') || id === START_DOCUMENT) return 'index';
  if (/\/src\/(main\.tsx|boot\/[^/]+\.tsx?|shared\/storage\.ts)$/.test(id)) return 'index';
  if (/node_modules\/(react-dom|scheduler)\//.test(id) || /node_modules\/react\/(jsx-runtime|cjs\/react-jsx-runtime)/.test(id)) return 'index';
  if (/node_modules\/(react|lucide-react)\//.test(id)) return 'vendor-icons';
  if (/node_modules\/(jszip|echarts|zrender)\//.test(id)) return 'browser';
  // The dialog and pop-over primitives and their helpers (tslib included:
  // the scroll lock needs it too, and the chart chunk loads only later) go
  // with the code both UIs share.
  if (/node_modules\/(@radix-ui|@floating-ui|aria-hidden|react-remove-scroll|react-remove-scroll-bar|react-style-singleton|use-callback-ref|use-sidecar|detect-node-es|get-nonce|tslib)\//.test(id)) return 'skill-options';
  if (/node_modules\/pdfjs-dist\//.test(id)) return 'pdfWorker';
  if (/\/src\/shared\/plugins\/(log|notification)\//.test(id)) return undefined;
  if (/\/src\/shared\/viewers\//.test(id)) return undefined;
  if (/\/src\/shared\//.test(id) || /node_modules\/(react-markdown|remark-|micromark|mdast-|unified|unist-|hast-|vfile|property-information|space-separated|comma-separated|decode-named|character-|html-url|trim-lines|bail|trough|is-plain-obj|extend|devlop|ccount|escape-string|markdown-table|longest-streak|zwitch|style-to|inline-style|estree-util|@ungap|web-namespaces)/.test(id)) {
    return 'skill-options';
  }
  return undefined;
}

export default defineConfig({
  base: './',
  plugins: [react()],
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsDir: 'assets',
    target: 'es2022',
    chunkSizeWarningLimit: 2048,
    rollupOptions: {
      output: {
        entryFileNames: 'assets/[name]-[hash:8].js',
        // The notification and log clients are the two small "index" chunks.
        chunkFileNames: (chunk) =>
          /\/src\/shared\/plugins\/(log|notification)\/index\.ts$/.test(chunk.facadeModuleId ?? '') ? 'assets/index-[hash:8].js' : 'assets/[name]-[hash:8].js',
        assetFileNames: (info) =>
          (info.names?.[0] ?? info.name ?? '').endsWith('.css') ? 'assets/styles-[hash:8][extname]' : 'assets/[name]-[hash:8][extname]',
        manualChunks: chunkFor,
      },
    },
  },
  worker: { format: 'es' },
  test: {
    include: ['src/**/*.test.{ts,tsx}'],
    environment: 'node',
    // Only a guard against a test that hangs. A component test's first render
    // loads the DOM and the icon set: about half a second here, but over 20 s
    // on a machine that also runs the browser suite and the native tests at
    // once, and the longest rendering tests took about 66 s at load 50-65.
    testTimeout: 180_000,
    setupFiles: ['src/test/setup.ts'],
  },
});
