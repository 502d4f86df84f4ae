// The conversation and start page until their own screens fill the slots: the
// open conversation's messages over a plain composer, so sending works.
import { Send, Square } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { openSessionId, openSessionRunning } from '../../shared/conversation/model';
import { sessionTitle } from '../../shared/conversation/view';
import { errorMessage } from '../../shared/errors';
import { draftKey } from '../../shared/storage';
import { useStoreSelector } from '../../shared/store';
import { MessageList } from '../../shared/ui/MessageList';
import type { SlotProps } from './slots';
import { INTERIM_TEXT as T } from './strings';

export function InterimComposer({ runtime, shell }: SlotProps) {
  const { store, drafts } = runtime;
  const screen = useStoreSelector(store, (s) => s.screen);
  const openId = useStoreSelector(store, openSessionId);
  const running = useStoreSelector(store, openSessionRunning);
  const prefill = useStoreSelector(shell, (s) => s.prefill);
  const lock = useStoreSelector(shell, (s) => s.composerLock);
  const key = draftKey(null, openId);
  const [text, setText] = useState(() => drafts.get(key)?.text ?? '');
  const [busy, setBusy] = useState(false);
  const field = useRef<HTMLTextAreaElement>(null);

  useEffect(() => { setText(drafts.get(key)?.text ?? ''); }, [drafts, key]);
  useEffect(() => {
    if (!prefill) return;
    setText(prefill.text);
    field.current?.focus();
  }, [prefill]);

  const send = async () => {
    const value = text.trim();
    if (!value || busy || lock.locked) return;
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
    <div className="q-composer">
      <textarea
        ref={field} data-testid="composer" value={text} placeholder={lock.hint ?? T.composerPlaceholder} disabled={lock.locked}
        onChange={(e) => { setText(e.target.value); drafts.update(key, { text: e.target.value }); }}
        onKeyDown={(e) => {
          if (e.key === 'Enter' && !e.shiftKey && !e.nativeEvent.isComposing && e.keyCode !== 229) {
            e.preventDefault();
            void send();
          }
        }}
      />
      {running ? (
        <button type="button" className="q-icon" title={T.stop} data-testid="stop" onClick={() => void store.abortCurrentRun()}><Square size={16} /></button>
      ) : (
        <button type="button" className="q-primary" data-testid="send" disabled={busy || !text.trim() || lock.locked} onClick={() => void send()}><Send size={16} /></button>
      )}
    </div>
  );
}

export function InterimConversation(props: SlotProps) {
  const session = useStoreSelector(props.runtime.store, (s) => s.activeSnapshot?.session ?? null);
  return (
    <div className="u-centre-column">
      <section className="q-conversation" data-testid="conversation">
        <h2>{sessionTitle(session)}</h2>
        <MessageList store={props.runtime.store} />
      </section>
      <InterimComposer {...props} />
    </div>
  );
}

export function InterimStartPage(props: SlotProps) {
  return (
    <div className="u-centre-column">
      <section className="q-intake" data-testid="intake">
        <h2>{T.startHeading}</h2>
      </section>
      <InterimComposer {...props} />
    </div>
  );
}
