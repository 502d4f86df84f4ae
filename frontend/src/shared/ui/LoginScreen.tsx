import { ArrowRight, Loader2, ShieldCheck, Layers, MessageSquare } from 'lucide-react';
import { Separated } from './Separated';
import { useState, type KeyboardEvent } from 'react';
import { loginErrorText, stripCjk } from '../login';
import { LOGIN_TEXT } from '../strings/login';
import { APP_VERSION } from '../updates/version';

/** `notice`: a line about how the last sign-out ended, shown above the fields. */
export function LoginScreen({ onLogin, notice = null }: {
  onLogin: (username: string, password: string) => Promise<void>;
  notice?: string | null;
}) {
  const [account, setAccount] = useState('');
  const [password, setPassword] = useState('');
  const [error, setError] = useState('');
  const [busy, setBusy] = useState(false);
  const disabled = busy || account === '' || password === '';

  const submit = async () => {
    if (disabled) return;
    setError('');
    setBusy(true);
    try {
      await onLogin(account, password);
    } catch (e) {
      console.error('[login] 登录流程失败:', e);
      setError(loginErrorText(e));
    } finally {
      setBusy(false);
    }
  };

  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === 'Enter' && !e.nativeEvent.isComposing && e.keyCode !== 229) {
      e.preventDefault();
      void submit();
    }
  };

  const icons = [ShieldCheck, Layers, MessageSquare];
  return (
    <div className="q-login" data-testid="login-screen">
      <section className="q-login-intro">
        <div className="q-brand-mark">Quor</div>
        <h1>{LOGIN_TEXT.headline}<em>{LOGIN_TEXT.headlineHighlight}</em></h1>
        <p>{LOGIN_TEXT.intro}</p>
        <ul>
          {LOGIN_TEXT.features.map(([title, detail], i) => {
            const Icon = icons[i];
            return (
              <li key={title}><Icon size={16} /><div><strong>{title}</strong><span>{detail}</span></div></li>
            );
          })}
        </ul>
        <small><Separated text={LOGIN_TEXT.footnote} /></small>
      </section>
      <section className="q-login-card">
        <div className="q-login-kicker">{LOGIN_TEXT.cardVersion}{APP_VERSION}</div>
        <h2>{LOGIN_TEXT.title}</h2>
        {notice && <div className="q-login-notice" role="status" data-testid="login-notice">{notice}</div>}
        <label>
          <span>{LOGIN_TEXT.account}</span>
          <input
            name="account" autoComplete="username" autoFocus value={account} placeholder={LOGIN_TEXT.accountPlaceholder}
            onChange={(e) => setAccount(stripCjk(e.target.value))} onKeyDown={onKeyDown}
          />
        </label>
        <label>
          <span>{LOGIN_TEXT.password}</span>
          <input
            name="password" type="password" autoComplete="current-password" value={password}
            placeholder={LOGIN_TEXT.passwordPlaceholder} onChange={(e) => setPassword(e.target.value)} onKeyDown={onKeyDown}
          />
        </label>
        <div className="q-login-error" role="alert" data-testid="login-error">{error}</div>
        <button type="button" className="q-primary" disabled={disabled} onClick={() => void submit()}>
          {LOGIN_TEXT.submit}<ArrowRight size={16} />
        </button>
        <footer>
          <span>{LOGIN_TEXT.footerVersion}{APP_VERSION}</span>
          <button type="button" className="q-link">{LOGIN_TEXT.privacy}</button>
          <button type="button" className="q-link">{LOGIN_TEXT.help}</button>
        </footer>
      </section>
      {busy && (
        <div className="q-overlay" data-testid="login-overlay"><Loader2 className="q-spin" size={28} /><span>{LOGIN_TEXT.busy}</span></div>
      )}
    </div>
  );
}
