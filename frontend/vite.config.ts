/// <reference types="vitest/config" />
import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';

// The core embeds whatever dist/ holds and serves it from quor://localhost/,
// so every reference is relative and every chunk sits in assets/ as
// <name>-<8-character hash>.<ext>.
export default defineConfig({
  base: './',
  plugins: [react()],
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsDir: 'assets',
    rollupOptions: {
      output: {
        entryFileNames: 'assets/[name]-[hash:8].js',
        chunkFileNames: 'assets/[name]-[hash:8].js',
        assetFileNames: 'assets/[name]-[hash:8].[ext]',
      },
    },
  },
  test: {
    include: ['src/**/*.test.{ts,tsx}'],
  },
});
