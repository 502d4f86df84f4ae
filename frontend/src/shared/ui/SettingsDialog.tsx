import { X } from 'lucide-react';
import { useState } from 'react';
import { canChooseUiVersion, readUiVersion, switchUiVersion, type UiVersion } from '../../boot/uiVersion';
import { applyTheme, pageStorage, readDeveloperMode, readThemeMode, writeDeveloperMode, type ThemeMode } from '../storage';
import { useObservable } from '../store';
import { installButtonLabel, UPDATE_TEXT, versionLine } from '../strings/updates';
import type { UpdateController } from '../updates/updateController';
import type { Profile } from '../workspaceStore';

const BADGE: Record<string, string> = {
  checking: '检查中', available: '可更新', required: '必须更新', installing: '安装中', installed: '已安装', latest: '已是最新',
};

export function SettingsDialog({ updates, profile, devToolsAllowed, uiLabels, onClose, onLogout, onInstall }: {
  updates: UpdateController;
  profile: Profile | null;
  devToolsAllowed: boolean;
  uiLabels: Record<UiVersion, string>;
  onClose: () => void;
  onLogout: () => void;
  onInstall: () => void;
}) {
  const u = useObservable(updates);
  const [theme, setTheme] = useState<ThemeMode>(() => readThemeMode(pageStorage()));
  const [developer, setDeveloper] = useState(() => readDeveloperMode(pageStorage()));
  const current = readUiVersion();
  const showInstall = !!u.update && ['available', 'required', 'error', 'installing', 'installed'].includes(u.status);
  return (
    <div className="q-modal-backdrop" data-testid="settings">
      <div className="q-modal q-settings" role="dialog" aria-modal="true" aria-label="设置">
        <header><h2>设置</h2><button type="button" className="q-icon" title="关闭" onClick={onClose}><X size={16} /></button></header>
        <section>
          <h3>应用更新</h3>
          <p>Quor 会在启动后自动检查新版本；发现更新时，左侧设置入口会出现提醒。</p>
          {u.update ? (
            <p>{u.status === 'required' ? UPDATE_TEXT.requiredTitle : UPDATE_TEXT.promptTitle}：{versionLine(u.update.currentVersion, u.update.version)}</p>
          ) : (
            <p><strong>Quor 桌面应用</strong> {u.status === 'latest' ? UPDATE_TEXT.latest : '检查更新不会打断当前工作；安装前请先结束正在运行的 Quor 任务。'}</p>
          )}
          {BADGE[u.status] && <span className="q-badge">{BADGE[u.status]}</span>}
          {u.status === 'error' && u.message && <div className="q-warning">{u.message}</div>}
          {u.status !== 'error' && u.message && <div className="q-note" data-testid="update-message">{u.message}</div>}
          <div className="q-row">
            <button type="button" disabled={u.status === 'checking' || u.status === 'installing'} onClick={() => void updates.check(true)}>
              {u.status === 'checking' ? '检查中…' : '检查更新'}
            </button>
            {showInstall && (
              <button type="button" className="q-primary" disabled={u.status === 'installing' || u.status === 'installed'} onClick={onInstall}>
                {installButtonLabel(u.status, u.progress)}
              </button>
            )}
          </div>
        </section>
        <section>
          <h3>外观</h3>
          <div role="radiogroup" aria-label="外观主题" className="q-row">
            {([['light', '白天'], ['dark', '夜间'], ['system', '跟随系统']] as const).map(([mode, label]) => (
              <label key={mode}>
                <input type="radio" name="theme" checked={theme === mode} onChange={() => { setTheme(mode); applyTheme(mode); }} />{label}
              </label>
            ))}
          </div>
        </section>
        {canChooseUiVersion(profile) && (
          <section>
            <h3>界面</h3>
            <div role="radiogroup" aria-label="界面版本" className="q-row">
              {(['classic', 'upgrade'] as const).map((v) => (
                <label key={v}>
                  <input type="radio" name="ui-version" checked={current === v} onChange={() => { if (v !== current) switchUiVersion(v); }} />
                  {uiLabels[v]}
                </label>
              ))}
            </div>
          </section>
        )}
        {devToolsAllowed && (
          <section>
            <h3>开发者</h3>
            <label>
              <input type="checkbox" checked={developer} onChange={(e) => { setDeveloper(e.target.checked); writeDeveloperMode(pageStorage(), e.target.checked); }} />
              开发者模式（仅开发者可见配置）
            </label>
          </section>
        )}
        <footer><button type="button" data-testid="settings-logout" onClick={onLogout}>退出登录</button></footer>
      </div>
    </div>
  );
}
