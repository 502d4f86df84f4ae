// The signed-in workbench: the rail, the centre chosen by the view rules and
// the right region, each region filled from the slot table.
import { useCallback, useMemo, useState } from 'react';
import { ComposerBus } from '../../shared/composer/bus';
import { openSessionId } from '../../shared/conversation/model';
import { useStoreSelector } from '../../shared/store';
import { SettingsFrame } from '../../shared/settings/SettingsFrame';
import { SlotBoundary } from '../../shared/ui/SlotBoundary';
import { ToastHost } from '../../shared/ui/ToastHost';
import { useLinkFailureToasts } from '../../shared/ui/linkFailures';
import type { UiRuntime } from '../../shared/uiRuntime';
import { Workbench } from '../layout/Workbench';
import { Rail } from '../rail/Rail';
import { SearchDialog } from '../search/SearchDialog';
import { PendingDrawerHost } from '../workpanel/slots';
import { chooseCentre, chooseRight } from './model';
import type { ShellStore } from './shellStore';
import type { ShellSlots, SlotProps } from './slots';
import { createActions, startFeedback, useSearchShortcut, useShellFollowers } from './useShell';

function Centre(props: SlotProps) {
  const { runtime, shell, slots } = props;
  const screen = useStoreSelector(runtime.store, (s) => s.screen);
  const sessionId = useStoreSelector(runtime.store, openSessionId);
  const sessionOpen = sessionId !== null;
  const activeView = useStoreSelector(shell, (s) => s.activeView);
  const flowTaskId = useStoreSelector(shell, (s) => s.flowTaskId);
  const activeEntry = useStoreSelector(shell, (s) => !!s.activeEntry);
  const preparing = useStoreSelector(shell, (s) => s.overviewPreparing);
  const attention = useStoreSelector(shell, (s) => !!s.attentionItem);
  const centre = chooseCentre({
    activeView, flowTaskId, activeEntry, screen, sessionOpen, overviewPreparing: preparing, attentionItemOpen: attention,
  });
  const Dock = slots.recordingDock;
  const View = {
    todo: slots.todo, objects: slots.objects, conversation: slots.conversation, preparation: slots.preparation,
    'attention-detail': slots.attentionDetail, 'start-page': slots.startPage,
  }[centre];
  return (
    <div className="u-centre-view" data-centre={centre} data-testid="centre-view">
      <SlotBoundary name={centre} resetKey={`${centre}:${sessionId ?? ''}`}><View {...props} /></SlotBoundary>
      <SlotBoundary name="recording-dock"><Dock {...props} /></SlotBoundary>
    </div>
  );
}

function Right(props: SlotProps) {
  const { runtime, shell, slots } = props;
  const screen = useStoreSelector(runtime.store, (s) => s.screen);
  const sessionOpen = useStoreSelector(runtime.store, (s) => openSessionId(s) !== null);
  const materials = useStoreSelector(shell, (s) => s.materials);
  const activeView = useStoreSelector(shell, (s) => s.activeView);
  const selection = useStoreSelector(shell, (s) => s.objectSelection);
  const activeEntry = useStoreSelector(shell, (s) => !!s.activeEntry);
  const flowTask = useStoreSelector(shell, (s) => s.flowTaskId !== null);
  const right = chooseRight({
    materialsOpen: materials.open, activeView, objectSelected: selection.selected, objectHasEntry: selection.hasEntry,
    activeEntry, startPage: screen === 'intake', sessionOpen: sessionOpen && screen !== 'intake', flowTask,
  });
  const panel = right.kind === 'materials'
    ? <slots.materialsPanel {...props} category={materials.category} search={materials.search} />
    : <slots.workPanel {...props} mode={right.mode} />;
  return <SlotBoundary name={right.kind === 'materials' ? 'materials' : 'work-panel'} resetKey={JSON.stringify(right)}>{panel}</SlotBoundary>;
}

export function Shell({ runtime, shell, slots }: {
  runtime: UiRuntime;
  shell: ShellStore;
  slots: ShellSlots;
}) {
  const composerBus = useMemo(() => new ComposerBus(), []);
  const actions = useMemo(() => createActions(runtime, shell, composerBus), [runtime, shell, composerBus]);
  const [searching, setSearching] = useState(false);
  const settings = useStoreSelector(shell, (s) => s.settings);
  const searchRequest = useStoreSelector(shell, (s) => s.searchRequest);
  useShellFollowers(runtime, shell);
  useLinkFailureToasts(runtime.store);
  const openSearch = useCallback(() => setSearching(true), []);
  useSearchShortcut(openSearch);
  const props: SlotProps = useMemo(() => ({ runtime, shell, actions, composerBus, slots }), [runtime, shell, actions, composerBus, slots]);
  const logout = () => shell.signOutFromSettings(() => runtime.logoutFromSettings());
  return (
    <div className="upgrade-frame">
      <Workbench
        shell={shell}
        left={<Rail {...props} onSearch={openSearch} onSettings={() => shell.openSettings()} onFeedback={() => startFeedback(runtime, shell)} />}
        centre={<Centre {...props} />}
        right={<Right {...props} />}
      />
      <PendingDrawerHost {...props} />
      {searching || searchRequest ? (
        <SlotBoundary name="search">
          <SearchDialog
            key={searchRequest?.seq ?? 0} {...props} initial={searchRequest}
            onClose={() => { setSearching(false); shell.closeSearch(); }}
          />
        </SlotBoundary>
      ) : null}
      {settings.open && (
        <SettingsFrame runtime={runtime} variant="upgrade" sections={slots.settingsSections} onClose={() => shell.closeSettings()}
          onLogout={logout} logoutError={settings.signOutError} />
      )}
      <ToastHost store={runtime.store} />
    </div>
  );
}
