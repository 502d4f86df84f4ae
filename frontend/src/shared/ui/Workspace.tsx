// The signed-in workspace both UIs share until their own screens land: the
// intents, the conversation list, the open conversation and a composer.
import { LogOut, Plus, Send, Settings, Square } from 'lucide-react';
import { memo, useEffect, useState } from 'react';
import { openSessionId, openSessionRunning, sessionById, sessionIds } from '../conversation/model';
import { errorMessage } from '../errors';
import { draftKey, type DraftStore } from '../storage';
import { shallowArrayEqual, useStoreSelector } from '../store';
import type { WorkspaceStore } from '../workspaceStore';
import { FilePreview } from './FilePreview';
import { MessageList } from './MessageList';

export { MessageView } from './MessageList';

const SessionItem = memo(function SessionItem({ store, id }: { store: WorkspaceStore; id: string }) {
  const session = useStoreSelector(store, (s) => sessionById(s, id));
  const active = useStoreSelector(store, (s) => openSessionId(s) === id);
  if (!session) return null;
  return (
    <button
      type="button" data-status={session.status} data-key={id}
      className={active ? 'q-session q-active' : 'q-session'}
      onClick={() => void store.openSession(id).catch((e) => store.showToast(errorMessage(e)))}
    >
      {String(session.title ?? '新对话')}
    </button>
  );
});

export function Workspace({ store, drafts, onOpenSettings, onLogout, updateBadge }: {
  store: WorkspaceStore;
  drafts: DraftStore;
  onOpenSettings: () => void;
  onLogout: () => void;
  updateBadge: boolean;
}) {
  const screen = useStoreSelector(store, (s) => s.screen);
  const openId = useStoreSelector(store, openSessionId);
  const running = useStoreSelector(store, openSessionRunning);
  const title = useStoreSelector(store, (s) => s.activeSnapshot?.session?.title);
  const artifacts = useStoreSelector(store, (s) => s.activeSnapshot?.artifacts);
  const ids = useStoreSelector(store, sessionIds, shallowArrayEqual);
  const profile = useStoreSelector(store, (s) => s.profile);
  const intents = useStoreSelector(store, (s) => s.intents);
  const selectedIntent = useStoreSelector(store, (s) => s.selectedIntent);
  const toastMessage = useStoreSelector(store, (s) => s.toastMessage);
  const key = draftKey(null, openId);
  const [text, setText] = useState(() => drafts.get(key)?.text ?? '');
  const [busy, setBusy] = useState(false);
  const [preview, setPreview] = useState<Record<string, unknown> | null>(null);

  useEffect(() => {
    if (!toastMessage) return undefined;
    const timer = setTimeout(() => store.clearToast(), 2_400);
    return () => clearTimeout(timer);
  }, [toastMessage, store]);

  const send = async () => {
    const value = text.trim();
    if (!value || busy) return;
    setBusy(true);
    try {
      if (openId && screen === 'run') await store.sendCurrentMessage({ text: value });
      else await store.startRun({ text: value });
      setText('');
      drafts.update(key, { text: '' });
    } catch (e) {
      store.showToast(errorMessage(e));
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="q-workspace" data-testid="main-screen">
      <aside className="q-sidebar">
        <div className="q-brand-mark">Quor</div>
        <button type="button" className="q-primary" onClick={() => store.startNewSession()}><Plus size={16} />新对话</button>
        <nav aria-label="最近会话">
          {ids.map((id) => <SessionItem key={id} store={store} id={id} />)}
        </nav>
        <footer>
          <span className="q-profile" data-testid="profile-name">{String(profile?.display_name ?? profile?.username ?? '')}</span>
          <button type="button" className="q-icon" title={updateBadge ? '有新版本可更新' : '账户 / 用量 / 外观等偏好'} onClick={onOpenSettings}>
            <Settings size={16} />{updateBadge && <span className="q-dot">更新</span>}
          </button>
          <button type="button" className="q-icon" title="退出登录" data-testid="logout" onClick={onLogout}><LogOut size={16} /></button>
        </footer>
      </aside>
      <main className="q-centre">
        {screen === 'run' && openId ? (
          <section className="q-conversation" data-testid="conversation">
            <h2>{String(title ?? '新对话')}</h2>
            <MessageList store={store} />
            {artifacts && artifacts.length > 0 && (
              <ul className="q-artifacts" data-testid="artifacts">
                {artifacts.map((a) => (
                  <li key={String(a.id)}><button type="button" onClick={() => setPreview(a)}>{String(a.title ?? a.id)}</button></li>
                ))}
              </ul>
            )}
          </section>
        ) : (
          <section className="q-intake" data-testid="intake">
            <h2>今天想推进什么？</h2>
            <ul className="q-intents" data-testid="intent-list">
              {intents.map((intent) => {
                const Icon = intent.icon;
                return (
                  <li key={intent.id}>
                    <button
                      type="button" className={selectedIntent === intent.id ? 'q-intent q-active' : 'q-intent'}
                      onClick={() => store.selectIntent(selectedIntent === intent.id ? null : intent.id)}
                    >
                      <Icon size={18} /><strong>{intent.title}</strong><span>{String(intent.helper ?? '')}</span>
                    </button>
                  </li>
                );
              })}
            </ul>
          </section>
        )}
        <div className="q-composer">
          <textarea
            data-testid="composer" value={text} placeholder="输入你的问题，Enter 发送"
            onChange={(e) => { setText(e.target.value); drafts.update(key, { text: e.target.value }); }}
            onKeyDown={(e) => {
              if (e.key === 'Enter' && !e.shiftKey && !e.nativeEvent.isComposing && e.keyCode !== 229) {
                e.preventDefault();
                void send();
              }
            }}
          />
          {running ? (
            <button type="button" className="q-icon" title="停止" data-testid="stop" onClick={() => void store.abortCurrentRun()}><Square size={16} /></button>
          ) : (
            <button type="button" className="q-primary" data-testid="send" disabled={busy || !text.trim()} onClick={() => void send()}><Send size={16} /></button>
          )}
        </div>
      </main>
      {preview && openId && (
        <FilePreview api={store.api} sessionId={openId} artifact={preview} onClose={() => setPreview(null)} />
      )}
      {toastMessage && <div className="q-toast" role="status">{toastMessage}</div>}
    </div>
  );
}
