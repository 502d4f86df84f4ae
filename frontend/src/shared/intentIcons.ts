import {
  Bell, Briefcase, Calendar, ChartNoAxesCombined, Clipboard, Compass, Goal, Layers, List,
  MessageSquare, Mic, Radar, Users, type LucideIcon,
} from 'lucide-react';

export const intentIconMap: Record<string, LucideIcon> = {
  bell: Bell,
  briefcase: Briefcase,
  calendar: Calendar,
  'chart-combined': ChartNoAxesCombined,
  clipboard: Clipboard,
  compass: Compass,
  goal: Goal,
  layers: Layers,
  list: List,
  message: MessageSquare,
  mic: Mic,
  radar: Radar,
  users: Users,
};

export function iconForKey(key: unknown): LucideIcon {
  return (typeof key === 'string' && Object.prototype.hasOwnProperty.call(intentIconMap, key))
    ? intentIconMap[key]
    : intentIconMap.message;
}

export interface Intent {
  id: string;
  title: string;
  helper?: string;
  seed_text?: string;
  iconKey?: string;
  icon: LucideIcon;
  [key: string]: unknown;
}

/** Replaces each intent's icon key with its icon; a list that is not a list fails as the page's type error. */
export function mapIntentIcons(intents: unknown): Intent[] {
  return (intents as Array<Record<string, unknown>>).map((intent) => ({
    ...intent,
    iconKey: typeof intent.icon === 'string' ? intent.icon : undefined,
    icon: iconForKey(intent.icon),
  })) as Intent[];
}
