// The object page both UIs show: reading states, header, flow, current
// judgement, personal signals, the detailed facts with their tabs and the
// question box. The upgrade UI adds its top bar and the cards below.
import { Fragment, useEffect, useLayoutEffect, useRef, useState, type ReactNode, type RefObject } from 'react';
import { displayTitle, type ShownSource } from '../displayText';
import { labelOf } from '../labels';
import { shallowEqual, useStoreSelector } from '../store';
import { diagnosisBlocks, diagnosisCount, diagnosisReadable, diagnosisTabEntries, judgementReadable, type DiagnosisEntry } from './diagnosis';
import {
  activityHeading, amountView, blockText, defaultTab, detailTabs, evidenceLines, flowNodeOpens, flowStrip, keyFigures, knownMaterials, linkedObjectView,
  nineQuestion, relationView, RELATION_ROWS_SHOWN, riskColumns, showsModelDiagnosis, stageSequence, winRates, type AmountView, type DetailTab, type FlowNode,
} from './details';
import { formatDiagnosisTime, formatTime, overdueDays } from '../time/format';
import { formatCents } from './format';
import { MAX_SIGNALS, quickQuestionsFor, signalCounts, traceRows, type AggregateList } from './model';
import { MILESTONE_COLUMNS, milestoneCells, PLAN_COLUMNS, planCells, planTone, projectDetailOutcome, type ProjectDetailView } from './projectDetail';
import type { WorkbenchSession } from './session';
import { Tabs } from '../ui/Tabs';
import { TypeIcon } from './TypeIcon';
import {
  AMOUNT_TEXT as A, DETAIL_TEXT as D, DIAGNOSIS_TAB_TEXT as DT, HEADER_LABEL as H, OBJECT_TEXT as T, PROJECT_TEXT as P, RELATION_TEXT as R, TYPE_LABEL,
} from './strings';
import type { AggregateItem, Brief, Candidate, ProjectOverviewReply } from './types';
import { cellClass, keepClass, Table } from '../ui/Table';
import { Chip } from '../ui/Chip';
import { Icon } from '../ui/Icon';
import { useFittingHint } from '../ui/fieldHint';
import { Check } from 'lucide-react';
import { Disclosure, FoldMark } from '../ui/Collapsible';
import { useWidth } from '../ui/useWidth';

export interface ProjectDetailPort {
  read(projectId: string): Promise<unknown>;
  cache: Map<string, ProjectOverviewReply>;
}

export interface ObjectPageProps {
  session: WorkbenchSession;
  now: () => number;
  /** The project detail tab; left out in the UI that cannot read it. */
  projectDetail: ProjectDetailPort | null;
  onChoose(candidate: Candidate): void;
  onOpenRelated(related: { kind: string; id: string | null; name: string }): void;
  onOpenSignals(kind: 'sessions' | 'materials'): void;
  /** Opens one trace of the aggregate search; without it the traces are only counted. */
  onOpenAggregate?(list: AggregateList, item: AggregateItem): void;
  /** The question box: the matching entry's group, whether the workbench conversation exists, the lock; null where the page around it asks. */
  question: { entryGroup: string | null; continuing: boolean; locked: boolean; lockHint: string | null; onAsk(text: string): void } | null;
  /** The width the detailed facts lay out in; measured from the page when not given. */
  panelWidth?: number;
  /** What the UI shows under the page's own parts: it stays above the question box, so that box is the page's end. */
  beforeQuestion?: ReactNode;
}

const tabLabel: Record<DetailTab, string> = { overview: D.tabOverview, diagnosis: D.tabDiagnosis, relations: D.tabRelations };
/** A shown value on one line, or the missing mark. */
const v = (x: ShownSource | null | undefined): string => (x ? displayTitle(x) : '') || T.missing;

export function ObjectPage(props: ObjectPageProps) {
  const { session } = props;
  const s = useStoreSelector(session, (st) => ({
    query: st.query, resolve: st.objectResolve, resolving: st.objectResolveLoading, selected: st.selectedObjectRef,
    briefLoading: st.briefLoading, brief: st.brief, judgement: st.judgement, linked: st.linkedProjectDiagnoses, result: st.result,
    signals: st.personalSignals,
  }), shallowEqual);
  // A flow node's jump belongs to the object read it was made on.
  const [sectionRequest, setSectionRequest] = useState<SectionRequest | null>(null);
  // Without a brief (a choice to make, an object that cannot be opened) the question box still asks about the query.
  const withQuestion = (body: ReactNode) => (
    <>
      {body}
      {props.beforeQuestion}
      {props.question && s.query ? <QuestionBox query={s.query} type={s.brief?.object_header?.type ?? s.selected?.type ?? null} {...props.question} /> : null}
    </>
  );
  if (s.resolving) return withQuestion(<div className="q-object-state">{T.verifying}</div>);
  if (s.resolve?.status === 'unavailable') return withQuestion(<div className="q-object-state" role="alert">{T.cannotOpenObject}</div>);
  if (!s.selected && s.resolve && s.resolve.candidates.length > 1) {
    return withQuestion(
      <ul className="q-object-choices">
        {s.resolve.candidates.map((c) => (
          <li key={`${c.object_ref.type}:${c.object_ref.id}`}>
            <button type="button" onClick={() => props.onChoose(c)}><TypeIcon type={c.object_ref.type} /><span className="q-clamp">{displayTitle(c.display_name)}{c.subtitle ? <small> {displayTitle(c.subtitle)}</small> : null}</span></button>
          </li>
        ))}
      </ul>,
    );
  }
  if (s.briefLoading) return withQuestion(<div className="q-object-state">{T.readingFacts}</div>);
  const brief = s.brief;
  if (!brief || !s.selected) return withQuestion(null);
  const header = brief.object_header ?? {};
  const type = header.type ?? s.selected.type;
  const statement = judgementReadable(brief) ? s.judgement?.current_judgement?.statement ?? brief.judgement?.statement : null;
  const counts = signalCounts(s.signals);
  // The traces after the matching entry's signal, which has its own card around the page.
  const objectKey = `${type}:${header.id ?? ''}`;
  const traces = props.onOpenAggregate ? traceRows(s.result, MAX_SIGNALS - (session.matchingEntry() ? 1 : 0)) : [];
  return (
    <article className="q-object-page" data-object={objectKey}>
      <Header brief={brief} now={props.now()} />
      <LinkedObject brief={brief} onOpenRelated={props.onOpenRelated} />
      <Flow brief={brief} onOpen={(section) => setSectionRequest((r) => ({ brief, section, seq: (r?.seq ?? 0) + 1 }))} />
      <section className="q-object-judgement">
        <h3>{T.judgementTitle}</h3>
        <Line lines={6} text={!judgementReadable(brief) ? T.judgementUnreadable : statement || T.judgementNone} />
        {s.judgement?.current_judgement?.fact_boundary ? <Line className="q-object-muted" text={T.factBoundary(s.judgement.current_judgement.fact_boundary)} /> : null}
      </section>
      <section className="q-object-signals">
        <span>{T.signals(counts.sessions, counts.materials)}</span>
        {counts.sessions > 0 ? <button type="button" onClick={() => props.onOpenSignals('sessions')}>{T.openSignalSessions}</button> : null}
        {counts.materials > 0 ? <button type="button" onClick={() => props.onOpenSignals('materials')}>{T.openSignalMaterials}</button> : null}
        {traces.length ? (
          <ul className="q-object-traces">
            {traces.map((r, i) => (
              <li key={`${r.signal.signal_id}-${i}`} data-key={r.signal.signal_id} data-list={r.list}>
                <button type="button" className="q-link" onClick={() => props.onOpenAggregate?.(r.list, r.item)}><span className="q-clamp">{displayTitle(r.signal.title ?? '') || r.signal.signal_id}</span></button>
              </li>
            ))}
          </ul>
        ) : null}
      </section>
      <Details {...props} brief={brief} objectKey={objectKey} sectionRequest={sectionRequest?.brief === brief ? sectionRequest : null} />
      {props.beforeQuestion}
      {props.question ? <QuestionBox query={s.query} type={type} {...props.question} /> : null}
    </article>
  );
}

function Header({ brief, now }: { brief: Brief; now: number }) {
  const h = brief.object_header ?? {};
  const type = h.type ?? '';
  // An id of any length stays on its line, cut with an ellipsis and whole in the tooltip.
  const kind = T.headerKind(labelOf(TYPE_LABEL, type, T.otherType), displayTitle(h.display_id ?? '') || String(h.id ?? ''));
  const overdue = type === 'opportunity' && h.stage_status === '进行中' ? overdueDays(h.expected_close_date, now) : null;
  const fields: Array<[string, string]> = [[H.status, v(h.status)], [H.owner, v(h.owner)]];
  if (type !== 'customer' && h.customer) fields.push([H.customer, v(h.customer)]);
  if (h.owning_department) fields.push([H.department, v(h.owning_department)]);
  if (type === 'customer') fields.push([H.level, v(h.customer_level)], [H.industry, v(h.industry)], [H.lifeStatus, v(h.life_status)]);
  if (type === 'opportunity') {
    fields.push([H.amount, v(h.amount)], [H.winRate, v(h.win_rate)], [H.expectedClose, v(formatTime(h.expected_close_date))], [H.created, v(formatTime(h.created_at))]);
  }
  return (
    <header className="q-object-header">
      <div className="q-object-kind" title={kind}>{kind}</div>
      <h2 className="q-object-name" title={h.display_name ? displayTitle(h.display_name) : undefined}>{h.display_name ? displayTitle(h.display_name) : null}</h2>
      <dl className="q-object-fields">
        {fields.map(([label, value]) => <div key={label}><dt>{label}</dt><dd className="q-clamp" title={value}>{value}</dd></div>)}
        {overdue !== null ? <div className="q-object-overdue"><dd>{T.overdue(overdue)}</dd></div> : null}
      </dl>
      {h.refreshed_at ? <div className="q-object-muted">{T.refreshed(formatTime(h.refreshed_at))}</div> : null}
    </header>
  );
}

/** The linked opportunity (of an order) or order (of an opportunity or project): each row opens it. */
function LinkedObject({ brief, onOpenRelated }: { brief: Brief; onOpenRelated: ObjectPageProps['onOpenRelated'] }) {
  const view = linkedObjectView(brief);
  if (!view) return null;
  return (
    <section className="q-object-linked" data-section={view.key}>
      <h3>{view.title}{view.countText ? <small> {view.countText}</small> : null}</h3>
      {view.stateText ? <p className="q-object-muted">{view.stateText}</p> : null}
      {view.emptyText ? <p className="q-object-muted">{view.emptyText}</p> : null}
      {view.rows.length ? (
        <ul>
          {view.rows.map((row) => (
            <li key={row.id} data-key={row.id}>
              {row.opens ? <button type="button" className="q-link" onClick={() => onOpenRelated({ kind: row.opens!.kind, id: row.opens!.id, name: row.opens!.name })}><span className="q-clamp">{row.name}</span></button> : <b className="q-clamp">{row.name}</b>}
              <dl className="q-object-fields">
                {view.headers.slice(1).map((h, i) => <div key={h}><dt>{h}</dt><dd>{row.cells[i]}</dd></div>)}
              </dl>
            </li>
          ))}
        </ul>
      ) : null}
    </section>
  );
}

/** One node of the flow strip: its label and count on one line, its note below. */
export function FlowNodeBody({ node: n }: { node: FlowNode }) {
  return (
    <span className="q-flow-body">
      <span className="q-flow-line">
        <span className="q-flow-label">{n.label}</span>
        {n.count !== null ? <>{' '}<span className="q-flow-count">{n.count}</span></> : null}
        {n.bounded ? <>{' '}<span className="q-flow-bounded">{T.bounded}</span></> : null}
      </span>
      {n.note ? <>{' '}<span className="q-flow-note">{n.note}</span></> : null}
    </span>
  );
}

/** The product rows of an amount breakdown, under their column heads. */
export function AmountRows({ rows }: { rows: AmountView['rows'] }) {
  return (
    <Table className="q-object-amounts" columns={A.columns.map((c, i) => ({ label: c, numeric: i > 0 }))} rows={rows.map((r) => [r.product, r.lines, r.amount])} />
  );
}

function Flow({ brief, onOpen }: { brief: Brief; onOpen(section: string): void }) {
  const strip = flowStrip(brief);
  const type = brief.object_header?.type ?? '';
  if (strip.nodes.length === 0) return null;
  return (
    <section className="q-object-flow">
      <h3>{strip.title}{type !== 'solution' ? <small> {T.flowNote}</small> : null}</h3>
      <ol>
        {strip.nodes.map((n) => {
          const body = <FlowNodeBody node={n} />;
          return (
            <li key={n.label} className={`q-flow-node q-flow-${n.state}`} data-state={n.state}>
              {flowNodeOpens(type, n.section) ? <button type="button" onClick={() => onOpen(n.section!)}>{body}</button> : body}
            </li>
          );
        })}
      </ol>
    </section>
  );
}

/** A jump made on one read of an object; every read (another object, or this one again) starts on the default tab. */
interface SectionRequest { brief: Brief; section: string; seq: number }

function Details(props: ObjectPageProps & { brief: Brief; objectKey: string; sectionRequest: SectionRequest | null }) {
  const { brief, objectKey, sectionRequest } = props;
  const type = brief.object_header?.type;
  const [tab, setTab] = useState<DetailTab>(defaultTab(type));
  const [open, setOpen] = useState(true);
  const [focusSection, setFocusSection] = useState<string | null>(null);
  useEffect(() => {
    setTab(defaultTab(type));
    setFocusSection(null);
  }, [objectKey, type]);
  useEffect(() => {
    if (!sectionRequest) return;
    setTab('relations');
    setFocusSection(sectionRequest.section);
    setOpen(true);
  }, [sectionRequest]);
  // Without the project detail a project has only its diagnosis and relations.
  const tabs = type === 'project' && !props.projectDetail ? detailTabs(type).filter((t) => t !== 'overview') : detailTabs(type);
  const count = diagnosisCount(brief);
  const ref = useRef<HTMLElement>(null);
  const measured = useWidth(ref);
  return (
    <section className="q-object-details" ref={ref}>
      <button type="button" className="q-object-details-toggle" aria-expanded={open} onClick={() => setOpen(!open)}><FoldMark />{T.detailTitle}</button>
      {open ? (
        <>
          <Tabs
            value={tab} onChange={setTab}
            items={tabs.map((t) => ({ value: t, label: <>{tabLabel[t]}{t === 'diagnosis' && count !== null ? <span className="q-tab-count">{count}</span> : null}</> }))}
          >
            {tab === 'overview' && type === 'project' && props.projectDetail
              ? <ProjectDetailTab port={props.projectDetail} projectId={brief.object_header?.id ?? ''} /> : null}
            {tab === 'overview' && type !== 'project' ? <OverviewTab brief={brief} now={props.now()} linked={props.session.getState().linkedProjectDiagnoses} panelWidth={props.panelWidth ?? measured ?? 0} /> : null}
            {tab === 'diagnosis' ? <DiagnosisTab brief={brief} /> : null}
            {tab === 'relations' ? <RelationsTab brief={brief} focus={focusSection} onOpenRelated={props.onOpenRelated} /> : null}
          </Tabs>
        </>
      ) : null}
    </section>
  );
}

/**
 * A fact of the brief in its cell: the label on at most two lines, the value
 * (with its note) on at most three, each whole as its tooltip.
 */
function Fact({ label = '', value, note }: { label?: string; value: string; note?: string }) {
  const full = note ? `${value} ${note}` : value;
  return (
    <div>
      <dt className="q-clamp" title={label}>{label}</dt>
      <dd className="q-clamp q-clamp-3" title={full}>{value}{note ? <small> {note}</small> : null}</dd>
    </div>
  );
}

/**
 * A line of the page holding a runtime text: a few lines at most (three unless said), cut with "…", the whole of it
 * in its tooltip.
 */
function Line({ text, lines = 3, as: Tag = 'p', className }: { text: ShownSource; lines?: 1 | 2 | 3 | 6; as?: 'p' | 'div' | 'span' | 'small'; className?: string }) {
  const clamp = lines === 2 ? 'q-clamp' : `q-clamp q-clamp-${lines}`;
  const shown = displayTitle(text);
  return <Tag className={className ? `${className} ${clamp}` : clamp} title={shown}>{shown}</Tag>;
}

function Block({ title, tag, children }: { title: string; tag?: string | null; children: ReactNode }) {
  return (
    <section className="q-object-block">
      <h4>{title}{tag ? <small className="q-object-tag">{tag}</small> : null}</h4>
      {children}
    </section>
  );
}

function Evidence({ lines, open }: { lines: string[]; open: boolean }) {
  if (lines.length === 0) return null;
  return (
    <Disclosure className="q-object-evidence" open={open} summary={D.evidence}>
      {lines.map((l, i) => <Line key={i} text={l} />)}
    </Disclosure>
  );
}

function OverviewTab({ brief, now, linked, panelWidth }: { brief: Brief; now: number; linked: ReturnType<WorkbenchSession['getState']>['linkedProjectDiagnoses']; panelWidth: number }) {
  const type = brief.object_header?.type;
  const figures = keyFigures(brief).slice(0, 5);
  const rates = winRates(brief);
  const amounts = amountView(brief.amount_breakdown);
  const stages = stageSequence(brief.object_header?.stage);
  const materials = knownMaterials(brief);
  const nine = brief.nine_questions_view;
  const hasAction = (brief.actions ?? []).length > 0 || (brief.judgement?.recommended_actions ?? []).length > 0;
  // A heading with nothing under it is not shown.
  const hasRisks = (brief.fact_hints ?? []).length + (brief.judgement?.risks ?? []).length + (brief.judgement?.opportunities ?? []).length > 0;
  const sections = (placement: string) => (brief.fact_sections ?? []).filter((f) => f.placement === placement).map((f, i) => (
    <Block key={`${placement}-${i}`} title={v(f.label)}>
      {f.note ? <p className="q-object-muted">{f.note}</p> : null}
      <dl>{(f.items ?? []).map((it, j) => <Fact key={j} label={it.label} value={v(it.value)} note={it.note} />)}</dl>
    </Block>
  ));
  return (
    <div className="q-object-overview">
      {type !== 'opportunity' && figures.length ? (
        <Block title={D.keyFigures} tag={type === 'solution' ? D.modelAttribution : null}>
          <dl className="q-object-figures">{figures.map((f) => <div key={f.label}><dt>{f.label}</dt><dd>{displayTitle(f.value ?? '')}{f.note ? <small> {displayTitle(f.note)}</small> : null}</dd></div>)}</dl>
        </Block>
      ) : null}
      {type === 'opportunity' ? (
        <Block title={D.winRate}><dl><div><dt>{D.salesRate}</dt><dd>{rates.sales}</dd></div><div><dt>{D.aiRate}</dt><dd>{rates.ai}</dd></div></dl></Block>
      ) : null}
      {sections('overview')}
      {amounts ? (
        <Block title={amounts.title}>
          {amounts.subtitle ? <p>{amounts.subtitle}</p> : null}
          {amounts.formula ? <p className="q-object-formula">{amounts.formula}</p> : null}
          {amounts.note ? <p className="q-object-muted">{amounts.note}</p> : null}
          {amounts.rows.length ? (
            <AmountRows rows={amounts.rows} />
          ) : null}
          {amounts.total ? <p>{`合计 ${amounts.total}`}</p> : null}
          {amounts.boundedText ? <p className="q-object-muted">{amounts.boundedText}</p> : null}
        </Block>
      ) : null}
      {type === 'opportunity' && stages.steps.length ? (
        <Block title={D.stages} tag={stages.alone ? D.stageRaw : null}>
          <ol className="q-object-stages">{stages.steps.map((st) => <li key={st.label} data-state={st.state}>{st.state === 'done' ? <Icon icon={Check} size="xs" /> : null}{st.label}</li>)}</ol>
          <p className="q-object-muted">{D.stageReadOnly}</p>
        </Block>
      ) : null}
      <Block title={type === 'opportunity' ? D.basicInfo : D.keyFacts}>
        <dl>{(brief.facts ?? []).map((f, i) => <Fact key={i} label={displayTitle(f.label ?? '')} value={v(f.value)} />)}</dl>
      </Block>
      {(brief.activities ?? []).length ? (
        <Block title={D.recent}>
          {(brief.activities ?? []).map((a, i) => (
            <div key={i} className="q-object-activity">
              <Line as="div" lines={2} text={activityHeading({ ...a, occurred_at: formatTime(a.occurred_at) })} />
              {a.conclusion ? <Line as="div" text={a.conclusion} /> : null}
              {a.next_step ? <Line as="div" text={D.nextStep(a.next_step)} /> : null}
            </div>
          ))}
          <p className="q-object-muted">{D.allActivities}</p>
        </Block>
      ) : null}
      {type === 'opportunity' ? (
        <Block title={D.nineQuestions}>
          {brief.artifact_status?.nine_questions === 'unreadable' ? <p>{D.nineUnreadable}</p> : (
            <ol className="q-nine-list">
              {(nine?.questions ?? []).map((q, i) => {
                const view = nineQuestion(q, i, now, brief.activities ?? []);
                return (
                  <li key={i} className="q-nine" data-status={view.status}>
                    <div className="q-nine-head"><b>{view.number}</b><span className="q-nine-title q-clamp">{view.title}</span><span className="q-nine-mark">{view.mark}</span>{view.deadline ? <small>{view.deadline}</small> : null}</div>
                    {view.items.map((it, j) => (
                      <div key={j} className="q-detail-text">
                        {it.text}
                        {it.evidence ? <Evidence open={false} lines={[it.evidence.quote, ...it.evidence.activities]} /> : null}
                      </div>
                    ))}
                    {view.note ? <div className="q-object-muted">{view.note}</div> : null}
                  </li>
                );
              })}
            </ol>
          )}
        </Block>
      ) : null}
      {type === 'opportunity' && showsModelDiagnosis(brief) ? (
        <Block title={D.modelDiagnosis}>
          {!diagnosisReadable(brief) ? <p>{D.readFailed} {D.diagnosisUnreadable}</p> : diagnosisBlocks(brief.diagnosis).map((b) => (
            <div key={b.key} className="q-object-subblock"><h5>{b.title}</h5>{blockText(brief.diagnosis?.[b.key]).map((t, i) => <p key={i}>{t}</p>)}</div>
          ))}
        </Block>
      ) : null}
      {linked.length ? (
        <Block title={D.linkedProjects} tag={D.linkedTag}>
          <p className="q-object-muted">{D.linkedNote}</p>
          {linked.map((p, i) => (
            <div key={i} className="q-object-linked-project">
              <h5>{D.linkedProject(p.project_id ?? '')}</h5>
              {p.status !== 'ready' ? <p>{D.readFailed}</p> : diagnosisBlocks(p.diagnosis).map((b) => (
                <div key={b.key}>
                  <b>{b.title}</b>
                  {b.values.length ? b.values.map((x, j) => <div key={j}><Line as="div" text={x.value ?? ''} /><Evidence open={false} lines={evidenceLines(x, materials)} /></div>) : <div>{D.emptyBlock}</div>}
                </div>
              ))}
            </div>
          ))}
        </Block>
      ) : null}
      {type === 'opportunity' ? sections('diagnosis') : null}
      {hasRisks || hasAction ? (
        <div className="q-object-columns" data-columns={riskColumns(panelWidth, hasRisks && hasAction)}>
          {hasRisks ? (
            <Block title={D.risksAndOpportunities}>
              {(brief.fact_hints ?? []).map((h, i) => <Line key={`h${i}`} text={`${D.factHint} ${h.kind === 'opportunity' ? D.opportunityMark : D.riskMark} ${h.text ?? ''}`} />)}
              {(brief.judgement?.risks ?? []).map((r, i) => <Line key={`r${i}`} text={`${D.riskMark} ${displayTitle(r.statement ?? '')}`} />)}
              {(brief.judgement?.opportunities ?? []).map((o, i) => <Line key={`o${i}`} text={`${D.opportunityMark} ${displayTitle(o.statement ?? '')}`} />)}
            </Block>
          ) : null}
          {hasAction ? (
            <Block title={D.next}>
              {(brief.actions ?? []).map((a, i) => {
                const owner = a.owner && a.due ? D.actionOwner(a.owner, a.due) : D.actionOwnerUnknown;
                return <p key={`a${i}`}><Line as="span" text={a.text ?? ''} /> <Line as="small" lines={2} text={owner} /></p>;
              })}
              {(brief.judgement?.recommended_actions ?? []).map((a, i) => <Line key={`j${i}`} text={a.statement ?? ''} />)}
            </Block>
          ) : null}
        </div>
      ) : null}
    </div>
  );
}

function DiagnosisTab({ brief }: { brief: Brief }) {
  const materials = knownMaterials(brief);
  const when = formatDiagnosisTime(brief.diagnosis?.diagnosis_generated_at) ?? DT.notRecorded;
  const state = !diagnosisReadable(brief) ? DT.unreadable : !brief.diagnosis ? DT.notGenerated : DT.notEnough;
  const e = diagnosisTabEntries(brief);
  const inUse = e.source !== 'none';
  const entry = (x: DiagnosisEntry, mark: string) => (
    <div key={x.key} className="q-diagnosis-entry" data-key={x.key}>
      <p><span className="q-object-tag">{mark}</span> <Line as="span" text={x.text} /></p>
      <Evidence open lines={evidenceLines(x, materials)} />
      {(e.actionsFor[x.key] ?? []).length
        ? (e.actionsFor[x.key] ?? []).map((a) => <div key={a.key}><Line text={DT.suggestion(displayTitle(a.text))} /><Evidence open={false} lines={evidenceLines(a, materials)} /></div>)
        : <p className="q-object-muted">{DT.noAction}</p>}
    </div>
  );
  const area = (title: string, keys: string[]) => {
    const blocks = diagnosisReadable(brief) ? diagnosisBlocks(brief.diagnosis).filter((b) => keys.includes(b.key) && b.values.length) : [];
    return (
      <Block title={title}>
        {blocks.length ? blocks.map((b) => <div key={b.key} className="q-object-subblock"><h5>{b.title}</h5>{b.values.map((x, i) => <div key={i}><Line as="div" text={x.value ?? ''} /><Evidence open={false} lines={evidenceLines(x, materials)} /></div>)}</div>) : <p className="q-object-muted">{state}</p>}
      </Block>
    );
  };
  return (
    <div className="q-object-diagnosis">
      <h4>{DT.header} <small>{DT.nightly(when)}</small></h4>
      {!inUse ? <p className="q-object-state">{state}</p> : null}
      <Block title={DT.risks}>{e.risks.length ? e.risks.map((r) => entry(r, DT.riskMark)) : <p className="q-object-muted">{inUse ? DT.noRisks : state}</p>}</Block>
      <Block title={DT.opportunities}>{e.opportunities.length ? e.opportunities.map((o) => entry(o, DT.opportunities)) : <p className="q-object-muted">{inUse ? DT.noOpportunities : state}</p>}</Block>
      {e.otherActions.length ? (
        <Block title={DT.other}>{e.otherActions.map((a) => <div key={a.key}><p><span className="q-object-tag">{DT.otherMark}</span> <Line as="span" text={a.text} /></p><Evidence open={false} lines={evidenceLines(a, materials)} /></div>)}</Block>
      ) : null}
      {area(DT.delivery, ['delivery_progress', 'acceptance_state'])}
      {area(DT.amounts, ['contract_scope', 'billing_state', 'collection_state', 'income_recognition'])}
      {area(DT.cost, ['cost_and_margin'])}
    </div>
  );
}

function RelationsTab({ brief, focus, onOpenRelated }: { brief: Brief; focus: string | null; onOpenRelated: ObjectPageProps['onOpenRelated'] }) {
  const sections = (brief.relationship_sections ?? []).map(relationView);
  const ref = useRef<HTMLDivElement>(null);
  // The node's own table: the same section may also be shown as the linked object above the page.
  useEffect(() => {
    if (!focus) return;
    const tables = ref.current?.querySelectorAll<HTMLElement>('.q-relation') ?? [];
    [...tables].find((el) => el.dataset.section === focus)?.scrollIntoView({ block: 'start' });
  }, [focus]);
  return <div className="q-object-relations" ref={ref}>{sections.map((sec) => <RelationTable key={sec.key} view={sec} onOpenRelated={onOpenRelated} />)}</div>;
}

function RelationTable({ view, onOpenRelated }: { view: ReturnType<typeof relationView>; onOpenRelated: ObjectPageProps['onOpenRelated'] }) {
  const [all, setAll] = useState(false);
  const [expanded, setExpanded] = useState<Set<string>>(new Set());
  const rows = all ? view.rows : view.rows.slice(0, RELATION_ROWS_SHOWN);
  return (
    <section className="q-relation" data-section={view.key}>
      <h4>{view.title} <small>{view.sourceLabel}</small> {view.stateText ? <span className="q-relation-state">{view.stateText}</span> : null}{view.countText ? <small className="q-relation-count"> {view.countText}</small> : null}</h4>
      {view.emptyText ? <p className="q-object-muted">{view.emptyText}</p> : null}
      {rows.length ? (
        <Table columns={[...view.headers.map((h) => ({ label: h })), ...(view.rowsExpand ? [{ label: null }] : [])]}>
          <tbody>
            {rows.map((row) => (
              <Fragment key={row.id}>
                <tr data-key={row.id}>
                  <td className={keepClass(row.name)}>
                    {row.opens ? <button type="button" className="q-link" onClick={() => onOpenRelated({ kind: row.opens!.kind, id: row.opens!.id, name: row.opens!.name })}><span className="q-clamp">{row.name}</span></button> : <span className="q-clamp">{row.name}</span>}
                    {row.subtitle ? <small> {row.subtitle}</small> : null}
                  </td>
                  {row.cells.map((c, i) => <td key={i} className={keepClass(c)}>{c}</td>)}
                  {view.rowsExpand ? (
                    <td className="q-keep">
                      <button type="button" onClick={() => setExpanded((e) => { const n = new Set(e); if (n.has(row.id)) n.delete(row.id); else n.add(row.id); return n; })}>
                        {expanded.has(row.id) ? R.collapseRow : R.expandRow}
                      </button>
                    </td>
                  ) : null}
                </tr>
                {expanded.has(row.id) ? (
                  <tr><td colSpan={view.headers.length + 1}><dl className="q-object-fields">{row.fields.map(([k, x]) => <div key={k}><dt>{k}</dt><dd>{x}</dd></div>)}</dl></td></tr>
                ) : null}
              </Fragment>
            ))}
          </tbody>
        </Table>
      ) : null}
      {view.rows.length > RELATION_ROWS_SHOWN ? <button type="button" onClick={() => setAll(!all)}>{all ? R.collapse : R.showAll(view.rows.length)}</button> : null}
    </section>
  );
}

const DATE = /(\d{4}-\d{2}-\d{2}(?:[ T]\d{2}:\d{2}(?::\d{2})?)?)/;
const PERIOD = new RegExp(`^${DATE.source} 至 ${DATE.source}$`);

/**
 * A value whose dates each keep to one line. A period ("2026-03-01 至 2027-02-28")
 * is marked as one, so that its field can take the room to stand on one line; when
 * it still has to break, it breaks after "至" only.
 */
function WholeDates({ text }: { text: string }) {
  const period = PERIOD.exec(text);
  if (period) return <span className="q-object-period"><span className="q-nowrap">{`${period[1]} 至`}</span> <span className="q-nowrap">{period[2]}</span></span>;
  const parts = text.split(DATE);
  return <>{parts.map((p, i) => (i % 2 ? <span key={i} className="q-nowrap">{p}</span> : p))}</>;
}

function ProjectDetailTab({ port, projectId }: { port: ProjectDetailPort; projectId: string }) {
  const [state, setState] = useState<{ kind: 'loading' } | { kind: 'ready'; view: ProjectDetailView } | { kind: 'failed'; text: string }>({ kind: 'loading' });
  const [round, setRound] = useState(0);
  useEffect(() => {
    let live = true;
    const cached = round === 0 ? port.cache.get(projectId) : undefined;
    if (cached) {
      const o = projectDetailOutcome(cached, projectId);
      if (o.kind === 'ready') {
        setState(o);
        return undefined;
      }
    }
    setState({ kind: 'loading' });
    port.read(projectId).then(
      (reply) => {
        if (!live) return;
        const o = projectDetailOutcome(reply, projectId);
        if (o.kind === 'stale') return;
        if (o.kind === 'ready') port.cache.set(projectId, reply as ProjectOverviewReply);
        setState(o.kind === 'ready' ? o : { kind: 'failed', text: o.text });
      },
      () => { if (live) setState({ kind: 'failed', text: P.failed }); },
    );
    return () => { live = false; };
  }, [port, projectId, round]);
  const refresh = <button type="button" onClick={() => setRound((r) => r + 1)}>{P.refresh}</button>;
  if (state.kind === 'loading') return <p className="q-object-state">{P.loading}</p>;
  if (state.kind === 'failed') return <div><p className="q-object-state">{state.text}</p>{refresh}</div>;
  const d = state.view;
  return (
    <div className="q-project-detail">
      {refresh}
      <Block title={P.info}>{d.info.length ? <dl>{d.info.map(([k, x]) => <div key={k}><dt>{k}</dt><dd><WholeDates text={x} /></dd></div>)}</dl> : <p>{P.noRows}</p>}</Block>
      <Block title={P.acceptance}>
        {d.acceptance.failed ? <p>{P.acceptanceFailed}</p> : (
          <>
            <dl>
              <div><dt>里程碑</dt><dd>{d.acceptance.total}</dd></div>
              <div><dt>已完成</dt><dd>{d.acceptance.done}</dd></div>
              <div><dt>未完成</dt><dd>{d.acceptance.open}</dd></div>
              <div><dt>已逾期</dt><dd>{d.acceptance.overdue}</dd></div>
              <div><dt>最近待验收</dt><dd>{d.acceptance.nextDue ?? T.missing}</dd></div>
              {d.acceptance.openAmount ? <div><dt>待验收金额（元）</dt><dd>{d.acceptance.openAmount}</dd></div> : null}
            </dl>
            <h5>{P.milestones(d.acceptance.total)}</h5>
            {d.acceptance.groups.length ? (
              <Table className="q-project-table" columns={MILESTONE_COLUMNS.map(([label, , amount]) => ({ label, numeric: amount }))}>
                {d.acceptance.groups.map((g, i) => (
                  <tbody key={i} data-key={g.orderLineId || undefined}>
                    <tr className="q-project-group">
                      <th colSpan={MILESTONE_COLUMNS.length}>
                        <div className="q-project-group-head">
                          <span>{P.milestoneGroup(g.product, g.orderId, g.orderLineId)}</span>
                          {g.productCents !== null ? <small>{P.productAmount(formatCents(g.productCents))}</small> : null}
                          <small>{P.allocated(formatCents(g.allocatedCents))}</small>
                          {g.remainingCents !== null ? <small>{P.unallocated(formatCents(g.remainingCents))}</small> : null}
                        </div>
                      </th>
                    </tr>
                    {g.rows.map((row, j) => <tr key={j}>{milestoneCells(row).map((c, k) => <td key={k} className={cellClass(MILESTONE_COLUMNS[k][2])}>{c}</td>)}</tr>)}
                  </tbody>
                ))}
              </Table>
            ) : null}
          </>
        )}
      </Block>
      {d.plans.map((p) => (
        <Block key={p.title} title={p.title}>
          <p>{p.countText}{p.byStatus.map(([st, n]) => <Chip key={st} className="q-object-tag" tone={planTone(st) ?? 'neutral'}>{st} {n}</Chip>)}</p>
          {p.remaining ? <p>{p.remaining}</p> : null}
          {p.rows.length ? (
            <Table
              className="q-project-table" columns={PLAN_COLUMNS.map(([label, key, amount]) => ({ label, numeric: amount || key === 'overdue_days' }))}
            >
              <tbody>
                {p.rows.map((row, i) => (
                  <tr key={i}>{planCells(row).map((c, k) => <td key={k} className={cellClass(PLAN_COLUMNS[k][2] || PLAN_COLUMNS[k][1] === 'overdue_days')} data-tone={k === 1 ? planTone(row.status) ?? undefined : undefined}>{c}</td>)}</tr>
                ))}
              </tbody>
            </Table>
          ) : null}
        </Block>
      ))}
      <Block title={P.cost}>
        <dl>{d.cost.sums.map(([k, x]) => <div key={k}><dt>{k}</dt><dd>{x}</dd></div>)}<div><dt>预计毛利（元）</dt><dd>{d.cost.margin}</dd></div></dl>
        {d.cost.partial ? <p className="q-object-muted">{P.costPartial}</p> : null}
      </Block>
    </div>
  );
}

function QuestionBox({ query, type, entryGroup, continuing, locked, lockHint, onAsk }: { query: string; type: string | null } & NonNullable<ObjectPageProps['question']>) {
  const [text, setText] = useState('');
  const field = useRef<HTMLInputElement>(null);
  // Beside the work panel in a small window a long object name leaves the field too narrow for its whole hint.
  const whole = locked && lockHint ? lockHint : continuing ? T.continuePlaceholder : T.askPlaceholder(query);
  const hint = useFittingHint(field, [whole]);
  const questions = quickQuestionsFor(type, entryGroup);
  const send = (q: string) => {
    const t = q.trim();
    if (!t || locked) return;
    onAsk(t);
    setText('');
  };
  return (
    <section className="q-object-question">
      <div className="q-object-quick">
        {questions.map((q) => <button key={q} type="button" disabled={locked} onClick={() => send(q)}>{q}</button>)}
      </div>
      <form onSubmit={(e) => { e.preventDefault(); send(text); }}>
        <input
          ref={field} type="text" value={text} disabled={locked} onChange={(e) => setText(e.target.value)}
          placeholder={hint} aria-label={T.askPlaceholder(query)} title={whole}
        />
      </form>
    </section>
  );
}

