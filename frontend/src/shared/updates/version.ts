export const APP_VERSION = '0.2.45';

function parts(version: string): number[] {
  return String(version).split('.').map((p) => {
    const m = /^\d+/.exec(p);
    return m ? Number(m[0]) : 0;
  });
}

/** Compares dotted versions by the leading digits of each part; missing parts count as 0. */
export function compareVersions(a: string, b: string): number {
  const x = parts(a);
  const y = parts(b);
  for (let i = 0; i < Math.max(x.length, y.length); i++) {
    const d = (x[i] ?? 0) - (y[i] ?? 0);
    if (d !== 0) return d < 0 ? -1 : 1;
  }
  return 0;
}

export function normalizeNotes(notes: unknown): string | undefined {
  if (typeof notes !== 'string') return undefined;
  const text = notes.trim().replace(/\\r\\n|\\n|\\r/g, '\n').trim();
  return text === '' ? undefined : text;
}

export interface UpdatePolicy {
  forceUpdate: boolean;
  minSupportedVersion?: string;
  manifestVersion?: string;
  notes?: string;
}

export function readPolicy(rawJson: unknown): UpdatePolicy | null {
  const raw = (rawJson && typeof rawJson === 'object' ? rawJson : {}) as Record<string, unknown>;
  const min = typeof raw.min_supported_version === 'string' ? raw.min_supported_version.trim() : '';
  const forceUpdate = raw.force_update === true && min !== '';
  if (!forceUpdate && !min) return null;
  return {
    forceUpdate,
    minSupportedVersion: min || undefined,
    manifestVersion: typeof raw.version === 'string' ? raw.version.trim() : undefined,
    notes: normalizeNotes(raw.notes),
  };
}
