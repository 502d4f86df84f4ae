// The composer under a conversation (and, large, on the start page): text,
// skills, files and drafts; Enter sends, Esc closes the picker or stops.
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { openSessionId, openSessionRunning } from '../conversation/model';
import { pickSourceFiles, stageClipboardFiles } from '../localFiles';
import { runtimeLine, storedText } from '../displayText';
import { draftKey, type DraftStore } from '../storage';
import { useStoreSelector, type Readable } from '../store';
import type { WorkspaceState } from '../workspace/types';
import type { WorkspaceStore } from '../workspaceStore';
import type { ComposerBus, PrefillRequest } from './bus';
import { dropComposerFocus, focusComposer, useComposerFocus } from './focusHandoff';
import {
  acceptsDrag, admitFiles, canSend, dedupePastedFiles, enterSends, escapeAction, fileChipSize, fileErrorText, fileKind, mergeDraftFiles,
  prefilledText, sendErrorText, type DraftFile, type Sha256,
} from './model';
import { SendGuard, type SendGuardState } from './sendGuard';
import { useEscape } from '../ui/escape';
import { matchingSkills, materialQuery, skillFromFirstWord, skillList, slashQuery, textAfterChoosing, withoutMaterialQuery, type Skill } from './skills';
import { COMPOSER_TEXT as T } from './strings';
import { useAutoGrow } from './autoGrow';

/** A file of the draft: a staged source-file record, or a browser file kept as it is. */
export interface ComposerFile extends DraftFile {
  id: string;
  name: string;
}

export type ComposerLock = 'recording' | 'paused' | 'processing';

export interface ComposerEntry {
  id: string;
  stable_id?: unknown;
  slug?: unknown;
  group?: unknown;
  title?: unknown;
  contextFiles?: unknown;
}

export interface MaterialPickerProps {
  query: string;
  /** The files already in the draft the picks go to. */
  attached: readonly ComposerFile[];
  onPick: (files: ComposerFile[]) => void;
  onClose: () => void;
}

/** What the composer needs of the workspace store. */
export type ComposerStore = Readable<WorkspaceState> & Pick<WorkspaceStore, 'api' | 'sendCurrentMessage' | 'startRun' | 'abortCurrentRun'>;

export interface ComposerProps {
  store: ComposerStore;
  drafts: DraftStore;
  variant?: 'upgrade' | 'classic';
  /** The start page's large form. */
  large?: boolean;
  /** Whether the draft keeps the text as well as the files (the start page keeps its files only). */
  draftText?: boolean;
  entry?: ComposerEntry | null;
  /** A recording of this conversation holds the composer: its state, or the hint the holder gives. */
  lock?: ComposerLock | { hint: string | null } | null;
  bus?: ComposerBus;
  /** The material picker for "@<query>" (the materials panel supplies it). */
  materialPicker?: (props: MaterialPickerProps) => ReactNode;
  /** A material dragged in (data type application/x-quor-material) as draft files. */
  resolveMaterial?: (ref: { kind: unknown; id: unknown }) => Promise<ComposerFile[]>;
  /** A message that starts a conversation: the right region collapses first. */
  onBeforeStart?: () => void;
  placeholder?: string;
  /**
   * The runtime's skill list as its owner (the page's shell) read it: null
   * until read, which keeps the built-ins. The composer never reads it itself.
   */
  runtimeSkills: unknown;
  /** Seams for tests: the picker, staging and hashing. */
  pickFiles?: () => Promise<unknown>;
  stageFiles?: (files: File[]) => Promise<unknown[] | null>;
  sha256?: Sha256;
}

const webSha256: Sha256 = async (bytes) => {
  const digest = await crypto.subtle.digest('SHA-256', new Uint8Array(bytes));
  return Array.from(new Uint8Array(digest), (b) => b.toString(16).padStart(2, '0')).join('');
};

const sized = (f: ComposerFile) => ({ name: f.name, size: typeof f.size_bytes === 'number' ? f.size_bytes : 0, type: f.mime_type ?? '' });

function recordOf(value: unknown, i: number): ComposerFile | null {
  if (!value || typeof value !== 'object') return null;
  const r = value as Record<string, unknown>;
  const name = typeof r.name === 'string' ? r.name : typeof r.file_name === 'string' ? r.file_name : '';
  if (!name) return null;
  return {
    id: typeof r.id === 'string' && r.id ? r.id : `file-${Date.now()}-${i}`,
    name,
    kind: typeof r.kind === 'string' ? r.kind : fileKind(name, typeof r.mime_type === 'string' ? r.mime_type : ''),
    mime_type: typeof r.mime_type === 'string' ? r.mime_type : undefined,
    size_bytes: typeof r.size_bytes === 'number' ? r.size_bytes : undefined,
    local_path: typeof r.local_path === 'string' ? r.local_path : undefined,
    ...(typeof r.tag === 'string' && r.tag ? { tag: r.tag } : {}),
  };
}

function browserRecord(file: File, i: number): ComposerFile {
  return { id: `browser-${Date.now()}-${i}`, name: file.name || 'clipboard-file', kind: fileKind(file.name, file.type), mime_type: file.type || undefined, size_bytes: file.size };
}

const lockText: Record<ComposerLock, string> = { recording: T.recording, paused: T.recordingPaused, processing: T.recordingProcessing };

export function Composer(props: ComposerProps) {
  const { store, drafts, variant = 'upgrade', large = false, entry = null, lock = null, bus, materialPicker, resolveMaterial } = props;
  const keepsText = props.draftText !== false;
  const sessionId = useStoreSelector(store, openSessionId);
  const screen = useStoreSelector(store, (s) => s.screen);
  const running = useStoreSelector(store, openSessionRunning);
  const inSession = screen === 'run' && sessionId !== null;
  const key = draftKey(entry?.id ?? null, inSession ? sessionId : null);

  const [text, setText] = useState(() => (keepsText ? drafts.get(key)?.text ?? '' : ''));
  const [files, setFiles] = useState<ComposerFile[]>(() => (drafts.get(key)?.files as ComposerFile[] | undefined) ?? []);
  const [skill, setSkill] = useState<Skill | null>(null);
  const [artifactTarget, setArtifactTarget] = useState<unknown>(undefined);
  const [error, setError] = useState<string | null>(null);
  const [guardState, setGuardState] = useState<SendGuardState>({ busy: false, notice: null });
  const [stopping, setStopping] = useState(false);
  const [pickerClosedFor, setPickerClosedFor] = useState<string | null>(null);
  const [dragging, setDragging] = useState(false);
  const [guard] = useState(() => new SendGuard(setGuardState));
  const area = useRef<HTMLTextAreaElement>(null);
  useAutoGrow(area, text, large ? 320 : 200);
  useComposerFocus(key, area);
  const fileInput = useRef<HTMLInputElement>(null);
  const pastedKeys = useRef<Set<string>>(new Set());
  const shownSession = inSession ? sessionId : null;
  const state = useRef({ text, files, key, keepsText, session: shownSession });
  state.current = { text, files, key, keepsText, session: shownSession };
  // A prefill for a conversation not on show yet (its opening is under way).
  const waitingPrefill = useRef<PrefillRequest | null>(null);
  const applyPrefill = (r: PrefillRequest, draft = state.current.text) => {
    changeText(prefilledText(r.text, draft));
    setArtifactTarget(r.artifactTarget);
    area.current?.focus();
  };

  // Another draft key (another conversation or entry) brings its own draft.
  const loadedKey = useRef(key);
  useEffect(() => {
    if (loadedKey.current === key) return;
    loadedKey.current = key;
    const draft = drafts.get(key);
    const draftText = state.current.keepsText ? draft?.text ?? '' : '';
    setText(draftText);
    setFiles((draft?.files as ComposerFile[] | undefined) ?? []);
    setSkill(null);
    setArtifactTarget(undefined);
    setError(null);
    pastedKeys.current = new Set();
    const waiting = waitingPrefill.current;
    if (waiting) {
      if (waiting.sessionId === state.current.session) {
        waitingPrefill.current = null;
        applyPrefill(waiting, draftText);
      } else if (state.current.session !== null) {
        // Another conversation opened first: the text was not meant for it.
        waitingPrefill.current = null;
      }
    }
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key, drafts]);

  // Both write through `state.current` at once, so a text change and a files change
  // in one event (an "@" pick) each see the other's result.
  // A change of the text is an action that worked: the line about an earlier one goes.
  const changeText = (value: string) => {
    setText(value);
    setError(null);
    state.current = { ...state.current, text: value };
    drafts.update(state.current.key, { text: state.current.keepsText ? value : '', files: state.current.files });
  };
  const changeFiles = useCallback((next: ComposerFile[]) => {
    setFiles(next);
    state.current = { ...state.current, files: next };
    drafts.update(state.current.key, { text: state.current.keepsText ? state.current.text : '', files: next });
  }, [drafts]);

  // Drafts are written on a timer; what was typed within it is written when the window goes away.
  useEffect(() => {
    const flush = () => drafts.flush();
    window.addEventListener('pagehide', flush);
    return () => window.removeEventListener('pagehide', flush);
  }, [drafts]);

  // The runtime's skill list replaces the built-ins whenever it is an array.
  const skills = useMemo(() => skillList(props.runtimeSkills), [props.runtimeSkills]);

  const addFiles = useCallback((incoming: ComposerFile[]) => {
    const current = state.current.files;
    const { accepted, error: problem } = admitFiles(current.map(sized), incoming.map((f) => ({ ...sized(f), file: f })));
    const next = mergeDraftFiles(current, accepted.map((a) => a.file));
    if (next !== current && next.length !== current.length) changeFiles(next);
    setError(problem);
  }, [changeFiles]);

  /**
   * A check that stays true while the draft on show is the one it was made on:
   * files that are ready only after the user opened another conversation or
   * entry are not added to that one's draft, nor is their error shown there.
   */
  const sameDraft = useCallback(() => {
    const from = state.current.key;
    return () => state.current.key === from;
  }, []);

  /** Pasted, dropped or chosen browser files: repeats dropped, staged through the core when it can. */
  const addBrowserFiles = useCallback(async (list: File[], dedupe: boolean) => {
    if (list.length === 0) return;
    const here = sameDraft();
    try {
      let chosen = list;
      if (dedupe) {
        const wrapped = list.map((f) => ({ name: f.name, size: f.size, type: f.type, lastModified: f.lastModified, file: f,
          bytes: async () => new Uint8Array(await f.arrayBuffer()) }));
        const { files: fresh, keys } = await dedupePastedFiles(wrapped, pastedKeys.current, props.sha256 ?? webSha256);
        if (!here()) return;
        pastedKeys.current = keys;
        chosen = fresh.map((w) => w.file);
      }
      const { accepted, error: problem } = admitFiles(state.current.files.map(sized), chosen);
      if (accepted.length === 0) { setError(problem); return; }
      const staged = await (props.stageFiles ?? stageClipboardFiles)(accepted);
      if (!here()) return;
      const records = staged === null ? accepted.map(browserRecord) : staged.map(recordOf).filter((r): r is ComposerFile => r !== null);
      changeFiles(mergeDraftFiles(state.current.files, records));
      setError(problem);
    } catch (e) {
      if (here()) setError(fileErrorText(e));
    }
  }, [changeFiles, sameDraft, props.sha256, props.stageFiles]);

  // The shell's prefill and added files.
  useEffect(() => bus?.attach({
    prefill: (r: PrefillRequest) => {
      const forSession = r.sessionId ?? null;
      if (forSession !== null && forSession !== state.current.session) {
        waitingPrefill.current = r;
        return;
      }
      waitingPrefill.current = null;
      applyPrefill(r);
    },
    addFiles: (list) => addFiles(list.map((f, i) => recordOf(f, i)).filter((r): r is ComposerFile => r !== null)),
  }), [bus, addFiles]);

  /** The picker first; the page's file input only when the picker answers null or fails (a cancelled picker answers []). */
  const pick = async () => {
    let picked: unknown;
    try {
      picked = await (props.pickFiles ?? (() => pickSourceFiles()))();
    } catch {
      picked = null;
    }
    if (!Array.isArray(picked)) {
      fileInput.current?.click();
      return;
    }
    addFiles(picked.map(recordOf).filter((r): r is ComposerFile => r !== null));
  };

  const slash = slashQuery(text);
  const skillMatches = useMemo(() => (slash !== null && !skill ? matchingSkills(slash, skills) : []), [slash, skill, skills]);
  const atQuery = materialPicker ? materialQuery(text) : null;
  const pickerOpen = atQuery !== null && pickerClosedFor !== text;

  const locked = lock !== null && lock !== undefined;
  const sending = guardState.busy;

  const send = async () => {
    let value = text;
    let chosen = skill;
    if (!chosen) {
      const found = skillFromFirstWord(value, skills);
      if (found) { chosen = found.skill; value = found.text; }
    }
    const message = value.trim();
    if (!canSend({ text: message, files: files.length, skill: !!chosen, sending, running, locked })) return;
    setError(null);
    const sentFiles = files;
    // The draft the message was sent from: a first message opens a conversation, which has its own key.
    const sentKey = key;
    const handoff = (k: string) => k !== sentKey && k.startsWith('session:');
    const signature = JSON.stringify([sentKey, message, sentFiles.map((f) => f.id), chosen?.name ?? null]);
    const outcome = await guard.run(async () => {
      if (inSession) {
        await store.sendCurrentMessage({ text: message, files: sentFiles as unknown as Array<Record<string, unknown>>, selectedSkill: chosen ? storedText(chosen.name) : undefined, artifactTarget });
        return;
      }
      props.onBeforeStart?.();
      // The conversation this message opens brings its own composer: it takes the keys.
      if (!entry) focusComposer(handoff);
      const entryPayload = entry
        ? { stable_id: entry.stable_id, slug: entry.slug, group: entry.group, title: entry.title, contextFiles: entry.contextFiles }
        : undefined;
      await store.startRun({ text: message, files: sentFiles as unknown as Array<Record<string, unknown>>, selectedSkill: chosen ? storedText(chosen.name) : undefined, entry: entryPayload });
    }, signature);
    if (outcome.kind === 'sent') {
      // Another draft key on show already brought its own draft: only the one sent from is emptied.
      if (state.current.key === sentKey) {
        setText('');
        setFiles([]);
        setSkill(null);
        setArtifactTarget(undefined);
        setError(null);
        pastedKeys.current = new Set();
      }
      drafts.update(sentKey, { text: '', files: [] });
    } else if (outcome.kind === 'failed') {
      dropComposerFocus(handoff);
      setError(outcome.message);
    }
  };

  const stop = async () => {
    if (stopping) return;
    setStopping(true);
    try {
      await store.abortCurrentRun();
      setError(null);
    } catch (e) {
      setError(sendErrorText(e));
    } finally {
      setStopping(false);
    }
  };

  // Esc closes the picker, else stops the run, also from outside text fields (not while a dialog is open).
  const escRef = useRef<() => boolean>(() => false);
  escRef.current = () => {
    const action = escapeAction(pickerOpen, running);
    if (action === 'close-picker') setPickerClosedFor(text);
    else if (action === 'stop') void stop();
    else return false;
    return true;
  };
  useEscape('stop', () => {
    if (document.querySelector('[role="dialog"]')) return false;
    return escRef.current();
  });

  const chooseSkill = (s: Skill) => {
    setSkill(s);
    changeText(textAfterChoosing(text));
    area.current?.focus();
  };

  const onDrop = (e: React.DragEvent) => {
    setDragging(false);
    const material = e.dataTransfer.getData('application/x-quor-material');
    if (material && resolveMaterial) {
      e.preventDefault();
      let ref: { kind: unknown; id: unknown } | null = null;
      try { ref = JSON.parse(material) as { kind: unknown; id: unknown }; } catch { ref = null; }
      const here = sameDraft();
      if (ref && typeof ref === 'object') {
        void resolveMaterial(ref).then((found) => { if (here()) addFiles(found); }, () => { if (here()) setError(T.fileFailed); });
      }
      return;
    }
    if (e.dataTransfer.files.length > 0) {
      e.preventDefault();
      void addBrowserFiles(Array.from(e.dataTransfer.files), true);
    }
  };

  const placeholder = !lock ? props.placeholder ?? T.placeholder
    : typeof lock === 'string' ? lockText[lock] : lock.hint || T.recording;
  return (
    <div className={`q-compose q-compose-${variant}${large ? ' q-compose-large' : ''}${dragging ? ' q-compose-dragging' : ''}`}
      data-testid="composer-box"
      onDragOver={(e) => { if (acceptsDrag([...e.dataTransfer.types], !!resolveMaterial)) { e.preventDefault(); setDragging(true); } }}
      onDragLeave={() => setDragging(false)}
      onDrop={onDrop}>
      {dragging && <div className="q-composer-drop">{T.dropHere}</div>}
      {skillMatches.length > 0 && (
        <ul className="q-skill-list" role="listbox" aria-label={T.skillListLabel}>
          {skillMatches.map((s) => (
            <li key={storedText(s.name)} role="option" aria-selected={false}>
              <button type="button" onMouseDown={(e) => e.preventDefault()} onClick={() => chooseSkill(s)}>
                <strong>/{runtimeLine(s.name)}</strong> <span>{runtimeLine(s.title)}</span><small>{runtimeLine(s.description)}</small>
              </button>
            </li>
          ))}
        </ul>
      )}
      {pickerOpen && materialPicker?.({
        query: atQuery ?? '',
        attached: files,
        onPick: (picked) => { changeText(withoutMaterialQuery(text)); addFiles(picked); area.current?.focus(); },
        // The text after the pick, when the picker closes itself after adding. The typing goes on where
        // the "@" was written: a click elsewhere moves the focus on after this.
        onClose: () => { setPickerClosedFor(state.current.text); area.current?.focus(); },
      })}
      {(skill || files.length > 0) && (
        <div className="q-composer-chips">
          {skill && (
            <span className="q-chip q-skill-chip" data-testid="skill-chip">
              {T.skillChip(runtimeLine(skill.name), runtimeLine(skill.title))}
              <button type="button" onClick={() => setSkill(null)}>{T.removeSkill}</button>
            </span>
          )}
          {files.map((f) => {
            const size = fileChipSize(f.kind, f.size_bytes);
            return (
              <span className="q-chip q-file-chip" key={f.id} data-kind={f.kind}>
                {f.tag && <span className="q-chip-tag">{f.tag}</span>}
                <span className="q-chip-name q-clamp q-clamp-1" title={f.name}>{f.name}</span>{size && <span className="q-chip-size">{size}</span>}
                <button type="button" aria-label={T.removeFile} onClick={() => changeFiles(files.filter((x) => x !== f))}>×</button>
              </span>
            );
          })}
        </div>
      )}
      <textarea
        ref={area} data-testid="composer" data-focus-home="" rows={1} value={text} placeholder={placeholder} disabled={locked}
        style={{ maxHeight: large ? 320 : 200 }}
        onChange={(e) => changeText(e.target.value)}
        onPaste={(e) => {
          const pasted = Array.from(e.clipboardData.files);
          if (pasted.length > 0) { e.preventDefault(); void addBrowserFiles(pasted, true); }
        }}
        onKeyDown={(e) => {
          if (enterSends({ key: e.key, shiftKey: e.shiftKey, isComposing: e.nativeEvent.isComposing, keyCode: e.keyCode })) {
            e.preventDefault();
            void send();
          }
        }}
      />
      <input ref={fileInput} type="file" multiple hidden data-testid="composer-file-input"
        onChange={(e) => { const list = Array.from(e.target.files ?? []); e.target.value = ''; void addBrowserFiles(list, false); }} />
      <div className="q-composer-bar">
        <button type="button" className="q-icon" title={T.addFiles} aria-label={T.addFiles} disabled={locked} onClick={() => void pick()}>＋</button>
        {running ? (
          <button type="button" className="q-composer-stop" data-testid="stop" disabled={stopping} onClick={() => void stop()}>{T.stop}</button>
        ) : (
          <button type="button" className="q-primary" data-testid="send" aria-busy={sending}
            disabled={sending || locked || !(text.trim() || files.length > 0 || skill)} onClick={() => void send()}>
            {T.send}
          </button>
        )}
      </div>
      {guardState.notice && <div className="q-composer-notice" role="status" data-testid="composer-notice">{guardState.notice}</div>}
      {error && <div className="q-composer-error" role="alert" data-testid="composer-error">{error}</div>}
    </div>
  );
}
