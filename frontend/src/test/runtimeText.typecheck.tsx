// Read by the typecheck only (nothing imports it): a text a reply shows
// reaches the screen through the display functions and in no other way.
// Each `@ts-expect-error` below is a place where a raw runtime text would be
// shown; if one of them compiled, its directive would fail the typecheck.
import type { ReactNode } from 'react';
import { cleanText, displayTitle, storedText, type RuntimeText } from '../shared/displayText';
import type { AggregateItem, Bookmark, Brief, Candidate, Fact, KeyFigure, NineQuestion, ObjectHeader, PersonalSignal, RelationRow } from '../shared/objects/types';
import type { DiagnosisEntry } from '../shared/objects/diagnosis';
import type { Entry } from '../shared/overview/model';
import type { Material } from '../shared/materials/model';
import type { Skill } from '../shared/composer/skills';
import type { InboxItem, Output, Plan, SourceEnvelope } from '../shared/workpanel/model';
import type { Brief as HomeBrief } from '../shared/workpanel/service';
import type { AgentStream, Message, MessageSource, RunStep, ToolCall, Warning } from '../shared/reducer';
import type { Job, JobNote } from '../shared/recordings/model';
import type { SessionRecord } from '../shared/sessionFilter';
import type { AttentionItem, StandingMember } from '../shared/startPage/model';
import type { ListedGroup } from '../shared/sessionList/model';
import type { Profile, SearchResult, SessionGroup } from '../shared/workspace/types';
import type { ActionItem, Flow, Notification } from '../shared/todo/model';
import type { Person } from '../shared/todo/flowTask';
import type { S2mItem } from '../shared/s2m/types';
import type { TemplateRecord } from '../shared/recordings/api';
import type { DesktopApi } from '../shared/desktopApi';
import type { LarkStatus, ObsidianVault, PersonalUsage } from '../shared/settingsSections/model';

declare const text: RuntimeText;
declare const session: SessionRecord;
declare const group: SessionGroup;
declare const listed: ListedGroup;
declare const found: SearchResult;
declare const source: MessageSource;
declare const message: Message;
declare const stream: AgentStream;
declare const tool: ToolCall;
declare const step: RunStep;
declare const warning: Warning;
declare const output: Output;
declare const inboxItem: InboxItem;
declare const plan: Plan;
declare const envelope: SourceEnvelope;
declare const skill: Skill;
declare const candidate: Candidate;
declare const header: ObjectHeader;
declare const fact: Fact;
declare const figure: KeyFigure;
declare const row: RelationRow;
declare const bookmark: Bookmark;
declare const material: Material;
declare const job: Job;
declare const note: JobNote;
declare const attention: AttentionItem;
declare const member: StandingMember;
declare const profile: Profile;
declare const todo: ActionItem;
declare const flow: Flow;
declare const notification: Notification;
declare const person: Person;
declare const suggestion: S2mItem;
declare const brief: Brief;
declare const homeBrief: HomeBrief;
declare const question: NineQuestion;
declare const diagnosed: DiagnosisEntry;
declare const aggregate: AggregateItem;
declare const signal: PersonalSignal;
declare const entry: Entry;
declare const template: TemplateRecord;
declare const hotwords: Awaited<ReturnType<DesktopApi['recordingsHotwords']>>;
declare const lark: LarkStatus;
declare const vault: ObsidianVault;
declare const usage: PersonalUsage;

export const shown: ReactNode[] = [
  // @ts-expect-error a runtime text is no React child
  text,
  // @ts-expect-error a session's title
  session.title,
  // @ts-expect-error a session's last message
  session.last_message_text,
  // @ts-expect-error an intent's title within a session
  session.intent?.title,
  // @ts-expect-error a group's title
  group.title,
  // @ts-expect-error a listed group's title
  listed.title,
  // @ts-expect-error a search row's title
  found.title,
  // @ts-expect-error a search row's subtitle
  found.subtitle,
  // @ts-expect-error a message's file name
  source.file_name,
  // @ts-expect-error a message's text
  message.text,
  // @ts-expect-error the live run's text
  stream.output,
  // @ts-expect-error a tool's name
  tool.name,
  // @ts-expect-error the skill it ran under
  tool.skill,
  // @ts-expect-error its title
  tool.displayTitle,
  // @ts-expect-error its subtitle
  tool.displaySubtitle,
  // @ts-expect-error its fallback body
  tool.displayFallbackBody,
  // @ts-expect-error a run step's title
  step.title,
  // @ts-expect-error its note
  step.meta,
  // @ts-expect-error a run's warning
  warning.message,
  // @ts-expect-error an output's title
  output.title,
  // @ts-expect-error its file name
  output.fileName,
  // @ts-expect-error its status line
  output.statusText,
  // @ts-expect-error its summary
  output.summary,
  // @ts-expect-error its provenance
  output.provenance,
  // @ts-expect-error an inbox material's title
  inboxItem.title,
  // @ts-expect-error its file name
  inboxItem.file_name,
  // @ts-expect-error who sent it
  inboxItem.from,
  // @ts-expect-error its period
  inboxItem.period,
  // @ts-expect-error a plan's title
  plan.title,
  // @ts-expect-error its status line
  plan.status_text,
  // @ts-expect-error its agent
  plan.agent_name,
  // @ts-expect-error a conversation source's file name
  envelope.file_name,
  // @ts-expect-error its name
  envelope.name,
  // @ts-expect-error a skill's name
  skill.name,
  // @ts-expect-error its title
  skill.title,
  // @ts-expect-error its description
  skill.description,
  // @ts-expect-error an object's name in a list
  candidate.display_name,
  // @ts-expect-error its subtitle
  candidate.subtitle,
  // @ts-expect-error its group
  candidate.group_label,
  // @ts-expect-error an object page's name
  header.display_name,
  // @ts-expect-error its shown id
  header.display_id,
  // @ts-expect-error its owner
  header.owner,
  // @ts-expect-error a fact's label
  fact.label,
  // @ts-expect-error a fact's value
  fact.value,
  // @ts-expect-error a key figure's value
  figure.value,
  // @ts-expect-error a relation row's title
  row.title,
  // @ts-expect-error a relation row's cell
  row.fields?.['负责人'],
  // @ts-expect-error a bookmark's name
  bookmark.display_name,
  // @ts-expect-error a material's title
  material.title,
  // @ts-expect-error its summary
  material.summary,
  // @ts-expect-error where it came from
  material.sourceLabel,
  // @ts-expect-error a recording's title as stored
  job.storedTitle,
  // @ts-expect-error its minutes' title
  note.title,
  // @ts-expect-error their summary
  note.summary,
  // @ts-expect-error who took part
  note.participants?.[0],
  // @ts-expect-error an attention item's title
  attention.title,
  // @ts-expect-error why now
  attention.why_now,
  // @ts-expect-error why you
  attention.why_you,
  // @ts-expect-error the next action
  attention.next_action,
  // @ts-expect-error a standing member's name
  member.name,
  // @ts-expect-error the signed-in user's name
  profile.display_name,
  // @ts-expect-error their initial
  profile.avatar_initial,
  // @ts-expect-error a to-do's title
  todo.frontmatter?.title,
  // @ts-expect-error its body
  todo.body,
  // @ts-expect-error its due label
  todo.frontmatter?.due_label,
  // @ts-expect-error its owner
  todo.frontmatter?.owner,
  // @ts-expect-error a business flow's title
  flow.flow_title,
  // @ts-expect-error its business number
  flow.business_ref,
  // @ts-expect-error its failure message
  flow.failure_details?.message,
  // @ts-expect-error a notification's title
  notification.title,
  // @ts-expect-error its body
  notification.body,
  // @ts-expect-error its summary
  notification.summary,
  // @ts-expect-error a person offered by the flow's picker
  person.label,
  // @ts-expect-error a solution suggestion's summary
  suggestion.summary,
  // @ts-expect-error the solution's name
  suggestion.solution_name,
  // @ts-expect-error the proposed update
  suggestion.proposed_update,
  // @ts-expect-error a changed field's new value
  suggestion.changed_fields?.[0]?.after,
  // @ts-expect-error the owner draft's title
  suggestion.revision_draft?.owner_title,
  // @ts-expect-error the owner card's title
  suggestion.standardization_review?.owner_card?.card_title,
  // @ts-expect-error the review's reason
  suggestion.standardization_review?.disposition_reason,
  // @ts-expect-error the gap the review found
  suggestion.standardization_review?.gap?.actual_gap,
  // @ts-expect-error the draft's target section
  suggestion.revision_draft?.target_section,
  // @ts-expect-error the suggestion's impact
  suggestion.impact,
  // @ts-expect-error the home brief's title
  homeBrief.title,
  // @ts-expect-error its summary line
  homeBrief.summary_line,
  // @ts-expect-error its content
  homeBrief.content,
  // @ts-expect-error the connected Lark account's name
  lark.identity?.display_name,
  // @ts-expect-error an Obsidian vault's name
  vault.name,
  // @ts-expect-error the usage figures' account
  usage.name,
  // @ts-expect-error when they were counted
  usage.updated_label,
  // @ts-expect-error a chart point's label
  usage.today?.series?.[0]?.label,
  // @ts-expect-error a minutes template's name
  template.name,
  // @ts-expect-error its description
  template.description,
  // @ts-expect-error a stored hot word
  hotwords.hotwords?.[0],
  // @ts-expect-error one of an object's nine questions
  question.title,
  // @ts-expect-error its note
  question.note,
  // @ts-expect-error an answer to it
  question.items?.[0]?.text,
  // @ts-expect-error the answer's evidence
  question.items?.[0]?.evidence_quote,
  // @ts-expect-error the judgement's statement
  brief.judgement?.statement,
  // @ts-expect-error one of its risks
  brief.judgement?.risks?.[0]?.statement,
  // @ts-expect-error a risk's evidence
  brief.judgement?.risks?.[0]?.evidence_refs?.[0]?.quote,
  // @ts-expect-error an entry of the diagnosis tab
  diagnosed.text,
  // @ts-expect-error an aggregate search item's title
  aggregate.title,
  // @ts-expect-error its summary
  aggregate.summary,
  // @ts-expect-error a personal signal's title
  signal.title,
  // @ts-expect-error its summary
  signal.summary,
  // @ts-expect-error an overview entry's title
  entry.title,
  // @ts-expect-error its meta line
  entry.meta,
  // @ts-expect-error its headline
  entry.headline,
];

export const asChild = (
  // @ts-expect-error rendered as a child
  <span>{listed.title}</span>
);

// @ts-expect-error where a string prop is expected
export const asProp = <span title={listed.title} />;

// @ts-expect-error no string method reaches it
export const trimmed = text.trim();

// @ts-expect-error nor does a comparison with a string
export const compared = text === '';

// @ts-expect-error nor a string variable
export const assigned: string = session.title ?? '';

/** The ways that compile: the display functions, and the stored text where it is compared or edited. */
export const displayed = [
  <span key="title">{displayTitle(listed.title)}</span>,
  <span key="body">{cleanText(text)}</span>,
  <input key="edit" defaultValue={storedText(group.title)} />,
];
