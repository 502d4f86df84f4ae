// Skills the runtime offers the composer (`list-skills`). Reply: an array of
// {name, title, description, aliases}; the S2P runtime adds its own.

const SKILLS = [
  { name: 'customer-need-state', title: '整理客户需求状态', description: '把一份客户需求原文整理为字段固定、缺失信息明确的 CustomerNeedState。', aliases: ['客户需求', '需求状态', 'need-state'] },
  { name: 'weekly-brief', title: '整理经营周报', description: '把本周的周报、会议和回款整理成重点、风险和下周行动。', aliases: ['周报', 'weekly'] },
  { name: 'brevanta-insight', title: 'Brevanta Insight', description: '查询经营事实，并在确认后提交项目反馈或归档项目文件。', aliases: ['quillmart', 'brevanta', '经营洞察'] },
  { name: 'quor-company-usage-insight', title: '查询 Quor 使用洞察', description: '查询公司 Quor 使用量、使用人排行和 Tessivo 成本估算。', aliases: ['usage', '使用量', '成本'] },
];

const S2P_SKILLS = [
  { name: 'supplier-decision', title: '供应商选型决策', description: '对比候选供应商的报价、交付和风险，给出选型建议。', aliases: ['供应商', 's2p'] },
];

export const actions = {
  'list-skills'(input) {
    const list = SKILLS.map((s) => ({ ...s, aliases: [...s.aliases] }));
    return input.agent_runtime === 'decision-poc' ? [...list, ...S2P_SKILLS.map((s) => ({ ...s, aliases: [...s.aliases] }))] : list;
  },
};
