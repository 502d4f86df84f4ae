// The composer's "@" picker: categories with counts, up to 20 items of one
// category, or a search across all of them; several items are added at once
// as references of the current draft.
import { useEffect, useMemo, useRef, useState } from 'react';
import { useEscape } from '../../shared/ui/escape';
import type { MaterialPickerProps } from '../../shared/composer/Composer';
import { displayTitle, storedText } from '../../shared/displayText';
import { text } from '../../shared/shape';
import { openSessionId } from '../../shared/conversation/model';
import { sessionTitle, type TitledSession } from '../../shared/conversation/view';
import {
  addReferences, bulkSelect, candidateKey as keyOf, canReference, canSelectConversation, categoryLabel, countOf, countRequest, countText, materialsRequest,
  mergeSearch, normalizeMaterialsPage, INITIAL_QUERY, type Category, type RefCandidate, type RefCategory,
} from '../../shared/materials/model';
import { MATERIALS_TEXT as T } from '../../shared/materials/strings';
import { useStoreSelector } from '../../shared/store';
import { stillHere } from '../shell/place';
import type { SlotProps } from '../shell/slots';
import { Chip } from '../../shared/ui/Chip';
import { LoadingState } from '../../shared/ui/States';
import { errorMessage } from '../../shared/errors';

const CATEGORIES: RefCategory[] = ['output', 'shared', 'recording', 'report', 'conversation'];
const MAX_CONVERSATIONS = 50;

type SessionLike = TitledSession & { session_id?: unknown; id?: unknown };

/** The conversations the picker offers (not the open one), each named as the rail names it. */
export function pickableConversations(sessions: readonly SessionLike[], openId: string | null): Array<{ id: string; title: string }> {
  return sessions
    .map((s) => ({ id: text(s.session_id ?? s.id), title: sessionTitle(s) }))
    .filter((s) => s.id && s.id !== openId).slice(0, MAX_CONVERSATIONS);
}

export function MaterialPicker(props: SlotProps & MaterialPickerProps) {
  const { runtime, actions, query, onPick, onClose } = props;
  const api = runtime.store.api;
  const openId = useStoreSelector(runtime.store, openSessionId);
  const sessions = useStoreSelector(runtime.store, (s) => (s as unknown as { sessions?: SessionLike[] }).sessions ?? []);
  const others = useMemo(() => pickableConversations(sessions, openId), [sessions, openId]);
  const [counts, setCounts] = useState<Partial<Record<RefCategory, number | null>>>({});
  const [view, setView] = useState<RefCategory | null>(null);
  const [search, setSearch] = useState(query);
  const [items, setItems] = useState<RefCandidate[] | null>(null);
  const [picked, setPicked] = useState<Map<string, RefCandidate>>(new Map());
  const [note, setNote] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  const request = useRef(0);

  const existing = useMemo(() => (props.attached as readonly { id?: unknown; category?: unknown }[]).filter((f) => typeof f?.id === 'string')
    .map((f) => ({ id: f.id as string, category: f.category as RefCategory | undefined })), [props.attached]);

  useEffect(() => setSearch(query), [query]);
  useEffect(() => {
    const close = (e: PointerEvent) => {
      if (box.current && !box.current.contains(e.target as Node)) onClose();
    };
    document.addEventListener('pointerdown', close, true);
    return () => document.removeEventListener('pointerdown', close, true);
  }, [onClose]);
  useEscape('layer', onClose);

  // Counts when the picker opens.
  useEffect(() => {
    let live = true;
    const read = async (c: RefCategory): Promise<number | null> => {
      try {
        if (c === 'conversation') return others.length;
        if (c === 'recording') return (await recordings()).length;
        return countOf(c, await api.listBusinessMaterials(countRequest(c as Exclude<Category, 'recording'>)));
      } catch {
        return null;
      }
    };
    void Promise.all(CATEGORIES.map(read)).then((values) => {
      if (live) setCounts(Object.fromEntries(CATEGORIES.map((c, i) => [c, values[i]])));
    });
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [api, others.length]);

  async function recordings(): Promise<RefCandidate[]> {
    const snap = (await api.recordingsSnapshot({})) as { jobs?: Array<Record<string, unknown>> } | null;
    return (snap?.jobs ?? [])
      .filter((j) => typeof j.note_minutes === 'number' || j.status === 'completed' || j.status === 'done')
      .map((j) => ({ category: 'recording' as const, kind: 'recording', id: text(j.job_id ?? j.id), title: text(j.title ?? j.name) }))
      .filter((c) => c.id);
  }

  async function listOf(c: RefCategory, text: string, limit: number): Promise<RefCandidate[]> {
    const q = text.trim().toLowerCase();
    if (c === 'conversation') {
      return others.filter((s) => !q || s.title.toLowerCase().includes(q)).slice(0, limit)
        .map((s) => ({ category: c, kind: 'session', id: s.id, title: s.title }));
    }
    if (c === 'recording') return (await recordings()).filter((r) => !q || storedText(r.title).toLowerCase().includes(q)).slice(0, limit);
    const page = normalizeMaterialsPage(await api.listBusinessMaterials({ ...materialsRequest({ ...INITIAL_QUERY, category: c, query: text }), limit }));
    return (page?.items ?? []).filter(canReference).map((m) => ({
      category: c, kind: m.kind, id: m.id, title: m.title ?? '', sourceId: m.ref?.sourceId ?? null, sourceRef: m.ref?.sourceRef ?? null,
    }));
  }

  // A category's items, or the search across all of them.
  useEffect(() => {
    const id = ++request.current;
    setItems(null);
    const text = search.trim();
    const load = async (): Promise<RefCandidate[]> => {
      if (text) {
        const per = await Promise.all(CATEGORIES.map((c) => listOf(c, text, 8).catch(() => [] as RefCandidate[])));
        return mergeSearch(per);
      }
      if (view) return listOf(view, '', 20);
      return [];
    };
    const timer = setTimeout(() => {
      void load().then(
        (list) => { if (id === request.current) setItems(list); },
        (e) => {
          if (id !== request.current) return;
          setItems([]);
          if (view === 'conversation') setNote(T.conversationListFailed);
          else setNote(errorMessage(e));
        },
      );
    }, text ? 250 : 0);
    return () => clearTimeout(timer);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [view, search]);

  const pickedConversations = [...picked.values()].filter((c) => c.category === 'conversation').length;
  const inDraft = existing.filter((d) => d.category === 'conversation' || d.id.startsWith('material:session:')).length;
  const toggle = (c: RefCandidate) => {
    setNote(null);
    setPicked((p) => {
      const next = new Map(p);
      if (next.has(keyOf(c))) next.delete(keyOf(c));
      else {
        if (c.category === 'conversation' && !canSelectConversation(pickedConversations, inDraft)) {
          setNote(T.conversationLimitSelect);
          return p;
        }
        next.set(keyOf(c), c);
      }
      return next;
    });
  };
  const shown = items ?? [];
  const bulk = (mode: 'all' | 'invert') => {
    const { picked: next, refused } = bulkSelect(picked, shown, mode, inDraft);
    setPicked(next);
    setNote(refused ? T.conversationLimitSelect : null);
  };
  const add = async () => {
    if (picked.size === 0 || busy) return;
    setBusy(true);
    const here = stillHere(runtime.store, props.shell);
    const outcome = await addReferences([...picked.values()], existing, (c) => api.resolveBusinessMaterialRef({
      kind: c.kind, id: c.id, sourceId: c.sourceId ?? null, sourceRef: c.sourceRef ?? null,
    }));
    setBusy(false);
    // The picks belong to the draft they were made in: resolved after the user opened
    // another conversation, entry or view, they would land in that one's draft.
    if (here()) {
      if (outcome.drafts.length > 0) onPick(outcome.drafts);
      if (outcome.problem) actions.toast(outcome.problem);
    }
    onClose();
  };

  const searching = search.trim() !== '';
  return (
    <div ref={box} className="u-picker" role="dialog" aria-label={T.pickerTitle} data-testid="material-picker">
      <header>
        <strong>{picked.size > 0 ? T.pickerMulti : T.pickerTitle}</strong>
        <input type="search" value={search} placeholder={T.pickerSearchPlaceholder} aria-label={T.pickerSearch} onChange={(e) => setSearch(e.target.value)} />
      </header>
      {!searching && view === null && (
        <ul className="u-picker-categories">
          {CATEGORIES.map((c) => (
            <li key={c}>
              <button type="button" data-key={c} onClick={() => setView(c)}>{categoryLabel(c)} <span className="q-count">{countText(counts[c])}</span></button>
            </li>
          ))}
        </ul>
      )}
      {(searching || view !== null) && (
        <>
          {!searching && <button type="button" className="q-link" onClick={() => setView(null)}>{T.pickerBack}</button>}
          {searching && <p className="q-muted">{T.pickerResults}</p>}
          {items === null && <LoadingState>{T.pickerLoading}</LoadingState>}
          {items !== null && shown.length === 0 && (
            <p className="q-muted">{!searching && view === 'conversation' ? T.pickerNoConversations : T.pickerNoMatch}</p>
          )}
          {shown.length > 0 && (
            <div className="u-picker-bulk">
              <button type="button" className="q-link" onClick={() => bulk('all')}>
                {shown.every((c) => picked.has(keyOf(c))) ? T.pickerUnselectAll : T.pickerSelectAll}
              </button>
              <button type="button" className="q-link" onClick={() => bulk('invert')}>{T.pickerInvert}</button>
            </div>
          )}
          <ul className="u-picker-items">
            {shown.map((c) => (
              <li key={keyOf(c)} data-key={keyOf(c)}>
                <label>
                  <input type="checkbox" checked={picked.has(keyOf(c))} onChange={() => toggle(c)} />
                  <span className="u-picker-title q-clamp">{displayTitle(c.title) || T.materialFallbackName}</span>
                  {searching && <Chip>{categoryLabel(c.category)}</Chip>}
                </label>
              </li>
            ))}
          </ul>
        </>
      )}
      {note && <p className="q-error" role="alert">{note}</p>}
      <footer>
        <span className="q-muted">{T.pickerSelected(picked.size)}</span>
        <button type="button" className="q-primary" disabled={picked.size === 0 || busy} onClick={() => void add()}>{T.pickerAdd(picked.size)}</button>
      </footer>
    </div>
  );
}
