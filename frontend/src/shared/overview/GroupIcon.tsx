// The icon of an operating-overview group, drawn in the group's colour.
import {
  Briefcase, Building2, Calculator, Database, Flag, Folder, Handshake, ListChecks, Package, Receipt, ShieldAlert, Target, TrendingUp, UserCheck,
  Users, Workflow, type LucideIcon,
} from 'lucide-react';
import type { GroupStyle } from './model';

const ICONS: Record<GroupStyle, LucideIcon> = {
  经营单元: Building2, 客户: Users, 产品: Package, 商机: TrendingUp, 合作: Handshake, 专项: Flag, 经营目标: Target, 经营链路: Workflow,
  责任单元: UserCheck, 关键交易对象: Briefcase, '机制卡点 / 数据质量': Database, 风险与决策: ShieldAlert, 我的行动: ListChecks,
  合同订单回款: Receipt, 采购成本毛利: Calculator, 未分组: Folder,
};

export function GroupIcon({ style, size = 14 }: { style: GroupStyle; size?: number }) {
  const Icon = ICONS[style] ?? Folder;
  return <Icon className="q-group-icon" size={size} aria-hidden="true" />;
}
