// The core's side of recordings for the browser stand-in core: a fake
// microphone recorder answering the seven-key status and feeding one audio
// line per 200 ms of recording to the world's live transcript, the recorder
// file decoder, media authorisation, the file picker and the minutes
// download. Times come from the browser core's clock (real time, scaled).
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { basename, dirname, join, resolve } from 'node:path';
import { decodesCleanly, toneWav } from '../../../tests/runtime/stand_in/world/recordings.mjs';
import { CommandError, type Handler } from '../standInCore';
import type { StandInWorld } from '../standInWorld';

type Args = Record<string, unknown>;

export interface RecorderOptions {
  /** Multiplies the recorder's clock (10 = ten seconds of recording per real second). */
  speed?: number;
  /** Files the next pick returns (paths are created when missing). */
  picks?: string[];
  /** What the save dialog does: save under a folder, or cancel. */
  save?: { folder: string } | 'cancel';
  /** The error every start answers, e.g. the core's "No microphone found. …" on a machine without one. */
  startError?: string;
}

export class FakeRecorder {
  private recording = false;
  private paused = false;
  private elapsedMs = 0;
  private since = 0;
  private fed = 0;
  private path: string | null = null;
  private dir: string | null = null;
  /** Who the page named at the start; the core names them with the recording and its file. */
  private owner: string | null = null;
  private count = 0;
  private lastSaved: string | null = null;
  readonly saved: Array<{ file: string; content: string }> = [];

  constructor(private world: StandInWorld, readonly options: RecorderOptions = {}) {}

  private now(): number {
    return Date.now() * (this.options.speed ?? 1);
  }

  private elapsed(): number {
    return this.elapsedMs + (this.recording && !this.paused ? this.now() - this.since : 0);
  }

  /** Hands the world one audio line per 200 ms recorded since the last call. */
  private feed(): void {
    const due = Math.floor(this.elapsed() / 200);
    for (; this.fed < due; this.fed++) this.world.request('recording-pcm', { type: 'recording-pcm', seq: this.fed + 1, data: '' });
  }

  status(): Args {
    this.feed();
    return {
      recording: this.recording, paused: this.paused, seconds: Math.floor(this.elapsed() / 1000),
      path: this.path, retained_path: null, warning: null, notice: null, ...this.named(),
    };
  }

  private named(): Args {
    return this.owner ? { owner: this.owner } : {};
  }

  /** Ends the recording as the core does on a device loss: the file is published and reported until a stop. */
  endOnItsOwn(): void {
    if (!this.recording) return;
    this.feed();
    this.elapsedMs = this.elapsed();
    this.recording = false;
    this.path = this.publish();
  }

  private publish(): string {
    this.count += 1;
    const file = join(this.dir ?? this.world.userFolder() ?? '.', `rec-${this.count}.m4a`);
    mkdirSync(dirname(file), { recursive: true });
    writeFileSync(file, toneWav(1));
    return file;
  }

  handlers(): Record<string, Handler> {
    const forwardLive = this.world.handlers().quor_recordings_live_transcription;
    return {
      quor_recording_status: () => this.status(),
      quor_recording_start: (args) => {
        if (this.options.startError) throw new CommandError(this.options.startError);
        if (this.recording) throw new CommandError('already recording');
        const dir = String(args.dir ?? '');
        if (!dir || !existsSync(dir)) throw new CommandError('录音目录不可用');
        const owner = typeof args.owner === 'string' && args.owner ? args.owner : null;
        Object.assign(this, { recording: true, paused: false, elapsedMs: 0, since: this.now(), fed: 0, path: null, dir, owner });
        return this.status();
      },
      quor_recording_pause: () => {
        if (!this.recording) throw new CommandError('not recording');
        this.feed();
        this.elapsedMs = this.elapsed();
        this.paused = true;
        return null;
      },
      quor_recording_resume: () => {
        if (!this.recording) throw new CommandError('not recording');
        if (this.paused) this.since = this.now();
        this.paused = false;
        return null;
      },
      quor_recording_stop: () => {
        this.feed();
        const seconds = Math.floor(this.elapsed() / 1000);
        let path = this.path;
        if (this.recording) path = this.publish();
        Object.assign(this, { recording: false, paused: false, elapsedMs: 0, path: null });
        return { recording: false, paused: false, seconds, path, retained_path: null, warning: null, notice: null, ...this.named() };
      },
      quor_recording_cancel: () => {
        Object.assign(this, { recording: false, paused: false, elapsedMs: 0, path: null });
        return this.status();
      },
      quor_recording_audio_capability: () => ({ recording_usable: true, probe_failed: false, summary: '' }),
      quor_recordings_live_transcription: (args, core) => {
        this.feed();
        return forwardLive(args, core);
      },
      quor_import_tq19_file: (args) => {
        const src = String(args.srcPath ?? '');
        const dest = String(args.destPath ?? '');
        if (!existsSync(src)) throw new CommandError('TQ19 录音笔源文件不存在');
        if (!/\.wav$/.test(dest) || !existsSync(dirname(dest))) throw new CommandError('TQ19 解码目标路径无效');
        if (!decodesCleanly(readFileSync(src))) throw new CommandError('TQ19 录音笔文件不是完整的音频包');
        writeFileSync(dest, toneWav(1));
        return { path: dest };
      },
      quor_authorize_local_media: (args) => {
        const path = resolve(String(args.path ?? ''));
        const user = this.world.userFolder();
        if (!user || !path.startsWith(resolve(user) + '/') || !existsSync(path)) throw new CommandError('该文件不在允许播放的目录中');
        return path;
      },
      quor_pick_source_files: () => (this.options.picks ?? []).map((file, i) => {
        if (!existsSync(file)) {
          mkdirSync(dirname(file), { recursive: true });
          writeFileSync(file, toneWav(1));
        }
        return { id: `pick_${i}`, name: basename(file), kind: 'audio', local_path: file, mime_type: 'audio/mp4', size_bytes: readFileSync(file).length };
      }),
      quor_recordings_save_document: (args) => {
        const name = String(args.fileName ?? '');
        const save = this.options.save ?? 'cancel';
        if (save === 'cancel') return { file_name: name, status: 'cancelled' };
        const file = join(save.folder, name);
        writeFileSync(file, String(args.content ?? ''));
        this.saved.push({ file, content: String(args.content ?? '') });
        this.lastSaved = file;
        return { file_name: name, status: 'saved' };
      },
      quor_recordings_reveal_saved_document: () => {
        if (!this.lastSaved) throw new CommandError('没有已保存的会议纪要');
        return { file_name: basename(this.lastSaved), status: 'revealed' };
      },
    };
  }
}
