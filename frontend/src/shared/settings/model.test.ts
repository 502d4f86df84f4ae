import { describe, expect, it } from 'vitest';
import { SETTINGS_TEXT } from './strings';
import { settingsSections, settingsUpdateTag, systemThemeNote } from './model';

describe('settings frame', () => {
  it.each([
    [false, false, ['account', 'lark', 'obsidian', 'updates', 'usage', 'preferences', 'appearance']],
    [true, false, ['account', 'lark', 'obsidian', 'updates', 'usage', 'preferences', 'appearance', 'ui']],
    [true, true, ['account', 'lark', 'obsidian', 'updates', 'usage', 'preferences', 'appearance', 'ui', 'developer']],
    [false, true, ['account', 'lark', 'obsidian', 'updates', 'usage', 'preferences', 'appearance', 'developer']],
  ])('offered %s, developer tools %s', (offered, dev, want) => {
    expect(settingsSections({ uiChoiceOffered: offered, devToolsAllowed: dev })).toEqual(want);
  });

  it('update tag and the system note', () => {
    expect(['available', 'required', 'installed', 'latest'].map(settingsUpdateTag)).toEqual(['更新', '更新', null, null]);
    expect(systemThemeNote(true)).toBe('当前系统：夜间');
    expect(systemThemeNote(false)).toBe('当前系统：白天');
    expect(SETTINGS_TEXT.themeHint).toBe('主题在本机记忆；「跟随系统」会随系统明暗模式自动切换。');
  });
});
