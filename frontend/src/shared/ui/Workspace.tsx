// The signed-in workspace both UIs share until their own screens land: the
// intents, the conversation list, the open conversation and a composer.
import { LogOut, Plus, Send, Settings, Square } from 'lucide-react';
import { useEffect, useState } from 'react';
import { errorMessage } from '../errors';
import { Markdown } from '../markdown';
import type { Message } from '../reducer';
import { draftKey, type DraftStore } from '../storage';
import { useObservable } from '../store';
import type { WorkspaceStore } from '../workspaceStore';
import { FilePreview } from './FilePreview';

export function MessageView({ message }: { message: Message }) {
  return (
    <article className={`q-message q-message-${message.role}`} data-testid={`message-${message.role}`}>
      {message.role === 'assistant' ? <Markdown text={message.text} /> : <p data-selectable>{message.text}</p>}
      {message.tools && message.tools.length > 0 && (
        <ul className="q-tools">
          {message.tools.map((t) => <li key={t.id} data-status={t.status}>{String(t.displayTitle ?? t.name ?? t.id)}</li>)}
        </ul>
      )}
      {message.failure !== undefined && message.failure !== null && (
        <div className="q-warning">{typeof message.failure === 'string' ? message.failure : errorMessage(message.failure) || '本轮运行失败'}</div>
      )}
    </article>
  );
}

export function Workspace({ store, drafts, onOpenSettings, onLogout, updateBadge }: {
  store: WorkspaceStore;
  drafts: DraftStore;
  onOpenSettings: () => void;
  onLogout: () => void;
  updateBadge: boolean;
}) {
  const s = useObservable(store);
  const snap = s.activeSnapshot;
  const key = draftKey(null, snap?.session?.session_id ?? null);
  const [text, setText] = useState(() => drafts.get(key)?.text ?? '');
  const [busy, setBusy] = useState(false);
  const [preview, setPreview] = useState<Record<string, unknown> | null>(null);
  const running = snap?.session?.status === 'running';

  useEffect(() => {
    if (!s.toastMessage) return undefined;
    const timer = setTimeout(() => store.clearToast(), 2_400);
    return () => clearTimeout(timer);
  }, [s.toastMessage, store]);

  const send = async () => {
    const value = text.trim();
    if (!value || busy) return;
    setBusy(true);
    try {
      if (snap && s.screen === 'run') await store.sendCurrentMessage({ text: value });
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
          {s.sessions.map((session) => (
            <button
              type="button" key={session.session_id} data-status={session.status}
              className={session.session_id === snap?.session?.session_id ? 'q-session q-active' : 'q-session'}
              onClick={() => void store.openSession(session.session_id).catch((e) => store.showToast(errorMessage(e)))}
            >
              {String(session.title ?? '新对话')}
            </button>
          ))}
        </nav>
        <footer>
          <span className="q-profile" data-testid="profile-name">{String(s.profile?.display_name ?? s.profile?.username ?? '')}</span>
          <button type="button" className="q-icon" title={updateBadge ? '有新版本可更新' : '账户 / 用量 / 外观等偏好'} onClick={onOpenSettings}>
            <Settings size={16} />{updateBadge && <span className="q-dot">更新</span>}
          </button>
          <button type="button" className="q-icon" title="退出登录" data-testid="logout" onClick={onLogout}><LogOut size={16} /></button>
        </footer>
      </aside>
      <main className="q-centre">
        {s.screen === 'run' && snap ? (
          <section className="q-conversation" data-testid="conversation">
            <h2>{String(snap.session.title ?? '新对话')}</h2>
            {snap.conversation.map((m) => <MessageView key={m.id} message={m} />)}
            {snap.artifacts.length > 0 && (
              <ul className="q-artifacts" data-testid="artifacts">
                {snap.artifacts.map((a) => (
                  <li key={String(a.id)}><button type="button" onClick={() => setPreview(a)}>{String(a.title ?? a.id)}</button></li>
                ))}
              </ul>
            )}
          </section>
        ) : (
          <section className="q-intake" data-testid="intake">
            <h2>今天想推进什么？</h2>
            <ul className="q-intents" data-testid="intent-list">
              {s.intents.map((intent) => {
                const Icon = intent.icon;
                return (
                  <li key={intent.id}>
                    <button
                      type="button" className={s.selectedIntent === intent.id ? 'q-intent q-active' : 'q-intent'}
                      onClick={() => store.selectIntent(s.selectedIntent === intent.id ? null : intent.id)}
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
            <button type="button" className="q-icon" title="停止" onClick={() => void store.abortCurrentRun()}><Square size={16} /></button>
          ) : (
            <button type="button" className="q-primary" data-testid="send" disabled={busy || !text.trim()} onClick={() => void send()}><Send size={16} /></button>
          )}
        </div>
      </main>
      {preview && snap && (
        <FilePreview api={store.api} sessionId={snap.session.session_id} artifact={preview} onClose={() => setPreview(null)} />
      )}
      {s.toastMessage && <div className="q-toast" role="status">{s.toastMessage}</div>}
    </div>
  );
}
