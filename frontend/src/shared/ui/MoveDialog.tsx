// Moving a conversation into a group, for both UIs: the groups as choices
// (the one it is in is marked and is no choice), each name cut to the length
// a new group's name may have and whole in its tooltip, and below the list a
// row that turns into a field for a new group. A failed command leaves the dialog open with
// its error and nothing changed.
import { useState } from 'react';
import { bounded, displayTitle, quotedSentence } from '../displayText';
import { canCreateGroup, clampName, createdGroupId, groupNameProblem, NAME_MAX } from '../sessionList/model';
import { SESSION_LIST_TEXT as L } from '../sessionList/strings';
import type { SessionGroup } from '../workspace/types';
import { Button } from './Button';
import { Dialog } from './Dialog';
import { useDialogSubmit } from './useDialogSubmit';

export function MoveDialog({ title, groups, currentGroupId, createGroup, move, onClose }: {
  /** The conversation's title as shown. */
  title: string;
  groups: readonly Pick<SessionGroup, 'id' | 'title'>[];
  currentGroupId: string | null;
  /** Creates the group and answers the group list after it. */
  createGroup: (name: string) => Promise<readonly Pick<SessionGroup, 'id' | 'title'>[]>;
  move: (groupId: string) => Promise<void>;
  onClose: () => void;
}) {
  const [chosen, setChosen] = useState<string | null>(null);
  const [adding, setAdding] = useState(false);
  const [name, setName] = useState('');
  const { busy, failure, submit } = useDialogSubmit(onClose);
  const sentence = quotedSentence(title, L.moveBody);
  const capped = !canCreateGroup(groups);
  const problem = adding ? groupNameProblem(name, groups) : null;
  const ready = !busy && (adding ? name.trim() !== '' && !problem && !capped : chosen !== null && chosen !== currentGroupId);
  const run = async () => {
    if (!ready) return;
    await submit(async () => {
      let target = chosen;
      if (adding) {
        const after = await createGroup(name.trim());
        target = createdGroupId(groups, after, name.trim());
      }
      if (target) await move(target);
    });
  };
  return (
    <Dialog title={L.moveTitle} onClose={onClose} testId="move-dialog" footer={(
      <>
        <button type="button" onClick={onClose}>{L.cancel}</button>
        <button type="button" className="q-primary" disabled={!ready} onClick={() => void run()}>{busy ? L.saving : L.confirm}</button>
      </>
    )}>
      <p title={sentence.tip}>{sentence.body}</p>
      <ul className="q-move-list">
        {groups.map((g) => {
          const current = g.id === currentGroupId;
          return (
            <li key={g.id} data-key={g.id}>
              <button type="button" className={chosen === g.id && !adding ? 'q-choice q-active' : 'q-choice'} disabled={current}
                aria-current={current || undefined} aria-pressed={current ? undefined : chosen === g.id && !adding}
                onClick={() => { setChosen(g.id); setAdding(false); }}>
                <span className="q-choice-title" title={displayTitle(g.title ?? '')}>{bounded(displayTitle(g.title ?? ''), NAME_MAX)}</span>
                {current && <span className="q-choice-note">{L.currentGroup}</span>}
              </button>
            </li>
          );
        })}
      </ul>
      <div className="q-move-new">
        {adding ? (
          <input
            data-autofocus className="q-input" value={name} maxLength={NAME_MAX} placeholder={L.newGroupPlaceholder}
            onChange={(e) => setName(clampName(e.target.value))}
            onKeyDown={(e) => {
              if (e.key === 'Enter' && !e.nativeEvent.isComposing && e.keyCode !== 229) {
                e.preventDefault();
                void run();
              }
            }}
          />
        ) : (
          <Button className="q-choice" disabled={capped} reason={L.moveCapReached} onClick={() => setAdding(true)}>
            {L.moveToNewGroup}
          </Button>
        )}
      </div>
      {(problem || failure) && <div className="q-field-error" role="alert">{problem ?? failure}</div>}
    </Dialog>
  );
}
