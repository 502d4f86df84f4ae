// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { applyTheme, KEYS, type KeyValueStore, type ThemeMode } from './storage';

/** A system colour preference the test can switch, counting its listeners. */
function fakeSystem(dark: boolean) {
  const listeners = new Set<() => void>();
  const query = {
    get matches() { return dark; },
    addEventListener: (_: string, fn: () => void) => listeners.add(fn),
    removeEventListener: (_: string, fn: () => void) => listeners.delete(fn),
  };
  vi.stubGlobal('matchMedia', () => query);
  return {
    listeners,
    switchTo(next: boolean) {
      dark = next;
      for (const fn of [...listeners]) fn();
    },
  };
}

const memory = (): KeyValueStore => {
  const data = new Map<string, string>();
  return { getItem: (k) => data.get(k) ?? null, setItem: (k, v) => void data.set(k, v), removeItem: (k) => void data.delete(k) };
};
const theme = () => document.documentElement.getAttribute('data-theme');

afterEach(() => {
  applyTheme('light', memory());
  vi.unstubAllGlobals();
});

describe('theme', () => {
  it.each<[ThemeMode[], boolean, string, number]>([
    // modes applied in order, the system then switches to dark: expected theme and listeners left
    [['system'], true, 'dark', 1],
    [['system', 'light'], true, 'light', 0],
    [['system', 'dark'], false, 'dark', 0],
    [['system', 'system', 'system'], true, 'dark', 1],
    [['light', 'system', 'light'], true, 'light', 0],
  ])('after %j a system switch (to dark: %s) leaves %s with %i listener(s)', (modes, toDark, want, left) => {
    const system = fakeSystem(!toDark);
    const storage = memory();
    for (const mode of modes) applyTheme(mode, storage);
    system.switchTo(toDark);
    expect(theme()).toBe(want);
    expect(system.listeners.size).toBe(left);
    expect(storage.getItem(KEYS.theme)).toBe(modes[modes.length - 1]);
  });

  it('follows the system in both directions while "system" is chosen', () => {
    const system = fakeSystem(false);
    applyTheme('system', memory());
    expect(theme()).toBe('light');
    system.switchTo(true);
    expect(theme()).toBe('dark');
    system.switchTo(false);
    expect(theme()).toBe('light');
  });
});
