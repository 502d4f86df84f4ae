// Reads the attention radar for the home screen. Only the latest read
// applies, and a read started for another user or company is dropped.
import type { DesktopApi } from '../../shared/desktopApi';
import { errorMessage } from '../../shared/errors';
import { normalizeHomeBriefFeed } from '../../shared/startPage/model';
import { Observable } from '../../shared/store';
import type { AttentionRadar } from './model';

export interface RadarState {
  feed: AttentionRadar | null;
  loading: boolean;
  error: string | null;
}

export class RadarLoader extends Observable<RadarState> {
  private seq = 0;
  private owner: string;

  constructor(private readonly api: Pick<DesktopApi, 'homeBriefFeed'>, private readonly ownerKey: () => string) {
    super({ feed: null, loading: false, error: null });
    this.owner = ownerKey();
  }

  /** The signed-in user or the company changed: what was read or is in flight belongs to the last one. */
  ownerChanged(): boolean {
    const key = this.ownerKey();
    if (key === this.owner) return false;
    this.owner = key;
    this.seq += 1;
    this.setState({ feed: null, loading: false, error: null });
    return true;
  }

  /** Reads the feed; `silent` reads show no indicator. */
  async load(silent = false): Promise<void> {
    this.ownerChanged();
    const seq = ++this.seq;
    const owner = this.owner;
    const live = () => seq === this.seq && owner === this.ownerKey();
    if (!silent) this.setState({ loading: true });
    try {
      const reply = await this.api.homeBriefFeed();
      if (!live()) return;
      const radar = normalizeHomeBriefFeed(reply)?.attention_radar ?? null;
      this.setState({ feed: radar, error: null, loading: false });
    } catch (e) {
      if (!live()) return;
      this.setState({ error: errorMessage(e, '加载失败'), loading: false });
    }
  }
}
