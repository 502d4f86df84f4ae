// The sidebar's operating-overview panel "我们正在经营的": the memo's groups
// with one card per entry. The overview is read again when the pointer
// enters the panel.
import {
  Boxes, Briefcase, Building2, CircleDot, Database, Flag, Folder, Handshake, ListChecks, Loader2, Package, Receipt, Route,
  ShieldAlert, Target, Users, Wallet, type LucideIcon,
} from 'lucide-react';
import { displayTitle, storedText } from '../../shared/displayText';
import { relativeTime } from '../../shared/time/format';
import type { Entry, GroupStyle } from '../../shared/overview/model';
import type { OverviewStore } from '../../shared/overview/store';
import { useStoreSelector } from '../../shared/store';
import { memoTime, panelContent } from './model';
import { PANEL_TEXT as T, PLACEHOLDER_CARDS } from './strings';

const GROUP_ICONS: Record<GroupStyle, LucideIcon> = {
  经营单元: Building2, 客户: Users, 产品: Package, 商机: Briefcase, 合作: Handshake, 专项: Flag, 经营目标: Target,
  经营链路: Route, 责任单元: Boxes, 关键交易对象: Receipt, '机制卡点 / 数据质量': Database, 风险与决策: ShieldAlert,
  我的行动: ListChecks, 合同订单回款: Wallet, 采购成本毛利: CircleDot, 未分组: Folder,
};

function EntryCardRow({ entry, active, onChoose }: { entry: Entry; active: boolean; onChoose: (entry: Entry) => void }) {
  return (
    <li>
      <button type="button" className={active ? 'c-entry q-active' : 'c-entry'} data-key={entry.id} aria-current={active || undefined}
        onClick={() => onChoose(entry)}>
        <strong className="c-entry-title">{displayTitle(entry.title)}</strong>
        {storedText(entry.meta) && <span className="c-entry-meta">{displayTitle(entry.meta)}</span>}
        <span className="c-entry-headline">{displayTitle(entry.headline)}</span>
      </button>
    </li>
  );
}

export function OverviewPanel({ overview, activeId, onChoose }: {
  overview: OverviewStore;
  activeId: string | null;
  onChoose: (entry: Entry) => void;
}) {
  const memo = useStoreSelector(overview, (s) => s.overview);
  const loading = useStoreSelector(overview, (s) => s.loading);
  const time = memoTime(memo);
  const content = panelContent(memo, loading);
  return (
    <section className="c-block c-overview" data-testid="overview-panel" onPointerEnter={() => void overview.reload()}>
      <div className="c-block-head">
        <span>{T.heading}</span>
        {time !== null && <small className="c-muted" title={T.updatedTip}>{T.updatedBy(relativeTime(time, Date.now()))}</small>}
        {loading && <Loader2 size={12} className="q-spin" aria-hidden="true" />}
      </div>
      {content.kind === 'parse-failed' && <p className="c-muted">{content.text}</p>}
      {content.kind === 'loading' && (
        <>
          <ul className="c-entry-list" aria-hidden="true">
            {Array.from({ length: PLACEHOLDER_CARDS }, (_, i) => <li key={i} className="c-entry c-entry-placeholder" />)}
          </ul>
          <p className="c-muted">{content.text}</p>
        </>
      )}
      {content.kind === 'none' && content.lines.map((line) => <p key={line} className="c-muted">{line}</p>)}
      {content.kind === 'groups' && content.groups.map((group) => {
        const Icon = GROUP_ICONS[group.style];
        return (
          <div className="c-entry-group" key={group.key} data-key={group.key} data-group-style={group.style}>
            <div className="c-entry-group-head"><Icon size={14} /><span>{displayTitle(group.title)}{T.groupCount(group.entries.length)}</span></div>
            <ul className="c-entry-list">
              {group.entries.map((e) => <EntryCardRow key={e.id} entry={e} active={e.id === activeId} onChoose={onChoose} />)}
            </ul>
          </div>
        );
      })}
    </section>
  );
}
