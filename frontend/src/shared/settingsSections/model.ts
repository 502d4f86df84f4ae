// Rules of the settings sections: the Lark connection, the Obsidian
// knowledge base, the usage figures and chart, and the preference prompt.
// Pure functions.
import { displayTitle, readableAsIs, type RuntimeText } from '../displayText';
import { cleanShown, record, shaped, type Fields, type Rec, type ShownFields } from '../shape';
import { OBSIDIAN_ERROR, SECTIONS_TEXT as T } from './strings';
import { errorCode, errorMessage } from '../errors';

const str = (v: unknown): string => (typeof v === 'string' ? v : '');

// ---- Lark -----------------------------------------------------------------

export interface LarkPendingLogin {
  login_id?: string;
  status?: string;
  verification_url?: string;
  user_code?: string;
  error?: string;
}

export interface LarkStatus {
  applicable?: boolean;
  configured?: boolean;
  connected?: boolean;
  /** The connected account: its name is a runtime text, its open id an id. */
  identity?: { display_name?: RuntimeText; lark_open_id?: string } | null;
  binding?: { lark_open_id?: string } | null;
  error?: string | null;
  error_code?: string | null;
  pending_login?: LarkPendingLogin | null;
}

/** The connected account's name as shown. */
export const LARK_STATUS_SHOWN: ShownFields = { nested: { identity: { lines: ['display_name'] } } };

/** A Lark status reply as the section reads it; anything that is not an object is none. */
export function readLarkStatus(value: unknown): LarkStatus | null {
  const r = shaped(value, { identity: { obj: { display_name: 'text', lark_open_id: 'text' } }, binding: { obj: { lark_open_id: 'text' } } });
  return r ? cleanShown<LarkStatus>(r, LARK_STATUS_SHOWN) : null;
}

/** The section shows only for a loaded status that applies and is configured. */
export function larkVisible(status: LarkStatus | null | undefined): boolean {
  return !!status && status.applicable === true && status.configured === true;
}

export function larkSummary(status: LarkStatus): string {
  if (!status.connected) return T.larkNotConnected;
  const name = displayTitle(status.identity?.display_name ?? '') || displayTitle(str(status.identity?.lark_open_id)) || displayTitle(str(status.binding?.lark_open_id));
  return name ? T.larkConnectedAs(name) : T.larkConnected;
}

const DONE = new Set(['success', 'failed', 'cancelled', 'expired', 'error']);

/** A login still waiting for the browser, ours or one the status reports. */
export function pendingLogin(own: LarkPendingLogin | null, status: LarkStatus | null): LarkPendingLogin | null {
  const candidate = own ?? status?.pending_login ?? null;
  if (!candidate || !str(candidate.login_id)) return null;
  return DONE.has(str(candidate.status)) ? null : candidate;
}

/**
 * Whether a login's link and code can be shown and opened: one that holds a control, direction or line-break
 * character reads otherwise than it opens or is typed, so it is neither shown nor opened.
 */
export function larkLoginReadable(login: LarkPendingLogin): boolean {
  return [login.verification_url, login.user_code].every((v) => typeof v !== 'string' || readableAsIs(v));
}

export function larkConnectDisabled(pending: LarkPendingLogin | null, status: LarkStatus | null): boolean {
  return pending !== null || status?.error_code === 'lark_cli_not_configured';
}

// ---- Obsidian ----------------------------------------------------------------

export interface KnowledgeFolderStatus {
  connected?: boolean;
  root_path?: string | null;
  allow_relative_dirs?: string[] | null;
  error?: string | null;
}

export interface ObsidianVault {
  id: string;
  name?: RuntimeText;
  /** Sent back when connecting, so kept as it came; cleaned where it is shown. */
  path?: string;
  open?: boolean;
}

export interface ObsidianVaultList {
  installed?: boolean;
  vaults?: ObsidianVault[];
}

/**
 * A vault's name as shown. Its path and a vault's folders are sent back when
 * connecting, so they stay as they came and are cleaned where they are shown.
 */
export const VAULT_LIST_SHOWN: ShownFields = { lists: { vaults: { lines: ['name'] } } };

export function readVaultList(value: unknown): ObsidianVaultList | null {
  const r = shaped(value, { vaults: { list: { id: 'text', name: 'text', path: 'text' } } });
  return r ? cleanShown<ObsidianVaultList>(r, VAULT_LIST_SHOWN) : null;
}

/** A folder of a vault as shown. */
export const folderName = (dir: string): string => displayTitle(dir);

/** Slashes unified and trailing ones dropped; a drive path is compared without case. */
export function comparablePath(path: string | null | undefined): string {
  let p = str(path).trim().replace(/\\/g, '/');
  while (p.length > 1 && p.endsWith('/')) p = p.slice(0, -1);
  return /^[A-Za-z]:/.test(p) ? p.toLowerCase() : p;
}

export function connectedVault(status: KnowledgeFolderStatus | null, vaults: readonly ObsidianVault[]): ObsidianVault | null {
  if (!status?.connected || !status.root_path) return null;
  const root = comparablePath(status.root_path);
  return vaults.find((v) => comparablePath(v.path) === root) ?? null;
}

export function connectedName(status: KnowledgeFolderStatus | null, vaults: readonly ObsidianVault[]): string {
  if (!status?.connected) return T.obsidianNotConnected;
  const vault = connectedVault(status, vaults);
  const name = displayTitle(vault?.name ?? '');
  if (name) return name;
  const last = displayTitle(comparablePath(status.root_path).split('/').filter(Boolean).pop() ?? '');
  return last || T.obsidianFallbackName;
}

/** The summary line: what is authorised, or how many vaults could be. */
export function obsidianScope(status: KnowledgeFolderStatus | null, vaults: readonly ObsidianVault[]): { text: string; folders: string | null } {
  if (!status?.connected) return { text: T.obsidianAvailable(vaults.length), folders: null };
  const dirs = (status.allow_relative_dirs ?? []).filter((d) => typeof d === 'string' && d !== '');
  return dirs.length === 0 ? { text: T.obsidianWhole, folders: null } : { text: T.obsidianFolders(dirs.length), folders: dirs.map(folderName).join('、') };
}

/** The Obsidian sentence for a failure whose code (or message) the table knows, else undefined. */
function obsidianKnown(e: unknown): string | undefined {
  const own = (key: string) => (Object.prototype.hasOwnProperty.call(OBSIDIAN_ERROR, key) ? OBSIDIAN_ERROR[key] : undefined);
  const code = e && typeof e === 'object' && typeof (e as { code?: unknown }).code === 'string' ? (e as { code: string }).code : '';
  const message = e instanceof Error ? e.message : typeof e === 'string' ? e : str((e as { message?: unknown })?.message);
  return own(code) ?? own(message.trim()) ?? own(errorCode(e));
}

export function obsidianErrorText(e: unknown): string {
  return obsidianKnown(e) ?? errorMessage(e);
}

/** A connect reply with `connected: false`: the table's sentence for its `error`, else the reader's, else "not finished". */
export function obsidianRefusalText(error: unknown): string {
  return obsidianKnown(error) ?? errorMessage(error, T.obsidianNotFinished);
}

/** The folders to connect with: none for a vault without folders, else at least one ticked. */
export function folderChoice(children: readonly string[], ticked: ReadonlySet<string>): { dirs: string[] } | { error: string } {
  if (children.length === 0) return { dirs: [] };
  const dirs = children.filter((c) => ticked.has(c));
  return dirs.length === 0 ? { error: T.obsidianPickOne } : { dirs };
}

// ---- usage -----------------------------------------------------------------------

export type UsagePeriod = 'today' | 'last7Days' | 'last30Days';
export const DEFAULT_PERIOD: UsagePeriod = 'last7Days';

export interface UsagePoint {
  key?: string;
  label?: RuntimeText;
  date?: RuntimeText;
  totalTokens?: number;
  requestCount?: number;
  officialCostUsd?: number;
}

export interface UsagePeriodData {
  totals?: { totalTokens?: number; requestCount?: number; officialCostUsd?: number };
  rankings?: { rank?: number | null } | number | null;
  ranking_totals?: { total?: number | null } | number | null;
  series?: UsagePoint[];
}

export interface PersonalUsage {
  name?: RuntimeText;
  updated_label?: RuntimeText;
  today?: UsagePeriodData;
  last7Days?: UsagePeriodData;
  last30Days?: UsagePeriodData;
}

const num = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

// Tokens and requests are counts: a figure that is negative or not whole reads as one not given.
const FIGURES: Fields = { totalTokens: 'count', requestCount: 'count', officialCostUsd: 'number' };
const PERIOD: Fields = {
  totals: { obj: FIGURES },
  rankings: 'any',
  ranking_totals: 'any',
  series: { list: { key: 'text', label: 'text', date: 'text', ...FIGURES } },
};

const PERIOD_SHOWN: ShownFields = { lists: { series: { lines: ['label', 'date'] } } };
/** The account's name, the time of the figures and the chart's labels as shown. */
export const USAGE_SHOWN: ShownFields = {
  lines: ['name', 'updated_label'], nested: { today: PERIOD_SHOWN, last7Days: PERIOD_SHOWN, last30Days: PERIOD_SHOWN },
};

/** `quor_personal_token_usage` as the section reads it: texts are texts, figures numbers, the series only points. */
export function normalizeUsage(value: unknown): PersonalUsage {
  const usage = shaped<PersonalUsage>(value, {
    name: 'text', updated_label: 'text', today: { obj: PERIOD }, last7Days: { obj: PERIOD }, last30Days: { obj: PERIOD },
  }) ?? {};
  return cleanShown<PersonalUsage>(usage as Rec, USAGE_SHOWN);
}
// Formatters are built on first use: setting one up (a time zone above all)
// costs tens of ms, which loading the app should not pay for.
let zhIntFormat: Intl.NumberFormat | undefined;
let usdFormat: Intl.NumberFormat | undefined;
const zhInt = () => (zhIntFormat ??= new Intl.NumberFormat('zh-CN', { maximumFractionDigits: 0 }));
const usd = () => (usdFormat ??= new Intl.NumberFormat('en-US', { minimumFractionDigits: 2, maximumFractionDigits: 2 }));

/** 10,000 and more as "<n>万" with at most one decimal. */
export function formatTokens(n: unknown): string {
  const v = num(n);
  if (v >= 10_000) {
    const wan = Math.round(v / 1000) / 10;
    return T.tenThousand(Number.isInteger(wan) ? String(wan) : wan.toFixed(1));
  }
  return zhInt().format(Math.round(v));
}

export function formatCount(n: unknown): string {
  return zhInt().format(Math.round(num(n)));
}

export function formatCost(n: unknown): string {
  return `$${usd().format(num(n))}`;
}

function rankValue(v: unknown, key: 'rank' | 'total'): number | null {
  const x = typeof v === 'number' ? v : v && typeof v === 'object' ? (v as Record<string, unknown>)[key] : null;
  return typeof x === 'number' && Number.isFinite(x) && x > 0 ? x : null;
}

export function rankText(data: UsagePeriodData | null | undefined): string {
  const rank = rankValue(data?.rankings, 'rank');
  if (rank === null) return T.rankNone;
  const total = rankValue(data?.ranking_totals, 'total');
  return total === null ? T.rankOnly(rank) : T.rankOf(rank, total);
}

export function chartTitle(period: UsagePeriod): string {
  return period === 'today' ? T.chartToday : period === 'last7Days' ? T.chart7 : T.chart30;
}

export interface ChartPoint {
  x: number;
  y: number;
  point: UsagePoint;
}

/** Points spread evenly over the width (a single one centred), heights against the series maximum. */
export function chartPoints(series: readonly UsagePoint[], width: number, height: number): ChartPoint[] {
  const max = Math.max(1, ...series.map((p) => num(p.totalTokens)));
  const n = series.length;
  return series.map((point, i) => ({
    x: n === 1 ? width / 2 : (i * width) / (n - 1),
    y: height - (num(point.totalTokens) / max) * height,
    point,
  }));
}

/** The width an axis label takes at `fontPx`: a wide (CJK) character a full em, any other about six tenths. */
export function axisLabelWidth(text: string, fontPx: number): number {
  let em = 0;
  for (const ch of text) em += /[\u2e80-\u9fff\uac00-\ud7af\uff00-\uffef]/.test(ch) ? 1 : 0.62;
  return em * fontPx;
}

/**
 * Which points get an axis label, given each label's width and the span the
 * points spread over (the first label starts at its point, the last ends at
 * its point, the others are centred). All up to 7, else the first, the last
 * and every ceil(n/6)-th; where those would come closer than `gap`, every
 * second, third, ... instead, and a label too close to the last gives way to it.
 */
export function axisLabelIndexes(widths: readonly number[], span: number, gap = 6): number[] {
  const n = widths.length;
  if (n <= 1) return n === 1 ? [0] : [];
  const x = (i: number) => (i * span) / (n - 1);
  const left = (i: number) => (i === 0 ? 0 : i === n - 1 ? span - widths[i] : x(i) - widths[i] / 2);
  const right = (i: number) => (i === 0 ? widths[0] : i === n - 1 ? span : x(i) + widths[i] / 2);
  const apart = (a: number, b: number) => left(b) - right(a) >= gap;
  for (let step = n <= 7 ? 1 : Math.ceil(n / 6); step < n - 1; step++) {
    const kept: number[] = [];
    for (let i = 0; i < n - 1; i += step) kept.push(i);
    if (!kept.every((i, k) => k === 0 || apart(kept[k - 1], i))) continue;
    while (kept.length > 1 && !apart(kept[kept.length - 1], n - 1)) kept.pop();
    if (apart(kept[kept.length - 1], n - 1)) return [...kept, n - 1];
    break;
  }
  return apart(0, n - 1) ? [0, n - 1] : [0];
}

/** A failed load: keep earlier data and show the error beside it, else the failure alone. */
export function loadFailureText(message: string): string {
  return message.trim() || T.loadFailed;
}

// ---- preference prompt ------------------------------------------------------------

/** Length as the text area counts it (UTF-16 units). */
export function promptLength(text: string): number {
  return text.length;
}

export function preferenceButtons(text: string, saved: string, maxChars: number): { reset: boolean; save: boolean } {
  const changed = text !== saved;
  return { reset: changed, save: changed && promptLength(text) <= maxChars };
}

// ---- replies, as far as these sections read them -------------------------------

declare module '../desktopApi' {
  interface ApiResults {
    getLarkAuthStatus: LarkStatus;
    startLarkLogin: LarkPendingLogin;
    completeLarkLogin: LarkPendingLogin;
    getKnowledgeFolderStatus: KnowledgeFolderStatus;
    connectKnowledgeFolder: KnowledgeFolderStatus;
    disconnectKnowledgeFolder: KnowledgeFolderStatus;
    listObsidianVaults: ObsidianVaultList;
    listKnowledgeFolderChildren: { root_path?: string; root_name?: string; children?: string[] };
    personalTokenUsage: PersonalUsage;
    getUserProfilePrompt: { text?: string; max_chars?: number };
    setUserProfilePrompt: { text?: string; max_chars?: number } | null;
  }
}
