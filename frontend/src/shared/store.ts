// A minimal external store that React components read through
// useSyncExternalStore. It notifies its listeners only when a value changed.
import { useCallback, useRef, useSyncExternalStore } from 'react';

export interface Readable<S> {
  getState(): S;
  subscribe(listener: () => void): () => void;
}

export class Observable<S extends object> implements Readable<S> {
  private listeners = new Set<() => void>();
  constructor(protected state: S) {}

  getState = (): S => this.state;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  /** Merges the patch; when every patched value is the one already held, nothing changes and nobody is told. */
  protected setState(patch: Partial<S> | ((s: S) => Partial<S>)): void {
    const next = typeof patch === 'function' ? patch(this.state) : patch;
    const changed = (Object.keys(next) as Array<keyof S>).some((k) => !Object.is(next[k], this.state[k]));
    if (!changed) return;
    this.state = { ...this.state, ...next };
    for (const l of [...this.listeners]) l();
  }
}

/** The whole state; for small observables (update state, notices). Screens select instead. */
export function useObservable<S extends object>(store: Readable<S>): S {
  return useSyncExternalStore(store.subscribe, store.getState, store.getState);
}

/** Compares two arrays element by element (ids of a list). */
export function shallowArrayEqual<T>(a: readonly T[], b: readonly T[]): boolean {
  if (a === b) return true;
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (!Object.is(a[i], b[i])) return false;
  return true;
}

/** Compares two records key by key. */
export function shallowEqual<T>(a: T, b: T): boolean {
  if (Object.is(a, b)) return true;
  if (!a || !b || typeof a !== 'object' || typeof b !== 'object') return false;
  const ka = Object.keys(a as object);
  const kb = Object.keys(b as object);
  if (ka.length !== kb.length) return false;
  return ka.every((k) => Object.is((a as Record<string, unknown>)[k], (b as Record<string, unknown>)[k]));
}

/**
 * Reads one value out of a store. The component re-renders only when the
 * selected value changes under `equal` (identity by default), so a list
 * selects its ids and each row selects its own item.
 */
export function useStoreSelector<S, T>(
  store: Readable<S>,
  selector: (state: S) => T,
  equal: (a: T, b: T) => boolean = Object.is,
): T {
  const last = useRef<{ state: S; selector: (state: S) => T; value: T } | null>(null);
  const select = useCallback(() => {
    const state = store.getState();
    const prev = last.current;
    if (prev && prev.state === state && prev.selector === selector) return prev.value;
    const value = selector(state);
    // An equal value keeps the previous identity, so React sees no change.
    const kept = prev && equal(prev.value, value) ? prev.value : value;
    last.current = { state, selector, value: kept };
    return kept;
  }, [store, selector, equal]);
  return useSyncExternalStore(store.subscribe, select, select);
}
