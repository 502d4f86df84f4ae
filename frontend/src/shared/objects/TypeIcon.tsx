// The icon of an object type: customer, opportunity, project, order, solution.
import { Box, Building2, FolderKanban, Lightbulb, Receipt, TrendingUp, type LucideIcon } from 'lucide-react';

const ICONS: Record<string, LucideIcon> = {
  customer: Building2, opportunity: TrendingUp, project: FolderKanban, order: Receipt, solution: Lightbulb,
};

export function TypeIcon({ type, size = 16 }: { type: string; size?: number }) {
  const Icon = ICONS[type] ?? Box;
  return <Icon className="q-type-icon" data-type={type} size={size} aria-hidden="true" />;
}
