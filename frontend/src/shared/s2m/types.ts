// Shapes of the solution-suggestion inbox as its reader (`readInbox`) gives
// it: what people wrote is a runtime text, shown only through the card's
// model; kinds, states, ids, paths and times stay strings. Any field may be
// missing.
import type { RuntimeText } from '../displayText';

export interface ChangedField {
  field?: RuntimeText;
  before?: RuntimeText;
  after?: RuntimeText;
}

export interface RevisionDraft {
  owner_title?: RuntimeText;
  owner_brief?: RuntimeText;
  draft_content?: RuntimeText;
  rationale?: RuntimeText;
  /** A path: its last segment names the target. */
  target_asset?: string;
  target_section?: RuntimeText;
}

export interface OwnerCard {
  card_title?: RuntimeText;
  conclusion?: RuntimeText;
  problem?: RuntimeText;
  request?: RuntimeText;
  current_capability?: RuntimeText;
  proposed_change?: RuntimeText;
  evidence?: RuntimeText;
  boundary?: RuntimeText;
}

export interface StandardizationReview {
  standardization_disposition?: string;
  disposition_reason?: RuntimeText;
  gap?: { source_claim?: RuntimeText; current_standard?: RuntimeText; actual_gap?: RuntimeText; generalizable_reason?: RuntimeText } | null;
  owner_card?: OwnerCard | null;
}

export interface S2mItem {
  item_id: string;
  kind?: string;
  origin_kind?: string;
  status?: string;
  disposition?: string;
  unread?: unknown;
  date?: string;
  created_at?: string;
  summary?: RuntimeText;
  solution_codes?: unknown;
  solution_name?: RuntimeText;
  /** Who sent it: an id, or "batch:…" for a batch. */
  source_user_id?: string;
  signal_id?: string;
  proposed_update?: RuntimeText;
  proposed_excerpt?: RuntimeText;
  reason?: RuntimeText;
  impact?: RuntimeText;
  changed_fields?: ChangedField[];
  target_path?: string;
  canonical_target_path?: string;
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
