import { describe, expect, it, vi } from 'vitest';
import {
  BEFORE_EXIT_HOOK, DRAFT_MAX_AGE_MS, DraftStore, draftOwner, KEYS, loadDrafts, readClassicLayout, readDeveloperMode, readThemeMode,
  serializeDrafts, type Draft, type KeyValueStore,
} from './storage';

function memory(init: Record<string, string> = {}): KeyValueStore & { data: Record<string, string> } {
  const data = { ...init };
  return {
    data,
    getItem: (k) => (k in data ? data[k] : null),
    setItem: (k, v) => { data[k] = v; },
    removeItem: (k) => { delete data[k]; },
  };
}
const broken: KeyValueStore = {
  getItem: () => { throw new Error('denied'); },
  setItem: () => { throw new Error('full'); },
  removeItem: () => { throw new Error('denied'); },
};

describe('preferences', () => {
  it.each([['light', 'light'], ['dark', 'dark'], ['system', 'system'], ['blue', 'light'], [null, 'light']])('theme %j reads as %s', (v, want) => {
    expect(readThemeMode(memory(v === null ? {} : { [KEYS.theme]: v }))).toBe(want);
  });

  it('developer mode is on only for "1" and off for an unreadable store', () => {
    expect(readDeveloperMode(memory({ [KEYS.developerMode]: '1' }))).toBe(true);
    expect(readDeveloperMode(memory({ [KEYS.developerMode]: 'true' }))).toBe(false);
    expect(readDeveloperMode(broken)).toBe(false);
  });
});

describe('panel layouts', () => {
  const classic = (v: unknown, width = 1440) => readClassicLayout(memory({ [KEYS.layoutClassic]: JSON.stringify(v) }), width);
  it.each([
    [{ leftSize: 40, rightSize: 10 }, { leftSize: 30, rightSize: 28 }],
    [{ leftSize: 20, rightSize: 60, leftCollapsed: true }, { leftSize: 20, rightSize: 50 }],
    [{ leftSize: 25, rightSize: 45 }, { leftSize: 25, rightSize: 35 }],
    [{ leftSize: 'x', rightSize: null }, { leftSize: 22, rightSize: 32 }],
  ])('classic %j → %j', (stored, want) => {
    expect(classic(stored)).toMatchObject(want);
  });

  it('classic default collapses the right panel below 1280 px', () => {
    expect(readClassicLayout(memory(), 1200).rightCollapsed).toBe(true);
    expect(readClassicLayout(memory({ [KEYS.layoutClassic]: '{oops' }), 1440)).toEqual({ leftSize: 22, rightSize: 32, leftCollapsed: false, rightCollapsed: false });
  });
});

describe('composer drafts', () => {
  const now = 1_800_000_000_000;
  const owner = draftOwner({ status: 'bound', deployment_id: 'dep_a' }, { user_id: 'u1' });

  it('names the owner by deployment (or legacy-root) and user', () => {
    expect(owner).toBe('["dep_a","u1"]');
    expect(draftOwner({ status: 'legacy-root' }, { user_id: 'u1' })).toBe('["legacy-root","u1"]');
    expect(draftOwner({ status: 'bound', deployment_id: 'dep_a' }, null)).toBeNull();
  });

  it('keeps the last 80 non-blank drafts and stamps them', () => {
    const drafts = new Map<string, Draft>();
    for (let i = 0; i < 85; i++) drafts.set(`session:${i}`, { text: `t${i}` });
    drafts.set('home', { text: '   ' });
    drafts.set('entry:e', { text: '', files: [{ id: 'f' }] });
    const saved = JSON.parse(serializeDrafts(drafts, owner, now)!);
    const keys = Object.keys(saved);
    expect(keys.length).toBe(80);
    expect(keys[0]).toBe('session:6');
    expect(keys.at(-1)).toBe('entry:e');
    expect(saved['entry:e']).toEqual({ text: '', files: [{ id: 'f' }], updatedAt: now, owner });
  });

  it('drops old drafts, drafts of another owner and malformed values at load', () => {
    const other = draftOwner({ status: 'bound', deployment_id: 'dep_b' }, { user_id: 'u9' });
    const store = memory({
      [KEYS.drafts]: JSON.stringify({
        home: { text: 'mine', updatedAt: now - 1000, owner },
        'session:old': { text: 'old', updatedAt: now - DRAFT_MAX_AGE_MS - 1, owner },
        'session:theirs': { text: 'secret', updatedAt: now, owner: other },
        'session:legacy': { text: 'no owner', updatedAt: now },
        'session:bad': 'x',
        'session:types': { text: 5, files: 'no', owner },
      }),
    });
    const drafts = loadDrafts(store, owner, now);
    expect([...drafts.entries()]).toEqual([['home', { text: 'mine' }], ['session:types', { text: '' }]]);
    expect(loadDrafts(store, null, now).size).toBe(0);
    expect(loadDrafts(memory({ [KEYS.drafts]: '[1]' }), owner, now).size).toBe(0);
  });
});

describe('drafts at the app\'s exit', () => {
  // The app closes its window without unloading the page, and calls the page's
  // exit hook first: what was typed within the save delay must reach storage,
  // and drafts removed by a sign-out must not come back.
  const owner = '["dep_a","u1"]';
  const exitHook = () => (globalThis as unknown as Record<string, () => void>)[BEFORE_EXIT_HOOK];
  it.each([
    ['typed within the save delay', (d: DraftStore) => d.update('home', { text: '你好，明天' }), '你好，明天'],
    ['typed, then removed at sign-out', (d: DraftStore) => { d.update('home', { text: '你好' }); d.clear(); }, null],
    ['already saved by the delay', (d: DraftStore) => { d.update('home', { text: '早' }); vi.advanceTimersByTime(400); }, '早'],
  ])('%s', (_name, act, expected) => {
    vi.useFakeTimers();
    try {
      const storage = memory();
      const drafts = new DraftStore(storage, () => 1_800_000_000_000);
      drafts.setOwner(owner);
      act(drafts);
      const writes = vi.spyOn(storage, 'setItem');
      exitHook()();
      const stored = storage.data[KEYS.drafts];
      expect(stored === undefined ? null : JSON.parse(stored).home?.text ?? null).toBe(expected);
      if (expected !== '你好，明天') expect(writes).not.toHaveBeenCalled();
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('drafts of other owners at save', () => {
  const now = 1_800_000_000_000;
  const me = draftOwner({ status: 'bound', deployment_id: 'dep_a' }, { user_id: 'u1' });
  const other = draftOwner({ status: 'bound', deployment_id: 'dep_a' }, { user_id: 'u2' });
  const mine = (entries: Array<[string, string]>) => new Map<string, Draft>(entries.map(([k, t]) => [k, { text: t }]));

  it('writes them back unchanged, keeping their updatedAt, until the 7-day limit ends them', () => {
    const theirs = { text: 'secret', files: [{ id: 'f' }], updatedAt: now - 1000, owner: other };
    const stored = JSON.stringify({ 'session:t': theirs });
    const saved = JSON.parse(serializeDrafts(mine([['home', 'mine']]), me, now, stored)!);
    expect(saved['session:t']).toEqual(theirs);
    expect(saved.home).toMatchObject({ text: 'mine', updatedAt: now, owner: me });
    const later = JSON.parse(serializeDrafts(mine([['home', 'mine']]), me, now + DRAFT_MAX_AGE_MS, JSON.stringify(saved))!);
    expect(Object.keys(later)).toEqual(['home']);
  });

  it('on a shared key the current owner wins; a key the current owner cleared keeps theirs', () => {
    const stored = JSON.stringify({
      home: { text: 'theirs', updatedAt: now, owner: other },
      'session:x': { text: 'theirs too', updatedAt: now, owner: other },
      'session:gone': { text: 'cleared by me', updatedAt: now, owner: me },
    });
    const saved = JSON.parse(serializeDrafts(mine([['home', 'mine'], ['session:x', '  ']]), me, now, stored)!);
    expect(saved.home.text).toBe('mine');
    expect(saved['session:x'].text).toBe('theirs too');
    expect(saved['session:gone']).toBeUndefined();
  });

  it("over 80 drafts, other owners' oldest go first", () => {
    const stored: Record<string, unknown> = {};
    for (let i = 0; i < 50; i++) stored[`session:o${i}`] = { text: `o${i}`, updatedAt: now - (50 - i) * 1000, owner: other };
    const own = mine(Array.from({ length: 40 }, (_, i) => [`session:m${i}`, `m${i}`] as [string, string]));
    const saved = JSON.parse(serializeDrafts(own, me, now, JSON.stringify(stored))!);
    const keys = Object.keys(saved);
    expect(keys.length).toBe(80);
    expect(keys.filter((k) => k.startsWith('session:m')).length).toBe(40);
    expect(keys.filter((k) => k.startsWith('session:o'))).toEqual(Array.from({ length: 40 }, (_, i) => `session:o${i + 10}`));
  });

  it('the draft store keeps the stored drafts of another owner across its saves', () => {
    vi.useFakeTimers();
    try {
      const storage = memory({ [KEYS.drafts]: JSON.stringify({ 'session:t': { text: 'secret', updatedAt: now - 5, owner: other } }) });
      const drafts = new DraftStore(storage, () => now);
      drafts.setOwner(me);
      expect(drafts.get('session:t')).toBeUndefined();
      drafts.update('home', { text: 'mine' });
      vi.advanceTimersByTime(400);
      expect(JSON.parse(storage.data[KEYS.drafts])).toEqual({
        'session:t': { text: 'secret', updatedAt: now - 5, owner: other },
        home: { text: 'mine', updatedAt: now, owner: me },
      });
    } finally {
      vi.useRealTimers();
    }
  });
});
