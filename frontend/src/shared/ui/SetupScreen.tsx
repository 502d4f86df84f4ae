import { useState } from 'react';
import { errorMessage } from '../errors';
import { setupFolders, setupPayload } from '../login';
import { SETUP_TEXT } from '../strings/login';

export function SetupScreen({ modelConfigured, onSubmit }: {
  modelConfigured: boolean;
  onSubmit: (setup: Record<string, unknown>) => Promise<void>;
}) {
  const [form, setForm] = useState({ name: '', role: SETUP_TEXT.roles[0] as string, unit: SETUP_TEXT.unitDefault as string, company: SETUP_TEXT.companyDefault as string, prompt: '' });
  const [error, setError] = useState('');
  const [busy, setBusy] = useState(false);
  const set = (k: keyof typeof form) => (e: { target: { value: string } }) => setForm({ ...form, [k]: e.target.value });

  const submit = async () => {
    if (!form.name.trim()) {
      setError(SETUP_TEXT.nameRequired);
      return;
    }
    setBusy(true);
    setError('');
    try {
      await onSubmit(setupPayload(form));
    } catch (e) {
      setError(errorMessage(e));
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="q-setup" data-testid="setup-screen">
      <section className="q-setup-intro">
        <div className="q-login-kicker">{SETUP_TEXT.kicker}</div>
        <h1>{SETUP_TEXT.title}</h1>
        <h2>{SETUP_TEXT.identityTitle}</h2>
        <p>{SETUP_TEXT.identityNote}</p>
        <h2>{SETUP_TEXT.foldersTitle}</h2>
        <ul className="q-setup-folders" data-testid="setup-folders">
          {setupFolders(form).map((f) => (
            <li key={f.kind} data-key={f.kind}>
              <span className="q-muted">{SETUP_TEXT.folderKind[f.kind]}</span> <b>{f.name || SETUP_TEXT.folderNameMissing}</b>
            </li>
          ))}
        </ul>
        <h2>{SETUP_TEXT.modelTitle}</h2>
        <p>{modelConfigured ? SETUP_TEXT.modelReady : SETUP_TEXT.modelAfterLogin}</p>
      </section>
      <form className="q-login-card" onSubmit={(e) => { e.preventDefault(); void submit(); }}>
        <label><span>{SETUP_TEXT.name}</span><input autoFocus value={form.name} placeholder={SETUP_TEXT.namePlaceholder} onChange={set('name')} /></label>
        <label><span>{SETUP_TEXT.role}</span>
          <select value={form.role} onChange={set('role')}>{SETUP_TEXT.roles.map((r) => <option key={r}>{r}</option>)}</select>
        </label>
        <label><span>{SETUP_TEXT.unit}</span><input value={form.unit} onChange={set('unit')} /></label>
        <label><span>{SETUP_TEXT.company}</span><input value={form.company} onChange={set('company')} /></label>
        <label><span>{SETUP_TEXT.prompt}</span><textarea value={form.prompt} placeholder={SETUP_TEXT.promptPlaceholder} onChange={set('prompt')} /></label>
        <div className="q-login-error" role="alert">{error}</div>
        <button type="submit" className="q-primary" disabled={busy}>{SETUP_TEXT.submit}</button>
      </form>
    </div>
  );
}
