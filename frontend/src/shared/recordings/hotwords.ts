// The personal hot words: read for the dialog and for each live transcript start.
import { storedText, type RuntimeText } from '../displayText';
import type { RecordingsHost } from './host';

export class RecordingHotwords {
  constructor(private readonly host: RecordingsHost) {}

  read(): Promise<{ hotwords?: RuntimeText[] }> {
    return this.host.api.recordingsHotwords();
  }

  save(words: string[]): Promise<{ hotwords?: RuntimeText[] }> {
    return this.host.api.recordingsSaveHotwords(words);
  }

  /** The words a live transcript starts with; none when they cannot be read. */
  async forLive(): Promise<string[]> {
    try {
      const reply = await this.host.api.recordingsHotwords();
      return Array.isArray(reply?.hotwords) ? reply.hotwords.map((w) => storedText(w)).filter((w) => w !== '') : [];
    } catch {
      return [];
    }
  }
}
