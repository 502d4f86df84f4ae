// The sidebar's search field: the store's search runs 180 ms after the last
// keystroke; a blank field, or clearing it, voids what is in flight.
import { systemClock, type Clock } from '../../shared/clock';
import { SEARCH_DELAY_MS } from './strings';

export interface SearchTarget {
  searchWorkspace(query: string): Promise<void>;
  clearSearch(): void;
}

export class SearchField {
  private timer: unknown = null;

  constructor(private readonly target: SearchTarget, private readonly clock: Clock = systemClock) {}

  /** The field's text changed: the old text's results and search go at once. */
  input(text: string): void {
    this.cancel();
    this.target.clearSearch();
    if (text.trim() === '') return;
    this.timer = this.clock.setTimeout(() => {
      this.timer = null;
      void this.target.searchWorkspace(text).catch(() => undefined);
    }, SEARCH_DELAY_MS);
  }

  /** The field was cleared (a result chosen, or the page left). */
  clear(): void {
    this.cancel();
    this.target.clearSearch();
  }

  private cancel(): void {
    if (this.timer !== null) this.clock.clearTimeout(this.timer);
    this.timer = null;
  }
}
