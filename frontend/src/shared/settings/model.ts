// The settings dialog frame: which sections show, in which order.
import { SETTINGS_TEXT as T } from './strings';

/** How long the header's confirmation stays. */
export const SETTINGS_NOTE_MS = 2_200;

/** The sections in their order; each section other than the last three brings its own title. */
export type SectionId = 'account' | 'lark' | 'obsidian' | 'updates' | 'usage' | 'preferences' | 'appearance' | 'ui' | 'developer';

const ORDER: readonly SectionId[] = ['account', 'lark', 'obsidian', 'updates', 'usage', 'preferences', 'appearance', 'ui', 'developer'];

/** 界面 only for users offered the UI choice; 开发者 only when the bootstrap allows developer tools. */
export function settingsSections(s: { uiChoiceOffered: boolean; devToolsAllowed: boolean }): SectionId[] {
  return ORDER.filter((id) => (id !== 'ui' || s.uiChoiceOffered) && (id !== 'developer' || s.devToolsAllowed));
}

/** The account menu's 设置 carries "更新" while an update is available and not yet installed. */
export function settingsUpdateTag(updateStatus: string): string | null {
  return updateStatus === 'available' || updateStatus === 'required' ? T.updateTag : null;
}

/** "当前系统：夜间" or "当前系统：白天" under 跟随系统. */
export function systemThemeNote(prefersDark: boolean): string {
  return T.themeSystemNow(prefersDark ? T.themeDark : T.themeLight);
}
