// The shapes of the object workbench's replies as the page reads them. The
// runtime's brief is large and grows; every reader here tolerates a missing
// or malformed field, so these types say what may be there, not what is.
// Texts the page shows are runtime texts; types, ids, states, codes and
// times, which it compares, parses or sends back, are strings.
import type { RuntimeText } from '../displayText';

export type DirectoryType = 'customer' | 'opportunity' | 'project' | 'solution';
export type ObjectType = DirectoryType | 'order';

export const DIRECTORY_TYPES: readonly DirectoryType[] = ['customer', 'opportunity', 'project', 'solution'];

export interface ObjectRef {
  type: string;
  id: string;
  binding_digest: string;
}

export interface Candidate {
  object_ref: ObjectRef;
  display_name: RuntimeText;
  subtitle?: RuntimeText;
  group_label?: RuntimeText;
  /** "ok", "attention", "danger", anything else is terminal. */
  status_tone?: string;
}

export interface ResolveResult {
  status: 'ready' | 'unavailable';
  reason?: string;
  query?: string;
  candidates: Candidate[];
}

export interface DirectoryReply {
  status?: 'ready' | 'empty' | 'unavailable' | string;
  reason?: string;
  items?: Candidate[];
  total?: number | null;
  attention_total?: number;
  available_years?: number[];
  selected_year?: number | null;
}

export interface ObjectHeader {
  type?: string;
  id?: string;
  display_id?: RuntimeText;
  display_name?: RuntimeText;
  status?: string;
  owner?: RuntimeText;
  customer?: RuntimeText;
  owning_department?: RuntimeText;
  customer_level?: RuntimeText;
  industry?: RuntimeText;
  life_status?: RuntimeText;
  refreshed_at?: string;
  coverage?: RuntimeText;
  /** Opportunities: amount text, filled win rate, expected close date, creation time. */
  amount?: RuntimeText;
  win_rate?: RuntimeText;
  expected_close_date?: string;
  created_at?: string;
  /** Opportunities: the raw stage (初步接洽 … 赢单/输单/无效). */
  stage?: string;
  /** Opportunities: the stage status (进行中, 赢单, 输单, 无效). */
  stage_status?: string;
}

export interface Fact { label?: RuntimeText; value?: RuntimeText }

/** One reference of a piece of evidence: a fact source and a field path, or a material. */
export interface EvidenceRef {
  /** "ostrel", "quillmart" or "material". */
  source?: string;
  path?: string;
  quote?: RuntimeText;
  material_id?: string;
}

/** A diagnosis value or a judgement item's evidence. */
export interface Evidenced {
  material_id?: string;
  evidence_quote?: RuntimeText;
  evidence_refs?: EvidenceRef[];
}

export interface DiagnosisValue extends Evidenced { value?: RuntimeText }

/** Keys as in the diagnosis blocks (sales_stage … next_actions); each a text, a value or a list of values. */
export type Diagnosis = Record<string, unknown> & { diagnosis_generated_at?: string };

export interface NineQuestionItem { text?: RuntimeText; evidence_quote?: RuntimeText }
export interface NineQuestion {
  number?: number;
  title?: RuntimeText;
  items?: NineQuestionItem[];
  note?: RuntimeText;
  /** "ok", "warn", "part", "no_data". */
  status?: string;
  /** A date (YYYY-MM-DD) by which the question must be answered. */
  deadline?: string;
}
export interface NineQuestionsView {
  questions?: NineQuestion[];
  note?: RuntimeText;
  /** The rate the nine-questions view reports, used when no sales rate is filled. */
  reported_win_rate?: RuntimeText;
}

/**
 * Access states of a relation section. One code per state text of the page,
 * and "allowed" for a section the user may read.
 */
export type PermissionState = 'allowed' | 'not_connected' | 'not_found' | 'query_failed' | 'forbidden' | 'missing_key';

export interface RelationRow {
  id?: string;
  title?: RuntimeText;
  subtitle?: RuntimeText;
  /** Values keyed by the column labels of the section. */
  fields?: Record<string, RuntimeText>;
}

export interface RelationSection {
  key: string;
  /** "ostrel", "quillmart" or "material". */
  source?: { key?: string; permission_state?: PermissionState | string };
  items?: RelationRow[];
  /** How many rows exist; null or absent when unknown (a bounded read). */
  total?: number | null;
  /** How many rows were read. */
  read_count?: number;
  /** True when the read stopped at a limit. */
  bounded?: boolean;
}

/** A key figure; its label names which figure it is, and the page picks figures by it. */
export interface KeyFigure { key?: string; label?: string; value?: RuntimeText; note?: RuntimeText }

export interface FactSection {
  /** "overview" or "diagnosis". */
  placement?: string;
  label?: string;
  note?: string;
  items?: Array<{ label?: string; value?: string; note?: string }>;
}

export interface AmountRow { product?: string; line_count?: number; amount?: string }
export interface AmountBreakdown {
  /** "won_lines", "opportunity_lines", "open_forecast", "closed_no_lines". */
  mode?: string;
  rows?: AmountRow[];
  total?: string;
  amount?: string;
  rate?: string | null;
  forecast?: string | null;
  /** Present when only part of the lines was read. */
  bounded?: { total?: number; shown?: number } | null;
}

export interface WinRates {
  sales_rate?: string | null;
  ai_rate?: { status?: 'ready' | 'unreadable' | string; value?: string | null } | null;
}

export interface Activity {
  occurred_at?: string;
  activity_type?: string;
  owner?: string;
  purpose?: string;
  conclusion?: string;
  next_step?: string;
  content?: string;
}

export interface FactHint { kind?: 'risk' | 'opportunity' | string; text?: string }
export interface BriefAction { text?: string; owner?: string; due?: string }

export interface JudgementItem extends Evidenced {
  statement?: RuntimeText;
  item_key?: string;
  addresses?: string[];
}

export interface Judgement {
  statement?: RuntimeText;
  risks?: JudgementItem[];
  opportunities?: JudgementItem[];
  recommended_actions?: JudgementItem[];
}

export interface Brief {
  object_header?: ObjectHeader;
  facts?: Fact[];
  key_figures?: KeyFigure[];
  fact_sections?: FactSection[];
  amount_breakdown?: AmountBreakdown | null;
  win_rates?: WinRates | null;
  activities?: Activity[];
  fact_hints?: FactHint[];
  actions?: BriefAction[];
  diagnosis?: Diagnosis | null;
  nine_questions_view?: NineQuestionsView | null;
  relationship_sections?: RelationSection[];
  judgement?: Judgement | null;
  artifact_status?: { diagnosis?: string; judgement?: string; nine_questions?: string } | null;
}

export interface JudgementView {
  current_judgement?: { statement?: string; fact_boundary?: string } | null;
}

export interface LinkedProjectDiagnosis {
  project_id?: string;
  /** "ready" or "unreadable". */
  status?: string;
  diagnosis?: Diagnosis | null;
}

export interface ReadReply {
  status?: string;
  brief?: Brief | null;
  judgement_view?: JudgementView | null;
  linked_project_diagnoses?: LinkedProjectDiagnosis[];
}

export interface Bookmark { object_ref: ObjectRef; display_name: RuntimeText }

/** One item of the workspace aggregate search. */
/** One item of the aggregate search: its title and summary are runtime texts; ids, its source kind, times and paths stay strings. */
export interface AggregateItem {
  id?: string;
  title?: RuntimeText;
  summary?: RuntimeText;
  source?: string;
  updated_at?: string;
  session_id?: string;
  path?: string;
  [key: string]: unknown;
}

export interface AggregateResult {
  sessions: AggregateItem[];
  materials: AggregateItem[];
  artifacts: AggregateItem[];
  actions: AggregateItem[];
  /** How many of each list there are in all, when the reply cut a list short. */
  totals?: Partial<Record<'sessions' | 'materials' | 'artifacts' | 'actions', number>>;
  /** The action list could not be read. */
  actions_error?: string;
}

export interface PersonalSignal {
  signal_id: string;
  title: RuntimeText;
  summary: RuntimeText;
  source: string;
  updated_at: string;
}

/**
 * The project overview reply (project detail tab). Field keys:
 * project: project_id, project_name, project_status, confirm_status, project_type, executing_entity,
 *   business_unit, project_manager, pmo_owner, sales_owner (each may come with a "<key>_name"),
 *   estimated_execution_amount, start_date, end_date, data_time;
 * order: order_id, order_name, customer, order_status, owner, owner_department, business_line,
 *   order_amount, invoiced_amount, uninvoiced_amount, collected_amount, uncollected_amount, data_time;
 * acceptance plans: order_line_id, order_id, product, stage, planned_acceptance, status, expected_date,
 *   expected_amount, acceptance_amount;
 * invoice and payment plans: plan_id, status, overdue_days, due_date, due_amount, actual_date,
 *   actual_amount, expected_date, expected_amount, remaining_amount, remark;
 * delivery lines: order_line_id, product_amount, labor_cost, outsourcing_cost, standard_data_cost, capital_cost.
 */
export interface ProjectOverviewReply {
  status?: string;
  reason?: string;
  project_id?: string;
  project?: Record<string, unknown> | null;
  order?: Record<string, unknown> | null;
  acceptance_plans?: Array<Record<string, unknown>>;
  acceptance_plans_error?: boolean;
  invoice_plans?: Array<Record<string, unknown>>;
  payment_plans?: Array<Record<string, unknown>>;
  delivery_lines?: Array<Record<string, unknown>>;
}

declare module '../desktopApi' {
  interface ApiResults {
    listObjectWorkbenchDirectory: DirectoryReply | null;
    readObjectWorkbench: ReadReply | null;
    readProjectApiOverview: ProjectOverviewReply | null;
    listObjectBookmarks: { items?: Bookmark[] } | null;
    setObjectBookmark: unknown;
    followObject: unknown;
    openArtifactFolder: unknown;
  }
}
