// The business-flow task in the centre: notices, the form with its person
// pickers and ratios, and the decision buttons.
import { useEffect, useId, useMemo, useRef, useState } from 'react';
import { systemClock, type Clock } from '../clock';
import { useObservable } from '../store';
import { displayTitle, type RuntimeText, type ShownSource } from '../displayText';
import { FlowTaskService, PeoplePicker, typedAfterPick, type FlowTaskApi } from './flowTask';
import { allowed, editable, eyebrow, notices, shownValue, typedRatio } from './model';
import { FLOW_TEXT as F } from './strings';
import { X } from 'lucide-react';
import { Icon } from '../ui/Icon';
import { Chip } from '../ui/Chip';
import { useInView } from '../ui/useInView';

const READ_ONLY_FIELDS = ['customerName', 'orderAmount', 'opportunityId', 'opportunityName', 'orderStatus', 'businessLine', 'ownerName'] as const;

function PersonPicker({ api, clock, id, index, value, label, onPick }: {
  api: FlowTaskApi; clock: Clock; id: string; index: number; value: string; label: RuntimeText | undefined;
  onPick: (id: string, label: RuntimeText) => void;
}) {
  const picker = useMemo(() => new PeoplePicker(api, clock), [api, clock]);
  const p = useObservable(picker);
  const [open, setOpen] = useState(false);
  // The picked person as the field shows it: the name, else the id as it came.
  const shown = displayTitle(label ?? '') || value;
  return (
    <div className="q-picker">
      <input
        id={id} aria-label={F.person(index)} placeholder={F.pickerPlaceholder}
        value={open ? p.query : shown}
        onFocus={() => { setOpen(true); picker.type(p.query); }}
        onChange={(e) => {
          // While the field shows the pick, typing starts a new search instead of extending the name.
          const typed = open ? e.target.value : typedAfterPick(shown, e.target.value);
          setOpen(true);
          picker.type(typed);
        }}
        onBlur={() => setTimeout(() => setOpen(false), 150)}
      />
      {open ? (
        <ul className="q-picker-list" data-testid={`picker-${index}`} onScroll={(e) => picker.scrolled(e.currentTarget)}>
          {p.searching ? <li className="q-muted">{F.searching}</li> : null}
          {!p.searching && p.searched && p.people.length === 0 ? <li className="q-muted">{F.noMatch}</li> : null}
          {p.people.map((person) => (
            <li key={person.user_id}>
              <button type="button" onMouseDown={(e) => { e.preventDefault(); onPick(person.user_id, person.label); setOpen(false); }}><span className="q-clamp" title={displayTitle(person.label)}>{displayTitle(person.label)}</span></button>
            </li>
          ))}
          {p.loadingMore ? <li className="q-muted">{F.loadingMore}</li> : p.nextCursor !== null ? <li className="q-muted">{F.scrollMore}</li> : null}
        </ul>
      ) : null}
    </div>
  );
}

/**
 * A split's share. While it is being typed in, the field holds the text as
 * typed ("10.", "33.30"), keeping only what a share can hold, and the form its
 * number; once left it shows the number.
 */
function RatioInput({ id, label, disabled, ratio, refusal, onChange }: {
  id: string; label: string; disabled: boolean; ratio: number;
  /** The id of the line that says why the share was refused. */
  refusal: string | null;
  onChange: (ratio: number) => void;
}) {
  const [typed, setTyped] = useState<string | null>(null);
  return (
    <input
      id={id} type="text" inputMode="decimal" autoComplete="off" aria-label={label} disabled={disabled}
      aria-invalid={refusal ? true : undefined} aria-describedby={refusal ?? undefined}
      value={typed ?? (Number.isFinite(ratio) ? String(ratio) : '')}
      onChange={(e) => {
        const kept = typedRatio(e.target.value);
        setTyped(kept);
        onChange(kept === '' || kept === '.' ? Number.NaN : Number(kept));
      }}
      onBlur={() => setTyped(null)}
    />
  );
}

export function FlowTaskView({ api, taskId, clock = systemClock, onRevision, onClose }: {
  api: FlowTaskApi;
  taskId: string;
  clock?: Clock;
  onRevision: () => void;
  onClose: () => void;
}) {
  const service = useMemo(() => new FlowTaskService(api, taskId, clock, onRevision), [api, taskId, clock, onRevision]);
  const s = useObservable(service);
  const formId = useId();
  useEffect(() => {
    service.start();
    return () => service.stop();
  }, [service]);

  const head = (
    <header className="q-flow-head">
      {s.task ? <span className="q-eyebrow">{eyebrow(s.task)}</span> : null}
      <h2>{F.title}</h2>
      <button type="button" className="q-icon" aria-label={F.close} title={F.close} onClick={onClose}><Icon icon={X} /></button>
    </header>
  );
  if (s.loadError !== null) {
    return <div className="q-flow-task" data-testid="flow-task">{head}<p>{s.loadError}</p><button type="button" onClick={() => service.retry()}>{F.retry}</button></div>;
  }
  if (!s.data) return <div className="q-flow-task" data-testid="flow-task">{head}<p>{F.loading}</p></div>;

  const canEdit = editable(s.task);
  const pending = s.task?.status === 'pending';
  const n = notices(s.task, s.form, s.names);
  const busy = s.busy !== null;
  return (
    <div className="q-flow-task" data-testid="flow-task">
      {head}
      {n.alreadySplit ? <div className="q-notice"><NoticeLine text={n.alreadySplit} /></div> : null}
      {n.roundRejected ? <div className="q-notice"><p>{F.roundRejected}</p><NoticeLine text={n.roundRejected.rejecter} /><NoticeLine text={n.roundRejected.reason} /></div> : null}
      {n.previous ? <div className="q-notice"><p>{n.previous.title}</p><NoticeLine text={n.previous.rejecter} /><NoticeLine text={n.previous.reason} /><NoticeLine text={n.previous.splits} /></div> : null}
      <section>
        <h3>{F.fields} <Chip variant="outline" tone={canEdit ? 'accent' : 'neutral'}>{canEdit ? F.editable : F.readOnly}</Chip></h3>
        <dl className="q-flow-fields">
          {READ_ONLY_FIELDS.map((key) => (
            <div key={key}><dt>{F.fieldLabels[key]}</dt><dd>{shownValue(s.data![key]) || F.empty}</dd></div>
          ))}
          <div><dt>{F.orderNumber}</dt><dd data-testid="order-number">{shownValue(s.data.orderNumber) || F.empty}</dd></div>
        </dl>
        <h3>{F.splits}</h3>
        {s.data.splits.map((split, i) => {
          const refused = s.ratioRefusal?.split === i ? s.ratioRefusal.text : null;
          return (
          // Each field under its label; the share right beside its person, with its unit.
          <div key={i} className="q-flow-split" data-key={`split-${i + 1}`}>
            <div className="q-flow-split-person">
              {canEdit ? (
                <>
                  <label className="q-flow-label" htmlFor={`${formId}-person-${i}`}>{F.person(i + 1)}</label>
                  <PersonPicker api={api} clock={clock} id={`${formId}-person-${i}`} index={i + 1} value={split.salesUserId} label={s.names[split.salesUserId]}
                    onPick={(id, label) => { service.nameKnown(id, label); service.editSplit(i, { salesUserId: id }); }} />
                </>
              ) : (
                <>
                  <span className="q-flow-label">{F.person(i + 1)}</span>
                  <PersonName name={s.names[split.salesUserId] ?? (shownValue(split.salesUserId) || F.noPerson)} />
                </>
              )}
            </div>
            <div className="q-flow-split-ratio">
              <label className="q-flow-label" htmlFor={`${formId}-ratio-${i}`}>{F.ratio(i + 1)}</label>
              <span className="q-flow-ratio">
                <RatioInput id={`${formId}-ratio-${i}`} label={F.ratio(i + 1)} disabled={!canEdit} ratio={split.ratio}
                  refusal={refused ? `${formId}-ratio-${i}-refusal` : null} onChange={(ratio) => service.editSplit(i, { ratio })} />
                <span className="q-flow-unit">{F.percent}</span>
              </span>
              {refused ? <p id={`${formId}-ratio-${i}-refusal`} className="q-error q-flow-field-error" role="alert">{refused}</p> : null}
            </div>
            {canEdit ? <button type="button" onClick={() => service.removeSplit(i)}>{F.removeSplit(i + 1)}</button> : null}
          </div>
          );
        })}
        {canEdit ? <button type="button" onClick={() => service.addSplit()}>{F.addSplit}</button> : null}
      </section>
      {pending ? (
        <footer className="q-flow-actions">
          {!canEdit && allowed(s.task, 'reject') ? (
            <label>{F.rejectReasonLabel}<textarea value={s.comment} onChange={(e) => service.setComment(e.target.value)} /></label>
          ) : null}
          {canEdit ? <button type="button" className="q-primary" disabled={busy} onClick={() => void service.decide('submit')}>{F.submit}</button> : null}
          {!canEdit && allowed(s.task, 'confirm') ? <button type="button" disabled={busy} onClick={() => void service.decide('confirm')}>{F.confirm}</button> : null}
          {!canEdit && allowed(s.task, 'reject') ? <button type="button" disabled={busy} onClick={() => void service.decide('reject')}>{F.reject}</button> : null}
        </footer>
      ) : null}
      {s.notice ? <DecisionNotice notice={s.notice} /> : null}
    </div>
  );
}

/** What a decision answered: kept in view under the buttons that were pressed. */
/** A notice's line that holds the runtime's words (a name, a reason): at most three lines, the whole as its tooltip. */
function NoticeLine({ text }: { text: string }) {
  return <p className="q-clamp q-clamp-3" title={text}>{text}</p>;
}

/** A split's person where it cannot be changed: at most two lines, the whole name as its tooltip. */
function PersonName({ name }: { name: ShownSource }) {
  const shown = displayTitle(name);
  return <span className="q-flow-person"><span className="q-clamp" title={shown}>{shown}</span></span>;
}

function DecisionNotice({ notice }: { notice: { ok: boolean; text: string } }) {
  const ref = useRef<HTMLParagraphElement>(null);
  useInView(ref, notice);
  return <p ref={ref} className={notice.ok ? 'q-ok q-flow-notice' : 'q-error q-flow-notice'} role="status" data-testid="flow-notice">{notice.text}</p>;
}
