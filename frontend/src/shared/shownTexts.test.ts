// Every reader of runtime replies cleans the texts it names as shown: each
// named field, at any depth, is fed controls, direction characters and line
// breaks, and comes out with its words only (on one line where it is a line).
import { describe, expect, it } from 'vitest';
import { ARTIFACT_SHOWN, MESSAGE_SHOWN, normalizeSnapshot, PLAN_SHOWN, reduceEvents, STEP_SHOWN, TOOL_SHOWN, WARNING_SHOWN, type Snapshot } from './reducer';
import { SESSION_SHOWN, SOURCE_SHOWN, normalizeSession, normalizeSource } from './sessionFilter';
import type { Rec, ShownFields } from './shape';
import { asBody, asLine, at, hostile, plant, type Planted } from '../test/hostileFields';
import { ACTION_ITEM_SHOWN, FLOW_SHOWN, NOTIFICATION_SHOWN, readActionItems, readFlows, readNotifications } from './todo/model';
import { INBOX_SHOWN, toOutput } from './workpanel/model';
import { readInbox } from './workpanel/service';
import { MATERIAL_SHOWN, normalizeMaterialsPage } from './materials/model';
import { AGGREGATE_ITEM_SHOWN, aggregateOf, CANDIDATE_SHOWN, READ_REPLY_SHOWN, readReplyOf } from './objects/model';
import { resolveOf } from './objects/session';
import { aggregateResults, readSearchResults, SEARCH_RESULT_SHOWN } from './workspace/conversation';
import { ATTRIBUTION_SHOWN, readAttributionResult } from './attribution';
import { LARK_STATUS_SHOWN, normalizeUsage, readLarkStatus, readVaultList, USAGE_SHOWN, VAULT_LIST_SHOWN } from './settingsSections/model';
import { JOB_SHOWN, LIVE_LINE_SHOWN, normalizeJob, normalizeLive, normalizeSnapshot as normalizeRecordings, readTemplates, SNAPSHOT_SHOWN, TEMPLATE_SHOWN } from './recordings/model';
import { PROJECT_OVERVIEW_SHOWN, projectOverviewOf } from './objects/projectDetail';
import { ATTENTION_ITEM_SHOWN, FEED_SHOWN, MEMBER_SHOWN, normalizeHomeBriefFeed } from './startPage/model';


/** Each reader: its shown fields, what a record needs to be kept at all, and the record as the page holds it. */
const READERS: Array<[string, ShownFields, Rec, (r: Rec) => unknown]> = [
  ['action items', ACTION_ITEM_SHOWN, { id: 'a1' }, (r) => readActionItems({ items: [r] })[0]],
  ['business flows', FLOW_SHOWN, { flow_instance_id: 'f1' }, (r) => readFlows({ flows: [r] })[0]],
  ['notifications', NOTIFICATION_SHOWN, { notification_id: 'n1' }, (r) => readNotifications([r])[0]],
  ['sessions', SESSION_SHOWN, { session_id: 's1' }, (r) => normalizeSession(r)],
  ['sources', SOURCE_SHOWN, { source_id: 'src1' }, (r) => normalizeSource(r)],
  ['messages', MESSAGE_SHOWN, { id: 'm1', role: 'assistant' }, (r) => normalizeSnapshot({ conversation: [r] }).conversation[0]],
  ['artifacts', ARTIFACT_SHOWN, { id: 'o1' }, (r) => normalizeSnapshot({ artifacts: [r] }).artifacts[0]],
  ['outputs', ARTIFACT_SHOWN, { id: 'o1' }, (r) => toOutput(r)],
  ['stream tools', TOOL_SHOWN, { id: 't1' }, (r) => normalizeSnapshot({ agentStream: { tools: [r] } }).agentStream.tools[0]],
  ['progress steps', STEP_SHOWN, { id: 'p1' }, (r) => normalizeSnapshot({ progressSteps: [r] }).progressSteps[0]],
  ['materials', MATERIAL_SHOWN, { id: 'm1', kind: 'output' }, (r) => normalizeMaterialsPage({ items: [r] }).items?.[0]],
  ['the home brief', FEED_SHOWN, {}, (r) => normalizeHomeBriefFeed(r)],
  ['radar items', ATTENTION_ITEM_SHOWN, { item_id: 'i1' }, (r) => normalizeHomeBriefFeed({ attention_radar: { items: [r] } })?.attention_radar?.items?.[0]],
  ['standing members', MEMBER_SHOWN, {}, (r) => normalizeHomeBriefFeed({ attention_radar: { standing: [{ item_id: 's', cohort: { members: [r] } }] } })
    ?.attention_radar?.standing?.[0]?.cohort?.members?.[0]],
  ['object pages', READ_REPLY_SHOWN, { status: 'ready' }, (r) => readReplyOf(r)],
  ['object candidates', CANDIDATE_SHOWN, { object_ref: { type: 'customer', id: 'c1' } }, (r) => resolveOf({ status: 'ready', candidates: [r] }, '').candidates[0]],
  ['object search traces', AGGREGATE_ITEM_SHOWN, { id: 'x1' }, (r) => aggregateOf({ materials: [r] }).materials[0]],
  ['project overviews', PROJECT_OVERVIEW_SHOWN, { status: 'ready', project_id: 'p1' }, (r) => projectOverviewOf(r)],
  ['recordings', JOB_SHOWN, { id: 'j1' }, (r) => normalizeJob(r)],
  ['the recordings snapshot', SNAPSHOT_SHOWN, {}, (r) => normalizeRecordings(r, null, null)],
  ['live transcript lines', LIVE_LINE_SHOWN, {}, (r) => normalizeLive({ segments: [{ lines: [r] }] }).segments[0].lines[0]],
  ['minutes templates', TEMPLATE_SHOWN, { id: 'tp1' }, (r) => readTemplates({ templates: [r] })[0]],
  ['the Lark status', LARK_STATUS_SHOWN, {}, (r) => readLarkStatus(r)],
  ['Obsidian vaults', VAULT_LIST_SHOWN, {}, (r) => readVaultList(r)],
  ['token usage', USAGE_SHOWN, {}, (r) => normalizeUsage(r)],
  ['answer attributions', ATTRIBUTION_SHOWN, {}, (r) => readAttributionResult(r)],
  ['search rows', SEARCH_RESULT_SHOWN, { id: 'r1' }, (r) => readSearchResults([r])[0]],
  ['objects found by a search', SEARCH_RESULT_SHOWN, {}, (r) => aggregateResults(null, { status: 'ready', candidates: [{ object_ref: { type: 'customer', id: 'c1' }, ...r }] })[0]],
  ['inbox materials', INBOX_SHOWN, { rel_path: 'r1', source_id: 's1' }, (r) => readInbox({ items: [r] })[0]],
  ['plans', PLAN_SHOWN, { plan_id: 'p1' }, (r) => normalizeSnapshot({ plans: [r] }).plans[0]],
  ['warnings', WARNING_SHOWN, { code: 'w' }, (r) => normalizeSnapshot({ runDiagnostics: { warnings: [r] } }).runDiagnostics.warnings[0]],
];

describe('shown texts of runtime replies', () => {
  const cases = READERS.flatMap(([name, fields, base, read]) => {
    const { value, planted } = plant(fields, base);
    const out = read(value);
    return planted.map((p) => [`${name}: ${p.path.join('.')}`, out, p] as const);
  });

  it.each(cases)('%s keeps its words only', (_name, out, p) => {
    expect(at(out, p.path)).toBe(p.kind === 'line' ? asLine(p.tag) : asBody(p.tag));
  });
});

describe('shown texts that arrive as session events', () => {
  const ctx = { now: () => 1, developerMode: () => false };
  const open: Snapshot = normalizeSnapshot({ session: { session_id: 's1' }, conversation: [{ id: 'm1', role: 'assistant', text: '' }] });
  const run = (...events: Array<Record<string, unknown>>) =>
    reduceEvents({ sessions: [], activeSnapshot: open }, events.map((e) => ({ type: 'x', ...e })), ctx).activeSnapshot!;

  it('cleans streamed text, tool titles, steps, warnings and artifacts', () => {
    const snap = run(
      { type: 'agent.text_delta', delta: hostile('d') },
      { type: 'agent.tool.started', tool_call_id: 't1', display_title: hostile('t') },
      { type: 'agent.progress', step: { id: 'p', title: hostile('p') } },
      { type: 'run.context_warning', warning: { code: 'w', message: hostile('w') } },
      { type: 'artifact.created', artifact: { id: 'o', summary: hostile('o') } },
      { type: 'artifact.updated', artifact_id: 'o', patch: { statusText: hostile('s') } },
    );
    expect(snap.conversation[0].text).toBe(asBody('d'));
    expect(snap.agentStream.output).toBe(asBody('d'));
    expect(snap.agentStream.tools[0].displayTitle).toBe(asLine('t'));
    expect(snap.progressSteps[0].title).toBe(asLine('p'));
    expect(snap.runDiagnostics.warnings[0].message).toBe(asLine('w'));
    expect(snap.artifacts[0]).toMatchObject({ summary: asLine('o'), statusText: asLine('s') });
  });
});

describe('texts the page sends back or lets the user edit', () => {
  it('stay as they came in the data', () => {
    const title = hostile('title');
    expect(normalizeSession({ session_id: 's1', title }).title).toBe(title);
    expect(normalizeJob({ id: 'j1', title })).toMatchObject({ storedTitle: title, title: asLine('title') });
  });
});
