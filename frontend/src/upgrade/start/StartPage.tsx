// The upgrade UI's start page with no conversation open: greeting, the
// attention radar beside the most urgent to-dos, the intent launcher and the
// large composer; the attention detail and the preparation screen that fill
// the same centre.
import { useCallback, useEffect, useMemo, useRef } from 'react';
import { Composer, type ComposerStore } from '../../shared/composer/Composer';
import { errorMessage } from '../../shared/errors';
import { intentLine, type Intent as IconIntent } from '../../shared/intentIcons';
import { PreparationScreen } from '../../shared/preparation/PreparationScreen';
import { showsPreparation } from '../../shared/preparation/model';
import { AttentionDetail } from '../../shared/startPage/AttentionDetail';
import { AttentionRadar } from '../../shared/startPage/AttentionRadar';
import {
  canSendDetail, chooseIntent, composerPlaceholder, detailMessage, launcherIntents, radarItems, standingItems,
  startHeader, startLayout, visibleTodos, type AttentionItem,
} from '../../shared/startPage/model';
import { START_TEXT as T } from '../../shared/startPage/strings';
import { TodoRows } from '../../shared/startPage/TodoRows';
import { shallowArrayEqual, useStoreSelector } from '../../shared/store';
import type { SlotProps } from '../shell/slots';
import { ShellComposer } from '../shell/ConversationSlot';
import { openTodoConversation } from '../workpanel/entries';
import { openAttentionItem } from './attention';
import { startServices } from './services';
import { runtimeLine } from '../../shared/displayText';

const QUIET_MS = 3000;

/** Reloads silently on window focus after 3 s without input, and on a workspace sync. */
function useQuietReload(reload: () => void): void {
  const latest = useRef(reload);
  latest.current = reload;
  useEffect(() => {
    let lastInput = Date.now();
    const input = () => {
      lastInput = Date.now();
    };
    const focus = () => {
      if (Date.now() - lastInput >= QUIET_MS) latest.current();
    };
    const synced = () => latest.current();
    window.addEventListener('pointerdown', input, true);
    window.addEventListener('keydown', input, true);
    window.addEventListener('focus', focus);
    window.addEventListener('quor:workspace-synced', synced);
    return () => {
      window.removeEventListener('pointerdown', input, true);
      window.removeEventListener('keydown', input, true);
      window.removeEventListener('focus', focus);
      window.removeEventListener('quor:workspace-synced', synced);
    };
  }, []);
}

/** Keeps the shell's preparation flag in step with the loop while the start view shows. */
function usePreparation({ runtime, shell, actions }: SlotProps) {
  const services = startServices(runtime, () => shell.getState().identityKey, () => shell.bumpActionRevision());
  const loop = services.preparation;
  const identity = useStoreSelector(shell, (s) => s.identityKey);
  const first = useRef(true);
  useEffect(() => {
    if (first.current) {
      first.current = false;
      return;
    }
    loop.reset();
  }, [identity, loop]);
  useEffect(() => {
    loop.show();
    const follow = () => shell.update({ overviewPreparing: showsPreparation(loop.getState()) });
    follow();
    const off = loop.subscribe(follow);
    return () => {
      off();
      loop.hide();
    };
  }, [loop, shell]);
  void actions;
  return services;
}

export function StartPage(props: SlotProps) {
  const { runtime, shell, actions } = props;
  const { store } = runtime;
  const RecordButton = props.slots.recordButton;
  const { feed } = usePreparation(props);
  const feedState = useStoreSelector(feed, (s) => s.feed);
  const todos = useStoreSelector(feed, (s) => s.todos);
  const completing = useStoreSelector(feed, (s) => s.completing);
  const intents = useStoreSelector(store, (s) => s.intents as IconIntent[], shallowArrayEqual);
  const selected = useStoreSelector(store, (s) => s.selectedIntent);
  const identity = useStoreSelector(shell, (s) => s.identityKey);
  const revision = useStoreSelector(shell, (s) => s.actionRevision);

  useEffect(() => {
    void feed.loadFeed();
  }, [feed, identity]);
  useEffect(() => {
    void feed.loadTodos();
  }, [feed, identity, revision]);
  useQuietReload(useCallback(() => {
    void feed.loadFeed();
    void feed.loadTodos();
  }, [feed]));

  const items = radarItems(feedState);
  const standing = standingItems(feedState);
  const layout = startLayout(items.length, todos.length);
  const header = startHeader(items.length);
  const shown = useMemo(() => visibleTodos(todos, items.length > 0), [todos, items.length]);

  const open = (item: AttentionItem) => openAttentionItem({ store, shell, feed, actions }, item);

  const choose = async (intent: IconIntent) => {
    const choice = chooseIntent(selected, intent.id);
    if (choice.kind === 'select') {
      store.selectIntent(choice.selected);
      return;
    }
    try {
      await store.startRun({ text: T.weeklyText, intentId: 'weekly', hidden: true });
    } catch (e) {
      actions.toast(T.weeklyFailed(errorMessage(e)));
    }
  };

  const launcher = (
    <section className="u-launcher" aria-label={T.launcherTitle}>
      {layout === 'board' && <h3>{T.launcherTitle}</h3>}
      <div className="u-launcher-intents">
        {launcherIntents(intents).map((intent) => {
          const Icon = intent.icon;
          return (
            <button key={intent.id} type="button" className="q-chip u-intent-chip" data-key={intent.id} aria-pressed={selected === intent.id}
              title={intentLine(intent.title)} onClick={() => void choose(intent)}>
              <Icon size={14} aria-hidden /><span className="q-clamp q-clamp-1">{intentLine(intent.title)}</span>
            </button>
          );
        })}
        {/* The recording button ends the launcher row. */}
        <RecordButton {...props} />
      </div>
    </section>
  );

  return (
    <div className={`u-start u-start-${layout}`} data-testid="start-page" data-layout={layout}>
      {/* The radar and the to-dos scroll; the launcher and the composer under them stay in view. */}
      <div className="u-start-scroll">
        <header className="u-start-header">
          <h2>{header.title}</h2>
          <p className="q-muted">{header.sub}</p>
        </header>
        {layout === 'board' && (
          <div className={`u-start-board${items.length > 0 && shown.length > 0 ? ' u-two' : ''}`}>
            {(items.length > 0 || standing.length > 0) && <AttentionRadar items={items} standing={standing} onOpen={(i) => void open(i)} />}
            {shown.length > 0 && (
              <TodoRows items={shown} total={todos.length} completing={completing}
                onOpenOrigin={(item) => openTodoConversation({ runtime, shell }, actions.openSession, item)}
                onComplete={(item) => void feed.complete(item).then((err) => { if (err) actions.toast(err); })} />
            )}
          </div>
        )}
      </div>
      <div className="u-start-dock">
        {launcher}
        {/* The start page's draft keeps its files, not its text. */}
        <ShellComposer {...props} large draftText={false} recordButton={false} placeholder={composerPlaceholder(intents, selected)} />
      </div>
    </div>
  );
}

/** The detail of a conversation attention item (or the not-available text of an S2M one). */
export function AttentionDetailPage({ runtime, shell }: SlotProps) {
  const entry = useStoreSelector(shell, (s) => s.attentionItem as { item: AttentionItem; error: string | null } | null);
  const skills = useStoreSelector(shell, (s) => s.skills);
  const { store } = runtime;
  const item = entry?.item ?? null;
  // The shared composer (text and files); a message from it starts a run about the item, its lines first.
  const about = useMemo<ComposerStore | null>(() => (item ? {
    getState: store.getState, subscribe: store.subscribe, api: store.api,
    sendCurrentMessage: (opts) => store.sendCurrentMessage(opts),
    abortCurrentRun: () => store.abortCurrentRun(),
    startRun: async (opts) => {
      if (!canSendDetail(opts.text ?? '', opts.files?.length ?? 0)) return null;
      const snapshot = await store.startRun({
        // The message's own intent: the one chosen on the start page is for that page's composer.
        ...opts, text: detailMessage(item, opts.text ?? ''), intentId: opts.intentId || 'question',
      });
      shell.update({ attentionItem: null });
      return snapshot;
    },
  } : null), [store, shell, item]);
  if (!entry || !item || !about) return null;
  return (
    <div className="u-centre-column u-attention">
      <AttentionDetail item={item} error={entry.error} onBack={() => shell.update({ attentionItem: null })}
        composer={<Composer store={about} drafts={runtime.drafts} variant="upgrade" runtimeSkills={skills} draftText={false} placeholder={T.detailPlaceholder} onBeforeStart={() => shell.collapseRight()} />} />
    </div>
  );
}

/** The preparation screen in place of the start page. */
export function PreparationPage(props: SlotProps) {
  const { preparation } = usePreparation(props);
  const name = useStoreSelector(props.runtime.store, (s) => runtimeLine(s.profile?.display_name ?? ''));
  return (
    <div className="u-centre-column">
      <PreparationScreen loop={preparation} displayName={name} />
    </div>
  );
}
