// The settings sections other screens own, and what the frame hands them.
import type { UiRuntime } from '../uiRuntime';

export type SettingsSectionSlot = 'account' | 'lark' | 'obsidian' | 'usage' | 'preferences';

export interface SettingsSectionProps {
  runtime: UiRuntime;
  variant: 'classic' | 'upgrade';
  /** Reports saving (the header note shows "保存中…") and a confirmation shown for 2.2 s. */
  note: { saving(on: boolean): void; saved(text: string): void };
  /** Signs out the way the dialog's owner does it; rejects with the failure when its owner does not show it. */
  signOut(): Promise<void>;
  /** Why the last sign-out failed, when the dialog's owner keeps it (the dialog may have been remounted since). */
  signOutError: string | null;
}
