// The sidebar's dialogs: a name (new group, renamed group or conversation),
// moving a conversation into a group, and the two delete confirmations.
// A failed command leaves the dialog open with nothing changed.
import { useRef, useState } from 'react';
import { errorMessage } from '../../shared/errors';
import {
  canConfirmName, canCreateGroup, clampName, createdGroupId, groupNameProblem, NAME_MAX,
} from '../../shared/sessionList/model';
import { SESSION_LIST_TEXT as L } from '../../shared/sessionList/strings';
import type { SessionGroup } from '../../shared/workspace/types';
import { useDismiss } from './dismiss';

function Modal({ label, onClose, children }: { label: string; onClose: () => void; children: React.ReactNode }) {
  const ref = useRef<HTMLDivElement>(null);
  useDismiss(ref, true, onClose);
  return (
    <div className="q-modal-backdrop">
      <div ref={ref} className="q-modal c-dialog" role="dialog" aria-modal="true" aria-label={label}>{children}</div>
    </div>
  );
}

/**
 * One name field of at most 48 characters. While a save runs the button
 * reads "保存中…" and neither Enter nor the button saves again.
 */
export function NameDialog({ title, initial, placeholder, groups, renamingGroupId, checkGroups, onSave, onClose }: {
  title: string;
  initial: string;
  placeholder: string;
  /** The groups a group name must differ from; absent for a conversation title. */
  groups?: readonly SessionGroup[];
  renamingGroupId?: string;
  checkGroups: boolean;
  onSave: (name: string) => Promise<void>;
  onClose: () => void;
}) {
  const [name, setName] = useState(() => clampName(initial));
  const [saving, setSaving] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const busy = useRef(false);
  const problem = checkGroups ? groupNameProblem(name, groups ?? [], renamingGroupId) : null;
  const ok = canConfirmName(name, saving) && !problem;
  const save = async () => {
    if (!ok || busy.current) return;
    busy.current = true;
    setSaving(true);
    setFailure(null);
    try {
      await onSave(name.trim());
      onClose();
    } catch (e) {
      setFailure(errorMessage(e) || '操作失败');
    } finally {
      busy.current = false;
      setSaving(false);
    }
  };
  return (
    <Modal label={title} onClose={onClose}>
      <header><h2>{title}</h2></header>
      <input
        autoFocus value={name} maxLength={NAME_MAX} placeholder={placeholder} data-testid="name-field"
        onChange={(e) => setName(clampName(e.target.value))}
        onKeyDown={(e) => {
          if (e.key === 'Enter' && !e.nativeEvent.isComposing && e.keyCode !== 229) {
            e.preventDefault();
            void save();
          }
        }}
      />
      {problem && <div className="c-field-error" role="alert">{problem}</div>}
      {failure && <div className="c-field-error" role="alert">{failure}</div>}
      <footer>
        <button type="button" onClick={onClose}>{L.cancel}</button>
        <button type="button" className="q-primary" disabled={!ok} onClick={() => void save()}>{saving ? L.saving : L.confirm}</button>
      </footer>
    </Modal>
  );
}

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
      setFailure(errorMessage(e) || '操作失败');
      setBusy(false);
    }
  };
  return (
    <Modal label={title} onClose={onClose}>
      <header><h2>{title}</h2></header>
      <p>{body}</p>
      {failure && <div className="c-field-error" role="alert">{failure}</div>}
      <footer>
        <button type="button" onClick={onClose}>{L.cancel}</button>
        <button type="button" className="q-primary c-danger" disabled={busy} onClick={() => void run()}>{confirm}</button>
      </footer>
    </Modal>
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
      setFailure(errorMessage(e) || '操作失败');
      setBusy(false);
    }
  };
  return (
    <Modal label={L.moveTitle} onClose={onClose}>
      <header><h2>{L.moveTitle}</h2></header>
      <p>{L.moveBody(title)}</p>
      <ul className="c-move-list">
        {groups.map((g) => (
          <li key={g.id}>
            <button type="button" className={chosen === g.id && !adding ? 'c-choice q-active' : 'c-choice'} onClick={() => { setChosen(g.id); setAdding(false); }}>
              {String(g.title ?? '')}
            </button>
          </li>
        ))}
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
            <button type="button" className="c-choice" disabled={capped} title={capped ? L.moveCapReached : undefined} onClick={() => setAdding(true)}>
              {L.moveToNewGroup}
            </button>
          )}
        </li>
      </ul>
      {problem && <div className="c-field-error" role="alert">{problem}</div>}
      {failure && <div className="c-field-error" role="alert">{failure}</div>}
      <footer>
        <button type="button" onClick={onClose}>{L.cancel}</button>
        <button type="button" className="q-primary" disabled={!ready} onClick={() => void run()}>{busy ? L.saving : L.confirm}</button>
      </footer>
    </Modal>
  );
}
