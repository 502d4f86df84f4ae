// One attention item's detail: its texts, and for conversation items a
// composer whose message starts a run about the item. Both UIs use it.
import { useState, type ReactNode } from 'react';
import { displayTitle } from '../displayText';
import { canSendDetail, detailEyebrow, type AttentionItem } from './model';
import { START_TEXT as T } from './strings';

export interface AttentionDetailProps {
  item: AttentionItem;
  /** A text shown instead of the item's suggestion (an S2M item that cannot be handled). */
  error: string | null;
  onBack(): void;
  /** Sends the question (the caller composes the run text); resolves when the run started. */
  onSend?(text: string): Promise<void>;
  /** Files attached through the caller's composer pieces. */
  fileCount?: number;
  attachments?: ReactNode;
  /** The caller's own composer (text and files), shown instead of the built-in field. */
  composer?: ReactNode;
}

export function AttentionDetail({ item, error, onBack, onSend, fileCount = 0, attachments, composer }: AttentionDetailProps) {
  const [text, setText] = useState('');
  const [sending, setSending] = useState(false);
  const conversation = item.destination?.kind !== 'object' && item.destination?.kind !== 's2m';
  const send = async () => {
    if (!onSend || sending || !canSendDetail(text, fileCount)) return;
    setSending(true);
    try {
      await onSend(text);
      setText('');
    } finally {
      setSending(false);
    }
  };
  return (
    <article className="q-attention-detail" data-key={item.item_id}>
      <button type="button" className="q-link" onClick={onBack}>{T.backToRadar}</button>
      <p className="q-eyebrow">{detailEyebrow(item)}</p>
      <h2>{displayTitle(item.title ?? '')}</h2>
      {error ? (
        <p className="q-error" role="alert">{error}</p>
      ) : (
        <>
          {item.next_action && <p className="q-detail-next"><strong>{T.nextAction}</strong>{displayTitle(item.next_action)}</p>}
          {item.why_now && <p><strong>{T.whyNow}</strong>{displayTitle(item.why_now)}</p>}
          {item.why_you && <p><strong>{T.whyYou}</strong>{displayTitle(item.why_you)}</p>}
        </>
      )}
      {conversation && composer ? <div className="q-detail-composer">{composer}</div> : null}
      {conversation && !composer && onSend && (
        <div className="q-detail-composer">
          {attachments}
          <textarea value={text} placeholder={T.detailPlaceholder} aria-label={T.detailPlaceholder}
            onChange={(e) => setText(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === 'Enter' && !e.shiftKey && !e.nativeEvent.isComposing) {
                e.preventDefault();
                void send();
              }
            }} />
          <button type="button" className="q-button q-primary" disabled={sending || !canSendDetail(text, fileCount)} onClick={() => void send()}>
            {T.send}
          </button>
        </div>
      )}
    </article>
  );
}
