// The people and the company of the sample world. Other modules name the
// same people, customers and projects, so the data stays coherent.

export const COMPANY = { slug: 'glimhaven', name: '微光港科技' };

/** Known accounts by login name; anyone else gets a profile made from the name. */
const KNOWN = {
  'quor-preview': {
    display_name: '林晓岚', role: 'sales_lead', operating_unit_name: '华东大客户部', first_run: false,
  },
  'quor-preview-new': {
    display_name: '周屿', role: 'sales', operating_unit_name: '华南渠道组', first_run: true,
  },
};

/** Accounts offered the Decision POC runtime (新对话(S2P)). */
export const POC_S2P_USERS = new Set(['quor-s2p']);

export const COLLEAGUES = [
  { user_id: 'person_chen_mo', display_name: '陈墨', title: '华东区销售总监' },
  { user_id: 'person_xu_ning', display_name: '许宁', title: '解决方案架构师' },
  { user_id: 'person_gao_yue', display_name: '高越', title: '财务 BP' },
];

export const CUSTOMERS = {
  yuanhang: { name: '远航物流', stage: '续约谈判' },
  xinghe: { name: '星河零售', stage: '试点验收' },
  qinghe: { name: '青禾医疗', stage: '方案评估' },
};

/** The runtime's user id for a login name: the part before "@", plain characters only. */
export function userIdFor(username) {
  const base = String(username || 'user').split('@')[0].replace(/[^A-Za-z0-9._@-]/g, '_');
  return base.length > 0 ? base.slice(0, 160) : 'user';
}

export function personFor(userId, username) {
  const loginName = String(username ?? userId ?? '').split('@')[0] || String(userId);
  const known = KNOWN[String(userId).toLowerCase()];
  const displayName = known?.display_name ?? loginName;
  return {
    user_id: userId,
    auth_user_id: `auth_${userId}`,
    username: loginName,
    display_name: displayName,
    avatar_initial: Array.from(displayName)[0]?.toUpperCase() ?? 'Q',
    operating_unit_name: known?.operating_unit_name ?? '个人工作台',
    role: known?.role ?? 'member',
    company_slug: COMPANY.slug,
    company_name: COMPANY.name,
    first_run: known?.first_run ?? false,
  };
}
