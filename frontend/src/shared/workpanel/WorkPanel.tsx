// The work panel's rows both UIs show: an output with its menu, flashes and
// provenance, and a to-do with its one-at-a-time completion; the commands and
// hooks they need. Each UI lays its panel out around them.
import { cleanText, displayTitle, storedText } from '../displayText';
import { MoreHorizontal } from 'lucide-react';
import { artifactReference } from '../materials/model';
import { memo, useState, type ReactNode } from 'react';
import { errorDetail, errorMessage } from '../errors';
import { NoteMarkdown } from '../answer/NoteMarkdown';
import { itemTitle, rowCompletionError } from '../todo/model';
import { TODO_TEXT } from '../todo/strings';
import { copyText } from '../ui/copy';
import { usePassing } from '../ui/usePassing';
import { Menu, MenuItem } from '../ui/Menu';
import { isMeetingNote, meetingNoteJobId, type MeetingNoteAction } from './meetingNotes';
import { copyBodyRefusal, isDeleted, isShareable, outputIcon, outputTitle, type Output, type PanelActionItem } from './model';
import { outputTime } from '../time/format';
import { NO_TEXT_KINDS, readPreview } from './previewContent';
import type { WorkPanelApi } from './service';
import { WORKPANEL_TEXT as T } from './strings';
import { KindIcon } from './KindIcon';
import { ShareDialogView, type ShareApi } from '../share/ShareDialogView';
import { ShareLinks, shareTargetKey } from '../share/links';
import type { ShareTarget } from '../share/model';
import { useStoreSelector } from '../store';
import { NameDialog } from '../ui/NameDialog';
import { Chip } from '../ui/Chip';
import { FactLine } from '../ui/FactLine';
import { Disclosure } from '../ui/Collapsible';

export interface PanelApi extends WorkPanelApi {
  getArtifactContent(sessionId: string, artifactId: string): Promise<unknown>;
  getSessionFileContent(sessionId: string, filePath: string): Promise<unknown>;
  resolveBusinessMaterialRef(r: { kind: string; id: string; sourceId?: string | null; sourceRef?: string | null }): Promise<unknown>;
  updateActionItemStatus(id: string, status: string, note: string): Promise<unknown>;
  copyArtifactFile(ref: string): Promise<unknown>;
  openArtifactFolder(ref: string): Promise<unknown>;
}

export interface PanelHooks {
  collapse(): void;
  showTodo(): void;
  openConversation(sessionId: string): void;
  continueEdit(output: Output): void;
  openWithSystem(path: string): void;
  revision(): void;
  toast(text: string): void;
  /** Opens a to-do's conversation (under its entry); openConversation with its origin when absent. */
  openTodo?(item: PanelActionItem): void;
  /** Opens one of an entry's related conversations (it keeps the entry); openConversation when absent. */
  openRelated?(sessionId: string): void;
  /** Renames a conversation (the related-conversation rows); rejects when it failed. */
  renameSession?(sessionId: string, title: string): Promise<void>;
  /** Puts text into the open conversation's composer (a meeting note's "在对话中继续追问"). */
  prefill?(text: string): void;
  /** A share link became ready. */
  onShared?(url: string): void;
}

const str = (v: unknown) => (typeof v === 'string' ? v : typeof v === 'number' ? String(v) : '');
const FAIL_MS = 1800;
const OPENED_MS = 1400;
const OPEN_FAILED_MS = 2600;

export const OutputRow = memo(function OutputRow({ output, now, active, flash, onOpen, api, hooks, onShare, shareLink, onNoteAction }: {
  output: Output; now: number; active: boolean; flash: string | undefined; onOpen: (o: Output) => void; api: PanelApi; hooks: PanelHooks;
  /** Opens the share dialog for this row; without it the row offers no share link. */
  onShare?: (o: Output) => void;
  /** The link of a share made for this row ("链接有效"). */
  shareLink?: string;
  /** A meeting note's actions, which act on its recording job. */
  onNoteAction?: (o: Output, action: MeetingNoteAction) => void;
}) {
  const [note, setNote] = usePassing<{ text: string; tip?: string }>();
  const deleted = isDeleted(output);
  const title = outputTitle(output);
  const provenance = cleanText(output.provenance ?? '');
  const noteAct = isMeetingNote(output) ? onNoteAction : undefined;
  const shareable = isMeetingNote(output) || isShareable(output);
  const say = (text: string, ms: number, tip?: string) => setNote({ text, tip }, ms);
  const copyBody = async () => {
    const refusal = copyBodyRefusal(output);
    if (refusal) return say(refusal, OPEN_FAILED_MS);
    setNote({ text: T.copying });
    // The clipboard write starts inside the click, with the body still to come.
    // What came back decides too: a deck, a PDF or a table has no body text to copy, whatever the row said it was.
    const body = api.getArtifactContent(str(output.session_id ?? output.origin_conversation_id), str(output.id)).then((reply) => {
      const read = readPreview(reply);
      return { text: read?.text ?? '', unsupported: read !== null && NO_TEXT_KINDS.includes(read.kind) };
    });
    const copied = copyText(body.then(({ text }) => (text.trim() ? text : Promise.reject(new Error(T.bodyEmpty)))));
    try {
      const { text, unsupported } = await body;
      if (unsupported) return say(T.bodyUnsupported, OPEN_FAILED_MS);
      if (!text.trim()) return say(T.bodyEmpty, OPEN_FAILED_MS);
      if (!(await copied)) throw new Error('clipboard');
      say(T.copiedBody, OPENED_MS);
    } catch (e) {
      say(T.copyBodyFailed, OPEN_FAILED_MS, errorMessage(e));
    }
  };
  const copyFile = async () => {
    setNote({ text: T.copying });
    const path = artifactReference(str(output.filePath));
    try {
      await api.copyArtifactFile(path);
      say(T.copiedFile, OPENED_MS);
    } catch (e) {
      try {
        const r = (await api.openArtifactFolder(path)) as { status?: string } | null;
        say(r?.status === 'revealed' ? T.copyRevealed : T.copyFolderOpened, OPEN_FAILED_MS);
      } catch (e2) {
        say(T.copyAndRevealFailed(errorMessage(e), errorMessage(e2)), OPEN_FAILED_MS);
      }
    }
  };
  return (
    <li className="q-output-row" data-key={str(output.id)} data-active={active} data-deleted={deleted}>
      <KindIcon kind={outputIcon(output)} />
      <div
        role="button" tabIndex={0} className="q-output-main" aria-disabled={deleted} title={deleted ? T.deletedTip : undefined}
        onClick={() => !deleted && onOpen(output)} onKeyDown={(e) => { if (e.key === 'Enter' && !deleted) onOpen(output); }}
      >
        <strong>{title}</strong>
        <span className="q-muted q-clamp">{displayTitle(output.summary ?? '') || T.noSummary}</span>
        <span className="q-muted">{outputTime(output.meta, now)}</span>
        {deleted ? <Chip variant="outline">{T.deleted}</Chip> : null}
        <StatusPill text={displayTitle(output.statusText ?? '')} note={isMeetingNote(output)} />
        {flash ? <span className="q-flash">{flash}</span> : null}
      </div>
      {shareLink && onShare ? <button type="button" className="q-pill" title={shareLink} onClick={() => onShare(output)}>{T.linkActive}</button> : null}
      {!deleted ? (
        <Menu label={T.menu} trigger={<button type="button" className="q-icon" aria-label={T.menu}><MoreHorizontal size={16} /></button>}>
          <MenuItem onSelect={() => {
            if (noteAct) noteAct(output, 'reveal');
            else void api.openArtifactFolder(artifactReference(str(output.filePath))).catch((e) => hooks.toast(errorMessage(e)));
          }}>{T.revealOther}</MenuItem>
          {onShare && shareable ? <MenuItem onSelect={() => onShare(output)}>{T.shareLink}</MenuItem> : null}
          <MenuItem onSelect={() => { if (noteAct) noteAct(output, 'copyFile'); else void copyFile(); }}>{T.copyFile}</MenuItem>
          <MenuItem onSelect={() => { if (noteAct) noteAct(output, 'copyBody'); else void copyBody(); }}>{T.copyBody}</MenuItem>
          <MenuItem onSelect={() => hooks.continueEdit(output)}>{T.continueEdit}</MenuItem>
        </Menu>
      ) : null}
      {note ? <span className="q-note" title={note.tip} role="status">{note.text}</span> : null}
      {provenance ? (
        <Disclosure summary={T.provenance}><NoteMarkdown text={provenance} />
          <button type="button" title={T.copyProvenanceTip} onClick={() => void copyText(storedText(output.provenance))}>{T.copyProvenance}</button>
        </Disclosure>
      ) : null}
    </li>
  );
});

export function TodoRows({ items, api, hooks, conversationId }: { items: PanelActionItem[]; api: PanelApi; hooks: PanelHooks; conversationId: string | null }) {
  const [busy, setBusy] = useState<string | null>(null);
  const [failed, setFailed] = usePassing<{ id: string; text: string }>();
  const [gone, setGone] = useState<Set<string>>(new Set());
  const complete = async (id: string) => {
    if (busy) return;
    setBusy(id);
    try {
      await api.updateActionItemStatus(id, 'done', TODO_TEXT.completionNote);
      setGone((g) => new Set(g).add(id));
      hooks.revision();
    } catch (e) {
      setFailed({ id, text: rowCompletionError(errorDetail(e)) }, FAIL_MS);
    } finally {
      setBusy(null);
    }
  };
  return (
    <ul className="q-wp-rows">
      {items.filter((i) => !gone.has(i.id)).map((i) => {
        const fm = (i.frontmatter ?? {}) as Record<string, unknown>;
        const title = itemTitle(i);
        const origin = str(fm.origin_conversation_id);
        const facts = [displayTitle(i.frontmatter?.due_label ?? ''), displayTitle(i.frontmatter?.owner ?? '')].filter(Boolean);
        const meta = facts.length ? facts : [T.todoPending];
        return (
          <li key={i.id} className="q-wp-row" data-key={i.id}>
            {origin && origin !== conversationId
              ? <button type="button" className="q-link q-wp-title" aria-label={T.openTodoOrigin(title)} onClick={() => (hooks.openTodo ? hooks.openTodo(i) : hooks.openConversation(origin))}><span className="q-clamp">{title}</span></button>
              : <span className="q-wp-title q-clamp">{title}</span>}
            <FactLine className="q-muted" facts={meta} title={meta.join(' · ')} />
            <button type="button" className="q-row-action" disabled={busy !== null} onClick={() => void complete(i.id)}>{TODO_TEXT.complete}</button>
            {busy === i.id ? <span className="q-muted">{T.archiving}</span> : null}
            {failed?.id === i.id ? <span className="q-error" role="status">{failed.text}</span> : null}
          </li>
        );
      })}
    </ul>
  );
}

/** The share target of an output row: its meeting note's job, or the output itself when shareable. */
export function shareTargetOf(o: Output, conversationId: string | null): ShareTarget | null {
  const job = meetingNoteJobId(o);
  if (job) return { kind: 'recording-note', job_id: job };
  if (!isShareable(o)) return null;
  return { kind: 'artifact', session_id: str(o.session_id) || str(o.origin_conversation_id) || conversationId || '', artifact_id: str(o.id) };
}

/**
 * The share and rename dialogs a panel's rows open: `openShare` (absent
 * without the share commands) and `shareLink` feed the output rows,
 * `rename` the related conversations; `dialogs` is drawn once by the panel.
 */
export function useRowDialogs({ shareApi, shareLinks, hooks, conversationId, onRenamed }: {
  shareApi?: ShareApi;
  /** The page's share links; without it the links made here last as long as the panel. */
  shareLinks?: ShareLinks;
  hooks: PanelHooks; conversationId: string | null; onRenamed: () => void;
}): {
  openShare?: (o: Output) => void;
  canShare: (o: Output) => boolean;
  shareLink: (o: Output) => string | undefined;
  rename: (session: { id: string; title: string }) => void;
  dialogs: ReactNode;
} {
  const [share, setShare] = useState<ShareTarget | null>(null);
  const [own] = useState(() => new ShareLinks());
  const store = shareLinks ?? own;
  const links = useStoreSelector(store, (s) => s.links);
  const [renaming, setRenaming] = useState<{ id: string; title: string } | null>(null);
  const openShare = (o: Output) => {
    const target = shareTargetOf(o, conversationId);
    if (target) setShare(target);
  };
  const dialogs = (
    <>
      {share && shareApi ? (
        <ShareDialogView
          target={share} api={shareApi} onClose={() => setShare(null)}
          onShared={(url) => {
            store.set(share, url);
            hooks.onShared?.(url);
          }}
          onRevoked={() => store.drop(share)}
        />
      ) : null}
      {renaming && hooks.renameSession ? (
        <NameDialog
          title={T.renameTitle} placeholder={T.renamePlaceholder} initial={renaming.title} onClose={() => setRenaming(null)}
          onConfirm={async (title) => {
            try {
              await hooks.renameSession!(renaming.id, title);
            } catch {
              throw new Error(T.renameFailed);
            }
            onRenamed();
          }}
        />
      ) : null}
    </>
  );
  return {
    openShare: shareApi ? openShare : undefined,
    canShare: (o) => !!shareApi && !!shareTargetOf(o, conversationId),
    shareLink: (o) => {
      const target = shareTargetOf(o, conversationId);
      return target ? links[shareTargetKey(target)] : undefined;
    },
    rename: setRenaming,
    dialogs,
  };
}

/** An output's status as a pill: a report's 已提交 / 未提交, a meeting note's own (会议纪要); other texts show none. */
function StatusPill({ text, note }: { text: string; note: boolean }) {
  if (text === '已提交' || text === '未提交') {
    return <Chip variant="outline" tone={text === '已提交' ? 'success' : 'warning'} title={T.reportPillTip}>{text}</Chip>;
  }
  if (note && text) return <Chip variant="outline">{text}</Chip>;
  return null;
}
