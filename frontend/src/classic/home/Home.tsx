// The classic home screen: the intent home or the attention home, and the
// attention detail page.
import { ArrowLeft, Loader2, X } from 'lucide-react';
import { useMemo, useState } from 'react';
import { displayTitle, runtimeLine } from '../../shared/displayText';
import { createdDay, memberItem, splitTitle, standingMembers } from '../../shared/startPage/model';
import { START_TEXT } from '../../shared/startPage/strings';
import { errorMessage } from '../../shared/errors';
import { intentLine, type Intent } from '../../shared/intentIcons';
import { Composer, type ComposerStore } from '../../shared/composer/Composer';
import type { DraftStore } from '../../shared/storage';
import { shallowArrayEqual, useObservable, useStoreSelector } from '../../shared/store';
import type { WorkspaceStore } from '../../shared/workspaceStore';
import type { FrameController } from '../frame/controller';
import {
  attentionView, detailBody, detailEyebrow, detailHasComposer, detailMessage, intentAccent, offeredIntents, whichHome,
  type AttentionItem,
} from './model';
import { openFromHome } from './open';
import type { RadarLoader } from './radar';
import { HOME_TEXT as T, WEEKLY_PROMPT } from './strings';
import { FoldMark } from '../../shared/ui/Collapsible';

const selectIntents = (s: { intents: Intent[] }) => offeredIntents(s.intents);

function useIntentChoice(store: WorkspaceStore) {
  const intents = useStoreSelector(store, selectIntents, shallowArrayEqual);
  const selected = useStoreSelector(store, (s) => s.selectedIntent);
  const choose = (id: string) => {
    if (id === 'weekly') {
      void store.startRun({ intentId: 'weekly', hidden: true, text: WEEKLY_PROMPT, files: [] })
        .catch((e) => store.showToast(T.weeklyFailed(errorMessage(e))));
      return;
    }
    store.selectIntent(selected === id ? null : id);
  };
  const record = intents.find((i) => i.id === selected);
  return { intents, selected, record, choose };
}

function TaskBrief({ store, intent }: { store: WorkspaceStore; intent: Intent | undefined }) {
  const brief = typeof intent?.task_brief === 'string' ? intent.task_brief.trim() : '';
  if (!intent || !brief) return null;
  return (
    <div className="c-brief" data-testid="task-brief">
      <strong className="q-clamp q-clamp-1" title={intentLine(intent.title)}>{intentLine(intent.title)}</strong>
      <p className="q-clamp q-clamp-3" title={intentLine(brief)}>{intentLine(brief)}</p>
      <button type="button" className="q-icon" title={T.cancelTask} aria-label={T.cancelTask} onClick={() => store.selectIntent(null)}><X size={14} /></button>
    </div>
  );
}

function AttentionRow({ item, onOpen }: { item: AttentionItem; onOpen: (item: AttentionItem) => void }) {
  return (
    <li className="c-radar-row" data-key={String(item.item_id ?? '')}>
      <button type="button" onClick={() => onOpen(item)}>
        <strong className="q-clamp">{displayTitle(item.title ?? '')}</strong>
        {item.next_action && <span className="q-clamp q-clamp-1">{displayTitle(item.next_action)}</span>}
      </button>
    </li>
  );
}

function StandingRow({ item, onOpen }: { item: AttentionItem; onOpen: (item: AttentionItem) => void }) {
  const [open, setOpen] = useState(false);
  const [all, setAll] = useState(false);
  const { members, more } = standingMembers(item, all);
  return (
    <li className="c-standing-row" data-key={item.item_id}>
      <button type="button" className="c-standing-head" aria-expanded={open} onClick={() => setOpen(!open)}><FoldMark /><span className="q-clamp">{displayTitle(item.title ?? '')}</span></button>
      {open && (
        <div className="c-standing-body">
          {item.why_now && <p className="c-muted q-clamp q-clamp-3" title={displayTitle(item.why_now)}>{displayTitle(item.why_now)}</p>}
          <ul>
            {members.map((m, i) => (
              <li key={String(m.object_id ?? i)}>
                <span className="q-clamp">{displayTitle(m.name ?? '')}</span>
                {m.source_created_at && <small className="c-muted"> {START_TEXT.createdAt(createdDay(m.source_created_at))}</small>}
                {m.destination?.kind === 'object' && (
                  <button type="button" className="q-link" onClick={() => onOpen(memberItem(item, m))}>{START_TEXT.goObject}</button>
                )}
              </li>
            ))}
          </ul>
          {more && <button type="button" className="q-link" onClick={() => setAll(true)}>{more}</button>}
        </div>
      )}
    </li>
  );
}

export function Home({ store, frame, radar, drafts }: {
  store: WorkspaceStore;
  frame: FrameController;
  radar: RadarLoader;
  drafts: DraftStore;
}) {
  const { feed, loading, error } = useObservable(radar);
  const skills = useStoreSelector(frame.skills, (s) => s.list);
  const profile = useStoreSelector(store, (s) => s.profile);
  const { intents, selected, record, choose } = useIntentChoice(store);
  const home = whichHome(feed, error);
  const placeholderOf = (fallback: string) => (intentLine(record?.placeholder) || fallback);

  if (home === 'intent') {
    return (
      <section className="c-home c-intent-home" data-testid="intent-home">
        {/* The cards scroll; the composer under them stays in view. */}
        <div className="c-home-scroll">
          <p className="c-greeting">{T.greeting}{runtimeLine(profile?.display_name ?? '')}</p>
          <h1>{T.intentHeading}</h1>
          <p className="c-muted">{T.intentLine}</p>
          <ul className="c-intent-grid" data-testid="intent-list">
            {intents.map((intent) => {
              const Icon = intent.icon;
              return (
                <li key={intent.id}>
                  <button type="button" data-key={intent.id} aria-pressed={selected === intent.id}
                    className={`c-intent-card ${intentAccent(intent.id)}${selected === intent.id ? ' q-active' : ''}`} onClick={() => choose(intent.id)}>
                    {/* One box inside the button: WebKit centres a button's content as a block. */}
                    <span className="c-intent-body" title={intentLine(intent.title)}><Icon size={18} /><strong className="q-clamp">{intentLine(intent.title)}</strong><span className="q-clamp q-clamp-3">{intentLine(intent.helper)}</span></span>
                  </button>
                </li>
              );
            })}
          </ul>
        </div>
        <div className="c-home-dock">
          <TaskBrief store={store} intent={record} />
          <Composer store={store} drafts={drafts} variant="classic" runtimeSkills={skills} large placeholder={placeholderOf(T.intentPlaceholder)} />
        </div>
      </section>
    );
  }

  const view = attentionView(feed, error, loading);
  const open = (item: AttentionItem) => void openFromHome(store, frame, item);
  return (
    <section className="c-home c-attention-home" data-testid="attention-home">
      {/* The radar scrolls; the intents and the composer under it stay in view. */}
      <div className="c-home-scroll">
        <header className="c-radar-head">
          <div>
            <small>{T.radarCaption}</small>
            <h1>{view.heading}</h1>
          </div>
          <span className="c-muted">{view.date}</span>
        </header>
        {view.loadingLine && <p className="c-muted"><Loader2 size={14} className="q-spin" /> {T.loading}</p>}
        {view.items.length > 0 && (
          <ul className="c-radar" data-testid="radar-items">
            {view.items.map((item, i) => <AttentionRow key={String(item.item_id ?? i)} item={item} onOpen={open} />)}
          </ul>
        )}
        {view.standing.length > 0 && (
          <section className="c-standing" data-testid="standing">
            <h3>{T.standingHeading(view.standing.length)}</h3>
            <ul>{view.standing.map((item, i) => <StandingRow key={String(item.item_id ?? i)} item={item} onOpen={open} />)}</ul>
          </section>
        )}
        {view.emptyText && <p className="c-muted" data-testid="radar-empty">{view.emptyText}</p>}
      </div>
      <div className="c-home-dock">
        <div className="c-pills">
          {intents.map((intent) => (
            <button type="button" key={intent.id} data-key={intent.id} aria-pressed={selected === intent.id}
              className={selected === intent.id ? 'c-pill q-active' : 'c-pill'} title={intentLine(intent.title)} onClick={() => choose(intent.id)}><span className="q-clamp q-clamp-1">{intentLine(intent.title)}</span></button>
          ))}
        </div>
        <TaskBrief store={store} intent={record} />
        <Composer store={store} drafts={drafts} variant="classic" runtimeSkills={skills} large placeholder={placeholderOf(T.attentionPlaceholder)} />
      </div>
    </section>
  );
}

export function AttentionDetail({ store, frame, item, error, drafts }: {
  store: WorkspaceStore;
  frame: FrameController;
  item: AttentionItem;
  error: string | null;
  drafts: DraftStore;
}) {
  const skills = useStoreSelector(frame.skills, (s) => s.list);
  // Messages from here start a conversation about the item: its lines come first.
  const about = useMemo<ComposerStore>(() => ({
    getState: store.getState, subscribe: store.subscribe, api: store.api,
    sendCurrentMessage: (opts) => store.sendCurrentMessage(opts),
    abortCurrentRun: () => store.abortCurrentRun(),
    startRun: async (opts) => {
      const message = detailMessage(item, opts.text ?? '', opts.files?.length ?? 0);
      if (message === null) return null;
      const snapshot = await store.startRun({ ...opts, text: message, intentId: store.getState().selectedIntent ?? 'question' });
      frame.closeDetail();
      return snapshot;
    },
  }), [store, frame, item]);
  return (
    <section className="c-home c-detail" data-testid="attention-detail">
      <button type="button" className="q-link c-back" onClick={() => frame.closeDetail()}><ArrowLeft size={14} />{T.back}</button>
      <small className="c-muted">{detailEyebrow(item)}</small>
      {/* A runtime's title: at most three lines, the whole of it in the tooltip, so the composer stays near. */}
      <h1 className="c-detail-title q-clamp q-clamp-3" title={displayTitle(item.title ?? '')}>{displayTitle(item.title ?? '')}</h1>
      <p className="c-detail-body" data-testid="detail-body">{detailBody(item, error)}</p>
      {detailHasComposer(item, error) && (
        <Composer store={about} drafts={drafts} variant="classic" runtimeSkills={skills} placeholder={T.detailPlaceholder} />
      )}
    </section>
  );
}
