// @vitest-environment jsdom
import { describe, expect, it, vi } from 'vitest';
import { locationFromStack } from '../shared/plugins/log/index';
import { KEYS } from '../shared/storage';
import { buildDiagnostic, errorText } from './diagnostic';
import { installPolyfills } from './polyfills';
import { holdStyleSheets } from './styleHold';
import { canChooseUiVersion, readUiVersion, switchUiVersion } from './uiVersion';

const sets = { names: new Set(['ann']), ids: new Set(['id_7']), forAll: false };

describe('UI choice', () => {
  it.each([
    [{ username: '  ANN ' }, true],
    [{ username: 'bob', user_id: 'person_ann' }, true],
    [{ username: 'bob', user_id: ' ID_7 ' }, true],
    [{ username: 'bob', user_id: '' }, false],
    [{ username: 'bob', user_id: 'person_bob' }, false],
    [null, false],
  ])('%j may choose: %s', (profile, want) => {
    expect(canChooseUiVersion(profile, sets)).toBe(want);
  });

  it('the build switch opens the choice to everyone; the shipped sets hold only the preview accounts', () => {
    expect(canChooseUiVersion(null, { ...sets, forAll: true })).toBe(true);
    expect(canChooseUiVersion({ username: 'ann' })).toBe(false);
    expect(canChooseUiVersion({ username: 'quor-preview' })).toBe(false);
    expect(canChooseUiVersion({ username: 'x', user_id: ' Quor-Preview ' })).toBe(true);
    expect(canChooseUiVersion({ user_id: 'quor-preview-new' })).toBe(true);
    expect(canChooseUiVersion({ user_id: 'person_quor-preview' })).toBe(false);
  });

  it('reads "upgrade" case-sensitively and reloads only after a successful write', () => {
    const store = new Map<string, string>();
    const kv = { getItem: (k: string) => store.get(k) ?? null, setItem: (k: string, v: string) => void store.set(k, v), removeItem: () => {} };
    store.set(KEYS.uiVersion, 'Upgrade');
    expect(readUiVersion(kv)).toBe('classic');
    const reload = vi.fn();
    switchUiVersion('upgrade', kv, reload);
    expect(readUiVersion(kv)).toBe('upgrade');
    expect(reload).toHaveBeenCalledTimes(1);
    const failing = { ...kv, setItem: () => { throw new Error('full'); } };
    switchUiVersion('classic', failing, reload);
    expect(reload).toHaveBeenCalledTimes(1);
  });
});

describe('diagnostic page', () => {
  it('shows error text as text, never as markup', () => {
    const error = new Error('<img src=x onerror=alert(1)>');
    const page = buildDiagnostic('Quor 前端资源加载失败', error);
    expect(page.querySelector('img')).toBeNull();
    expect(page.querySelector('h1')!.textContent).toBe('Quor 前端资源加载失败');
    expect(page.querySelector('pre')!.textContent).toContain('Error: <img src=x onerror=alert(1)>');
  });

  it('leaves out the error block for no error and prints other values as text', () => {
    expect(buildDiagnostic('t', undefined).querySelector('pre')).toBeNull();
    expect(errorText(42)).toBe('42');
    expect(errorText(null)).toBe('');
    expect(errorText({ code: 'boot_failed' })).toBe('{"code":"boot_failed"}');
  });
});

describe('style sheets held while the UI chunk loads', () => {
  const link = (rel: string, media?: string) => {
    const node = document.createElement('link');
    node.rel = rel;
    if (media !== undefined) node.media = media;
    return node;
  };
  const settle = () => new Promise((r) => setTimeout(r, 0));

  it('holds the sheets added meanwhile, leaves other links alone and gives each its own media back on release', async () => {
    const head = document.createElement('head');
    const before = head.appendChild(link('stylesheet'));
    const release = holdStyleSheets(head);
    const plain = head.appendChild(link('stylesheet'));
    const screenOnly = head.appendChild(link('stylesheet', 'screen'));
    const preload = head.appendChild(link('modulepreload'));
    await settle();
    expect([before, plain, screenOnly, preload].map((l) => l.getAttribute('media'))).toEqual([null, 'print', 'print', null]);
    // Added after the last delivery, just before the release: still given back.
    const late = head.appendChild(link('stylesheet'));
    release();
    expect([plain, screenOnly, late].map((l) => l.getAttribute('media'))).toEqual([null, 'screen', null]);
    const after = head.appendChild(link('stylesheet'));
    await settle();
    release();
    expect(after.getAttribute('media')).toBeNull();
    expect(screenOnly.getAttribute('media')).toBe('screen');
  });
});

describe('built-ins', () => {
  it('fills in Object.hasOwn and at() only when missing', () => {
    const saved = (Object as any).hasOwn;
    const savedAt = (Array.prototype as any).at;
    delete (Object as any).hasOwn;
    delete (Array.prototype as any).at;
    installPolyfills();
    expect((Object as any).hasOwn({ a: 1 }, 'a')).toBe(true);
    expect(() => (Object as any).hasOwn(null, 'a')).toThrow('Cannot convert undefined or null to object');
    expect([1, 2, 3].at(-1)).toBe(3);
    expect([1, 2, 3].at(5)).toBeUndefined();
    (Object as any).hasOwn = saved;
    (Array.prototype as any).at = savedAt;
  });
});

describe('log location', () => {
  it.each([
    ['Error\n    at send (a.js:1:1)\n    at info (a.js:2:2)\n    at report (http://x/app.js:10:5)', 'report@http://x/app.js:10:5'],
    ['Error\n    at a\n    at b\n    at http://x/app.js:10:5', '<anonymous>@http://x/app.js:10:5'],
    ['Error\n    at a\n    at b\n    at weird line', undefined],
    ['send@quor://localhost/assets/a.js:1:1\ninfo@quor://localhost/assets/a.js:2:2\nreport@quor://localhost/assets/b.js:3:4\n', 'report@quor://localhost/assets/b.js:3:4'],
  ])('%j → %s', (stack, want) => expect(locationFromStack(stack)).toBe(want));
});
