import {
  Bell, Briefcase, Calendar, ChartNoAxesCombined, Clipboard, Compass, Goal, Layers, List,
  MessageSquare, Mic, Radar, Users, type LucideIcon,
} from 'lucide-react';
import { runtimeLine } from './displayText';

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

/** An intent's title, helper or placeholder as it is shown: one clean line, bounded (the whole of it as a tooltip). */
export function intentLine(value: unknown): string {
  return typeof value === 'string' ? runtimeLine(value) : '';
}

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

/**
 * The intents of a reply, each with its icon key replaced by its icon. Only records with an id are intents (a null
 * or a bare text in the list is left out); a value that is not a list fails as the page's type error.
 */
export function mapIntentIcons(intents: unknown): Intent[] {
  if (!Array.isArray(intents)) throw new TypeError('intents is not a list');
  const kept = intents.filter((intent): intent is Record<string, unknown> => (
    intent !== null && typeof intent === 'object' && !Array.isArray(intent) && typeof (intent as { id?: unknown }).id === 'string'
  ));
  return kept.map((intent) => ({
    ...intent,
    iconKey: typeof intent.icon === 'string' ? intent.icon : undefined,
    icon: iconForKey(intent.icon),
  })) as Intent[];
}
