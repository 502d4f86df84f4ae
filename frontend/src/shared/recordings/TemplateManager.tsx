// 纪要模板: list, read, edit, set the default and create minutes templates.
import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { Dialog } from '../ui/Dialog';
import { useEscape } from '../ui/escape';
import { FrameHead } from '../ui/FrameHead';
import type { TemplateRecord } from './api';
import { holdLeaving } from './leaveGuard';
import { errorText } from './model';
import type { RecordingTemplates } from './templates';
import { TEMPLATE_TEXT as T } from './strings';
import { Chip } from '../ui/Chip';
import { displayTitle, type RuntimeText } from '../displayText';
import { shownTemplateName } from './model';

type Rec = { templates: Pick<RecordingTemplates, 'load' | 'read' | 'save' | 'setDefault' | 'create'> };

interface Open {
  id: string;
  name: RuntimeText;
  isDefault: boolean;
  content: string;
}

export function TemplateManager({ rec, onClose }: { rec: Rec; onClose: () => void }) {
  const [list, setList] = useState<readonly TemplateRecord[]>([]);
  const [open, setOpen] = useState<Open | null>(null);
  const [text, setText] = useState('');
  const [busy, setBusy] = useState<'read' | 'save' | 'default' | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [creating, setCreating] = useState(false);
  // What the user asked for while the open template had unsaved edits: done once they are saved or given up.
  const [leaving, setLeaving] = useState<(() => void) | null>(null);
  const reading = useRef(0);
  const editor = useRef<HTMLDivElement>(null);
  // A chosen template's editor comes up in a narrow or low manager, where it lies under the list.
  const openId = open?.id ?? null;
  const body = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    if (openId !== null && editor.current) bringUp(editor.current);
  }, [openId]);
  // And again whenever the window's size changes the manager's room: a scroller grown tall enough
  // for both scrolls back to its top, and would leave the editor under the list once it is low again.
  useEffect(() => {
    const box = body.current;
    if (openId === null || !box || typeof ResizeObserver === 'undefined') return undefined;
    let size = `${box.clientWidth}x${box.clientHeight}`;
    const observer = new ResizeObserver(() => {
      const now = `${box.clientWidth}x${box.clientHeight}`;
      if (now === size) return;
      size = now;
      if (editor.current) bringUp(editor.current);
    });
    observer.observe(box);
    return () => observer.disconnect();
  }, [openId]);
  const unsaved = open !== null && text !== open.content;
  /** Runs `next` at once, or first asks what becomes of the unsaved edits. */
  const guarded = (next: () => void) => {
    if (unsaved) setLeaving(() => next);
    else next();
  };
  // The screens around the manager leave through it: with edits, they ask first too.
  useEffect(() => (unsaved ? holdLeaving((next) => { setLeaving(() => next); return true; }) : undefined), [unsaved]);
  // Esc would leave with the edits: it asks first. Without edits it goes on down the page's Esc order.
  useEscape('layer', () => {
    if (!unsaved) return false;
    setLeaving(() => onClose);
    return true;
  }, unsaved);

  const reload = () => rec.templates.load().then(setList, (e: unknown) => setError(errorText(e)));
  useEffect(() => {
    rec.templates.load().then(setList, (e: unknown) => setError(errorText(e)));
  }, [rec]);

  const select = async (id: string) => {
    const mine = ++reading.current;
    setBusy('read');
    setError(null);
    try {
      const t = await rec.templates.read(id);
      if (mine !== reading.current) return;
      setOpen(t);
      setText(t.content);
    } catch (e) {
      if (mine === reading.current) setError(errorText(e, T.readFailed));
    } finally {
      if (mine === reading.current) setBusy(null);
    }
  };
  /** True when it worked. */
  const run = async (kind: 'save' | 'default', fn: () => Promise<Open>, fail: string): Promise<boolean> => {
    setBusy(kind);
    setError(null);
    try {
      const t = await fn();
      setOpen(t);
      if (kind === 'save') setText(t.content);
      await reload();
      return true;
    } catch (e) {
      setError(errorText(e, fail));
      return false;
    } finally {
      setBusy(null);
    }
  };
  const save = (o: Open) => run('save', () => rec.templates.save(o.id, text), T.saveFailed);

  return (
    <section className="q-rec-templates" aria-label={T.title} data-testid="template-manager">
      <FrameHead className="q-rec-minutes-head" title={<><button type="button" onClick={() => guarded(onClose)}>{T.back}</button><h2>{T.title}</h2></>}
        closeLabel={T.close} closeIcon onClose={() => guarded(onClose)} />
      <div className="q-rec-templates-body" ref={body}>
        <ul className="q-rec-template-list">
          {list.map((t) => (
            <li key={t.id} data-key={t.id}>
              <button type="button" aria-pressed={open?.id === t.id} onClick={() => { if (open?.id !== t.id) guarded(() => void select(t.id)); }}>
                <strong>{shownTemplateName(t)}</strong>{t.isDefault && <Chip tone="accent">{T.isDefault}</Chip>}
                {t.description && <span className="q-rec-line" title={displayTitle(t.description)}>{displayTitle(t.description)}</span>}
              </button>
            </li>
          ))}
          <li><button type="button" onClick={() => guarded(() => setCreating(true))}>{T.create}</button></li>
          <li className="q-rec-line">{T.storedNote}</li>
        </ul>
        <div className="q-rec-template-editor" ref={editor}>
          <h3>{open ? `${shownTemplateName(open)}${open.isDefault ? T.defaultSuffix : ''}` : T.pick}</h3>
          {open ? (
            <>
              <div className="q-rec-actions">
                <button type="button" disabled={open.isDefault || busy !== null}
                  onClick={() => void run('default', () => rec.templates.setDefault(open.id), T.setDefaultFailed)}>{T.setDefault}</button>
                <button type="button" className="q-primary" disabled={!text.trim() || busy !== null}
                  onClick={() => void save(open)}>{busy === 'save' ? T.saving : T.save}</button>
              </div>
              <textarea aria-label={shownTemplateName(open)} value={text} rows={16} onChange={(e) => setText(e.target.value)} />
            </>
          ) : <p className="q-rec-line">{T.noSelection}</p>}
          {error && <p className="q-rec-error" role="alert">{error}</p>}
          <p className="q-rec-line">{T.footer}</p>
        </div>
      </div>
      {leaving && open && (
        <Dialog
          title={T.unsavedTitle} onClose={() => setLeaving(null)} testId="template-unsaved"
          footer={(
            <>
              <button type="button" onClick={() => setLeaving(null)}>{T.keepEditing}</button>
              <button type="button" onClick={() => { setLeaving(null); setText(open.content); leaving(); }}>{T.discard}</button>
              <button type="button" className="q-primary" disabled={!text.trim() || busy !== null}
                onClick={() => void save(open).then((saved) => { setLeaving(null); if (saved) leaving(); })}>{T.save}</button>
            </>
          )}
        >
          <p>{T.unsavedBody(shownTemplateName(open))}</p>
        </Dialog>
      )}
      {creating && (
        <CreateTemplateDialog
          create={(name) => rec.templates.create(name)}
          onCreated={(t) => { setCreating(false); setOpen(t); setText(t.content); void reload(); }}
          onClose={() => setCreating(false)}
        />
      )}
    </section>
  );
}

function CreateTemplateDialog({ create, onCreated, onClose }: {
  create: (name: string) => Promise<Open>;
  onCreated: (t: Open) => void;
  onClose: () => void;
}) {
  const [name, setName] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const submit = async () => {
    if (!name.trim() || busy) return;
    setBusy(true);
    setError(null);
    try {
      onCreated(await create(name.trim()));
    } catch (e) {
      setError(errorText(e, T.createFailed));
      setBusy(false);
    }
  };
  return (
    <Dialog
      title={T.createTitle} onClose={onClose} testId="template-create"
      footer={(
        <>
          <button type="button" onClick={onClose}>{T.cancel}</button>
          <button type="button" className="q-primary" disabled={!name.trim() || busy} onClick={() => void submit()}>{T.confirmCreate}</button>
        </>
      )}
    >
      <label className="q-rec-field">
        {T.nameLabel}
        <input data-autofocus value={name} placeholder={T.namePlaceholder} onChange={(e) => setName(e.target.value)}
          onKeyDown={(e) => { if (e.key === 'Enter' && !e.nativeEvent.isComposing) void submit(); }} />
      </label>
      {error && <p className="q-rec-error" role="alert">{error}</p>}
    </Dialog>
  );
}

/**
 * Scrolls the box that scrolls `el` (that one only: the boxes around it keep their place) so that
 * `el` starts at its top, unless `el` already shows as much of itself as the box can.
 */
function bringUp(el: HTMLElement): void {
  let box = el.parentElement;
  while (box && !(/(auto|scroll)/.test(getComputedStyle(box).overflowY) && box.scrollHeight > box.clientHeight)) box = box.parentElement;
  if (!box) return;
  const outer = box.getBoundingClientRect();
  const r = el.getBoundingClientRect();
  const shown = Math.min(r.bottom, outer.bottom) - Math.max(r.top, outer.top);
  if (shown >= Math.min(r.height, outer.height) - 1) return;
  box.scrollTop += r.top - outer.top - 8;
}
