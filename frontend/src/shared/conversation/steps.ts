// The step group of one run: which steps show, its header, counts, progress and diagnostics.
import { bounded, displayTitle, storedText } from '../displayText';
import type { RunDiagnostics, RunStep, ToolCall } from '../reducer';
import { CONVERSATION_TEXT as T } from './strings';
import { formatDuration } from '../time/format';
import { toolKind, toolLabel, type ToolKind } from './tools';

export const CONTEXT_PACK_TOOL = 'quor_load_context_pack';

/** Integers under 10,000, then thousands: "12.3k", and "123k" from 100,000. */
export function formatTokens(count: unknown): string | null {
  if (typeof count !== 'number' || !Number.isFinite(count) || count < 0) return null;
  if (count < 10_000) return String(Math.round(count));
  if (count < 100_000) return `${(count / 1000).toFixed(1)}k`;
  return `${Math.round(count / 1000)}k`;
}

export type ProgressStep = RunStep;

/** The tools a step group lists: not the context-pack loader, not failed ones. */
export function visibleTools(tools: readonly ToolCall[] | undefined): ToolCall[] {
  return (tools ?? []).filter((t) => t && storedText(t.name) !== CONTEXT_PACK_TOOL && t.status !== 'failed');
}

/** Bookkeeping steps are dropped; a runner or SDK step repeating a listed title is too. */
export function visibleProgressSteps(steps: readonly ProgressStep[] | undefined): ProgressStep[] {
  const out: ProgressStep[] = [];
  const titles = new Set<string>();
  for (const step of steps ?? []) {
    if (!step || typeof step !== 'object') continue;
    const id = step.id ?? '';
    const title = storedText(step.title);
    if (id === 'created' || id === 'context') continue;
    if (id === 'sources' && storedText(step.meta).startsWith('0 ')) continue;
    if ((id === 'runner' || id === 'sdk') && titles.has(title)) continue;
    titles.add(title);
    out.push(step);
  }
  return out;
}

const COUNT_ORDER: Array<[ToolKind, (n: number) => string]> = [
  ['read', T.countRead], ['search', T.countSearch], ['list', T.countList],
  ['write', T.countWrite], ['edit', T.countEdit], ['command', T.countCommand],
];

/** "回顾了 2 份资料、执行了 1 项操作": the non-zero kinds, "other" never counted. */
export function toolCounts(tools: readonly ToolCall[]): string {
  const n = new Map<ToolKind, number>();
  for (const t of tools) {
    const kind = toolKind(t);
    n.set(kind, (n.get(kind) ?? 0) + 1);
  }
  return COUNT_ORDER.filter(([k]) => (n.get(k) ?? 0) > 0).map(([k, phrase]) => phrase(n.get(k)!)).join('、');
}

/** The finished run's diagnostics lines; empty when there is nothing to say. */
export function diagnosticsLines(diag: RunDiagnostics | null | undefined): string[] {
  if (!diag) return [];
  const lines: string[] = [];
  const timing = diag.timing ?? {};
  const usage = diag.usage ?? {};
  const total = formatDuration(timing.total_ms);
  if (total) lines.push(T.diagTotal(total));
  const firstText = formatDuration(timing.first_text_ms);
  const firstTool = formatDuration(timing.first_tool_ms);
  if (firstText) lines.push(T.diagFirstText(firstText));
  else if (firstTool) lines.push(T.diagFirstTool(firstTool));
  const calls = usage.model_call_count;
  if (typeof calls === 'number' && Number.isFinite(calls)) lines.push(T.diagModelCalls(calls));
  const prompt = formatTokens(usage.sum_prompt);
  if (prompt) lines.push(T.diagContext(prompt));
  const warnings = Array.isArray(diag.warnings) ? diag.warnings : [];
  for (const w of warnings.slice(0, 2)) {
    const message = displayTitle(w?.message ?? '');
    if (message) lines.push(message);
  }
  return lines;
}

export interface StepGroupInput {
  tools: readonly ToolCall[] | undefined;
  progress: readonly ProgressStep[] | undefined;
  running: boolean;
  diagnostics?: RunDiagnostics | null;
  /** Tool and skill names are shown (developer detail fixed when the run started). */
  developerDetail?: boolean;
}

export interface StepLine {
  key: string;
  mark: '●' | '✓';
  text: string;
}

export interface StepGroupView {
  hidden: boolean;
  header: string;
  stepCount: string;
  /** Width of the progress bar in percent while running, else null. */
  progressPercent: number | null;
  steps: StepLine[];
  diagnostics: string[];
}

export const PROGRESS_MIN = 8;
export const PROGRESS_MAX = 92;

export function progressPercent(done: number, total: number): number {
  const raw = total > 0 ? (done / total) * 100 : 0;
  return Math.min(PROGRESS_MAX, Math.max(PROGRESS_MIN, raw));
}

export function stepGroupView(input: StepGroupInput): StepGroupView {
  const tools = visibleTools(input.tools);
  const progress = visibleProgressSteps(input.progress);
  const diagnostics = input.running ? [] : diagnosticsLines(input.diagnostics);
  const hidden = tools.length === 0 && !input.running && diagnosticsLines(input.diagnostics).length === 0;
  const counts = toolCounts(tools);

  let header: string;
  if (input.running) {
    const latestRunning = [...tools].reverse().find((t) => t.status === 'running');
    const current = [...progress].reverse().find((s) => s.active === true) ?? progress[progress.length - 1];
    if (latestRunning) {
      const subtitle = displayTitle(latestRunning.displaySubtitle ?? '');
      header = T.groupRunningTool(toolLabel(latestRunning) + (subtitle ? ` · ${subtitle}` : ''));
    } else if (tools.length > 0) header = T.groupWriting;
    else if (current && displayTitle(current.title ?? '')) header = T.groupProgress(displayTitle(current.title ?? ''));
    else header = counts ? T.groupOrganisingCounts(counts) : T.groupOrganising;
  } else {
    header = counts ? T.groupDoneCounts(counts) : T.groupDone;
  }

  const total = progress.length + tools.length;
  const done = progress.filter((s) => s.active !== true).length + tools.filter((t) => t.status !== 'running').length;

  // Once the run has ended nothing of it is still going on, whatever its last events said.
  const steps: StepLine[] = [
    ...progress.map((s, i) => {
      const meta = displayTitle(s.meta ?? '');
      return { key: `step:${s.id || i}`, mark: input.running && s.active === true ? '●' as const : '✓' as const, text: displayTitle(s.title ?? '') + (meta ? ` · ${meta}` : '') };
    }),
    ...tools.map((t) => {
      let line = toolLabel(t);
      if (input.developerDetail) {
        // The runtime's own names, shown as they read: one line, at most 60 characters.
        const skill = bounded(displayTitle(t.skill ?? ''), 60);
        const name = bounded(displayTitle(t.name ?? ''), 60);
        if (skill) line += ` ${T.devSkill(skill)}`;
        else if (name) line += ` ${T.devTool(name)}`;
      }
      return { key: `tool:${t.id}`, mark: input.running && t.status === 'running' ? '●' as const : '✓' as const, text: line };
    }),
  ];

  return {
    hidden,
    header,
    stepCount: input.running ? T.stepsRunning(done, total) : T.stepsDone(total),
    progressPercent: input.running ? progressPercent(done, total) : null,
    steps,
    diagnostics,
  };
}

/**
 * Whether the group is open: it follows the run (open while running, closed
 * when it ends) and the user's toggle holds until the run state changes.
 */
export interface Expansion { expanded: boolean; running: boolean }

export function followRun(prev: Expansion | null, running: boolean): Expansion {
  if (prev && prev.running === running) return prev;
  return { expanded: running, running };
}

export function toggleExpansion(prev: Expansion): Expansion {
  return { ...prev, expanded: !prev.expanded };
}
