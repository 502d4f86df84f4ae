// Publishes one recording interruption: a log line, a system notification and
// the in-app notice (which the caller shows from the returned text).
import { isDesktopShell } from '../bridge';
import { loadNotification, logInfo, logWarn } from '../plugins/lazyClients';
import { interruptionLogLine, interruptionNotice } from './interruption';
import { Observable } from '../store';
import type { InterruptionRecord, RecordingManager } from './recordingManager';

export const INTERRUPTION_TITLE = '录音已中断';

export async function publishInterruption(record: InterruptionRecord): Promise<string> {
  const notice = interruptionNotice(record);
  void logInfo(interruptionLogLine(record));
  if (isDesktopShell()) {
    try {
      const client = await loadNotification();
      let granted = await client.isPermissionGranted();
      if (!granted) granted = (await client.requestPermission()) === 'granted';
      if (granted) client.sendNotification({ title: INTERRUPTION_TITLE, body: notice });
      else void logWarn(`recording interruption notification permission denied: observed_at=${record.observedAt}`);
    } catch {
      void logWarn(`recording interruption notification failed: observed_at=${record.observedAt}`);
    }
  }
  return notice;
}

/**
 * The in-app notice of the latest interruption; closing it dismisses it in the
 * recording manager. It belongs to the owner it was published for: a change of
 * owner closes it, and a notice still being published then is dropped.
 */
export class InterruptionNotices extends Observable<{ text: string | null }> {
  private owners = 0;

  constructor(private recordings: RecordingManager, publish: (r: InterruptionRecord) => Promise<string> = publishInterruption) {
    super({ text: null });
    recordings.onOwnerChange(() => {
      this.owners++;
      this.setState({ text: null });
    });
    recordings.subscribeInterruptions((record) => {
      const owners = this.owners;
      void publish(record).then((text) => {
        if (owners === this.owners) this.setState({ text });
      });
    });
  }

  close(): void {
    this.setState({ text: null });
    this.recordings.dismissInterruption();
  }
}
