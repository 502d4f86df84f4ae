// A minimal external store that React components read through useSyncExternalStore.
import { useSyncExternalStore } from 'react';

export class Observable<S> {
  private listeners = new Set<() => void>();
  constructor(protected state: S) {}

  getState = (): S => this.state;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  protected setState(patch: Partial<S> | ((s: S) => Partial<S>)): void {
    const next = typeof patch === 'function' ? patch(this.state) : patch;
    this.state = { ...this.state, ...next };
    for (const l of [...this.listeners]) l();
  }
}

export function useObservable<S>(store: Observable<S>): S {
  return useSyncExternalStore(store.subscribe, store.getState, store.getState);
}
