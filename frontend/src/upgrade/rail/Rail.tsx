// The left rail, open (272 px) or narrow (52 px): brand, search, new
// conversation, the main menu with its badges, the grouped conversations and
// the account button with its menu.
import { avatarInitial } from '../../shared/avatar';
import {
  Bot, ClipboardList, FolderOpen, Network, PanelLeftClose, PanelLeftOpen, Plus, Search,
} from 'lucide-react';
import { useObservable, useStoreSelector } from '../../shared/store';
import { settingsUpdateTag } from '../../shared/settings/model';
import { Menu, MenuItem } from '../../shared/ui/Menu';
import { focusComposer, onStartPage } from '../../shared/composer/focusHandoff';
import { ACCOUNT_MENU_CLOSE_MS, badgeText } from '../shell/model';
import { SHELL_TEXT } from '../shell/strings';
import type { SlotProps } from '../shell/slots';
import { SessionList } from './SessionList';
import { RAIL_TEXT as T } from './strings';
import { leaveThrough } from '../../shared/recordings/leaveGuard';
import { runtimeLine } from '../../shared/displayText';

export interface RailProps extends SlotProps {
  onSearch: () => void;
  onSettings: () => void;
  onFeedback: () => void;
}

function Badge({ count }: { count: number | null }) {
  const text = badgeText(count);
  return text ? <span className="u-badge" data-testid="badge">{text}</span> : null;
}

function AccountMenu({ runtime, onSettings, onFeedback, narrow }: Pick<RailProps, 'runtime' | 'onSettings' | 'onFeedback'> & { narrow: boolean }) {
  const profile = useStoreSelector(runtime.store, (s) => s.profile);
  const u = useObservable(runtime.updates);
  const name = runtimeLine(profile?.display_name ?? profile?.username ?? '');
  const unit = typeof profile?.operating_unit_name === 'string' ? runtimeLine(profile.operating_unit_name) : '';
  const tag = u.update ? settingsUpdateTag(u.status) : null;
  return (
    <>
      <Menu label={T.account} align="start" hoverCloseMs={ACCOUNT_MENU_CLOSE_MS} trigger={(
        <button type="button" className="u-account" aria-label={T.account}>
          <span className="u-avatar">{avatarInitial(profile, name)}</span>
          {!narrow && (
            <span className="u-account-text">
              <span data-testid="profile-name" className="q-clamp q-clamp-1">{name}</span>
              {unit && <small className="q-clamp q-clamp-1">{unit}</small>}
            </span>
          )}
          {tag && <span className="q-dot">{tag}</span>}
        </button>
      )}>
        <MenuItem onSelect={onSettings}>{T.settings}{tag && <span className="q-dot">{tag}</span>}</MenuItem>
        <MenuItem onSelect={onFeedback}>{T.feedback}</MenuItem>
      </Menu>
    </>
  );
}

export function Rail(props: RailProps) {
  const { runtime, shell, actions, slots, onSearch } = props;
  const collapsed = useStoreSelector(shell, (s) => s.layout.leftCollapsed);
  const activeView = useStoreSelector(shell, (s) => s.activeView);
  const materialsOpen = useStoreSelector(shell, (s) => s.materials.open);
  const flows = useStoreSelector(shell, (s) => s.flowsBadge);
  const materials = useStoreSelector(shell, (s) => s.materialsBadge);
  const s2p = useStoreSelector(runtime.store, (s) => s.pocS2pEnabled);
  const Operating = slots.operatingGroup;
  const newS2p = () => {
    shell.goHome();
    runtime.store.startNewS2pSession();
    focusComposer(onStartPage);
  };

  if (collapsed) {
    return (
      <nav className="u-rail u-rail-narrow" aria-label={T.mainNav} data-testid="rail">
        <button type="button" className="q-icon" title={T.home} aria-label={T.home} onClick={actions.newConversation}><Bot size={18} /></button>
        <button type="button" className="q-icon" title={T.expand} aria-label={T.expand} onClick={() => shell.expandLeft()}><PanelLeftOpen size={18} /></button>
        <button type="button" className="q-icon" title={T.search} aria-label={T.search} onClick={onSearch}><Search size={18} /></button>
        <button type="button" className="q-icon" title={T.newConversation} aria-label={T.newConversation} onClick={actions.newConversation}><Plus size={18} /></button>
        <button type="button" className="q-icon" title={T.todo} aria-label={T.todo} onClick={actions.showTodo}>
          <ClipboardList size={18} />{badgeText(flows) && <span className="u-red-dot" />}
        </button>
        <button type="button" className="q-icon" title={T.objects} aria-label={T.objects} onClick={() => actions.showObjects()}><Network size={18} /></button>
        <button type="button" className="q-icon" title={T.openMaterials} aria-label={T.openMaterials} onClick={() => actions.openMaterials()}><FolderOpen size={18} /></button>
        <div className="u-rail-spacer" />
        <AccountMenu {...props} narrow />
      </nav>
    );
  }

  return (
    <div className="u-rail" data-testid="rail">
      <div className="u-rail-top">
        <button type="button" className="u-brand" title={T.home} onClick={actions.newConversation}>
          <strong>{T.brand}</strong><small title={T.brandTagline}>{T.brandTagline}</small>
        </button>
        <button type="button" className="q-icon" title={`${T.search} ${T.searchKeys}`} aria-label={T.search} onClick={onSearch}><Search size={16} /></button>
        <button type="button" className="q-icon" title={T.collapse} aria-label={T.collapse} onClick={() => shell.collapseLeft()}><PanelLeftClose size={16} /></button>
      </div>
      <button type="button" className="q-primary u-new" onClick={actions.newConversation}><Plus size={16} />{T.newConversation}</button>
      {s2p && <button type="button" className="u-new-s2p" title={T.newS2pHint} onClick={newS2p}>{T.newS2p}</button>}
      <nav className="u-menu" aria-label={T.mainNav}>
        <button type="button" className={activeView === 'todo' ? 'u-menu-item u-active' : 'u-menu-item'}
          aria-label={typeof flows === 'number' && flows > 0 ? SHELL_TEXT.todoLabel(flows) : T.todo} onClick={actions.showTodo}>
          <ClipboardList size={16} /><span>{T.todo}</span><Badge count={flows} />
        </button>
        <button type="button" className={activeView === 'objects' ? 'u-menu-item u-active' : 'u-menu-item'} onClick={() => actions.showObjects()}>
          <Network size={16} /><span>{T.objects}</span>
        </button>
        <button type="button" className={materialsOpen ? 'u-menu-item u-active' : 'u-menu-item'} data-testid="materials-entry"
          onClick={() => (materialsOpen ? leaveThrough(actions.closeMaterials) : actions.openMaterials())}>
          <FolderOpen size={16} /><span>{T.materials}</span><Badge count={materials} />
        </button>
      </nav>
      <div className="u-rail-scroll">
        <SessionList runtime={runtime} shell={shell} actions={actions} lead={<Operating {...props} narrow={false} />} />
      </div>
      <div className="u-rail-bottom"><AccountMenu {...props} narrow={false} /></div>
    </div>
  );
}
