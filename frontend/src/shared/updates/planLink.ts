// Plan links open in the browser only on the planning service's own hosts.
// The host names are build settings (VITE_QUOR_PLAN_HOST / VITE_QUOR_PLAN_DEV_HOST).
export interface PlanHosts {
  production: string;
  development: string;
}

export const PLAN_HOSTS: PlanHosts = {
  production: (import.meta.env?.VITE_QUOR_PLAN_HOST as string | undefined) ?? 'plans.quor.example',
  development: (import.meta.env?.VITE_QUOR_PLAN_DEV_HOST as string | undefined) ?? 'plans-dev.quor.example',
};

export const PLAN_LINK_UNTRUSTED = '链接不受信任';

/** Throws TypeError for an unparsable URL; false when untrusted. */
export function isTrustedPlanUrl(url: string, hosts: PlanHosts = PLAN_HOSTS): boolean {
  const parsed = new URL(url);
  if (!parsed.pathname.startsWith('/matrix/agent/plans/')) return false;
  if (parsed.hostname === hosts.production) return parsed.protocol === 'https:';
  if (parsed.hostname === hosts.development) return parsed.protocol === 'https:' || parsed.protocol === 'http:';
  return false;
}

export async function openPlanLink(url: string, open: (url: string) => Promise<void>, hosts: PlanHosts = PLAN_HOSTS): Promise<string | null> {
  try {
    if (!isTrustedPlanUrl(url, hosts)) return PLAN_LINK_UNTRUSTED;
    await open(url);
    return null;
  } catch (e) {
    const message = e instanceof Error ? e.message : '';
    return '打开失败：' + (message || '无法打开计划详情');
  }
}
