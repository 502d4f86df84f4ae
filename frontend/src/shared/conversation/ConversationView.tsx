// The open conversation: header, messages with each run's step group, the
// answers with their actions, and the live run. The list selects the rows'
// messages and what they show of the session once and hands them down, so a
// store change costs a few selections however long the conversation is;
// finished rows are memoised and skip, and only the live row follows the
// store (once per frame) by itself.
import { createContext, memo, useCallback, useContext, useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { text } from '../shape';
import { AnswerRenderer } from '../answer/AnswerRenderer';
import { AnswerBoundary, SlotBoundary } from '../ui/SlotBoundary';
import type { MaterialLink } from '../answer/links';
import { FeedbackWidget } from '../feedback/FeedbackWidget';
import { SessionFeedback } from '../feedback/session';
import type { Message, MessageSource, Snapshot } from '../reducer';
import { ShareDialogView } from '../share/ShareDialogView';
import type { ShareTarget } from '../share/model';
import { shallowArrayEqual, shallowEqual, useStoreSelector, type Readable } from '../store';
import type { WorkspaceStore } from '../workspaceStore';
import type { WorkspaceState } from '../workspace/types';
import { cleanAnswerText, cleanGrowing, type CleanedPrefix } from '../answer/answerText';
import { copyText } from '../ui/copy';
import { usePassing } from '../ui/usePassing';
import { Copy } from 'lucide-react';
import { useEscape } from '../ui/escape';
import { Dialog } from '../ui/Dialog';
import { NameDialog } from '../ui/NameDialog';
import { Menu, MenuItem } from '../ui/Menu';
import { atEnd, followTo, placeOnChange, type ListShows } from './follow';
import { avatarInitial } from '../avatar';
import { FrameStore } from './frameStore';
import { messageById, messageIds, sameMessage } from './model';
import { StepGroup } from './StepGroup';
import { CONVERSATION_TEXT as T } from './strings';
import { fullLocalTime, relativeTime } from '../time/format';
import { cleanText, displayTitle, storedText, type RuntimeText, type ShownSource } from '../displayText';
import {
  answerActions, answerBody, emptyUserMessageText, headerSubtitle, headerTitle, publishFailureNotice,
  registerClick, senderName, sourceChipSize, storedTitle, streamPlacement,
} from './view';

export type ConversationVariant = 'upgrade' | 'classic';

/** What the view needs of the workspace store. */
export type ConversationStore = Readable<WorkspaceState> & Pick<WorkspaceStore, 'api' | 'renameSession' | 'showToast'>;

export interface ConversationViewProps {
  store: ConversationStore;
  variant?: ConversationVariant;
  /** The feedback data of the open conversation; one is made when not given. */
  feedback?: SessionFeedback;
  /** A local path in an answer (the work panel resolves it). */
  openAnswerPath?: (path: string) => void;
  /** A source chip of a user message. */
  openPreview?: (source: MessageSource) => void;
  /** The link of a ready share, so output rows can show it. */
  onShared?: (url: string) => void;
  /** An active operating-overview entry: its title and whether its state card is collapsed. */
  entry?: { title: string; cardCollapsed: boolean } | null;
  onRestartEntry?: () => void;
  /** A business-flow task is shown in the view. */
  flowTask?: boolean;
  /** Above the messages, scrolling with them: the recording card, the entry's state card, the flow task. */
  top?: ReactNode;
  /** Under the list: the composer. */
  children?: ReactNode;
}

interface RowContext {
  store: ConversationStore;
  /** The store as the live run's rows read it: at most one change per frame. */
  frameStore: Readable<WorkspaceState>;
  variant: ConversationVariant;
  feedback: SessionFeedback;
  openAnswerPath?: (path: string) => void;
  openPreview?: (source: MessageSource) => void;
  onMaterialAction: (link: MaterialLink) => Promise<unknown>;
  share: (target: ShareTarget) => void;
  openFullView: (messageId: string) => void;
}

const Ctx = createContext<RowContext | null>(null);
const useRow = () => useContext(Ctx)!;

/** Where the live run shows: "empty", "trailing" or "msg:<id>". */
function placementKey(s: WorkspaceState): string {
  const snap = s.activeSnapshot;
  const p = streamPlacement(snap?.conversation ?? [], snap?.session?.status === 'running');
  return p.kind === 'message' ? `msg:${p.messageId}` : p.kind;
}

const running = (s: WorkspaceState) => s.activeSnapshot?.session?.status === 'running';

/** The id of the message the live run streams into, if any. */
function liveMessageId(s: WorkspaceState): string | null {
  const snap = s.activeSnapshot;
  const p = streamPlacement(snap?.conversation ?? [], snap?.session?.status === 'running');
  return p.kind === 'message' ? p.messageId : null;
}

const NO_ROWS: readonly (Message | null)[] = Object.freeze([]);

/**
 * The message of each row, in list order; the live row's place holds null, as
 * that row follows the store by itself, so a streamed delta leaves this list
 * equal element by element.
 */
function rowMessages(s: WorkspaceState): readonly (Message | null)[] {
  const conversation = s.activeSnapshot?.conversation;
  if (!conversation || conversation.length === 0) return NO_ROWS;
  const liveId = liveMessageId(s);
  return conversation.map((m) => (m.id === liveId ? null : messageById(s, m.id) ?? null));
}

/** `next` with each message equal to one in `shown` replaced by that one. */
function keepUnchanged(shown: readonly (Message | null)[], next: readonly (Message | null)[]): readonly (Message | null)[] {
  if (shown.length === 0) return next;
  const byId = new Map<string, Message>();
  for (const m of shown) if (m) byId.set(m.id, m);
  let changed = false;
  const out = next.map((m) => {
    const old = m ? byId.get(m.id) : undefined;
    if (old && old !== m && sameMessage(old, m!)) { changed = true; return old; }
    return m;
  });
  return changed ? out : next;
}

/** What an answer's actions need of the session record; other changes to it leave the answers alone. */
const answerSession = (s: WorkspaceState) => {
  const session = s.activeSnapshot?.session;
  if (!session) return null;
  const profile = typeof session.user_profile === 'object' && session.user_profile ? session.user_profile as Record<string, unknown> : null;
  return { session_id: session.session_id, status: session.status, userId: profile ? text(profile.user_id) : '' };
};
type AnswerSession = ReturnType<typeof answerSession>;

/** What the rows show of the session, selected once for the whole list. */
interface RowShared {
  running: boolean;
  session: AnswerSession;
  runtime: unknown;
  userName: string;
  userInitial: string;
  /** How many sources the session holds (an empty question names them). */
  sessionSources: number;
}

function rowShared(s: WorkspaceState): RowShared {
  const session = s.activeSnapshot?.session;
  const profile = session?.user_profile;
  const userName = displayTitle(profile?.display_name ?? '');
  const env = session?.source_envelopes;
  return {
    running: running(s),
    session: answerSession(s),
    runtime: session?.agent_runtime,
    userName,
    userInitial: avatarInitial(profile, userName),
    sessionSources: Array.isArray(env) ? env.length : 0,
  };
}

const sameRowShared = (a: RowShared, b: RowShared) =>
  a.running === b.running && shallowEqual(a.session, b.session) && Object.is(a.runtime, b.runtime)
  && a.userName === b.userName && a.userInitial === b.userInitial && a.sessionSources === b.sessionSources;

/** A store that never changes: what a row that is not live "follows". */
const STILL: Readable<WorkspaceState> = { getState: () => STILL_STATE, subscribe: () => () => {} };
const STILL_STATE = {} as WorkspaceState;
const nothing = () => null;

/** The selection while `live`, else null without a subscription to the store. */
function useWhileLive<T>(live: boolean, store: Readable<WorkspaceState>, selector: (s: WorkspaceState) => T, equal?: (a: T | null, b: T | null) => boolean): T | null {
  return useStoreSelector<WorkspaceState, T | null>(live ? store : STILL, live ? selector : nothing, equal);
}

function CopyButton({ text, label, title, className }: { text: () => string; label: ReactNode; title?: string; className?: string }) {
  const [result, setResult] = usePassing<string>();
  return (
    <button type="button" className={className} title={title} aria-label={title}
      onClick={() => void copyText(text()).then((ok) => setResult(ok ? T.copied : T.copyFailed, 1_600))}>
      {result ?? label}
    </button>
  );
}

function SourceChips({ sources }: { sources: readonly MessageSource[] }) {
  const { openPreview } = useRow();
  if (sources.length === 0) return null;
  return (
    <ul className="q-source-chips">
      {sources.map((s) => {
        const size = sourceChipSize(s);
        return (
          <li key={s.source_id}>
            <button type="button" className="q-source-chip" data-kind={s.kind} onClick={() => openPreview?.(s)}>
              <span className="q-source-name">{displayTitle(s.file_name)}</span>
              {size && <span className="q-source-size">{size}</span>}
            </button>
          </li>
        );
      })}
    </ul>
  );
}

/** What a user bubble shows: the message's text, the time it was sent and its files. */
interface UserMessage {
  text?: RuntimeText;
  created_at?: unknown;
  sources?: readonly MessageSource[];
}

function UserBubble({ message, shared }: { message: UserMessage; shared: RowShared }) {
  const sources = message.sources ?? [];
  const text = cleanText(message.text ?? '') || emptyUserMessageText(sources.length, shared.sessionSources);
  const name = shared.userName;
  const initial = shared.userInitial;
  return (
    <article className="q-message q-message-user" data-testid="message-user">
      <header className="q-message-meta">
        <span className="q-avatar" aria-hidden="true">{initial}</span>
        <span className="q-message-name" title={name}>{name}</span>
        <time title={fullLocalTime(message.created_at)}>{relativeTime(message.created_at, Date.now())}</time>
      </header>
      <p className="q-bubble" data-selectable>{text}</p>
      <SourceChips sources={sources} />
      <CopyButton className="q-icon q-message-copy" text={() => storedText(message.text)} label={<Copy size={14} aria-hidden />} title={T.copyUserMessage} />
    </article>
  );
}

/** The live run's step-group inputs, read only by the row that shows them. */
const activeSnapshot = (s: WorkspaceState) => s.activeSnapshot;

function useLiveRun(store: Readable<WorkspaceState>, live: boolean) {
  const snap = useWhileLive(live, store, activeSnapshot);
  return snap ? {
    tools: snap.agentStream.tools,
    progress: snap.progressSteps,
    diagnostics: snap.runDiagnostics,
    developerDetail: snap.agentStream.developerDetail,
    streamCompleted: snap.agentStream.completed,
    output: snap.agentStream.output,
  } : null;
}

function LiveSteps({ liveRun, isRunning }: { liveRun: NonNullable<ReturnType<typeof useLiveRun>>; isRunning: boolean }) {
  return (
    <StepGroup tools={liveRun.tools} progress={liveRun.progress} running={isRunning}
      diagnostics={liveRun.diagnostics} developerDetail={liveRun.developerDetail} />
  );
}

function SenderName({ traceId, runtime }: { traceId: string | null; runtime: unknown }) {
  const clicks = useRef<number[]>([]);
  const [shown, setShown] = useState(false);
  const onClick = () => {
    const { times, toggled } = registerClick(clicks.current, performance.now());
    clicks.current = times;
    if (!toggled || !traceId) return;
    setShown((v) => !v);
    void copyText(traceId);
  };
  return (
    <span className="q-message-name q-sender" data-testid="sender" onClick={onClick}>
      {senderName(runtime)}{shown && traceId ? T.traceSuffix(traceId) : ''}
    </span>
  );
}

/**
 * An answer's text as shown. While it grows (a live run), each new text is
 * cleaned from where the previous one's cleaning settled, not from its start.
 */
function useCleanedText(source: ShownSource, growing: boolean): string {
  const settled = useRef<CleanedPrefix | null>(null);
  return useMemo(() => {
    const raw = cleanText(source);
    if (!growing) {
      settled.current = null;
      return cleanAnswerText(raw);
    }
    const next = cleanGrowing(raw, settled.current);
    settled.current = next.settled;
    return next.text;
  }, [source, growing]);
}

const sameShared = (a: RowShared | null, b: RowShared | null) => a === b || (!!a && !!b && sameRowShared(a, b));

const AnswerRow = memo(function AnswerRow({ message, live, shared: listShared }: { message: Message; live: boolean; shared: RowShared }) {
  const ctx = useRow();
  const { feedback } = ctx;
  // The live row reads the session as it reads its message: through the frame store, so both move together.
  const shared = useWhileLive(live, ctx.frameStore, rowShared, sameShared) ?? listShared;
  const isRunning = shared.running;
  const session = shared.session;
  const liveRun = useLiveRun(ctx.frameStore, live);
  const sessionId = typeof session?.session_id === 'string' ? session.session_id : null;
  const traceId = typeof message.trace_id === 'string' && message.trace_id ? message.trace_id : null;
  const body = answerBody(message.failure, live && isRunning, liveRun ? liveRun.streamCompleted || message.completed === true : true);
  const actions = answerActions(message, sessionId);
  const text = useCleanedText(message.text, liveRun !== null);
  const finished = message as Message & { devToolsDetail?: unknown };
  const userId = session?.userId ?? '';

  return (
    <article className="q-message q-message-assistant" data-testid="message-assistant" data-key={message.id}
      data-completed={message.completed === true}>
      {liveRun
        ? <LiveSteps liveRun={liveRun} isRunning={isRunning} />
        : <StepGroup tools={message.tools} progress={message.progress} diagnostics={message.diagnostics} running={false}
          developerDetail={finished.devToolsDetail === true} />}
      <header className="q-message-meta"><SenderName traceId={traceId} runtime={listShared.runtime} /></header>
      {body.kind === 'failure' ? (
        <div className={`q-answer-failure q-clamp q-clamp-6${body.cancelled ? ' q-answer-cancelled' : ''}`} data-testid="answer-failure" title={body.message}>
          <span aria-hidden="true">{body.cancelled ? '✓' : '⚠'}</span> {body.message}
        </div>
      ) : (
        <div className="q-answer-body" onDoubleClick={actions.fullView ? () => ctx.openFullView(message.id) : undefined}>
          {!text && message.otherShape && body.kind === 'text' && <p className="q-muted" data-testid="answer-other-shape">{T.answerOtherShape}</p>}
          {text && (
            <AnswerBoundary text={text}><AnswerRenderer text={text} streaming={body.kind === 'distilling'} onOpenPath={ctx.openAnswerPath} onMaterialAction={ctx.onMaterialAction} /></AnswerBoundary>
          )}
          {body.kind === 'distilling' && <div className="q-distilling" role="status">{T.distilling}</div>}
        </div>
      )}
      {(actions.share || actions.copy || actions.feedback) && (
        <footer className="q-answer-actions">
          {actions.share && sessionId && (
            <button type="button" onClick={() => ctx.share({ kind: 'answer', session_id: sessionId, message_id: message.id })}>{T.shareLink}</button>
          )}
          {actions.copy && <CopyButton text={() => text} label={T.copyMarkdown} />}
          {actions.fullView && <span className="q-answer-hint">{T.fullViewHint}</span>}
          {actions.feedback && traceId && (
            <FeedbackWidget variant={ctx.variant} feedback={feedback} session={session} conversation={() => ctx.store.getState().activeSnapshot?.conversation ?? []}
              messageId={message.id} traceId={traceId} userId={userId} />
          )}
        </footer>
      )}
    </article>
  );
});

interface MessageRowProps {
  id: string;
  /** The row's message; the live row's is null, as it reads its own. */
  message: Message | null;
  live: boolean;
  shared: RowShared;
}

const MessageRow = memo(function MessageRow({ id, message: listMessage, live, shared }: MessageRowProps) {
  const { frameStore } = useRow();
  const select = useCallback((s: WorkspaceState) => messageById(s, id), [id]);
  const liveMessage = useWhileLive(live, frameStore, select);
  const message = live ? liveMessage : listMessage;
  if (!message) return null;
  return (
    <SlotBoundary name="message" resetKey={message} retry={false}>
      {message.role === 'user'
        ? <div data-key={id}><UserBubble message={message} shared={shared} /></div>
        : <AnswerRow message={message} live={live} shared={shared} />}
    </SlotBoundary>
  );
});

/** No messages yet: the session's last message, then the run's steps and its streaming reply. */
function EmptyConversation({ shared }: { shared: RowShared }) {
  const { frameStore: store, openAnswerPath, onMaterialAction } = useRow();
  const session = useStoreSelector(store, (s) => s.activeSnapshot?.session ?? null);
  const isRunning = useStoreSelector(store, running);
  const liveRun = useLiveRun(store, true);
  const lastText = session?.last_message_text;
  const envelopes = Array.isArray(session?.source_envelopes) ? (session.source_envelopes as MessageSource[]) : [];
  const raw = liveRun?.output ?? '';
  const output = useCleanedText(raw, true);
  return (
    <>
      {(storedText(lastText) !== '' || envelopes.length > 0) && <UserBubble message={{ text: lastText, sources: envelopes, created_at: session?.updatedAt }} shared={shared} />}
      {liveRun && <LiveSteps liveRun={liveRun} isRunning={isRunning} />}
      {output && (
        <article className="q-message q-message-assistant" data-testid="message-assistant">
          <AnswerBoundary text={output}><AnswerRenderer text={output} streaming={isRunning && !liveRun?.streamCompleted} onOpenPath={openAnswerPath} onMaterialAction={onMaterialAction} /></AnswerBoundary>
        </article>
      )}
    </>
  );
}

function TrailingRun() {
  const { frameStore: store } = useRow();
  const isRunning = useStoreSelector(store, running);
  const liveRun = useLiveRun(store, true);
  return liveRun ? <div className="q-trailing-run"><LiveSteps liveRun={liveRun} isRunning={isRunning} /></div> : null;
}

function FullView({ messageId, onClose }: { messageId: string; onClose: () => void }) {
  const ctx = useRow();
  const message = useStoreSelector(ctx.store, (s) => messageById(s, messageId));
  const sessionId = useStoreSelector(ctx.store, (s) => s.activeSnapshot?.session?.session_id ?? null);
  const raw = message?.text ?? '';
  const text = useMemo(() => cleanAnswerText(cleanText(raw)), [raw]);
  if (!message) return null;
  return (
    <Dialog title={T.fullViewTitle} className="q-dialog q-full-view" onClose={onClose} closeLabel={T.close}
      footer={(
        <>
          {sessionId && (
            <button type="button" onClick={() => ctx.share({ kind: 'answer', session_id: sessionId, message_id: message.id })}>{T.shareLink}</button>
          )}
          <CopyButton text={() => text} label={T.copyMarkdown} />
        </>
      )}>
        <p className="q-frame-subtitle">{T.fullViewSubtitle}</p>
        <div className="q-dialog-body">
          <AnswerBoundary text={text}><AnswerRenderer text={text} onOpenPath={ctx.openAnswerPath} onMaterialAction={ctx.onMaterialAction} /></AnswerBoundary>
        </div>
    </Dialog>
  );
}

function Header({ store, entry, flowTask, onRestartEntry, variant }: Pick<ConversationViewProps, 'store' | 'entry' | 'flowTask' | 'onRestartEntry'> & { variant: ConversationVariant }) {
  const session = useStoreSelector(store, (s) => s.activeSnapshot?.session ?? null);
  const [renaming, setRenaming] = useState(false);
  const [copied, setCopied] = usePassing<string>();
  const input = { session, flowTask, entryTitle: entry?.title ?? null, entryCardCollapsed: entry?.cardCollapsed };
  const title = headerTitle(input);
  const subtitle = variant === 'classic' && !entry && session?.session_kind === 'adhoc' ? T.classicAdhocSubtitle : headerSubtitle(input);
  const sessionId = typeof session?.session_id === 'string' ? session.session_id : null;
  return (
    <header className="q-conversation-header">
      <div className="q-conversation-titles">
        <h2 data-testid="conversation-title" title={title}>{title}</h2>
        {subtitle && <p className="q-conversation-subtitle">{subtitle}</p>}
      </div>
      {entry && (
        <button type="button" className="q-restart-entry" title={T.restartEntryHint} onClick={onRestartEntry}>{T.restartEntry}</button>
      )}
      {sessionId && (
        <div className="q-title-menu">
          <Menu label={T.titleMenu} trigger={<button type="button" className="q-icon" aria-label={T.titleMenu}>⋯</button>}>
            <MenuItem keepOpen onSelect={() => { void copyText(title).then((ok) => setCopied(ok ? T.copied : T.copyFailed, 1_600)); }}>{copied ?? T.copyTitle}</MenuItem>
            <MenuItem onSelect={() => setRenaming(true)}>{T.renameTitle}</MenuItem>
          </Menu>
        </div>
      )}
      {renaming && sessionId && (
        <NameDialog title={T.renameDialogTitle} placeholder={T.renamePlaceholder} initial={storedTitle(session)}
          onConfirm={(t) => store.renameSession(sessionId, t)} onClose={() => setRenaming(false)} />
      )}
    </header>
  );
}

const presentTraceIds = (snap: Snapshot | null): string[] =>
  (snap?.conversation ?? []).map((m) => m.trace_id).filter((t): t is string => typeof t === 'string' && t !== '');

export function ConversationView(props: ConversationViewProps) {
  const { store, variant = 'upgrade', openAnswerPath, openPreview, onShared, entry, flowTask, onRestartEntry, top, children } = props;
  const [ownFeedback] = useState(() => props.feedback ?? new SessionFeedback(store.api as unknown as ConstructorParameters<typeof SessionFeedback>[0]));
  const feedback = props.feedback ?? ownFeedback;
  const ids = useStoreSelector(store, messageIds, shallowArrayEqual);
  // A conversation read again brings new objects for every message; an unchanged
  // message keeps the one its row already shows, so only changed rows redraw.
  const shownRows = useRef<readonly (Message | null)[]>(NO_ROWS);
  const selectRows = useCallback((s: WorkspaceState) => keepUnchanged(shownRows.current, rowMessages(s)), []);
  const messages = useStoreSelector(store, selectRows, shallowArrayEqual);
  shownRows.current = messages;
  const shared = useStoreSelector(store, rowShared, sameRowShared);
  const placement = useStoreSelector(store, placementKey);
  const sessionId = useStoreSelector(store, (s) => s.activeSnapshot?.session?.session_id ?? null);
  const notice = useStoreSelector(store, (s) => publishFailureNotice(s.activeSnapshot?.session), (a, b) => (a === null) === (b === null));
  const lastHasText = useStoreSelector(store, (s) => {
    const c = s.activeSnapshot?.conversation;
    return !!c && c.length > 0 && storedText(c[c.length - 1].text) !== '';
  });
  const [share, setShare] = useState<ShareTarget | null>(null);
  const [fullView, setFullView] = useState<string | null>(null);
  const scroller = useRef<HTMLDivElement>(null);

  // Feedback data follows the open conversation; answers shown now are the ones a missing trace list marks stale.
  useEffect(() => {
    void feedback.load(sessionId, presentTraceIds(store.getState().activeSnapshot), { traceIds: variant === 'upgrade' });
  }, [feedback, sessionId, store, variant]);

  // Whether the list follows its end, the place it last scrolled itself to
  // (the scroll event of that is not the user's), and the place it was last
  // known to be at, by its own scroll or the user's.
  const content = useRef<HTMLDivElement>(null);
  const follow = useRef({ atEnd: true, ownTop: -1, seen: 0 });
  const toEnd = useCallback((el: HTMLDivElement, top: number) => {
    el.scrollTop = top;
    follow.current = { atEnd: true, ownTop: el.scrollTop, seen: el.scrollTop };
  }, []);

  const lastId = ids.length > 0 ? ids[ids.length - 1] : null;
  const running = useStoreSelector(store, (s) => s.activeSnapshot?.session?.status === 'running');
  const entryTitle = entry ? entry.title : null;
  const cardOpen = !!entry && !entry.cardCollapsed;
  // An entry's state card just shown is read first: the list holds at its top
  // until the user scrolls or the conversation moves on; else it goes to its end.
  const shown = useRef<ListShows | null>(null);
  useLayoutEffect(() => {
    const el = scroller.current;
    if (!el) return;
    const now: ListShows = { session: sessionId, entry: entryTitle, cardOpen, last: lastId, lastHasText, running };
    const place = placeOnChange(shown.current, now);
    shown.current = now;
    if (place === 'end') toEnd(el, el.scrollHeight);
    else if (place === 'top') {
      el.scrollTop = 0;
      follow.current = { atEnd: false, ownTop: el.scrollTop, seen: el.scrollTop };
    }
  }, [lastId, lastHasText, entryTitle, cardOpen, sessionId, running, toEnd]);

  // What grows while the list sits at its end stays in view: a streamed answer,
  // its steps and its actions when it finishes, and on opening a conversation
  // its answer revealing itself as it comes into view and the cards above the
  // messages as they load. A place the user scrolled to holds.
  useEffect(() => {
    const el = scroller.current;
    const inner = content.current;
    if (!el || !inner) return undefined;
    const box = () => ({ top: el.scrollTop, height: el.scrollHeight, client: el.clientHeight });
    const onScroll = () => {
      if (Math.abs(el.scrollTop - follow.current.ownTop) < 1) return;
      follow.current = { atEnd: atEnd(box()), ownTop: -1, seen: el.scrollTop };
    };
    el.addEventListener('scroll', onScroll, { passive: true });
    const observer = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(() => {
      const now = box();
      const to = followTo(follow.current.atEnd, now, follow.current.seen);
      if (to !== null) toEnd(el, to);
      // The user's scroll, its event still to come, already counts.
      else if (now.top < follow.current.seen - 1) follow.current = { atEnd: atEnd(now), ownTop: -1, seen: now.top };
    });
    observer?.observe(inner);
    observer?.observe(el);
    return () => {
      el.removeEventListener('scroll', onScroll);
      observer?.disconnect();
    };
  }, [toEnd]);

  const onMaterialAction = useCallback(
    (link: MaterialLink) => store.api.projectMaterialAction(link.action, link.projectId, link.materialId), [store]);
  // Hosts pass fresh callbacks on every render; the rows keep theirs and call the latest.
  const callbacks = useRef({ openAnswerPath, openPreview });
  callbacks.current = { openAnswerPath, openPreview };
  const frameStore = useMemo(() => new FrameStore(store), [store]);
  const ctx = useMemo<RowContext>(() => ({
    store, frameStore, variant, feedback, onMaterialAction,
    openAnswerPath: (path: string) => callbacks.current.openAnswerPath?.(path),
    openPreview: (source: MessageSource) => callbacks.current.openPreview?.(source),
    share: setShare, openFullView: setFullView,
  }), [store, frameStore, variant, feedback, onMaterialAction]);
  const closeFullView = useCallback(() => setFullView(null), []);

  return (
    <Ctx.Provider value={ctx}>
      <section className={`q-conv q-conv-${variant}`} data-testid="conversation">
        <Header store={store} entry={entry} flowTask={variant === 'upgrade' && flowTask} onRestartEntry={onRestartEntry} variant={variant} />
        <div className="q-conversation-scroll" ref={scroller}>
          <div className="q-conversation-content" ref={content}>
            {/* The cards above the messages scroll with them, so the composer stays in view on a small window. */}
            {top}
            {notice && (
              <div className="q-publish-notice" role="note"><strong>{notice.title}</strong><p>{notice.body}</p></div>
            )}
            {placement === 'empty'
              ? <EmptyConversation shared={shared} />
              : ids.map((id, i) => (
                <MessageRow key={id} id={id} message={messages[i] ?? null} live={placement === `msg:${id}`} shared={shared} />
              ))}
            {placement === 'trailing' && <TrailingRun />}
          </div>
        </div>
        {children}
      </section>
      {fullView && <FullView messageId={fullView} onClose={closeFullView} />}
      {share && (
        <ShareDialogView target={share} api={store.api} onShared={onShared} onClose={() => setShare(null)} />
      )}
    </Ctx.Provider>
  );
}
