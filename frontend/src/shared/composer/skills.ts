// Skills the composer offers, and how "/" picks one.
import { runtimeText, storedText, type RuntimeText } from '../displayText';

/** A skill: its name is sent and, with its title and description, shown in the picker; its aliases are only matched. */
export interface Skill {
  name: RuntimeText;
  title: RuntimeText;
  description: RuntimeText;
  aliases: string[];
}

interface OwnSkill {
  name: string;
  title: string;
  description: string;
  aliases: string[];
}

const asSkill = (s: OwnSkill): Skill => ({ ...s, name: runtimeText(s.name), title: runtimeText(s.title), description: runtimeText(s.description) });

export const BUILT_IN_SKILLS: readonly Skill[] = ([] as OwnSkill[]).concat([
  { name: 'customer-need-state', title: '整理客户需求状态', description: '把一份客户需求原文整理为字段固定、缺失信息明确的 CustomerNeedState。', aliases: ['客户需求', '需求状态', 'need-state'] },
  { name: 'morvane-task-agent', title: '调用 Morvane Agent', description: '创建并跟踪明确指定的 Morvane 计划。', aliases: ['morvane', 'mrv', 'morvane-agent', '调用morvane'] },
  { name: 'solution-capability-state', title: '查看方案能力状态', description: '查看当前公司受校验的 solution/capability、适用问题、边界、proof、owner 和有效性。', aliases: ['方案能力状态', 'solution-state', 'capability-state'] },
  { name: 'case-proof-state', title: '查看案例证明状态', description: '查看当前公司受校验的案例与证明材料、solution 关联、证据、外发和匿名化边界。', aliases: ['案例证明状态', 'case-state', 'proof-state'] },
  { name: 'customer-feedback-state', title: '查看客户反馈状态', description: '查看当前公司受校验的客户反馈：三维认可度、类型分诊、solution 关联与原话摘录。', aliases: ['客户反馈状态', 'customer-feedback'] },
  { name: 'user-feedback-state', title: '查看用户反馈状态', description: '查看当前公司受校验的用户反馈：匹配度/完善度/可用性三维评价与 solution 关联。', aliases: ['用户反馈状态', 'user-feedback'] },
  { name: 'brevanta-insight', title: 'Brevanta Insight', description: '查询经营事实，并在确认后提交项目反馈或归档项目文件。', aliases: ['quillmart', 'revenue-insight', 'quillmart-insight', 'brevanta', '经营洞察', '项目反馈', '验收反馈'] },
  { name: 'quor-company-usage-insight', title: '查询 Quor 使用洞察', description: '查询公司 Quor 使用量、使用人排行和 Tessivo 成本估算。', aliases: ['usage', '使用量', '成本'] },
]).map(asSkill);

const text = (v: unknown): string => (typeof v === 'string' ? v : '');

/** The runtime's list replaces the built-ins whenever it is an array, even an empty one. */
export function skillList(runtime: unknown): readonly Skill[] {
  if (!Array.isArray(runtime)) return BUILT_IN_SKILLS;
  return runtime
    .filter((s): s is Record<string, unknown> => !!s && typeof s === 'object' && text((s as Record<string, unknown>).name) !== '')
    .map((s) => ({
      name: runtimeText(text(s.name)), title: runtimeText(text(s.title) || text(s.name)), description: runtimeText(text(s.description)),
      aliases: Array.isArray(s.aliases) ? s.aliases.filter((a): a is string => typeof a === 'string') : [],
    }));
}

/** The word after a lone "/" (the whole text), or null when the text is something else. */
export function slashQuery(value: string): string | null {
  const m = /^\/(\S*)$/.exec(value.trim());
  return m ? m[1] : null;
}

export function matchingSkills(query: string, skills: readonly Skill[]): Skill[] {
  const q = query.toLowerCase();
  return skills.filter((s) => [storedText(s.name), storedText(s.title), storedText(s.description), ...s.aliases].some((f) => f.toLowerCase().includes(q)));
}

/** Choosing from the list keeps the skill as a chip and takes the "/word" out of the text. */
export function textAfterChoosing(value: string): string {
  return value.replace(/^\s*\/\S*\s*/, '');
}

/** On send without a chosen skill: a first word "/<name or alias>" selects it and leaves the text. */
export function skillFromFirstWord(value: string, skills: readonly Skill[]): { skill: Skill; text: string } | null {
  const m = /^\s*\/(\S+)(?:\s+|$)/.exec(value);
  if (!m) return null;
  const word = m[1].toLowerCase();
  const skill = skills.find((s) => storedText(s.name).toLowerCase() === word || s.aliases.some((a) => a.toLowerCase() === word));
  return skill ? { skill, text: value.slice(m[0].length) } : null;
}

/** A trailing "@<query>" opens the material picker. */
export function materialQuery(value: string): string | null {
  const m = /(?:^|\s)@(\S*)$/.exec(value);
  return m ? m[1] : null;
}

export function withoutMaterialQuery(value: string): string {
  return value.replace(/(^|\s)@\S*$/, '$1');
}

// The runtime's skills: an array of {name, title, description, aliases}; anything else means the built-ins.
declare module '../desktopApi' {
  interface ApiResults {
    listSkills: unknown;
  }
}
