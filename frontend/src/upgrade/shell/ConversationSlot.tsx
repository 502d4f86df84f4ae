// The centre's conversation and the start page's composer as the workbench
// mounts them: the shared view and composer, wired to the shell's actions,
// the active entry, the recording slots and the page's composer bus.
import { useCallback, useMemo } from 'react';
import { Composer, type MaterialPickerProps } from '../../shared/composer/Composer';
import { openSessionId } from '../../shared/conversation/model';
import { ConversationView } from '../../shared/conversation/ConversationView';
import type { MessageSource } from '../../shared/reducer';
import { useStoreSelector } from '../../shared/store';
import { useMaterialResolver } from '../materials/references';
import { composerEntryOf } from './model';
import type { SlotProps } from './slots';
import { restartEntry } from '../workpanel/entries';
import { INTERIM_TEXT as T } from './strings';

function entryTitle(entry: unknown): string {
  const title = entry && typeof entry === 'object' ? (entry as { title?: unknown }).title : undefined;
  return typeof title === 'string' ? title : '';
}

export function ShellComposer(props: SlotProps & { large?: boolean; placeholder?: string; draftText?: boolean; recordButton?: boolean }) {
  const { runtime, shell, composerBus, slots, large, placeholder, draftText, recordButton = large } = props;
  const resolveMaterial = useMaterialResolver(runtime, shell);
  const lock = useStoreSelector(shell, (s) => s.composerLock);
  const activeEntry = useStoreSelector(shell, (s) => s.activeEntry);
  const skills = useStoreSelector(shell, (s) => s.skills);
  const entry = useMemo(() => composerEntryOf(activeEntry), [activeEntry]);
  const Picker = slots.materialPicker;
  const RecordButton = slots.recordButton;
  const picker = useCallback((p: MaterialPickerProps) => (Picker ? <Picker {...props} {...p} /> : null), [Picker, props]);
  return (
    <>
      <Composer
        store={runtime.store} drafts={runtime.drafts} variant="upgrade" large={large} lock={lock} bus={composerBus} entry={entry}
        runtimeSkills={skills}
        materialPicker={Picker ? picker : undefined}
        resolveMaterial={resolveMaterial}
        placeholder={placeholder}
        draftText={draftText}
        onBeforeStart={() => shell.collapseRight()}
      />
      {recordButton && <RecordButton {...props} />}
    </>
  );
}

export function ConversationSlot(props: SlotProps) {
  const { runtime, shell, actions, slots } = props;
  const openId = useStoreSelector(runtime.store, openSessionId);
  const activeEntry = useStoreSelector(shell, (s) => s.activeEntry);
  const cardCollapsed = useStoreSelector(shell, (s) => s.entryCardCollapsed);
  const flowTask = useStoreSelector(shell, (s) => s.flowTaskId !== null);
  const Recording = slots.recordingCard;
  const EntryCard = slots.entryCard;
  // A business-flow task takes the centre on its own: the conversation open
  // before it (its messages and composer) comes back when the task closes.
  if (flowTask) return <div className="u-centre-column u-flow-centre" data-testid="flow-task-centre"><EntryCard {...props} /></div>;
  return (
    <ConversationView
      store={runtime.store} variant="upgrade"
      openAnswerPath={actions.openAnswerPath}
      openPreview={(source: MessageSource) => actions.openPreview({ sessionId: openId, artifact: { ...source } })}
      onShared={actions.onShared}
      entry={activeEntry ? { title: entryTitle(activeEntry), cardCollapsed } : null}
      flowTask={flowTask}
      onRestartEntry={() => restartEntry(props)}
      top={<><Recording {...props} /><EntryCard {...props} /></>}
    >
      <ShellComposer {...props} />
    </ConversationView>
  );
}

/** The start page until its own screen fills the slot: a heading over the large composer. */
export function InterimStartPage(props: SlotProps) {
  return (
    <div className="u-centre-column u-start" data-testid="intake">
      <h2>{T.startHeading}</h2>
      <ShellComposer {...props} large />
    </div>
  );
}
