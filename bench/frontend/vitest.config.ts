// The front-end benchmarks run with the front end's own packages; they are
// never part of the test command. React runs its production build, as in
// the app (QUOR_BENCH_REACT=development measures the development build).
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const frontend = path.resolve(here, '../../frontend');
const modules = path.join(frontend, 'node_modules');
const react = process.env.QUOR_BENCH_REACT === 'development' ? 'development' : 'production';

// A plain object: this folder has no packages of its own to import from.
export default {
  root: here,
  resolve: {
    alias: [{ find: /^(react|react-dom|react-markdown|remark-gfm|lucide-react)(\/.*)?$/, replacement: `${modules}/$1$2` }],
  },
  esbuild: { jsx: 'automatic', jsxDev: react === 'development' },
  test: {
    include: ['*.bench.tsx'],
    environment: 'jsdom',
    env: { NODE_ENV: react },
    testTimeout: 900_000,
    server: { deps: { inline: [/frontend\/src/] } },
  },
};
