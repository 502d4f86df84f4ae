import { StrictMode, useEffect, useState } from 'react';
import { createRoot } from 'react-dom/client';
import { loadIntentTitles } from './intents';

function App() {
  const [titles, setTitles] = useState<string[] | null>(null);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    const ipc = window.__QUOR_IPC__;
    if (!ipc) return;
    loadIntentTitles(ipc).then(setTitles, (e: unknown) => setError(String(e)));
  }, []);

  return (
    <main>
      <h1>Quor</h1>
      {titles && (
        <ul data-testid="intent-list">
          {titles.map((title) => (
            <li key={title}>{title}</li>
          ))}
        </ul>
      )}
      {error && <p data-testid="intent-error">{error}</p>}
    </main>
  );
}

const root = document.getElementById('root');
if (root) {
  createRoot(root).render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
}
