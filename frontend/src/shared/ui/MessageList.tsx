// The open conversation's messages: the list selects the ids and each row
// its own message, so a streamed event re-renders the streaming answer only.
import { memo } from 'react';
import { messageById, messageIds } from '../conversation/model';
import { errorMessage } from '../errors';
import { Markdown } from '../markdown';
import type { Message } from '../reducer';
import { shallowArrayEqual, useStoreSelector, type Readable } from '../store';
import type { WorkspaceState } from '../workspace/types';

export const MessageView = memo(function MessageView({ message }: { message: Message }) {
  return (
    <article className={`q-message q-message-${message.role}`} data-testid={`message-${message.role}`} data-key={message.id}>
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
});

export const MessageRow = memo(function MessageRow({ store, id }: { store: Readable<WorkspaceState>; id: string }) {
  const message = useStoreSelector(store, (s) => messageById(s, id));
  return message ? <MessageView message={message} /> : null;
});

export function MessageList({ store }: { store: Readable<WorkspaceState> }) {
  const ids = useStoreSelector(store, messageIds, shallowArrayEqual);
  return <>{ids.map((id) => <MessageRow key={id} store={store} id={id} />)}</>;
}
