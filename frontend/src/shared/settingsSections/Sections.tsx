// The settings sections 账户, 飞书/Lark, Obsidian, 用量 and 我的偏好. Each
// loads its own data when the dialog opens (it mounts) and confirms through
// the dialog's header note. Both UIs use them.
import { useCallback, useEffect, useId, useMemo, useRef, useState, type ReactNode } from 'react';
import { cleanText, displayTitle } from '../displayText';
import { errorMessage } from '../errors';
import { useStoreSelector } from '../store';
import { Tabs } from '../ui/Tabs';
import { LarkSection as LarkModel, type LarkApi } from './larkSection';
import {
  axisLabelIndexes, axisLabelWidth, chartPoints, chartTitle, connectedName, connectedVault, DEFAULT_PERIOD, folderChoice, formatCost, formatCount,
  formatTokens, larkLoginReadable, larkSummary, larkVisible, folderName, obsidianErrorText, obsidianRefusalText, obsidianScope, preferenceButtons, promptLength, rankText, readVaultList,
  type KnowledgeFolderStatus, type ObsidianVault, type ObsidianVaultList, type PersonalUsage, type UsagePeriod,
} from './model';
import { SECTIONS_TEXT as T } from './strings';
import { useLoad } from './useLoad';
import { Chip } from '../ui/Chip';
import { ErrorState, LoadingState } from '../ui/States';

export interface SectionNote {
  saving(on: boolean): void;
  saved(text: string): void;
}

// ---- shared pieces ---------------------------------------------------------

function SectionFrame({ id, title, intro, children }: { id: string; title: string; intro: string; children?: ReactNode }) {
  return (
    <section className="q-settings-section" data-section={id}>
      <h3>{title}</h3>
      <p className="q-muted">{intro}</p>
      {children}
    </section>
  );
}

/** A section's one-line state: what it is, how it stands, and its buttons or pill on the right. */
function StatusRow({ label, detail, children }: { label: ReactNode; detail: ReactNode; children: ReactNode }) {
  return (
    <div className="q-settings-row">
      <div><strong>{label}</strong>{detail}</div>
      {children}
    </div>
  );
}

/** Before the first data: "加载中…", or the failure with 重试. */
function NotLoaded({ busy, error, retry }: { busy: boolean; error: string | null; retry(): void }) {
  if (busy) return <LoadingState>{T.loading}</LoadingState>;
  return <ErrorState action={<button type="button" className="q-link" onClick={retry}>{T.retry}</button>}>{error?.trim() || T.loadFailed}</ErrorState>;
}

// ---- 账户 -------------------------------------------------------------------

/** `error` is a failure the dialog's owner kept (the section may have been remounted since it happened). */
export function AccountSection({ signOut, error = null }: { signOut(): Promise<void>; error?: string | null }) {
  const [busy, setBusy] = useState(false);
  const [failed, setFailed] = useState<string | null>(null);
  const mounted = useRef(true);
  useEffect(() => () => {
    mounted.current = false;
  }, []);
  const run = async () => {
    setBusy(true);
    setFailed(null);
    try {
      await signOut();
    } catch (e) {
      if (mounted.current) setFailed(T.signOutFailed(errorMessage(e)));
    } finally {
      if (mounted.current) setBusy(false);
    }
  };
  const shown = failed ?? error;
  return (
    <SectionFrame id="account" title={T.accountTitle} intro={T.accountIntro}>
      <StatusRow label={T.accountRow} detail={<p className="q-muted">{T.accountRowHint}</p>}>
        <button type="button" className="q-button" disabled={busy} aria-busy={busy} onClick={() => void run()}>
          {busy && <span className="q-spinner" aria-hidden />}{T.signOut}
        </button>
      </StatusRow>
      {shown && <p className="q-error" role="alert">{shown}</p>}
    </SectionFrame>
  );
}

// ---- 飞书/Lark ------------------------------------------------------------------

export function LarkSectionView({ api, openUrl, note }: { api: LarkApi; openUrl(url: string): Promise<unknown>; note: SectionNote }) {
  // The callbacks may change identity on every render; the model keeps the latest through a ref.
  const latest = useRef({ openUrl, note });
  latest.current = { openUrl, note };
  const model = useMemo(() => new LarkModel(api, (url) => latest.current.openUrl(url), (t) => latest.current.note.saved(t)), [api]);
  useEffect(() => {
    void model.load();
  }, [model]);
  const state = useStoreSelector(model, (s) => s);
  const status = state.status;
  if (!larkVisible(status)) return null;
  const pending = model.pending();
  return (
    <SectionFrame id="lark" title={T.larkTitle} intro={T.larkIntro}>
      <StatusRow label={T.larkRow} detail={<p className="q-muted">{larkSummary(status!)}</p>}>
        <Chip variant="outline" tone={status!.connected ? 'success' : 'neutral'}>{status!.connected ? T.larkPillOn : T.larkPillOff}</Chip>
      </StatusRow>
      {(state.error || errorMessage(status!.error)) && <p className="q-error" role="alert">{state.error || errorMessage(status!.error)}</p>}
      {pending && (
        <div className="q-lark-pending">
          <p>{T.larkPending}</p>
          {!larkLoginReadable(pending) ? <p className="q-error" role="alert">{T.larkUnreadable}</p> : (
            <>
              {/* Copied by hand when no browser opens. */}
              {pending.verification_url && <p className="q-mono" data-selectable>{pending.verification_url}</p>}
              {pending.user_code && <p data-selectable>{T.larkCode(pending.user_code)}</p>}
            </>
          )}
          <div className="q-settings-actions">
            {larkLoginReadable(pending) && <button type="button" className="q-button" onClick={() => void model.reopen()}>{T.larkReopen}</button>}
            <button type="button" className="q-button q-primary" disabled={state.busy === 'complete'} onClick={() => void model.complete()}>
              {state.busy === 'complete' ? T.larkConfirming : T.larkDone}
            </button>
            <button type="button" className="q-button" onClick={() => void model.cancel()}>{T.larkCancel}</button>
          </div>
        </div>
      )}
      <div className="q-settings-actions">
        {!status!.connected && (
          <button type="button" className="q-button q-primary" disabled={model.connectDisabled()} onClick={() => void model.connect()}>{T.larkConnect}</button>
        )}
        <button type="button" className="q-button" disabled={state.busy !== null} onClick={() => void model.refresh()}>
          {state.busy === 'refresh' ? T.larkRefreshing : T.larkRefresh}
        </button>
        {status!.connected && (
          <button type="button" className="q-button" disabled={state.busy !== null} onClick={() => void model.disconnect()}>{T.larkDisconnect}</button>
        )}
      </div>
    </SectionFrame>
  );
}

// ---- Obsidian -------------------------------------------------------------------

export interface ObsidianApi {
  getKnowledgeFolderStatus(): Promise<KnowledgeFolderStatus>;
  listObsidianVaults(): Promise<ObsidianVaultList>;
  listKnowledgeFolderChildren(rootPath: string): Promise<{ root_path?: string; root_name?: string; children?: string[] }>;
  connectKnowledgeFolder(rootPath: string, allowRelativeDirs: string[]): Promise<KnowledgeFolderStatus>;
  disconnectKnowledgeFolder(): Promise<KnowledgeFolderStatus>;
  openObsidianVault(vaultId: string | null): Promise<unknown>;
}

/** Choosing folders: `refused` holds why 完成 was refused for the folders ticked, until a folder is ticked. */
type ObsidianStep = { kind: 'summary' } | { kind: 'vaults' } | { kind: 'folders'; vault: ObsidianVault; children: string[]; ticked: Set<string>; refused?: string };

export function ObsidianSection({ api, note }: { api: ObsidianApi; note: SectionNote }) {
  const [status, setStatus] = useState<KnowledgeFolderStatus | null>(null);
  const [vaults, setVaults] = useState<ObsidianVaultList | null>(null);
  const [step, setStep] = useState<ObsidianStep>({ kind: 'summary' });
  const [busy, setBusy] = useState<'connect' | 'disconnect' | null>(null);
  const refusalId = useId();
  // The status and the vault list are read together; either may fail on its own.
  const { busy: loading, error, setError, reload } = useLoad(
    api,
    (a) => Promise.allSettled([a.getKnowledgeFolderStatus(), a.listObsidianVaults()]),
    ([s, v]) => {
      const errors: string[] = [];
      if (s.status === 'fulfilled') setStatus(s.value ?? null);
      else errors.push(obsidianErrorText(s.reason));
      if (v.status === 'fulfilled') setVaults(readVaultList(v.value));
      else errors.push(obsidianErrorText(v.reason));
      return errors.length ? errors.join(' ') : null;
    },
  );

  const list = vaults?.vaults ?? [];
  const vault = connectedVault(status, list);
  const chooseVault = async (v: ObsidianVault) => {
    setError(null);
    try {
      const reply = await api.listKnowledgeFolderChildren(String(v.path ?? ''));
      setStep({ kind: 'folders', vault: v, children: reply?.children ?? [], ticked: new Set() });
    } catch (e) {
      setError(obsidianErrorText(e));
    }
  };
  const finish = async () => {
    if (step.kind !== 'folders') return;
    const choice = folderChoice(step.children, step.ticked);
    if ('error' in choice) {
      setStep({ ...step, refused: choice.error });
      return;
    }
    setBusy('connect');
    setError(null);
    try {
      const next = await api.connectKnowledgeFolder(String(step.vault.path ?? ''), choice.dirs);
      setStatus(next ?? null);
      if (next?.connected) {
        note.saved(T.obsidianConnected);
        setStep({ kind: 'summary' });
      } else setError(obsidianRefusalText(next?.error));
    } catch (e) {
      setError(obsidianErrorText(e));
    } finally {
      setBusy(null);
    }
  };
  const disconnect = async () => {
    setBusy('disconnect');
    try {
      setStatus((await api.disconnectKnowledgeFolder()) ?? null);
      note.saved(T.obsidianDisconnected);
    } catch (e) {
      setError(obsidianErrorText(e));
    } finally {
      setBusy(null);
    }
  };
  const open = async () => {
    try {
      await api.openObsidianVault(vault?.id ?? null);
      note.saved(vault?.id ? T.obsidianOpened : T.obsidianManagerOpened);
    } catch (e) {
      setError(obsidianErrorText(e));
    }
  };
  const scope = obsidianScope(status, list);

  return (
    <SectionFrame id="obsidian" title={T.obsidianTitle} intro={T.obsidianIntro}>
      {loading && <LoadingState>{T.obsidianLoading}</LoadingState>}
      {error && <p className="q-error" role="alert">{error}</p>}
      {!loading && step.kind === 'summary' && (
        <StatusRow label={connectedName(status, list)} detail={(
          <>
            <p className="q-muted">{scope.text}</p>
            {scope.folders && <p className="q-muted">{scope.folders}</p>}
          </>
        )}>
          <div className="q-settings-actions">
            {status?.connected && <button type="button" className="q-button" onClick={() => void open()}>Obsidian</button>}
            <button type="button" className="q-button q-primary" onClick={() => setStep({ kind: 'vaults' })}>
              {status?.connected ? T.obsidianChange : T.obsidianConnect}
            </button>
            {status?.connected && (
              <button type="button" className="q-button" disabled={busy !== null} onClick={() => void disconnect()}>
                {busy === 'disconnect' ? T.obsidianDisconnecting : T.obsidianDisconnect}
              </button>
            )}
          </div>
        </StatusRow>
      )}
      {step.kind === 'vaults' && (
        <div className="q-obsidian-vaults">
          <div className="q-settings-row">
            <h4>{T.obsidianChooseVault}</h4>
            <div className="q-settings-actions">
              <button type="button" className="q-button" onClick={reload}>{T.obsidianRefresh}</button>
              <button type="button" className="q-button" onClick={() => setStep({ kind: 'summary' })}>{T.obsidianCancel}</button>
            </div>
          </div>
          {list.length === 0 ? (
            <p className="q-muted">{vaults?.installed ? T.obsidianNoVaults : T.obsidianNotInstalled}</p>
          ) : (
            <ul>
              {list.map((v) => (
                <li key={v.id} data-key={v.id}>
                  <button type="button" className="q-link" onClick={() => void chooseVault(v)}>{displayTitle(v.name ?? '')}</button>
                  {v.open && <Chip tone="success">{T.obsidianVaultOpen}</Chip>}
                  <span className="q-muted q-mono" data-selectable>{displayTitle(v.path ?? '')}</span>
                </li>
              ))}
            </ul>
          )}
        </div>
      )}
      {step.kind === 'folders' && (
        <div className="q-obsidian-folders">
          <h4>{T.obsidianChooseFolders}</h4>
          <p className="q-muted">{displayTitle(step.vault.name ?? '')}</p>
          {step.children.length === 0 ? (
            <p>{T.obsidianWholeVault}</p>
          ) : (
            <>
              <div className="q-settings-links">
                <span className="q-muted">{T.obsidianTicked(step.ticked.size, step.children.length)}</span>
                <button type="button" className="q-link" onClick={() => setStep({ ...step, ticked: new Set(step.children), refused: undefined })}>{T.obsidianAll}</button>
                <button type="button" className="q-link" onClick={() => setStep({ ...step, ticked: new Set() })}>{T.obsidianNone}</button>
              </div>
              <ul>
                {step.children.map((c) => (
                  <li key={c}>
                    <label>
                      <input type="checkbox" checked={step.ticked.has(c)} aria-describedby={step.refused ? refusalId : undefined} onChange={(e) => {
                        const ticked = new Set(step.ticked);
                        if (e.target.checked) ticked.add(c);
                        else ticked.delete(c);
                        setStep({ ...step, ticked, refused: ticked.size ? undefined : step.refused });
                      }} />
                      {folderName(c)}
                    </label>
                  </li>
                ))}
              </ul>
              {step.refused ? <p id={refusalId} className="q-error" role="alert">{step.refused}</p> : null}
            </>
          )}
          <div className="q-settings-actions">
            <button type="button" className="q-button" onClick={() => setStep({ kind: 'vaults' })}>{T.obsidianRechoose}</button>
            <button type="button" className="q-button q-primary" disabled={busy === 'connect'} onClick={() => void finish()}>
              {busy === 'connect' ? T.obsidianConnecting : T.obsidianDone}
            </button>
          </div>
        </div>
      )}
    </SectionFrame>
  );
}

// ---- 用量 --------------------------------------------------------------------------

const PERIODS: { key: UsagePeriod; label: string }[] = [
  { key: 'today', label: T.periodToday }, { key: 'last7Days', label: T.period7 }, { key: 'last30Days', label: T.period30 },
];

/** The axis labels' size (the sheet's --q-text-xs), for thinning them to what fits. */
const AXIS_FONT_PX = 11;
/** How far the hover tip keeps from its point. */
const TIP_OFFSET = 12;

export function UsageSection({ load }: { load(): Promise<PersonalUsage> }) {
  const [data, setData] = useState<PersonalUsage | null>(null);
  const [period, setPeriod] = useState<UsagePeriod>(DEFAULT_PERIOD);
  const [hover, setHover] = useState<number | null>(null);
  // The chart is drawn at the width it is shown at, so that its text keeps
  // the page's size and the last date label stays inside it.
  const [chartWidth, setChartWidth] = useState(320);
  const watch = useRef<ResizeObserver | null>(null);
  const measure = useCallback((el: HTMLElement | null) => {
    watch.current?.disconnect();
    watch.current = null;
    if (!el || typeof ResizeObserver === 'undefined') return;
    const read = () => { if (el.clientWidth > 0) setChartWidth(Math.round(el.clientWidth)); };
    watch.current = new ResizeObserver(read);
    watch.current.observe(el);
    read();
  }, []);
  const { busy, error, reload } = useLoad(load, (read) => read(), setData);
  if (!data) {
    return (
      <SectionFrame id="usage" title={T.usageTitle} intro={T.usageHint}>
        <NotLoaded busy={busy} error={error} retry={reload} />
      </SectionFrame>
    );
  }
  const p = data[period] ?? {};
  const series = p.series ?? [];
  const PAD = 8;
  const W = Math.max(120, chartWidth) - 2 * PAD;
  const H = 90;
  const points = chartPoints(series, W, H);
  const labels = new Set(axisLabelIndexes(series.map((pt) => axisLabelWidth(displayTitle(pt.label ?? pt.date ?? ''), AXIS_FONT_PX)), W));
  const tipAt = hover !== null ? points[hover] : undefined;
  return (
    <SectionFrame id="usage" title={T.usageTitle} intro={T.usageHint}>
      <h4>{T.usageHeading}</h4>
      <p className="q-muted">{T.usageWho(displayTitle(data.name ?? '') || T.usageCurrentAccount, displayTitle(data.updated_label ?? ''))}</p>
      {error && <p className="q-error" role="alert">{error}</p>}
      <div className="q-settings-actions" role="group">
        <Tabs value={period} onChange={setPeriod} variant="segmented" items={PERIODS.map((x) => ({ value: x.key, label: x.label }))} />
        <button type="button" className="q-button" disabled={busy} onClick={reload}>{busy ? T.refreshing : T.refresh}</button>
      </div>
      <dl className="q-usage-figures">
        <div><dt>{T.totalTokens}</dt><dd data-figure="tokens">{formatTokens(p.totals?.totalTokens)}</dd></div>
        <div><dt>{T.requests}</dt><dd>{formatCount(p.totals?.requestCount)}</dd></div>
        <div><dt>{T.cost}</dt><dd>{formatCost(p.totals?.officialCostUsd)}</dd></div>
        <div><dt>{T.rankTitle}</dt><dd>{rankText(p)}</dd></div>
      </dl>
      <figure className="q-usage-chart" ref={measure}>
        <figcaption>{chartTitle(period)} <span className="q-muted">{T.chartBy}</span></figcaption>
        <div className="q-usage-plot">
          <svg viewBox={`${-PAD} ${-PAD} ${W + 2 * PAD} ${H + PAD + 24}`} width={W + 2 * PAD} height={H + PAD + 24} role="img" aria-label={T.chartLabel}>
            <polyline fill="none" stroke="currentColor" strokeWidth="2" points={points.map((pt) => `${pt.x},${pt.y}`).join(' ')} />
            {points.map((pt, i) => {
              const band = series.length > 1 ? W / (series.length - 1) : W;
              return (
                <g key={pt.point.key ?? i} onMouseEnter={() => setHover(i)} onMouseLeave={() => setHover(null)}>
                  <rect x={pt.x - band / 2} y={-8} width={band} height={H + 16} fill="transparent" />
                  <circle cx={pt.x} cy={pt.y} r={hover === i ? 4 : 2.5} fill="currentColor" />
                  {labels.has(i) && (
                    <text className="q-usage-axis" x={pt.x} y={H + 20}
                      textAnchor={series.length > 1 && i === 0 ? 'start' : series.length > 1 && i === series.length - 1 ? 'end' : 'middle'}>
                      {displayTitle(pt.point.label ?? pt.point.date ?? '')}
                    </text>
                  )}
                </g>
              );
            })}
          </svg>
          {tipAt && (
            // Beside its point, on the side with more room, so it never covers what it describes.
            <div className="q-usage-tip" role="tooltip"
              style={tipAt.x > W / 2 ? { right: W + PAD - tipAt.x + TIP_OFFSET } : { left: tipAt.x + PAD + TIP_OFFSET }}>
              <p>{displayTitle(tipAt.point.date ?? tipAt.point.label ?? '')}</p>
              <p>{T.tipTokens(formatCount(tipAt.point.totalTokens))}</p>
              <p>{T.tipRequests(formatCount(tipAt.point.requestCount))}</p>
              <p>{T.tipCost(formatCost(tipAt.point.officialCostUsd).slice(1))}</p>
            </div>
          )}
        </div>
      </figure>
    </SectionFrame>
  );
}

// ---- 我的偏好 -------------------------------------------------------------------------

export interface PreferenceApi {
  getUserProfilePrompt(): Promise<{ text?: string; max_chars?: number }>;
  setUserProfilePrompt(text: string): Promise<{ text?: string; max_chars?: number } | unknown>;
}

export function PreferencesSection({ api, note }: { api: PreferenceApi; note: SectionNote }) {
  const [saved, setSaved] = useState<string | null>(null);
  const [text, setText] = useState('');
  const [max, setMax] = useState(2000);
  const [saving, setSaving] = useState(false);
  const { busy: reading, error, setError, reload } = useLoad(api, (a) => a.getUserProfilePrompt(), (reply) => {
    // The field starts from the stored text as it is shown, so what is saved is what the user sees.
    const value = typeof reply?.text === 'string' ? cleanText(reply.text) : '';
    setSaved(value);
    setText(value);
    if (typeof reply?.max_chars === 'number' && reply.max_chars > 0) setMax(reply.max_chars);
  });
  const busy = reading || saving;
  const save = async () => {
    setSaving(true);
    note.saving(true);
    try {
      const reply = (await api.setUserProfilePrompt(text)) as { text?: string } | null;
      const value = typeof reply?.text === 'string' ? cleanText(reply.text) : text;
      setSaved(value);
      setText(value);
      setError(null);
      note.saved(T.prefSaved);
    } catch (e) {
      setError(errorMessage(e));
    } finally {
      note.saving(false);
      setSaving(false);
    }
  };
  if (saved === null) {
    return (
      <SectionFrame id="preferences" title={T.prefTitle} intro={T.prefHint}>
        <NotLoaded busy={busy} error={error} retry={reload} />
      </SectionFrame>
    );
  }
  const buttons = preferenceButtons(text, saved, max);
  return (
    <SectionFrame id="preferences" title={T.prefTitle} intro={T.prefHint}>
      <textarea value={text} maxLength={max} aria-label={T.prefTitle} placeholder={T.prefPlaceholder.join('\n')}
        onChange={(e) => setText(e.target.value)} />
      <div className="q-settings-actions">
        <span className="q-muted">{T.prefCounter(promptLength(text), max)}</span>
        {buttons.reset && <button type="button" className="q-button" onClick={() => setText(saved)}>{T.prefReset}</button>}
        <button type="button" className="q-button q-primary" disabled={!buttons.save || busy} onClick={() => void save()}>{T.prefSave}</button>
      </div>
      {error && <p className="q-error" role="alert">{error}</p>}
    </SectionFrame>
  );
}
