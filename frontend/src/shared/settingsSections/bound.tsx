// The sections bound to a UI runtime, as the settings dialog's slots mount them.
import { useMemo } from 'react';
import { openUrl } from '../plugins/shellPlugins';
import type { SettingsSectionProps } from '../settings/sections';
import { AccountSection, LarkSectionView, ObsidianSection, PreferencesSection, UsageSection } from './Sections';
import { normalizeUsage } from './model';

export type BoundSectionProps = SettingsSectionProps;

export function AccountSlot({ signOut, signOutError }: BoundSectionProps) {
  return <AccountSection signOut={signOut} error={signOutError} />;
}

export function LarkSlot({ runtime, note }: BoundSectionProps) {
  return <LarkSectionView api={runtime.store.api} openUrl={openUrl} note={note} />;
}

export function ObsidianSlot({ runtime, note }: BoundSectionProps) {
  const api = runtime.store.api;
  const bound = useMemo(() => ({
    getKnowledgeFolderStatus: () => api.getKnowledgeFolderStatus(),
    listObsidianVaults: () => api.listObsidianVaults(),
    listKnowledgeFolderChildren: (rootPath: string) => api.listKnowledgeFolderChildren(rootPath),
    connectKnowledgeFolder: (rootPath: string, dirs: string[]) => api.connectKnowledgeFolder(rootPath, dirs),
    disconnectKnowledgeFolder: () => api.disconnectKnowledgeFolder(),
    openObsidianVault: (vaultId: string | null) => api.openObsidianVault(vaultId),
  }), [api]);
  return <ObsidianSection api={bound} note={note} />;
}

export function UsageSlot({ runtime }: BoundSectionProps) {
  const api = runtime.store.api;
  const load = useMemo(() => () => api.personalTokenUsage().then(normalizeUsage), [api]);
  return <UsageSection load={load} />;
}

export function PreferencesSlot({ runtime, note }: BoundSectionProps) {
  const api = runtime.store.api;
  const bound = useMemo(() => ({
    getUserProfilePrompt: () => api.getUserProfilePrompt(),
    setUserProfilePrompt: (text: string) => api.setUserProfilePrompt(text),
  }), [api]);
  return <PreferencesSection api={bound} note={note} />;
}

/** The sections both UIs' settings dialogs show, by slot. */
export const SETTINGS_SECTIONS = { account: AccountSlot, lark: LarkSlot, obsidian: ObsidianSlot, usage: UsageSlot, preferences: PreferencesSlot };
