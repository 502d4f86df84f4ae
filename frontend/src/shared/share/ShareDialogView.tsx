// The share dialog for an answer, an output or a meeting note. The machine in
// ./dialog owns the operation; this view shows its phases and closes it.
import { useEffect, useRef, useState, useSyncExternalStore } from 'react';
import { copyText } from '../ui/copy';
import { ShareDialog, type ShareDialogState, type SharePort } from './dialog';
import { copyAllText, resultView, SHARE_PERIODS, type ShareTarget } from './model';
import { SHARE_TEXT as T } from './strings';
import { Dialog } from '../ui/Dialog';

/** The share commands of the desktop client, as the dialog calls them. */
export interface ShareApi {
  createAnswerDocumentShare(sessionId: string, messageId: string, operationId: string, durationDays: number): Promise<unknown>;
  createArtifactDocumentShare(sessionId: string, artifactId: string, operationId: string, durationDays: number): Promise<unknown>;
  createRecordingNoteDocumentShare(jobId: string, operationId: string, durationDays: number): Promise<unknown>;
  getDocumentShareCreationStatus(operationId: string): Promise<unknown>;
  cancelDocumentShareCreation(operationId: string): Promise<unknown>;
  retryDocumentSharePersistence(operationId: string): Promise<unknown>;
  revokeDocumentShare(ticketId: string): Promise<unknown>;
  regenerateDocumentShare(ticketId: string, durationDays: number): Promise<unknown>;
}

export function sharePort(api: ShareApi): SharePort {
  return {
    create: (target, operationId, days) => {
      switch (target.kind) {
        case 'answer': return api.createAnswerDocumentShare(target.session_id, target.message_id, operationId, days);
        case 'artifact': return api.createArtifactDocumentShare(target.session_id, target.artifact_id, operationId, days);
        default: return api.createRecordingNoteDocumentShare(target.job_id, operationId, days);
      }
    },
    status: (id) => api.getDocumentShareCreationStatus(id),
    cancel: (id) => api.cancelDocumentShareCreation(id),
    retryPersistence: (id) => api.retryDocumentSharePersistence(id),
    revoke: (ticket) => api.revokeDocumentShare(ticket),
    regenerate: (ticket, days) => api.regenerateDocumentShare(ticket, days),
  };
}

/** The dialog machine with a subscription React can read. */
function makeDialog(build: (onChange: (s: ShareDialogState) => void) => ShareDialog) {
  const listeners = new Set<() => void>();
  let state: ShareDialogState | null = null;
  const dialog = build((next) => {
    state = next;
    for (const l of [...listeners]) l();
  });
  return {
    dialog,
    subscribe: (l: () => void) => { listeners.add(l); return () => { listeners.delete(l); }; },
    get: (): ShareDialogState => state ?? dialog.state,
  };
}

function Periods({ value, onChange, label }: { value: number; onChange: (d: number) => void; label: string }) {
  return (
    <div className="q-share-periods" role="radiogroup" aria-label={label}>
      <span>{label}</span>
      {SHARE_PERIODS.map((d) => (
        <button type="button" role="radio" key={d} aria-checked={value === d} onClick={() => onChange(d)}>{T.days(d)}</button>
      ))}
    </div>
  );
}

function CopyButton({ text, label }: { text: string; label: string }) {
  const [done, setDone] = useState<boolean | null>(null);
  useEffect(() => {
    if (done === null) return undefined;
    const t = setTimeout(() => setDone(null), 1_600);
    return () => clearTimeout(t);
  }, [done]);
  return <button type="button" onClick={() => void copyText(text).then(setDone)}>{done === null ? label : done ? T.copied : T.copyFailed}</button>;
}

export interface ShareDialogViewProps {
  target: ShareTarget;
  api: ShareApi;
  onClose: () => void;
  /** Told the link (and its expiry) of every ready or regenerated share. */
  onShared?: (url: string, expiresAt?: unknown) => void;
  /** Told that the link was revoked. */
  onRevoked?: () => void;
  /** Made once per dialog; tests pass their own. */
  createDialog?: (target: ShareTarget, port: SharePort, onChange: (s: ShareDialogState) => void, onShared: (url: string, expiresAt?: unknown) => void) => ShareDialog;
}

export function ShareDialogView({ target, api, onClose, onShared, onRevoked, createDialog }: ShareDialogViewProps) {
  const note = target.kind === 'recording-note';
  // One dialog, one operation id: the machine is made once for the life of this view.
  const sharedRef = useRef(onShared);
  sharedRef.current = onShared;
  const [{ dialog, subscribe, get }] = useState(() => makeDialog((onChange) => {
    const port = sharePort(api);
    const shared = (url: string, expiresAt?: unknown) => sharedRef.current?.(url, expiresAt);
    return createDialog ? createDialog(target, port, onChange, shared) : new ShareDialog(target, port, onChange, shared);
  }));
  const s = useSyncExternalStore(subscribe, get, get);
  const revokedRef = useRef(onRevoked);
  revokedRef.current = onRevoked;
  useEffect(() => { if (s.revoked) revokedRef.current?.(); }, [s.revoked]);
  const [regenDays, setRegenDays] = useState(7);
  const close = () => {
    dialog.close();
    onClose();
  };
  // Unmounting closes the dialog too (a remount right after, as in development, does not).
  const mounted = useRef(false);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      queueMicrotask(() => { if (!mounted.current) dialog.close(); });
    };
  }, [dialog]);

  const loading = s.phase === 'loading';
  const title = note && s.phase === 'selection' ? T.noteTitleChoosing : T.title;
  const view = s.record && s.phase === 'result' && !s.timeout ? resultView(s.record, s.days) : null;
  const ticketId = view && view.kind !== 'notice' ? view.ticketId : null;

  return (
    <Dialog title={title} className="q-dialog q-share-dialog" testId="share-dialog" phase={s.phase} dismissOnOutside={false} onClose={close}
      closeLabel={loading ? T.cancelCreate : T.close}
      footer={s.phase === 'selection' ? <button type="button" className="q-primary" disabled={!s.operationId} onClick={() => void dialog.create()}>{T.create}</button> : undefined}>
        <div className="q-dialog-body">
          {s.phase === 'selection' && (
            <>
              <Periods value={s.days} onChange={(d) => dialog.choosePeriod(d)} label={T.validity} />
              {note && <p className="q-share-hint">{T.noteHint}</p>}
              {s.setupError && <p className="q-share-error" role="alert">{s.setupError}</p>}
            </>
          )}
          {loading && <p className="q-share-loading" role="status"><span className="q-spinner" />{note ? T.creatingNote : T.creating}</p>}
          {s.phase === 'result' && s.timeout && (
            <div className="q-share-notice"><strong>{T.timeoutTitle}</strong><p>{s.timeout}</p></div>
          )}
          {view && s.revoked && (
            <div className="q-share-notice"><strong>{T.revokedTitle}</strong><p>{T.revokedBody}</p></div>
          )}
          {view && !s.revoked && view.kind === 'ready' && (
            <div className="q-share-result" data-testid="share-result">
              <div className="q-share-title">{view.title}</div>
              <div className="q-share-url" data-testid="share-url" data-selectable>{view.url}</div>
              <div className="q-share-code">{T.viewCode}：<span data-testid="share-code" data-selectable>{view.code}</span></div>
              <div className="q-share-validity">{T.daysValid(view.days)} · {T.until(view.date)}</div>
              {view.persistence === 'pending' && <p className="q-share-saving">{T.saving}</p>}
              {view.persistence === 'failed' && (
                <p className="q-share-error">{T.saveFailed} <button type="button" disabled={s.busy} onClick={() => void dialog.retrySave()}>{T.retrySave}</button></p>
              )}
              <div className="q-share-copy">
                <CopyButton text={copyAllText(view)} label={T.copyAll} />
                {note && <CopyButton text={view.url} label={T.copyLink} />}
              </div>
            </div>
          )}
          {view && !s.revoked && view.kind === 'unreadable' && (
            <div className="q-share-notice" data-testid="share-unreadable"><p>{view.body}</p></div>
          )}
          {view && !s.revoked && view.kind === 'no-code' && (
            <div className="q-share-notice"><strong>{view.title}</strong><p>{view.body}</p></div>
          )}
          {view && view.kind === 'notice' && (
            <div className="q-share-notice">{view.title && <strong>{view.title}</strong>}<p>{view.body}</p></div>
          )}
          {ticketId && (
            <div className="q-share-actions">
              {!s.revoked && <button type="button" disabled={s.busy} onClick={() => void dialog.revoke()}>{T.revoke}</button>}
              <Periods value={regenDays} onChange={setRegenDays} label={T.regeneratePeriod} />
              <button type="button" disabled={s.busy} onClick={() => void dialog.regenerate(regenDays)}>{T.regenerate}</button>
              {note && <button type="button" className="q-primary" onClick={close}>{T.done}</button>}
            </div>
          )}
          {s.actionError && <p className="q-share-error" role="alert">{s.actionError}</p>}
        </div>
    </Dialog>
  );
}
