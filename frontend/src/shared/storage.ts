// The page's preferences and drafts in local storage. Reads fall back to the
// defaults on anything unexpected; writes that fail are dropped.
export const KEYS = {
  theme: 'quor.theme',
  uiVersion: 'quor.ui-version',
  developerMode: 'quor.developer-mode',
  layoutClassic: 'quor.panel-layout.v1',
  layoutUpgrade: 'quor.panel-layout.v2',
  drafts: 'quor.composer-drafts.v1',
  answerDetail: 'quor.answer-detail.v1',
} as const;

export type KeyValueStore = Pick<Storage, 'getItem' | 'setItem' | 'removeItem'>;

export function pageStorage(): KeyValueStore | null {
  try {
    return typeof window !== 'undefined' ? window.localStorage : null;
  } catch {
    return null;
  }
}

export function readKey(storage: KeyValueStore | null, key: string): string | null {
  try {
    return storage ? storage.getItem(key) : null;
  } catch {
    return null;
  }
}

export function writeKey(storage: KeyValueStore | null, key: string, value: string): boolean {
  try {
    if (!storage) return false;
    storage.setItem(key, value);
    return true;
  } catch {
    return false;
  }
}

export function removeKey(storage: KeyValueStore | null, key: string): void {
  try {
    storage?.removeItem(key);
  } catch {
    // ignored
  }
}

// ---- theme -------------------------------------------------------------
export type ThemeMode = 'light' | 'dark' | 'system';

export function readThemeMode(storage: KeyValueStore | null): ThemeMode {
  const v = readKey(storage, KEYS.theme);
  return v === 'light' || v === 'dark' || v === 'system' ? v : 'light';
}

export function resolveTheme(mode: ThemeMode, prefersDark: boolean): 'light' | 'dark' {
  return mode === 'system' ? (prefersDark ? 'dark' : 'light') : mode;
}

function systemPrefersDark(): boolean {
  try {
    return typeof window.matchMedia === 'function' && window.matchMedia('(prefers-color-scheme: dark)').matches;
  } catch {
    return false;
  }
}

// The page follows the system preference through at most one listener; any
// mode applied later stops it first.
let stopFollowingSystem: (() => void) | null = null;

/**
 * Stores the mode, sets data-theme, and while the mode is "system" follows the
 * system preference until another mode is applied.
 */
export function applyTheme(mode: ThemeMode, storage: KeyValueStore | null = pageStorage()): void {
  stopFollowingSystem?.();
  stopFollowingSystem = null;
  writeKey(storage, KEYS.theme, mode);
  const root = document.documentElement;
  root.setAttribute('data-theme', resolveTheme(mode, systemPrefersDark()));
  if (mode !== 'system' || typeof window.matchMedia !== 'function') return;
  let query: MediaQueryList;
  try {
    query = window.matchMedia('(prefers-color-scheme: dark)');
  } catch {
    return;
  }
  const onChange = () => root.setAttribute('data-theme', resolveTheme('system', query.matches));
  query.addEventListener?.('change', onChange);
  stopFollowingSystem = () => query.removeEventListener?.('change', onChange);
}

// ---- developer mode ---------------------------------------------------
export function readDeveloperMode(storage: KeyValueStore | null): boolean {
  return readKey(storage, KEYS.developerMode) === '1';
}

export function writeDeveloperMode(storage: KeyValueStore | null, on: boolean): void {
  writeKey(storage, KEYS.developerMode, on ? '1' : '0');
}

// ---- panel layouts ----------------------------------------------------
export interface PanelLayout {
  leftSize: number;
  rightSize: number;
  leftCollapsed: boolean;
  rightCollapsed: boolean;
}

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

function parseRecord(text: string | null): Record<string, unknown> | null {
  if (text === null) return null;
  try {
    const v: unknown = JSON.parse(text);
    return v && typeof v === 'object' && !Array.isArray(v) ? (v as Record<string, unknown>) : null;
  } catch {
    return null;
  }
}

const num = (v: unknown, fallback: number) => (typeof v === 'number' ? v : fallback);

interface LayoutLimits {
  leftMin: number; leftMax: number; leftDefault: number;
  rightMin: number; rightMax: number; rightDefault: number;
  centreMin: number;
}

function clampLayout(raw: PanelLayout, limits: LayoutLimits): PanelLayout {
  const left = Number.isFinite(raw.leftSize) ? clamp(raw.leftSize, limits.leftMin, limits.leftMax) : limits.leftDefault;
  const rightMaximum = raw.leftCollapsed ? limits.rightMax : Math.min(limits.rightMax, 100 - limits.centreMin - left);
  const right = Number.isFinite(raw.rightSize)
    ? clamp(raw.rightSize, limits.rightMin, rightMaximum)
    : Math.min(limits.rightDefault, rightMaximum);
  return { leftSize: left, rightSize: right, leftCollapsed: raw.leftCollapsed, rightCollapsed: raw.rightCollapsed };
}

const CLASSIC_LIMITS: LayoutLimits = { leftMin: 18, leftMax: 30, leftDefault: 22, rightMin: 28, rightMax: 50, rightDefault: 32, centreMin: 40 };

export function readClassicLayout(storage: KeyValueStore | null, windowWidth: number): PanelLayout {
  const rec = parseRecord(readKey(storage, KEYS.layoutClassic));
  if (!rec) return { leftSize: 22, rightSize: 32, leftCollapsed: false, rightCollapsed: windowWidth < 1280 };
  return clampLayout({
    leftSize: num(rec.leftSize, 22), rightSize: num(rec.rightSize, 32),
    leftCollapsed: rec.leftCollapsed === true, rightCollapsed: rec.rightCollapsed === true,
  }, CLASSIC_LIMITS);
}

export function writeClassicLayout(storage: KeyValueStore | null, layout: PanelLayout): void {
  writeKey(storage, KEYS.layoutClassic, JSON.stringify(layout));
}

// ---- composer drafts --------------------------------------------------
export const DRAFT_MAX_AGE_MS = 604_800_000;
export const DRAFT_MAX_COUNT = 80;
export const DRAFT_SAVE_DELAY_MS = 400;

export interface Draft {
  text: string;
  files?: unknown[];
}

export function draftKey(entryId?: string | null, sessionId?: string | null): string {
  if (entryId) return `entry:${entryId}`;
  if (sessionId) return `session:${sessionId}`;
  return 'home';
}

/**
 * Who the drafts belong to: the deployment (or "legacy-root") and the user.
 * Drafts of another owner are never loaded, so a forced logout cannot hand one
 * user's unsent text to the next.
 */
export function draftOwner(binding: { status?: unknown; deployment_id?: unknown } | null | undefined,
  profile: { user_id?: unknown } | null | undefined): string | null {
  const userId = typeof profile?.user_id === 'string' ? profile.user_id : '';
  if (!binding || !userId) return null;
  const scope = binding.status === 'legacy-root' ? 'legacy-root' : typeof binding.deployment_id === 'string' ? binding.deployment_id : '';
  if (!scope) return null;
  return JSON.stringify([scope, userId]);
}

export function loadDrafts(storage: KeyValueStore | null, owner: string | null, now: number): Map<string, Draft> {
  const drafts = new Map<string, Draft>();
  if (!owner) return drafts;
  const rec = parseRecord(readKey(storage, KEYS.drafts));
  if (!rec) return drafts;
  for (const [key, value] of Object.entries(rec)) {
    if (!key || !value || typeof value !== 'object' || Array.isArray(value)) continue;
    const v = value as Record<string, unknown>;
    if (v.owner !== owner) continue;
    const updatedAt = typeof v.updatedAt === 'number' ? v.updatedAt : now;
    if (now - updatedAt > DRAFT_MAX_AGE_MS) continue;
    const draft: Draft = { text: typeof v.text === 'string' ? v.text : '' };
    if (Array.isArray(v.files)) draft.files = v.files;
    drafts.set(key, draft);
  }
  return drafts;
}

/**
 * The stored drafts after a save by `owner`: its non-blank drafts stamped
 * `now`, and the drafts of other owners found in `stored` written back
 * unchanged (their own `updatedAt` kept, so the 7-day limit still ends them).
 * On a key both hold, the current owner's draft wins. Over the 80-draft
 * limit, other owners' oldest drafts go first, then the current owner's oldest.
 */
export function serializeDrafts(drafts: Map<string, Draft>, owner: string | null, now: number, stored: string | null = null): string | null {
  if (!owner) return null;
  const own = [...drafts.entries()].filter(([, d]) => d.text.trim() !== '' || (d.files?.length ?? 0) > 0);
  const ownKeys = new Set(own.map(([key]) => key));
  const stamp = (v: Record<string, unknown>) => (typeof v.updatedAt === 'number' ? v.updatedAt : 0);
  const others = Object.entries(parseRecord(stored) ?? {}).filter((entry): entry is [string, Record<string, unknown>] => {
    const [key, v] = entry;
    if (!key || ownKeys.has(key) || !v || typeof v !== 'object' || Array.isArray(v)) return false;
    const value = v as Record<string, unknown>;
    if (value.owner === owner) return false;
    return !(typeof value.updatedAt === 'number' && now - value.updatedAt > DRAFT_MAX_AGE_MS);
  });
  const room = Math.max(0, DRAFT_MAX_COUNT - Math.min(own.length, DRAFT_MAX_COUNT));
  let keptOthers = others;
  if (others.length > room) {
    const newest = new Set([...others].sort((a, b) => stamp(b[1]) - stamp(a[1])).slice(0, room).map(([key]) => key));
    keptOthers = others.filter(([key]) => newest.has(key));
  }
  const out: Record<string, unknown> = {};
  for (const [key, v] of keptOthers) out[key] = v;
  for (const [key, d] of own.slice(-DRAFT_MAX_COUNT)) out[key] = { text: d.text, files: d.files, updatedAt: now, owner };
  return JSON.stringify(out);
}

export function updateDraft(drafts: Map<string, Draft>, key: string, change: Partial<Draft>): Map<string, Draft> {
  const next = new Map(drafts);
  const current = next.get(key) ?? { text: '' };
  next.set(key, { ...current, ...change });
  return next;
}

/**
 * The name of the page function the app calls when it is about to close: the
 * window goes without the page being unloaded, so no `pagehide` comes.
 */
export const BEFORE_EXIT_HOOK = '__quorBeforeExit';

const liveDraftStores = new Set<DraftStore>();
const exitSteps = new Set<() => void>();

/** Writes every draft still waiting for its save delay; drafts removed meanwhile stay removed. */
export function savePendingDrafts(): void {
  for (const store of liveDraftStores) store.savePending();
}

/** Something else the page does as the app closes (after the drafts are written). */
export function onBeforeExit(step: () => void): () => void {
  exitSteps.add(step);
  return () => exitSteps.delete(step);
}

function beforeExit(): void {
  savePendingDrafts();
  for (const step of [...exitSteps]) {
    try {
      step();
    } catch {
      // One step failing never keeps the others from theirs.
    }
  }
}

/** The draft store of one UI: in-memory drafts, saved 400 ms after the last change. */
export class DraftStore {
  private drafts = new Map<string, Draft>();
  private timer: ReturnType<typeof setTimeout> | null = null;
  private owner: string | null = null;
  /** The owner whose drafts `clear` removed; nothing is written for it again until it signs in anew. */
  private removedFor: string | null = null;

  constructor(private storage: KeyValueStore | null = pageStorage(), private now: () => number = () => Date.now()) {
    liveDraftStores.add(this);
    (globalThis as unknown as Record<string, unknown>)[BEFORE_EXIT_HOOK] = beforeExit;
  }

  setOwner(owner: string | null): void {
    if (this.removedFor !== null) {
      if (owner === this.removedFor) return;
      this.removedFor = null;
    }
    if (owner === this.owner) return;
    if (this.timer) this.flush();
    this.owner = owner;
    this.drafts = loadDrafts(this.storage, owner, this.now());
  }

  get(key: string): Draft | undefined {
    return this.drafts.get(key);
  }

  update(key: string, change: Partial<Draft>): void {
    this.drafts = updateDraft(this.drafts, key, change);
    if (this.timer) clearTimeout(this.timer);
    this.timer = setTimeout(() => this.flush(), DRAFT_SAVE_DELAY_MS);
  }

  flush(): void {
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
    const text = serializeDrafts(this.drafts, this.owner, this.now(), readKey(this.storage, KEYS.drafts));
    if (text !== null) writeKey(this.storage, KEYS.drafts, text);
  }

  /** Writes the drafts now when a save is waiting for its delay; otherwise writes nothing. */
  savePending(): void {
    if (this.timer) this.flush();
  }

  /**
   * Sign-out from the settings: drop every draft and the stored key. The
   * signed-out owner's session writes nothing more (a pending save, a late
   * change, an exit-time flush): saves resume only for the next sign-in.
   */
  clear(): void {
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
    this.drafts = new Map();
    if (this.owner !== null) this.removedFor = this.owner;
    this.owner = null;
    removeKey(this.storage, KEYS.drafts);
  }
}
