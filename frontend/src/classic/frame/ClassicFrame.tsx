// The classic signed-in window: sidebar, centre and right panel with a
// remembered layout, the toast line and the settings dialog.
import { PanelLeftOpen, PanelRightOpen } from 'lucide-react';
import { useEffect, useRef, type PointerEvent as ReactPointerEvent } from 'react';
import { useElementWidth } from '../../shared/ui/useWidth';
import { showsPreparation } from '../../shared/preparation/model';
import { PreparationLoop } from '../../shared/preparation/preparationLoop';
import { PreparationScreen } from '../../shared/preparation/PreparationScreen';
import { pageStorage } from '../../shared/storage';
import { useObservable, useStoreSelector } from '../../shared/store';
import { SettingsFrame } from '../../shared/settings/SettingsFrame';
import { SETTINGS_SECTIONS } from '../../shared/settingsSections/bound';
import { SlotBoundary } from '../../shared/ui/SlotBoundary';
import type { UiRuntime } from '../../shared/uiRuntime';
import type { WorkspaceState } from '../../shared/workspace/types';
import { AllTodosHost, CockpitSlot } from '../cockpit/CockpitSlot';
import { shareOverview } from '../cockpit/services';
import { Conversation } from '../conversation/Conversation';
import { AttentionDetail, Home } from '../home/Home';
import { RadarLoader } from '../home/radar';
import { ClassicEntries } from '../overview/entries';
import { OverviewPanel } from '../overview/OverviewPanel';
import { Sidebar } from '../sidebar/Sidebar';
import { WorkbenchSlot } from '../workbench/WorkbenchSlot';
import { ExpandSidebarButton, RecordingsButton, RecordingsSlot } from '../recordings/RecordingsSlot';
import { FrameController, userKey } from './controller';
import { centreRoute, dragLeft, dragRight, frameWidths, HANDLE_PX } from './model';
import { FRAME_TEXT as T } from './strings';
import { ToastHost } from '../../shared/ui/ToastHost';
import { useLinkFailureToasts } from '../../shared/ui/linkFailures';
import { displayTitle, runtimeLine } from '../../shared/displayText';
import { text } from '../../shared/shape';

/** Who the radar belongs to: the signed-in user and the current company. */
export function radarOwner(s: WorkspaceState): string {
  const p = s.profile;
  return `${text(p?.user_id ?? p?.userId)}|${String(s.setupState?.current_company_slug ?? s.deploymentBinding?.company_slug ?? '')}`;
}

export interface ClassicPage {
  frame: FrameController;
  radar: RadarLoader;
  entries: ClassicEntries;
  /** The operating-overview preparation loop: one per page, so its one automatic restart is one per page. */
  preparation: PreparationLoop;
}

/** The frame controller, the radar, the entries and the preparation loop, made once per page beside the store. */
export function createClassicPage(runtime: UiRuntime): ClassicPage {
  const { store } = runtime;
  const frame = new FrameController(store, pageStorage(), window.innerWidth, () => runtime.logoutFromSettings());
  const radar = new RadarLoader(store.api, () => radarOwner(store.getState()));
  const entries = new ClassicEntries(store, frame, () => userKey(store.getState()));
  frame.skills.follow(store, userKey);
  shareOverview(runtime, () => entries.overview());
  const preparation = new PreparationLoop({
    async reloadOverview() {
      const overview = entries.overview();
      await overview.reload();
      const o = overview.getState().overview;
      return { entryCount: o?.entries.length ?? 0, exists: o?.exists ?? false };
    },
    getStatus: () => store.api.getOperatingOverviewBootstrapStatus(),
    start: (options) => store.api.startOperatingOverviewBootstrap(options),
  });
  let owner = userKey(store.getState());
  store.subscribe(() => {
    const next = userKey(store.getState());
    if (next === owner) return;
    owner = next;
    preparation.reset();
  });
  return { frame, radar, entries, preparation };
}

function Handle({ onDrag, label }: { onDrag: (percent: number) => void; label: string }) {
  const start = (e: ReactPointerEvent<HTMLDivElement>) => {
    const host = e.currentTarget.parentElement;
    if (!host) return;
    e.currentTarget.setPointerCapture(e.pointerId);
    const rect = host.getBoundingClientRect();
    const move = (ev: PointerEvent) => onDrag(((ev.clientX - rect.left) / rect.width) * 100);
    const target = e.currentTarget;
    const end = () => {
      target.removeEventListener('pointermove', move);
      target.removeEventListener('pointerup', end);
    };
    target.addEventListener('pointermove', move);
    target.addEventListener('pointerup', end);
  };
  return <div className="c-handle" role="separator" aria-label={label} onPointerDown={start} />;
}

export function ClassicFrame({ runtime, page }: { runtime: UiRuntime; page: ClassicPage }) {
  const { store } = runtime;
  const { frame, radar, entries, preparation } = page;
  const f = useObservable(frame);
  const screen = useStoreSelector(store, (s) => s.screen);
  const sessionId = useStoreSelector(store, (s) => s.activeSnapshot?.session?.session_id ?? null);
  const conversationOpen = !!sessionId;
  const identity = useStoreSelector(store, userKey);
  const overview = entries.overview();
  void identity;
  const memo = useStoreSelector(overview, (s) => s.overview);
  const memoLoading = useStoreSelector(overview, (s) => s.loading);
  const p = useObservable(preparation);
  const u = useObservable(runtime.updates);
  const updateBadge = !!u.update && u.status !== 'installed' && u.status !== 'latest';
  const waiting = showsPreparation({
    continued: f.skipWaiting || p.continued,
    overview: memo ? { entryCount: memo.entries.length, exists: memo.exists } : null,
    overviewLoading: memoLoading, starting: p.starting, status: p.status,
  });
  const route = centreRoute({
    recordingsOpen: f.recordingsOpen, workbenchOpen: !!f.workbench, entryActive: !!f.entry,
    onHome: screen !== 'run', conversationOpen, waiting,
  });
  const onHome = route === 'home';
  const routeRef = useRef(route);
  routeRef.current = route;
  useLinkFailureToasts(store);

  // While the home screen (or the waiting page in its place) shows, the
  // preparation loop polls the overview and the preparation status.
  const homeShown = route === 'home' || route === 'waiting';
  useEffect(() => {
    if (!homeShown) return undefined;
    preparation.show();
    return () => preparation.hide();
  }, [homeShown, preparation]);

  // The overview: read at mount (and for each new identity), on window focus and after a sync.
  useEffect(() => {
    void overview.reload();
  }, [overview]);
  useEffect(() => {
    const reload = () => void entries.reload();
    window.addEventListener('focus', reload);
    window.addEventListener('quor:workspace-synced', reload);
    return () => {
      window.removeEventListener('focus', reload);
      window.removeEventListener('quor:workspace-synced', reload);
    };
  }, [entries]);

  // The radar: read with its indicator on becoming home and on a change of
  // user or company; silently on window focus and after a sync while home.
  useEffect(() => {
    if (onHome) void radar.load();
  }, [onHome, radar]);
  useEffect(() => store.subscribe(() => {
    if (radar.ownerChanged() && routeRef.current === 'home') void radar.load();
  }), [store, radar]);
  useEffect(() => {
    const silent = () => {
      if (routeRef.current === 'home') void radar.load(true);
    };
    window.addEventListener('focus', silent);
    window.addEventListener('quor:workspace-synced', silent);
    return () => {
      window.removeEventListener('focus', silent);
      window.removeEventListener('quor:workspace-synced', silent);
    };
  }, [radar]);

  const frameRef = useRef<HTMLDivElement>(null);
  const frameWidth = useElementWidth(frameRef);
  // The panels' widths in pixels for the frame's width as it is now; the centre takes the rest.
  const { left, right } = frameWidths(f.layout, frameWidth);
  const handle = `${HANDLE_PX}px`;
  const columns = [left > 0 ? `${left}px` : null, left > 0 ? handle : null, 'minmax(0, 1fr)', right > 0 ? handle : null, right > 0 ? `${right}px` : null]
    .filter(Boolean).join(' ');
  const width = () => frameRef.current?.getBoundingClientRect().width || window.innerWidth;

  let centreView;
  if (route === 'recordings') {
    centreView = <RecordingsSlot runtime={runtime} frame={frame} />;
  } else if (route === 'workbench' && f.workbench) {
    centreView = <WorkbenchSlot runtime={runtime} frame={frame} request={f.workbench} overview={overview} openEntry={(e) => void entries.choose(e)} />;
  } else if (route === 'conversation') centreView = <Conversation store={store} frame={frame} entries={entries} drafts={runtime.drafts} />;
  else if (route === 'waiting') centreView = <PreparationScreen loop={preparation} displayName={runtimeLine(store.getState().profile?.display_name ?? '')} />;
  else if (f.detail) centreView = <AttentionDetail key={f.detail.item.item_id} store={store} frame={frame} item={f.detail.item} error={f.detail.error} drafts={runtime.drafts} />;
  else centreView = <Home store={store} frame={frame} radar={radar} drafts={runtime.drafts} />;

  return (
    <div className="classic-frame c-frame" ref={frameRef} data-testid="main-screen" data-route={route} style={{ gridTemplateColumns: columns }}>
      {left > 0 && (
        <>
          <SlotBoundary name="sidebar">
            <Sidebar store={store} frame={frame} updateBadge={updateBadge} recordings={<RecordingsButton runtime={runtime} frame={frame} />}
              overview={<OverviewPanel overview={overview} activeId={f.entry?.id ?? null} onChoose={(e) => void entries.choose(e)} />} />
          </SlotBoundary>
          <Handle label="调整侧栏宽度" onDrag={(p) => frame.reportSizes(dragLeft(frame.getState().layout, p, width()))} />
        </>
      )}
      <main className="c-centre"><SlotBoundary name={route} resetKey={`${route}:${sessionId ?? ''}:${f.detail?.item.item_id ?? ''}`}>{centreView}</SlotBoundary></main>
      {right > 0 && (
        <>
          <Handle label="调整驾驶舱宽度" onDrag={(p) => frame.reportSizes(dragRight(frame.getState().layout, p, width()))} />
          <SlotBoundary name="cockpit"><CockpitSlot runtime={runtime} frame={frame} /></SlotBoundary>
        </>
      )}
      {f.layout.leftCollapsed && (
        <ExpandSidebarButton runtime={runtime} label={T.expandLeft} icon={<PanelLeftOpen size={16} />} onClick={() => frame.collapse('left', false)} />
      )}
      {f.layout.rightCollapsed && (
        <button type="button" className="c-float c-float-right" title={T.expandRight} aria-label={T.expandRight} onClick={() => frame.collapse('right', false)}>
          <PanelRightOpen size={16} />
        </button>
      )}
      <ToastHost store={runtime.store} />
      <SlotBoundary name="all-todos"><AllTodosHost runtime={runtime} frame={frame} /></SlotBoundary>
      {f.settingsOpen && (
        <SettingsFrame runtime={runtime} variant="classic" sections={SETTINGS_SECTIONS} onClose={() => frame.closeSettings()}
          onLogout={() => frame.logout()} logoutError={f.logoutError} />
      )}
    </div>
  );
}

