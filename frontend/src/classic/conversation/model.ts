// Where a local path clicked in an answer goes in the classic UI: an output
// of the open conversation named by that path (or by its end, for a relative
// path) opens in the right panel's preview; anything else opens with the
// system's default application.
const text = (v: unknown): string => (typeof v === 'string' ? v : '');

function normal(path: string): string {
  return path.trim().replace(/\\/g, '/').replace(/^\.\//, '');
}

export function outputForPath(outputs: readonly Record<string, unknown>[], path: string): Record<string, unknown> | null {
  const wanted = normal(path);
  if (!wanted) return null;
  const absolute = wanted.startsWith('/');
  for (const output of outputs) {
    for (const key of ['file_path', 'local_path', 'path']) {
      const candidate = normal(text(output[key]));
      if (!candidate) continue;
      if (candidate === wanted) return output;
      if (!absolute && candidate.endsWith(`/${wanted}`)) return output;
    }
  }
  return null;
}
