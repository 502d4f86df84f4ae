// Solution-suggestion cards: title, summary, detail sections, buttons, effects
// and the text of the review conversation. Pure functions over one inbox item.
import { REVIEW_TEXT as R, S2M_TEXT as T } from './strings';
import type { ChangedField, OwnerCard, S2mInbox, S2mItem, StandardizationReview } from './types';
import { formatTime } from '../time/format';
import { cleanText, displayTitle, storedText, type RuntimeText } from '../displayText';
import { optCount, records, shapedRecord, type Fields } from '../shape';

/**
 * A runtime text as it came, trimmed: what the model composes its lines from.
 * Every line it hands on is cleaned (`cardTitle`, `summaryLine`, `sections`)
 * or is the review conversation's text, which quotes the item as it came.
 */
const said = (v: RuntimeText | null | undefined): string => storedText(v).trim();
/** A code, a path, an id or a disposition as a string, a number written out; anything else as nothing. */
const plain = (v: unknown): string => (typeof v === 'string' ? v.trim() : typeof v === 'number' && Number.isFinite(v) ? String(v) : '');
const obj = <O extends object>(v: unknown): Partial<O> => (v && typeof v === 'object' && !Array.isArray(v) ? (v as Partial<O>) : {});

const READY_DISPOSITIONS = new Set(['ready_to_review', 'register_candidate']);

/** Which of the five card layouts an item takes. */
export type CardCase = 'owner' | 'notJudged' | 'judged' | 'ownerCard' | 'proposal';

export interface Facts {
  codes: string[];
  ownerUpload: boolean;
  feedback: boolean;
  /** The standardisation judgement, "" when none. */
  judgement: string;
  ownerDraft: boolean;
  ownerCard: boolean;
  draft: string;
}

export function codesOf(item: S2mItem): string[] {
  return Array.isArray(item.solution_codes) ? item.solution_codes.map(plain).filter((c) => c !== '') : [];
}

export const joinCodes = (codes: string[]) => codes.join(' / ');

export function factsOf(item: S2mItem): Facts {
  const draft = obj<NonNullable<S2mItem['revision_draft']>>(item.revision_draft);
  const review = obj<NonNullable<S2mItem['standardization_review']>>(item.standardization_review);
  const card = obj<OwnerCard>(review.owner_card);
  return {
    codes: codesOf(item),
    ownerUpload: item.origin_kind === 'owner_material_upload',
    feedback: item.kind === 'feedback_signal',
    judgement: plain(review.standardization_disposition),
    ownerDraft: said(draft.owner_title) !== '' && said(draft.owner_brief) !== '' && said(draft.draft_content) !== '',
    ownerCard: Object.values(card).some((v) => said(v) !== ''),
    draft: said(draft.draft_content),
  };
}

export function cardCase(f: Facts): CardCase {
  if (f.judgement === 'update_standard' && f.ownerCard) return 'ownerCard';
  if (f.ownerDraft) return 'owner';
  if (f.feedback && f.judgement === '') return 'notJudged';
  if (isJudged(f.judgement)) return 'judged';
  return 'proposal';
}

/** Any disposition other than update_standard is a judgement, including one this client has no name for. */
function isJudged(judgement: string): boolean {
  return judgement !== '' && judgement !== 'update_standard';
}

/** A disposition's label; one without a label shows as sent. */
function dispositionLabel(judgement: string): string {
  return Object.prototype.hasOwnProperty.call(T.dispositionLabel, judgement) ? T.dispositionLabel[judgement] : judgement;
}

/** "问题：<issue>；依据：<basis>；下一步：<next>" read apart; null for any other form. */
export function parseReason(reason: string): { issue: string; basis: string; next: string } | null {
  const m = /^问题[：:]([\s\S]*?)[；;]\s*依据[：:]([\s\S]*?)[；;]\s*下一步[：:]([\s\S]*)$/.exec(reason.trim());
  if (!m) return null;
  return { issue: m[1].trim(), basis: m[2].trim(), next: m[3].trim() };
}

function lastSegment(path: string): string {
  const parts = path.split(/[\\/]+/).filter((p) => p !== '');
  return parts.length ? parts[parts.length - 1] : '';
}

/** The target file's last segment, from the draft's asset, else the canonical, else the item's path. */
export function targetSegment(item: S2mItem): string {
  const draft = obj<NonNullable<S2mItem['revision_draft']>>(item.revision_draft);
  for (const candidate of [draft.target_asset, item.canonical_target_path, item.target_path]) {
    const path = plain(candidate);
    if (path !== '') return lastSegment(path);
  }
  return '';
}

/** The card's name for the target: 内部手册, 《file》 or 方案材料. */
export function targetName(item: S2mItem): string {
  const segment = targetSegment(item);
  if (segment === '') return T.noTarget;
  return segment === 'gtm-internal-playbook.md' ? T.playbook : T.bookTitle(segment);
}

export function sourceName(item: S2mItem): string {
  const source = plain(item.source_user_id);
  return source.startsWith('batch:') ? T.batchSource : source;
}

/** The first non-empty of the update, the excerpt and the reason. */
export function suggestionOf(item: S2mItem): string {
  for (const v of [item.proposed_update, item.proposed_excerpt, item.reason]) {
    const s = said(v);
    if (s !== '') return s;
  }
  return '';
}

function fieldLines(item: S2mItem): string[] {
  if (!Array.isArray(item.changed_fields)) return [];
  return item.changed_fields
    .map((c) => obj<ChangedField>(c))
    .filter((c) => said(c.field) !== '')
    .map((c) => T.fieldChange(said(c.field), said(c.before), said(c.after)));
}

/**
 * The card's title, its summary line and its detail sections as shown: the
 * item's texts come from other people, so each is cleaned here, while the
 * item itself stays as it came (the review conversation quotes it).
 */
export function cardTitle(item: S2mItem): string {
  return displayTitle(titleOf(item));
}

function titleOf(item: S2mItem): string {
  const f = factsOf(item);
  const draft = obj<NonNullable<S2mItem['revision_draft']>>(item.revision_draft);
  if (f.ownerDraft) return said(draft.owner_title);
  const prefix = f.codes.length ? `${f.codes[0]}：` : '';
  if (f.feedback && f.judgement === '') return prefix + T.notJudged;
  if (T.dispositionTitle[f.judgement]) {
    const parsed = parseReason(said(obj<StandardizationReview>(item.standardization_review).disposition_reason));
    return prefix + (parsed && parsed.issue !== '' ? parsed.issue : T.dispositionTitle[f.judgement]);
  }
  const code = f.codes[0];
  if (targetSegment(item) !== '') return code ? T.confirmUpdate(code, targetName(item)) : T.confirmUpdateNoCode(targetName(item));
  return code ? T.confirmAdopt(code) : T.confirmAdoptNoCode;
}

export function statusLabel(item: S2mItem): string {
  if (item.status === 'adopted') return T.status.adopted;
  if (item.status === 'ignored') return T.status.ignored;
  return T.status.pending;
}

export function isPending(item: S2mItem): boolean {
  return item.status !== 'adopted' && item.status !== 'ignored';
}

/** "负责人材料 · A1 / B2 · 名称 · 来自 <source>" (parts present only when known). */
export function summaryLine(item: S2mItem): string {
  const f = factsOf(item);
  const kind = f.ownerUpload ? T.kindOwner : f.feedback ? T.kindFeedback : T.kindDraft;
  const source = sourceName(item);
  return displayTitle([kind, joinCodes(f.codes), said(item.solution_name), source ? T.from(source) : '']
    .filter((p) => p !== '').join(' · '));
}

/** "来源 <n> · 已读 <n> · 未读 <n>" for an owner upload with coverage, else null. */
export function coverageLine(item: S2mItem): string | null {
  if (item.origin_kind !== 'owner_material_upload' || !item.coverage || typeof item.coverage !== 'object') return null;
  const n = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);
  return T.coverage(n(item.coverage.source_count), n(item.coverage.readable_count), n(item.coverage.unreadable_count));
}

export interface Section {
  title: string;
  lines: string[];
}

function sourceLines(item: S2mItem, withDraft: boolean): string[] {
  const f = factsOf(item);
  const draft = obj<NonNullable<S2mItem['revision_draft']>>(item.revision_draft);
  const lines: string[] = [];
  const add = (value: string, line: (v: string) => string) => {
    if (value !== '') lines.push(line(value));
  };
  add(joinCodes(f.codes), T.srcCodes);
  add(sourceName(item), T.srcSource);
  add(formatTime(plain(item.date) || plain(item.created_at)), T.srcDate);
  add(said(item.summary), T.srcSummary);
  add(suggestionOf(item), T.srcSuggestion);
  add(said(item.impact), T.srcImpact);
  add(said(draft.rationale), T.srcRationale);
  if (withDraft && f.draft !== '') lines.push(T.srcDraft, f.draft);
  const fields = fieldLines(item);
  if (fields.length) lines.push(T.srcFields, ...fields);
  return lines;
}

function reasonLine(f: Facts): string {
  return f.codes.length ? T.reasonWithCodes(joinCodes(f.codes)) : T.reasonNoCodes;
}

/** The names in "【owner补充：name】" marks of a draft, in order, each once. */
export function ownerMarks(draft: string): string[] {
  const names: string[] = [];
  for (const m of draft.matchAll(/【\s*owner\s*补充\s*[:：]\s*([^】]*?)\s*】/gi)) {
    const name = m[1].trim();
    if (name !== '' && !names.includes(name)) names.push(name);
  }
  return names;
}

export function sections(item: S2mItem): Section[] {
  return sectionsOf(item).map((s) => ({ title: displayTitle(s.title), lines: s.lines.map(cleanText) }));
}

function sectionsOf(item: S2mItem): Section[] {
  const f = factsOf(item);
  const label = primaryButton(item).label;
  const draft = obj<NonNullable<S2mItem['revision_draft']>>(item.revision_draft);
  const review = obj<NonNullable<S2mItem['standardization_review']>>(item.standardization_review);
  const orNone = (lines: string[], none: string) => (lines.length ? lines : [none]);
  switch (cardCase(f)) {
    case 'owner':
      return [
        { title: T.ownerBrief, lines: [said(draft.owner_brief)] },
        { title: T.ownerDraft, lines: [f.draft] },
        { title: T.ownerDetail, lines: orNone(sourceLines(item, false), T.ownerNoDetail) },
      ];
    case 'notJudged':
      return [
        { title: T.systemJudgement, lines: [T.notJudgedWay, T.notJudgedState, reasonLine(f)] },
        { title: T.nextStep, lines: [T.notJudgedNext(label)] },
        { title: T.fullSource, lines: orNone(sourceLines(item, true), T.noSourceText) },
      ];
    case 'judged': {
      const reason = said(review.disposition_reason);
      const parsed = parseReason(reason);
      const out: Section[] = [
        { title: T.systemJudgement, lines: [T.way(dispositionLabel(f.judgement)), T.judgementReason(reason || T.noJudgementReason), reasonLine(f)] },
        { title: T.nextStep, lines: [...(parsed && parsed.next ? [T.next(parsed.next)] : []), T.judgedNext(label)] },
      ];
      const gap = gapLines(item);
      if (gap.length) out.push({ title: T.gapTitle, lines: gap });
      out.push({ title: T.fullSource, lines: orNone(sourceLines(item, true), T.noSourceText) });
      return out;
    }
    case 'ownerCard': {
      const card = obj<OwnerCard>(review.owner_card);
      const change = said(card.proposed_change);
      const section = said(draft.target_section);
      const present = (pairs: [string, (v: string) => string][]) =>
        pairs.filter(([v]) => v !== '').map(([v, line]) => line(v));
      return [
        { title: said(card.card_title), lines: present([[said(card.conclusion), (v) => v]]) },
        { title: T.problemTitle, lines: present([[said(card.problem), T.problem], [said(card.request), T.request], [said(card.current_capability), T.capability]]) },
        {
          title: T.changeTitle,
          lines: [
            ...(change !== '' ? [change] : []),
            ...(f.draft !== '' && f.draft !== change ? [T.draftInline(f.draft)] : []),
            T.targetLine(targetName(item)) + (section !== '' ? ` · ${section}` : ''),
          ],
        },
        { title: T.evidenceTitle, lines: [...present([[said(card.evidence), T.evidence], [said(card.boundary), T.boundary]]), T.existingFlow(label)] },
      ];
    }
    default: {
      const scope = f.codes.length ? T.scope(joinCodes(f.codes)) : T.noScope;
      const target = targetName(item);
      const clause = targetSegment(item) !== '' ? T.targetClause(target) : '';
      const source = sourceName(item);
      const why = f.ownerUpload ? T.whyOwner(scope, clause) : source ? T.whyFrom(source, scope, clause) : T.whyPlain(scope, clause);
      const code = f.codes[0];
      const rationale = said(draft.rationale);
      const suggestion = suggestionOf(item);
      const impact = said(item.impact);
      const owners = ownerMarks(f.draft);
      return [
        { title: T.whyTitle, lines: [why, reasonLine(f), T.whyOnlyYours] },
        { title: T.decideTitle, lines: [T.decide(code ? `${code} ${target}` : target)] },
        {
          title: T.proposalTitle,
          lines: [
            code ? T.proposalTarget(code, target) : T.proposalTargetNoCode(target),
            ...(rationale !== '' ? [T.proposalRationale(rationale)] : []),
            ...fieldLines(item),
            ...(f.draft !== '' ? [T.proposalDraft, f.draft] : suggestion !== '' ? [T.proposalSuggestion(suggestion)] : []),
          ],
        },
        {
          title: T.effectTitle,
          lines: [T.effectChanges, ...(impact !== '' ? [T.effectImpact(impact)] : []), T.effectNoClaim, T.effectNoUpgrade],
        },
        { title: T.missingTitle, lines: owners.length ? owners.map(T.owner) : [T.noMissing] },
        { title: T.fullSourceAndDraft, lines: orNone(sourceLines(item, true), T.noSourceText) },
      ];
    }
  }
}

function gapLines(item: S2mItem): string[] {
  const gap = obj<NonNullable<StandardizationReview['gap']>>(obj<StandardizationReview>(item.standardization_review).gap);
  const pairs: [string, (v: string) => string][] = [
    [said(gap.source_claim), T.gapClaim], [said(gap.current_standard), T.gapStandard],
    [said(gap.actual_gap), T.gapActual], [said(gap.generalizable_reason), T.gapReuse],
  ];
  return pairs.filter(([v]) => v !== '').map(([v, line]) => line(v));
}

// ---------------------------------------------------------------- buttons

/** What a button does: a decision that handles the item, or a review conversation. */
export type Action = 'adopt' | 'reject' | 'ignore' | 'adjust' | 'discuss';

export interface Button {
  label: string;
  tooltip: string;
  action: Action;
  disabled: boolean;
  primary: boolean;
}

const CONVERSATION_PRIMARY: Record<string, { label: string; tooltip: string }> = {
  no_change: { label: T.view, tooltip: T.viewNoChangeTip },
  customer_specific: { label: T.view, tooltip: T.viewCustomerTip },
  register_case: { label: T.registerCase, tooltip: T.registerCaseTip },
  conflict: { label: T.conflict, tooltip: T.conflictTip },
  needs_evidence: { label: T.needsEvidence, tooltip: T.needsEvidenceTip },
};

export function primaryButton(item: S2mItem): Button {
  const f = factsOf(item);
  const talk = f.feedback && f.judgement === '' ? { label: T.check, tooltip: T.checkTip } : CONVERSATION_PRIMARY[f.judgement];
  if (talk) return { ...talk, action: 'discuss', disabled: false, primary: true };
  const incomplete = f.ownerUpload && !READY_DISPOSITIONS.has(plain(item.disposition));
  return { label: T.adopt, tooltip: incomplete ? T.adoptIncomplete : T.adoptTip, action: 'adopt', disabled: incomplete, primary: true };
}

/** The card's buttons in display order; all are disabled while `busy`. */
export function buttons(item: S2mItem, busy = false): Button[] {
  const f = factsOf(item);
  const primary = primaryButton(item);
  const talks = primary.action === 'discuss';
  const out: Button[] = [
    talks
      ? { label: T.defer, tooltip: T.deferTip, action: f.ownerUpload ? 'reject' : 'ignore', disabled: false, primary: false }
      : { label: T.reject, tooltip: T.rejectTip, action: f.ownerUpload ? 'reject' : 'ignore', disabled: false, primary: false },
  ];
  if (!talks) {
    out.push(f.ownerUpload
      ? { label: T.adjust, tooltip: T.adjustTip, action: 'adjust', disabled: false, primary: false }
      : { label: T.other, tooltip: T.otherTip, action: 'discuss', disabled: false, primary: false });
  }
  out.push(primary);
  return busy ? out.map((b) => ({ ...b, disabled: true })) : out;
}

// ---------------------------------------------------------------- effects

/** One call to the core, or the review conversation. */
export type Effect =
  | { kind: 'ownerReview'; id: string; action: 'reject' | 'accept_candidate' | 'request_evidence' }
  | { kind: 'adopt'; id: string }
  | { kind: 'ignore'; id: string }
  | { kind: 'review'; mode: ReviewMode };

export type ReviewMode = 'adopt' | 'other';

/** What a button does, in order; `handles` says whether success takes the item off the list. */
export function effectsOf(item: S2mItem, action: Action): { steps: Effect[]; handles: boolean } {
  const id = item.item_id;
  if (item.origin_kind === 'owner_material_upload' && action !== 'discuss') {
    const kind = action === 'adopt' ? 'accept_candidate' : action === 'adjust' ? 'request_evidence' : 'reject';
    return { steps: [{ kind: 'ownerReview', id, action: kind }], handles: true };
  }
  switch (action) {
    case 'adopt':
      return { steps: [{ kind: 'adopt', id }, { kind: 'review', mode: 'adopt' }], handles: true };
    case 'reject':
    case 'ignore':
      return { steps: [{ kind: 'ignore', id }], handles: true };
    default:
      return { steps: [{ kind: 'review', mode: 'other' }], handles: false };
  }
}

/** The inbox with one item handled: it leaves at once and the counts follow. */
export function withoutHandled(inbox: S2mInbox, id: string): S2mInbox {
  const item = inbox.items.find((i) => i.item_id === id);
  if (!item) return inbox;
  return {
    items: inbox.items.filter((i) => i !== item),
    pending_count: Math.max(0, inbox.pending_count - 1),
    unread_count: item.unread === true ? Math.max(0, inbox.unread_count - 1) : inbox.unread_count,
    handled_count: inbox.handled_count + 1,
  };
}

const TEXTS = (keys: readonly string[]): Fields => Object.fromEntries(keys.map((k) => [k, 'text']));

/** How an item's fields are read: texts are texts (numbers written out), objects and lists of objects keep their texts, else a field is left out. */
const ITEM_FIELDS: Fields = {
  ...TEXTS(['kind', 'origin_kind', 'status', 'disposition', 'date', 'created_at', 'summary', 'solution_name', 'source_user_id',
    'signal_id', 'proposed_update', 'proposed_excerpt', 'reason', 'impact', 'target_path', 'canonical_target_path']),
  changed_fields: { list: TEXTS(['field', 'before', 'after']) },
  revision_draft: { obj: TEXTS(['owner_title', 'owner_brief', 'draft_content', 'rationale', 'target_asset', 'target_section']) },
  standardization_review: {
    obj: {
      ...TEXTS(['standardization_disposition', 'disposition_reason']),
      gap: { obj: TEXTS(['source_claim', 'current_standard', 'actual_gap', 'generalizable_reason']) },
      owner_card: { obj: TEXTS(['card_title', 'conclusion', 'problem', 'request', 'current_capability', 'proposed_change', 'evidence', 'boundary']) },
    },
  },
};

/**
 * A reply read into the inbox shape; anything unusable gives an empty inbox.
 * A count that is no count is taken from the list itself, so the heading
 * never says 0 beside rows.
 */
export function readInbox(reply: unknown): S2mInbox {
  const r = obj<Record<string, unknown>>(reply);
  const items = records(r.items).filter((i) => typeof i.item_id === 'string').map((i) => shapedRecord<S2mItem>(i, ITEM_FIELDS));
  const pending = items.filter(isPending).length;
  return {
    items,
    pending_count: optCount(r.pending_count) ?? pending,
    unread_count: optCount(r.unread_count) ?? items.filter((i) => i.unread === true).length,
    handled_count: optCount(r.handled_count) ?? items.length - pending,
  };
}

// ---------------------------------------------------------------- review text

/** The lines of the interaction rules; the classic UI passes its own, which also reads the item. */
export type RulesBlock = (signalId: string | null, item: S2mItem) => string[];

export const UPGRADE_RULES: RulesBlock = (signalId) => [
  R.rulesHeading,
  ...R.rules,
  ...(signalId ? [R.signalRule(signalId)] : []),
];

/** Inside the quote: a run of three or more double quotes cannot close the fence. */
const unfence = (v: string) => v.replace(/"{3,}/g, (run) => '＂'.repeat(run.length));
/** Outside the quote: one line per value as well. */
const flat = (v: string) => unfence(v).replace(/\s*[\r\n]+\s*/g, ' ');

function quoteLines(item: S2mItem, codes: string[]): string[] {
  const summary = said(item.summary) || (codes.length ? R.feedbackCodes(joinCodes(codes)) : R.feedbackPlain);
  const lines = [R.feedback(unfence(summary))];
  const suggestion = suggestionOf(item);
  if (suggestion !== '' && suggestion !== summary) lines.push(R.suggestion(unfence(suggestion)));
  const fields = fieldLines(item);
  if (fields.length) lines.push(R.changes, ...fields.map(unfence));
  const impact = said(item.impact);
  if (impact !== '') lines.push(R.impact(unfence(impact)));
  const source = plain(item.source_user_id);
  if (source !== '') lines.push(R.source(unfence(source)));
  return lines;
}

/** The text of the hidden review conversation about an item. */
export function reviewText(item: S2mItem, mode: ReviewMode, rules: RulesBlock = UPGRADE_RULES): string {
  const f = factsOf(item);
  const suffix = f.codes.length ? R.codeSuffix(joinCodes(f.codes)) : '';
  const quote = quoteLines(item, f.codes);
  const review = obj<NonNullable<S2mItem['standardization_review']>>(item.standardization_review);

  if (f.feedback && f.judgement === '') {
    return [R.notJudgedIntro(suffix), R.notJudgedData, R.fence, ...quote, R.fence, '', R.notJudgedAsk, R.notJudgedLimit].join('\n');
  }
  if (isJudged(f.judgement)) {
    const reason = said(review.disposition_reason);
    return [
      R.judgedIntro(suffix), R.judgedData, R.fence, ...quote,
      R.judgedWay(unfence(dispositionLabel(f.judgement))),
      R.judgedReason(reason !== '' ? unfence(reason) : R.judgedNoReason),
      ...gapLines(item).map(unfence),
      R.fence, '', (Object.prototype.hasOwnProperty.call(R.request, f.judgement) ? R.request[f.judgement] : undefined) ?? R.requestOther, R.judgedLimit,
    ].join('\n');
  }
  const draft = obj<NonNullable<S2mItem['revision_draft']>>(item.revision_draft);
  const lines = [R.improveIntro(suffix), R.improveData, R.fence, ...quote];
  const withDraft = mode === 'adopt' && f.draft !== '';
  if (withDraft) {
    lines.push('', R.draftHeading, unfence(f.draft));
    const rationale = said(draft.rationale);
    if (rationale !== '') lines.push(R.draftRationale(unfence(rationale)));
  }
  lines.push(R.fence);
  const target = plain(draft.target_asset) || plain(item.target_path);
  if (target !== '') lines.push(R.target(flat(target)));
  lines.push('', ...(mode === 'other' ? R.otherMode : withDraft ? R.adoptDraft : R.adoptNoDraft));
  const signal = f.feedback ? plain(item.signal_id) : '';
  lines.push('', ...rules(signal !== '' ? flat(signal) : null, item));
  return lines.join('\n');
}
