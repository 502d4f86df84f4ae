// Plan links open in the browser only on the planning service's own hosts.
// The host names are build settings (VITE_QUOR_PLAN_HOST / VITE_QUOR_PLAN_DEV_HOST).
import { errorMessage } from '../errors';

export interface PlanHosts {
  production: string;
  development: string;
}

export const PLAN_HOSTS: PlanHosts = {
  production: (import.meta.env?.VITE_QUOR_PLAN_HOST as string | undefined) ?? 'plans.quor.example',
  development: (import.meta.env?.VITE_QUOR_PLAN_DEV_HOST as string | undefined) ?? 'plans-dev.quor.example',
};

export const PLAN_LINK_UNTRUSTED = '链接不受信任';
const OPEN_FAILED = '打开失败：';
const NO_DETAIL = '无法打开计划详情';

/** False for an address that cannot be parsed or is not one of the planning service's. */
export function isTrustedPlanUrl(url: string, hosts: PlanHosts = PLAN_HOSTS): boolean {
  let parsed: URL;
  try {
    parsed = new URL(url);
  } catch {
    return false;
  }
  if (!parsed.pathname.startsWith('/matrix/agent/plans/')) return false;
  if (parsed.hostname === hosts.production) return parsed.protocol === 'https:';
  if (parsed.hostname === hosts.development) return parsed.protocol === 'https:' || parsed.protocol === 'http:';
  return false;
}

/** Opens a plan's page; null when it opened, else the text the card shows. */
export async function openPlanLink(url: string, open: (url: string) => Promise<void>, hosts: PlanHosts = PLAN_HOSTS): Promise<string | null> {
  try {
    new URL(url);
  } catch {
    // The engine's own parse error ("Invalid URL") means nothing to the user.
    return OPEN_FAILED + NO_DETAIL;
  }
  if (!isTrustedPlanUrl(url, hosts)) return OPEN_FAILED + PLAN_LINK_UNTRUSTED;
  try {
    await open(url);
    return null;
  } catch (e) {
    return OPEN_FAILED + errorMessage(e, NO_DETAIL);
  }
}
