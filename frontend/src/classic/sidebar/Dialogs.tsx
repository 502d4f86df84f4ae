// The sidebar's dialogs: moving a conversation into a group and the two
// delete confirmations (names use the shared name dialog).
// A failed command leaves the dialog open with nothing changed.
import { displayTitle } from '../../shared/displayText';
import { useState } from 'react';
import { errorMessage } from '../../shared/errors';
import { canCreateGroup, clampName, createdGroupId, groupNameProblem, NAME_MAX } from '../../shared/sessionList/model';
import { SESSION_LIST_TEXT as L } from '../../shared/sessionList/strings';
import { Dialog } from '../../shared/ui/Dialog';
import { Button } from '../../shared/ui/Button';
import type { SessionGroup } from '../../shared/workspace/types';

export function ConfirmDialog({ title, body, confirm, onConfirm, onClose }: {
  title: string;
  body: string;
  confirm: string;
  onConfirm: () => Promise<void>;
  onClose: () => void;
}) {
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const run = async () => {
    if (busy) return;
    setBusy(true);
    setFailure(null);
    try {
      await onConfirm();
      onClose();
    } catch (e) {
      setFailure(errorMessage(e, '操作失败'));
      setBusy(false);
    }
  };
  return (
    <Dialog title={title} onClose={onClose} className="c-dialog" footer={(
      <>
        <button type="button" onClick={onClose}>{L.cancel}</button>
        <button type="button" className="q-primary q-danger" disabled={busy} onClick={() => void run()}>{confirm}</button>
      </>
    )}>
      <p>{body}</p>
      {failure && <div className="c-field-error" role="alert">{failure}</div>}
    </Dialog>
  );
}

export function MoveDialog({ title, groups, currentGroupId, createGroup, move, onClose }: {
  title: string;
  groups: readonly SessionGroup[];
  currentGroupId: string | null;
  /** Creates the group and answers the group list after it. */
  createGroup: (name: string) => Promise<readonly SessionGroup[]>;
  move: (groupId: string) => Promise<void>;
  onClose: () => void;
}) {
  const [chosen, setChosen] = useState<string | null>(null);
  const [adding, setAdding] = useState(false);
  const [name, setName] = useState('');
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const capped = !canCreateGroup(groups);
  const problem = adding ? groupNameProblem(name, groups) : null;
  const ready = !busy && (adding ? name.trim() !== '' && !problem : chosen !== null && chosen !== currentGroupId);
  const run = async () => {
    if (!ready) return;
    setBusy(true);
    setFailure(null);
    try {
      let target = chosen;
      if (adding) {
        const before = groups;
        const after = await createGroup(name.trim());
        target = createdGroupId(before, after, name.trim());
      }
      if (target) await move(target);
      onClose();
    } catch (e) {
      setFailure(errorMessage(e, '操作失败'));
      setBusy(false);
    }
  };
  return (
    <Dialog title={L.moveTitle} onClose={onClose} className="c-dialog" footer={(
      <>
        <button type="button" onClick={onClose}>{L.cancel}</button>
        <button type="button" className="q-primary" disabled={!ready} onClick={() => void run()}>{busy ? L.saving : L.confirm}</button>
      </>
    )}>
      <p>{L.moveBody(title)}</p>
      <ul className="c-move-list">
        {groups.map((g) => {
          // The group the conversation is in is marked, and is no choice.
          const current = g.id === currentGroupId;
          return (
            <li key={g.id}>
              <button type="button" className={chosen === g.id && !adding ? 'c-choice q-active' : 'c-choice'} disabled={current} aria-current={current || undefined}
                onClick={() => { setChosen(g.id); setAdding(false); }}>
                {displayTitle(String(g.title ?? ''))}
                {current && <span className="c-muted">{L.currentGroup}</span>}
              </button>
            </li>
          );
        })}
        <li>
          {adding ? (
            <input
              autoFocus value={name} maxLength={NAME_MAX} placeholder={L.newGroupPlaceholder}
              onChange={(e) => setName(clampName(e.target.value))}
              onKeyDown={(e) => {
                if (e.key === 'Enter' && !e.nativeEvent.isComposing && e.keyCode !== 229) {
                  e.preventDefault();
                  void run();
                }
              }}
            />
          ) : (
            <Button className="c-choice" disabled={capped} reason={L.moveCapReached} onClick={() => setAdding(true)}>
              {L.moveToNewGroup}
            </Button>
          )}
        </li>
      </ul>
      {problem && <div className="c-field-error" role="alert">{problem}</div>}
      {failure && <div className="c-field-error" role="alert">{failure}</div>}
    </Dialog>
  );
}
