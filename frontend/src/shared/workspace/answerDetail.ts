// What each conversation's answers showed that the runtime's snapshots do not
// carry (the steps and figures of every run but the latest, and which answers
// were given in developer mode), kept in the page's local storage beside the
// drafts, so that an answer reads the same after a reload or a restart.
import {
  normalizeDiagnostics, normalizeSteps, type AnswerFigures, type DeveloperDetail, type ShownFigures,
} from '../reducer';
import { record, records } from '../shape';
import { KEYS, readKey, removeKey, writeKey, type KeyValueStore } from '../storage';

/** Conversations kept, the most recently written last. */
export const ANSWER_DETAIL_LIMIT = 80;

export interface AnswerDetail {
  developer: Map<string, DeveloperDetail>;
  figures: Map<string, ShownFigures>;
}

interface StoredFigures { progress?: unknown; diagnostics?: unknown }
interface StoredSession {
  ids?: Record<string, StoredFigures>;
  traces?: Record<string, StoredFigures>;
  devIds?: string[];
  devTraces?: string[];
}

const texts = (v: unknown): string[] => (Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string' && x !== '') : []);

function readFigures(value: unknown): AnswerFigures | null {
  const r = record(value);
  if (!r) return null;
  const progress = 'progress' in r ? normalizeSteps(r.progress) : [];
  const diagnostics = record(r.diagnostics) ? normalizeDiagnostics(r.diagnostics) : undefined;
  const out: AnswerFigures = {};
  if (progress.length > 0) out.progress = progress;
  if (diagnostics && (diagnostics.timing || diagnostics.usage || diagnostics.warnings.length > 0)) out.diagnostics = diagnostics;
  return out.progress || out.diagnostics ? out : null;
}

function readFigureMap(value: unknown): Map<string, AnswerFigures> {
  const out = new Map<string, AnswerFigures>();
  for (const [key, v] of Object.entries(record(value) ?? {})) {
    const figures = key !== '' ? readFigures(v) : null;
    if (figures) out.set(key, figures);
  }
  return out;
}

/** What the page kept; nothing for a missing, unreadable or malformed store. */
export function readAnswerDetail(storage: KeyValueStore | null): AnswerDetail {
  const out: AnswerDetail = { developer: new Map(), figures: new Map() };
  let parsed: unknown = null;
  try {
    parsed = JSON.parse(readKey(storage, KEYS.answerDetail) ?? 'null');
  } catch {
    return out;
  }
  for (const [id, value] of Object.entries(record(parsed) ?? {})) {
    const s = record(value);
    if (!s || id === '') continue;
    const ids = new Set<unknown>(texts(s.devIds));
    const traces = new Set<unknown>(texts(s.devTraces));
    if (ids.size > 0 || traces.size > 0) out.developer.set(id, { ids, traces, stream: false });
    const figureIds = readFigureMap(s.ids);
    const figureTraces = readFigureMap(s.traces) as Map<unknown, AnswerFigures>;
    if (figureIds.size > 0 || figureTraces.size > 0) out.figures.set(id, { ids: figureIds, traces: figureTraces });
  }
  return out;
}

const toObject = (m: ReadonlyMap<unknown, AnswerFigures>): Record<string, StoredFigures> => {
  const out: Record<string, StoredFigures> = {};
  for (const [k, v] of m) if (typeof k === 'string' && k !== '') out[k] = { ...(v.progress ? { progress: v.progress } : {}), ...(v.diagnostics ? { diagnostics: v.diagnostics } : {}) };
  return out;
};

/**
 * Writes what the page holds, the conversations in `order` (least recently
 * shown first) and the last ANSWER_DETAIL_LIMIT of them; a failed write is dropped.
 */
export function writeAnswerDetail(storage: KeyValueStore | null, detail: AnswerDetail, order: readonly string[]): void {
  if (!storage) return;
  const out: Record<string, StoredSession> = {};
  for (const id of order.slice(-ANSWER_DETAIL_LIMIT)) {
    const dev = detail.developer.get(id);
    const figures = detail.figures.get(id);
    const s: StoredSession = {};
    if (dev) {
      s.devIds = [...dev.ids].filter((x): x is string => typeof x === 'string' && x !== '');
      s.devTraces = [...dev.traces].filter((x): x is string => typeof x === 'string' && x !== '');
    }
    if (figures) {
      s.ids = toObject(figures.ids);
      s.traces = toObject(figures.traces);
    }
    if (dev || figures) out[id] = s;
  }
  writeKey(storage, KEYS.answerDetail, JSON.stringify(out));
}

export function forgetAnswerDetail(storage: KeyValueStore | null): void {
  removeKey(storage, KEYS.answerDetail);
}
