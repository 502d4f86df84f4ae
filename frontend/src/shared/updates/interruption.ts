// Notices when a microphone recording ends without the user asking.
import type { InterruptionRecord } from './recordingManager';

export interface RecordingStatus {
  recording?: boolean;
  seconds?: number;
  path?: string | null;
  retained_path?: string | null;
  warning?: unknown;
  [key: string]: unknown;
}

export class InterruptionTracker {
  private wasRecording = false;
  private userEnding = false;
  private reported = false;

  constructor(private now: () => number = () => Date.now()) {}

  /** Call before the stop or cancel command is sent. */
  userIntendsToEnd(): void {
    this.userEnding = true;
  }

  /** The stop or cancel command failed: the recording goes on. */
  userIntentFailed(): void {
    this.userEnding = false;
  }

  /** The recording followed is gone without an outcome of its own to report: nothing is reported for it. */
  forget(): void {
    this.wasRecording = false;
    this.userEnding = false;
  }

  observe(status: RecordingStatus, originSessionId?: string): InterruptionRecord | null {
    if (status.recording === true) {
      this.wasRecording = true;
      this.reported = false;
      return null;
    }
    if (!this.wasRecording) return null;
    this.wasRecording = false;
    const userEnding = this.userEnding;
    this.userEnding = false;
    if (userEnding || this.reported) return null;
    this.reported = true;
    const path = typeof status.path === 'string' && status.path ? status.path : undefined;
    const retainedPath = typeof status.retained_path === 'string' && status.retained_path ? status.retained_path : undefined;
    return {
      outcome: path ? 'published' : retainedPath ? 'retained' : 'unsaved',
      seconds: Math.max(0, typeof status.seconds === 'number' && Number.isFinite(status.seconds) ? status.seconds : 0),
      path, retainedPath, originSessionId, observedAt: this.now(), warning: status.warning,
    };
  }
}

export function interruptionNotice(record: InterruptionRecord): string {
  const total = Math.round(record.seconds);
  const m = Math.floor(total / 60);
  const s = total % 60;
  if (record.outcome === 'published') {
    return `已保存前 ${m} 分 ${s} 秒` + (record.originSessionId ? '，可在原对话查看' : '，可在会议纪要中查看');
  }
  if (record.outcome === 'retained') return `已保存前 ${m} 分 ${s} 秒；录音已保留在本机，暂时无法自动处理`;
  return '录音未能保存';
}

export function interruptionLogLine(record: InterruptionRecord): string {
  return `recording interrupted: observed_at=${record.observedAt} warning_present=${record.warning ? 'true' : 'false'} `
    + `outcome=${record.outcome} seconds=${Math.round(record.seconds)}`;
}
