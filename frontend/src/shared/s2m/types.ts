// Shapes of the solution-suggestion inbox as the runtime sends it. Every field
// may be missing or of another type: the model reads them through `str`/`list`.
export interface ChangedField {
  field?: unknown;
  before?: unknown;
  after?: unknown;
}

export interface RevisionDraft {
  owner_title?: unknown;
  owner_brief?: unknown;
  draft_content?: unknown;
  rationale?: unknown;
  target_asset?: unknown;
  target_section?: unknown;
}

export interface OwnerCard {
  card_title?: unknown;
  conclusion?: unknown;
  problem?: unknown;
  request?: unknown;
  current_capability?: unknown;
  proposed_change?: unknown;
  evidence?: unknown;
  boundary?: unknown;
}

export interface StandardizationReview {
  standardization_disposition?: unknown;
  disposition_reason?: unknown;
  gap?: { source_claim?: unknown; current_standard?: unknown; actual_gap?: unknown; generalizable_reason?: unknown } | null;
  owner_card?: OwnerCard | null;
}

export interface S2mItem {
  item_id: string;
  kind?: unknown;
  origin_kind?: unknown;
  status?: unknown;
  disposition?: unknown;
  unread?: unknown;
  date?: unknown;
  created_at?: unknown;
  summary?: unknown;
  solution_codes?: unknown;
  solution_name?: unknown;
  source_user_id?: unknown;
  signal_id?: unknown;
  proposed_update?: unknown;
  proposed_excerpt?: unknown;
  reason?: unknown;
  impact?: unknown;
  changed_fields?: unknown;
  target_path?: unknown;
  canonical_target_path?: unknown;
  coverage?: { source_count?: unknown; readable_count?: unknown; unreadable_count?: unknown } | null;
  revision_draft?: RevisionDraft | null;
  standardization_review?: StandardizationReview | null;
}

export interface S2mInbox {
  items: S2mItem[];
  pending_count: number;
  unread_count: number;
  handled_count: number;
}

declare module '../desktopApi' {
  interface ApiResults {
    s2mInbox: Partial<S2mInbox> | null;
    s2mInboxAdopt: unknown;
    s2mInboxIgnore: unknown;
    s2mInboxSeen: unknown;
    ownerMaterialReview: unknown;
  }
}
