import { describe, expect, it } from 'vitest';
import {
  badgeText, chooseCentre, chooseRight, chooseWindow, materialsBadgeCount, mustReturnToClassic, popoverPosition,
  windowText, workbenchIdentityKey, type CentreInput, type WindowInput,
  composerEntryOf,
} from './model';

describe('window', () => {
  const ready: WindowInput = { runtimeStatus: 'ready', firstUpdateCheckDone: true, updateRequired: false, recordingActive: false, screen: 'run', hasProfile: true };
  it.each([
    ['booting', { runtimeStatus: 'booting' }, 'booting', '正在启动 Quor...'],
    ['first check', { firstUpdateCheckDone: false }, 'checking-update', '正在检查更新...'],
    ['forced update', { updateRequired: true }, 'forced-update', null],
    ['forced update waits for the recording', { updateRequired: true, recordingActive: true }, 'workbench', null],
    ['setup', { screen: 'setup' }, 'setup', null],
    ['login', { screen: 'login', hasProfile: false }, 'login', null],
    ['no profile, failed', { hasProfile: false, runtimeStatus: 'failed' }, 'startup-failed', 'Quor 启动遇到了一点问题，请重新打开试试。'],
    ['no profile yet', { hasProfile: false }, 'booting', '正在启动 Quor...'],
    ['workbench', {}, 'workbench', null],
  ])('%s', (_, over, kind, text) => {
    const w = chooseWindow({ ...ready, ...over } as WindowInput);
    expect(w.kind).toBe(kind);
    expect(windowText(w)).toBe(text);
  });

  it('keeps the status line while a recording holds off the update', () => {
    expect(chooseWindow({ ...ready, updateRequired: true, recordingActive: true })).toEqual({ kind: 'workbench', updateAfterRecording: true });
  });
});

describe('regions', () => {
  const home: CentreInput = { activeView: 'home', flowTaskId: null, activeEntry: false, screen: 'intake', sessionOpen: false, overviewPreparing: false, attentionItemOpen: false };
  it.each([
    [{ activeView: 'todo', flowTaskId: 'f' }, 'todo'], [{ activeView: 'objects' }, 'objects'],
    [{ flowTaskId: 'f' }, 'conversation'], [{ activeEntry: true }, 'conversation'],
    [{ screen: 'run', sessionOpen: true }, 'conversation'], [{ sessionOpen: true }, 'start-page'],
    [{ overviewPreparing: true }, 'preparation'], [{ attentionItemOpen: true }, 'attention-detail'], [{}, 'start-page'],
  ])('centre %j → %s', (over, want) => expect(chooseCentre({ ...home, ...over } as CentreInput)).toBe(want));

  const right = {
    materialsOpen: false, activeView: 'home' as const, objectSelected: false, objectHasEntry: false, activeEntry: false, startPage: false, sessionOpen: true, flowTask: false,
  };
  it.each([
    [{ materialsOpen: true }, { kind: 'materials' }],
    [{ activeView: 'todo' }, { kind: 'work', mode: 'output-only' }],
    [{ activeView: 'objects', objectSelected: true }, { kind: 'work', mode: 'object' }],
    [{ activeView: 'objects', objectSelected: true, objectHasEntry: true }, { kind: 'work', mode: 'output-only' }],
    [{ activeEntry: true }, { kind: 'work', mode: 'entry' }],
    [{ startPage: true, sessionOpen: false }, { kind: 'work', mode: 'home' }],
    [{}, { kind: 'work', mode: 'session' }],
    // A flow task has the centre: the conversation hidden behind it shows nothing on the right.
    [{ flowTask: true }, { kind: 'work', mode: 'home' }],
    [{ flowTask: true, activeEntry: true }, { kind: 'work', mode: 'home' }],
    [{ flowTask: true, materialsOpen: true }, { kind: 'materials' }],
  ])('right %j', (over, want) => expect(chooseRight({ ...right, ...over } as typeof right)).toEqual(want));
});

describe('badges', () => {
  it.each([[120, '99+'], [99, '99'], [1, '1'], [0, null], [null, null], [Number.NaN, null]])('%s → %s', (n, want) => {
    expect(badgeText(n)).toBe(want);
  });

  it('materials: unread shared plus unfinished recordings; either failing hides it', () => {
    expect(materialsBadgeCount(2, [{ status: 'completed' }, { status: 'failed' }, { status: 'decoding' }, {}])).toBe(4);
    expect(materialsBadgeCount(null, [])).toBeNull();
    expect(materialsBadgeCount(3, null)).toBeNull();
  });
});

describe('workbench identity', () => {
  const bound = { status: 'bound', deployment_id: 'd1', company_slug: 'acme', config_revision: 7 };
  it.each([
    ['login screen', { screen: 'login', binding: bound, userId: 'u' }, null],
    ['no user', { screen: 'intake', binding: bound }, null],
    ['unbound', { screen: 'intake', binding: { status: 'unbound' }, userId: 'u' }, null],
    ['no binding', { screen: 'intake', binding: null, userId: 'u' }, null],
    ['legacy', { screen: 'run', binding: { status: 'legacy-root' }, setupCompanySlug: 'acme', userId: 'u', authUserId: 'a' }, '["legacy-root","acme","u","a"]'],
    ['bound, slugs missing', { screen: 'run', binding: { status: 'bound', deployment_id: 'd1', config_revision: 7 }, userId: 'u' }, '["bound","d1","",7,"","u",""]'],
    ['bound', { screen: 'intake', binding: bound, setupCompanySlug: 'acme-cn', userId: 'u', authUserId: 'a' }, '["bound","d1","acme",7,"acme-cn","u","a"]'],
  ])('%s', (_, input, want) => expect(workbenchIdentityKey(input)).toBe(want));
});

describe('popovers', () => {
  const viewport = { width: 800, height: 600 };
  const size = { width: 200, height: 100 };
  it.each([
    ['below with a 4 px gap', { top: 10, bottom: 40, left: 100, right: 180 }, { top: 44, left: 100 }],
    ['above when below does not fit', { top: 520, bottom: 550, left: 100, right: 180 }, { top: 416, left: 100 }],
    ['kept 8 px from the right edge', { top: 10, bottom: 40, left: 700, right: 780 }, { top: 44, left: 592 }],
    ['kept 8 px from the left and top', { top: 60, bottom: 560, left: -20, right: 10 }, { top: 8, left: 8 }],
  ])('%s', (_, trigger, want) => expect(popoverPosition(trigger, size, viewport)).toEqual(want));
});

it('returns a user not offered the choice to the classic UI', () => {
  const s = { runtimeReady: true, screen: 'intake', hasProfile: true, offered: false, storedVersion: 'upgrade' };
  expect(mustReturnToClassic(s)).toBe(true);
  expect(mustReturnToClassic({ ...s, offered: true })).toBe(false);
  expect(mustReturnToClassic({ ...s, screen: 'login' })).toBe(false);
  expect(mustReturnToClassic({ ...s, storedVersion: 'classic' })).toBe(false);
});

describe('the composer under the active entry', () => {
  const entry = { id: 'e1', legacyId: 'kehu-a', title: '客户 A', folderSlug: 'kehu-a', group: '客户', meta: '', headline: '', bodyMarkdown: '', contextFiles: ['a.md'] };
  it.each([
    ['an overview entry', entry, { id: 'e1', stable_id: 'e1', slug: 'kehu-a', group: '客户', title: '客户 A', contextFiles: ['a.md'] }],
    ['a session\'s entry reference', { stable_id: 'e2', slug: 's', group: 'g', title: 't', contextFiles: [] }, { id: 'e2', stable_id: 'e2', slug: 's', group: 'g', title: 't', contextFiles: [] }],
    ['no entry', null, null],
    ['a reference without a stable id', { slug: 's' }, null],
  ])('%s', (_n, active, want) => {
    expect(composerEntryOf(active)).toEqual(want);
  });
});
