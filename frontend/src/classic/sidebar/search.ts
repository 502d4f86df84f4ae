// The sidebar's search field: its text and whether its drop-down is open.
// The store's search runs 180 ms after the last keystroke; a blank field, or
// clearing it, voids what is in flight. Esc clears the field; a click
// elsewhere folds the drop-down and keeps the text.
import { systemClock, type Clock } from '../../shared/clock';
import { Observable } from '../../shared/store';
import type { SearchStatus } from '../../shared/workspace/types';
import { SEARCH_DELAY_MS } from './strings';

export interface SearchTarget {
  searchWorkspace(query: string): Promise<void>;
  clearSearch(): void;
}

export interface SearchFieldState {
  text: string;
  /** The drop-down shows while this is set and the text is not blank. */
  open: boolean;
}

export class SearchField extends Observable<SearchFieldState> {
  private timer: unknown = null;

  constructor(private readonly target: SearchTarget, private readonly clock: Clock = systemClock) {
    super({ text: '', open: false });
  }

  /** The field's text changed: the old text's results and search go at once. */
  input(text: string): void {
    this.setState({ text, open: true });
    this.target.clearSearch();
    this.schedule();
  }

  /** Back in the field: the drop-down opens again. */
  focus(): void {
    this.setState({ open: true });
  }

  /** A click or focus elsewhere: the drop-down folds, the text stays. */
  dismiss(): void {
    this.setState({ open: false });
  }

  /**
   * Esc in the field or its drop-down: a field with text is cleared (true);
   * an empty one leaves the key to the page (false).
   */
  escape(): boolean {
    if (this.state.text === '') return false;
    this.clear();
    return true;
  }

  /** The field was cleared (a result chosen, Esc, or the page left). */
  clear(): void {
    this.cancel();
    this.setState({ text: '', open: false });
    this.target.clearSearch();
  }

  /**
   * The store's search status changed. The page forgets the results when it
   * changes screen; an open drop-down with text then searches again rather
   * than read "正在查找" for ever.
   */
  settle(status: SearchStatus): void {
    if (status === 'idle' && this.state.open && this.timer === null) this.schedule();
  }

  private schedule(): void {
    this.cancel();
    const text = this.state.text;
    if (text.trim() === '') return;
    this.timer = this.clock.setTimeout(() => {
      this.timer = null;
      void this.target.searchWorkspace(text).catch(() => undefined);
    }, SEARCH_DELAY_MS);
  }

  private cancel(): void {
    if (this.timer !== null) this.clock.clearTimeout(this.timer);
    this.timer = null;
  }
}
