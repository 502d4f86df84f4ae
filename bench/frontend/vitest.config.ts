// The front-end benchmarks run with the front end's own packages; they are
// never part of the test command.
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const frontend = path.resolve(here, '../../frontend');
const modules = path.join(frontend, 'node_modules');

// A plain object: this folder has no packages of its own to import from.
export default {
  root: here,
  resolve: {
    alias: [{ find: /^(react|react-dom|@testing-library\/react|react-markdown|remark-gfm|lucide-react)(\/.*)?$/, replacement: `${modules}/$1$2` }],
  },
  esbuild: { jsx: 'automatic' },
  test: {
    include: ['*.bench.tsx'],
    environment: 'jsdom',
    testTimeout: 600_000,
    server: { deps: { inline: [/frontend\/src/] } },
  },
};
