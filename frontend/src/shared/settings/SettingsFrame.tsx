// The settings dialog both UIs open: its sections in a fixed order (the ones
// other screens own come in as components), the header's saving note, the
// update section, appearance following the system live, the UI choice, the
// developer switch and signing out.
import { useCallback, useEffect, useMemo, useRef, useState, type ComponentType } from 'react';
import { canChooseUiVersion, readUiVersion, switchUiVersion } from '../../boot/uiVersion';
import { anySessionRunning } from '../conversation/model';
import { applyTheme, pageStorage, readDeveloperMode, readThemeMode, writeDeveloperMode, type ThemeMode } from '../storage';
import { useObservable, useStoreSelector } from '../store';
import { installButtonLabel, UPDATE_TEXT, versionLine } from '../strings/updates';
import { NoteMarkdown } from '../answer/NoteMarkdown';
import { useRecordingActive } from '../ui/AppRoot';
import { cycleTab, openerOf, returnFocus } from '../ui/Dialog';
import { FrameHead } from '../ui/FrameHead';
import { Button } from '../ui/Button';
import { useEscape } from '../ui/escape';
import { SlotBoundary } from '../ui/SlotBoundary';
import type { UiRuntime } from '../uiRuntime';
import { SETTINGS_NOTE_MS, settingsSections, systemThemeNote } from './model';
import type { SettingsSectionProps, SettingsSectionSlot } from './sections';
import { SETTINGS_TEXT as T } from './strings';

function usePrefersDark(): boolean {
  const query = useMemo(() => (typeof window !== 'undefined' && window.matchMedia ? window.matchMedia('(prefers-color-scheme: dark)') : null), []);
  const [dark, setDark] = useState(() => query?.matches ?? false);
  useEffect(() => {
    if (!query) return undefined;
    const on = () => setDark(query.matches);
    query.addEventListener?.('change', on);
    return () => query.removeEventListener?.('change', on);
  }, [query]);
  return dark;
}

export function UpdatesSection({ runtime }: { runtime: Pick<UiRuntime, 'updates' | 'store' | 'recordings'> }) {
  const { updates, store } = runtime;
  const u = useObservable(updates);
  const anyRunning = useStoreSelector(store, anySessionRunning);
  // As in the update prompt: no install while a conversation runs or a recording is active.
  const recordingActive = useRecordingActive(runtime.recordings);
  const busy = anyRunning || recordingActive;
  const showInstall = !!u.update && ['available', 'required', 'error', 'installing', 'installed'].includes(u.status);
  return (
    <section className="q-settings-section" data-section="updates">
      <h3>{T.updatesTitle}</h3>
      <p className="q-muted">{T.updatesIntro}</p>
      {u.update ? (
        <p>{u.status === 'required' ? UPDATE_TEXT.requiredTitle : UPDATE_TEXT.promptTitle}：{versionLine(u.update.currentVersion, u.update.version, u.status === 'required' ? u.policy?.minSupportedVersion : undefined)}</p>
      ) : (
        <div><strong>{T.desktopApp}</strong><p className="q-muted">{u.status === 'latest' ? UPDATE_TEXT.latest : T.updatesIdle}</p></div>
      )}
      {T.updateBadge[u.status] && <span className="q-badge">{T.updateBadge[u.status]}</span>}
      {u.update?.notes ? <div className="q-update-notes"><NoteMarkdown text={u.update.notes} /></div> : null}
      {u.status === 'error' && u.message && <div className="q-warning">{u.message}</div>}
      {u.status !== 'error' && u.message && <div className="q-note" data-testid="update-message">{u.message}</div>}
      <div className="q-settings-actions">
        <button type="button" disabled={u.status === 'checking' || u.status === 'installing'} onClick={() => void updates.check(true)}>
          {u.status === 'checking' ? T.checking : T.check}
        </button>
        {showInstall && (
          <Button className="q-primary" disabled={u.status === 'installing' || u.status === 'installed' || busy}
            reason={busy ? UPDATE_TEXT.busyTitle : undefined} onClick={() => void updates.install(anyRunning)}>
            {installButtonLabel(u.status, u.progress)}
          </Button>
        )}
      </div>
    </section>
  );
}

function AppearanceSection() {
  const [theme, setTheme] = useState<ThemeMode>(() => readThemeMode(pageStorage()));
  const dark = usePrefersDark();
  const options: Array<[ThemeMode, string, string]> = [
    ['light', T.themeLight, T.themeLightHint], ['dark', T.themeDark, T.themeDarkHint], ['system', T.themeSystem, systemThemeNote(dark)],
  ];
  return (
    <section data-section="appearance">
      <h3>{T.appearance}</h3>
      <div role="radiogroup" aria-label={T.themeGroup} className="q-choices">
        {options.map(([mode, label, hint]) => (
          <label key={mode}>
            <input type="radio" name="theme" checked={theme === mode} onChange={() => { setTheme(mode); applyTheme(mode); }} />
            <span>{label}</span><small>{hint}</small>
          </label>
        ))}
      </div>
      <p className="q-hint">{T.themeHint}</p>
    </section>
  );
}

function UiSection({ variant }: { variant: 'classic' | 'upgrade' }) {
  const current = readUiVersion();
  const labels = { classic: T.uiClassic, upgrade: variant === 'classic' ? T.uiUpgradeInClassic : T.uiUpgrade };
  return (
    <section data-section="ui">
      <h3>{T.ui}</h3>
      <div role="radiogroup" aria-label={T.uiGroup} className="q-choices">
        {(['classic', 'upgrade'] as const).map((v) => (
          <label key={v}>
            <input type="radio" name="ui-version" checked={current === v} onChange={() => { if (v !== current) switchUiVersion(v); }} />
            <span>{labels[v]}</span>
          </label>
        ))}
      </div>
    </section>
  );
}

function DeveloperSection() {
  const [on, setOn] = useState(() => readDeveloperMode(pageStorage()));
  return (
    <section data-section="developer">
      <h3>{T.developer}</h3>
      <label>
        <input type="checkbox" role="switch" checked={on} onChange={(e) => { setOn(e.target.checked); writeDeveloperMode(pageStorage(), e.target.checked); }} />
        {T.developerSwitch}
      </label>
    </section>
  );
}

export function SettingsFrame({ runtime, variant, sections = {}, onClose, onLogout, logoutError = null }: {
  runtime: UiRuntime;
  variant: 'classic' | 'upgrade';
  /** The sections other screens own; one not given is left out. */
  sections?: Partial<Record<SettingsSectionSlot, ComponentType<SettingsSectionProps>>>;
  onClose: () => void;
  /** Signing out: the 账户 section's button, or the footer's while no 账户 section is given. */
  onLogout: () => void | Promise<void>;
  logoutError?: string | null;
}) {
  const profile = useStoreSelector(runtime.store, (s) => s.profile);
  const devToolsAllowed = useStoreSelector(runtime.store, (s) => s.devToolsAllowed);
  const [saving, setSaving] = useState(0);
  const [saved, setSaved] = useState<{ text: string; seq: number } | null>(null);
  const box = useRef<HTMLDivElement>(null);
  const close = useRef(onClose);
  close.current = onClose;
  // Esc from outside the frame too (focus lost to the page), in the page's one order.
  useEscape('layer', () => close.current());

  useEffect(() => {
    if (!saved) return undefined;
    const timer = setTimeout(() => setSaved(null), SETTINGS_NOTE_MS);
    return () => clearTimeout(timer);
  }, [saved]);
  // Read while the frame first renders: a menu that opened it is still there.
  const [opener] = useState(() => openerOf(document.activeElement));
  useEffect(() => {
    box.current?.querySelector<HTMLElement>('button')?.focus();
    return () => returnFocus(opener);
  }, [opener]);

  const note = useMemo(() => ({
    saving: (on: boolean) => setSaving((n) => Math.max(0, n + (on ? 1 : -1))),
    saved: (text: string) => setSaved((s) => ({ text, seq: (s?.seq ?? 0) + 1 })),
  }), []);
  const logout = useRef(onLogout);
  logout.current = onLogout;
  const signOut = useCallback(async () => { await logout.current(); }, []);
  const sectionProps: SettingsSectionProps = useMemo(
    () => ({ runtime, variant, note, signOut, signOutError: logoutError }), [runtime, variant, note, signOut, logoutError],
  );
  const render = useCallback((id: string) => {
    switch (id) {
      case 'updates': return <UpdatesSection key={id} runtime={runtime} />;
      case 'appearance': return <AppearanceSection key={id} />;
      case 'ui': return <UiSection key={id} variant={variant} />;
      case 'developer': return <DeveloperSection key={id} />;
      default: {
        const Section = sections[id as SettingsSectionSlot];
        return Section ? <SlotBoundary key={id} name={`settings-${id}`}><Section {...sectionProps} /></SlotBoundary> : null;
      }
    }
  }, [runtime, variant, sections, sectionProps]);

  const headerNote = saving > 0 ? T.saving : saved?.text ?? null;
  return (
    <div className="q-modal-backdrop" data-testid="settings" onPointerDown={(e) => { if (e.target === e.currentTarget) close.current(); }}>
      <div
        ref={box} className="q-modal q-settings" role="dialog" aria-modal="true" aria-label={T.title}
        onKeyDown={(e) => {
          if (e.key === 'Escape') { e.stopPropagation(); close.current(); } else cycleTab(e, box.current);
        }}
      >
        <FrameHead title={<h2>{T.title}</h2>} closeLabel={T.close} onClose={() => close.current()}>
          {headerNote && <span className="q-note" role="status" data-testid="settings-note">{headerNote}</span>}
        </FrameHead>
        <div className="q-modal-body">{settingsSections({ uiChoiceOffered: canChooseUiVersion(profile), devToolsAllowed }).map(render)}</div>
        {/* One sign-out: the 账户 section's when it is there. */}
        {!sections.account && <footer><button type="button" data-testid="settings-logout" onClick={() => void onLogout()}>{T.logout}</button></footer>}
      </div>
    </div>
  );
}
