// Owns every update decision of the page: when to check, what a result means
// for this deployment, and the install with its progress.
import { systemClock, type Clock } from '../clock';
import type { UpdaterClient, UpdateRecord, UpdaterProgress } from '../plugins/shellPlugins';
import { Observable } from '../store';
import { UPDATE_TEXT } from '../strings/updates';
import type { DeploymentBinding } from '../workspaceStore';
import { classifyCheckFailure, classifyInstallFailure } from './classify';
import type { RecordingManager } from './recordingManager';
import { APP_VERSION, compareVersions, normalizeNotes, readPolicy, type UpdatePolicy } from './version';

export type UpdateStatus = 'idle' | 'checking' | 'available' | 'required' | 'latest' | 'installing' | 'installed' | 'error';

export interface UpdateState {
  status: UpdateStatus;
  update: UpdateRecord | null;
  policy: UpdatePolicy | null;
  message: string | null;
  progress: number | null;
  dismissed: boolean;
  /** The first check of the page has finished (or was never due). */
  firstCheckDone: boolean;
}

export const CHECK_TIMEOUT_MS = 15_000;

export function updateOwner(binding: DeploymentBinding | null | undefined): string | null {
  if (!binding || binding.app_updater_enabled !== true) return null;
  return binding.status === 'legacy-root' ? 'legacy-root' : `bound:${String(binding.deployment_id ?? '')}`;
}

function toRecord(raw: UpdateRecord): UpdateRecord {
  return { ...raw, notes: normalizeNotes(raw.body ?? raw.notes) };
}

export class UpdateController extends Observable<UpdateState> {
  private generation = 0;
  private owner: string | null = null;
  private ownerKnown = false;
  private cache = new Map<string, { update: UpdateRecord; generation: number }>();

  constructor(
    private updater: UpdaterClient,
    private recordings: RecordingManager,
    private log: (...args: unknown[]) => void = (...a) => console.error(...a),
    private currentVersion: string = APP_VERSION,
    private clock: Clock = systemClock,
  ) {
    super({ status: 'idle', update: null, policy: null, message: null, progress: null, dismissed: false, firstCheckDone: false });
    void this.clock;
  }

  /** Follows the store: a changed owner resets; a known binding on a ready runtime checks. */
  onBindingOrRuntime(binding: DeploymentBinding | null, runtimeStatus: string): void {
    if (runtimeStatus === 'booting') return;
    if (runtimeStatus === 'failed' || !binding) {
      if (!this.state.firstCheckDone) this.setState({ firstCheckDone: true });
      return;
    }
    const owner = updateOwner(binding);
    if (this.ownerKnown && owner !== this.owner) {
      // Another deployment (or updates switched on or off): nothing of the old
      // owner's state survives. The changed binding then checks for the new one.
      this.generation++;
      this.cache.clear();
      this.setState({ status: 'idle', update: null, policy: null, message: null, progress: null, dismissed: false });
    }
    this.owner = owner;
    this.ownerKnown = true;
    void this.check(false).finally(() => {
      if (!this.state.firstCheckDone) this.setState({ firstCheckDone: true });
    });
  }

  dismiss(): void {
    this.setState({ dismissed: true });
  }

  async check(userAsked: boolean): Promise<void> {
    const owner = this.owner;
    if (!owner) {
      this.setState({ status: 'idle', message: userAsked ? UPDATE_TEXT.disabled : null });
      return;
    }
    const generation = ++this.generation;
    this.setState((s) => ({ status: 'checking', message: userAsked ? UPDATE_TEXT.checking : s.message }));
    const stale = () => this.owner !== owner || this.generation !== generation;
    try {
      const raw = await this.updater.check(CHECK_TIMEOUT_MS);
      if (stale()) {
        const cached = this.cache.get(owner);
        if (cached && cached.generation >= generation) this.cache.delete(owner);
        return;
      }
      if (!raw) {
        this.cache.delete(owner);
        this.setState({ status: 'latest', message: userAsked ? UPDATE_TEXT.latest : null });
        return;
      }
      const update = toRecord(raw);
      const cached = this.cache.get(owner);
      if (!cached || cached.generation <= generation) this.cache.set(owner, { update, generation });
      const policy = readPolicy(update.rawJson);
      const required = !!policy?.forceUpdate && !!policy.minSupportedVersion
        && compareVersions(this.currentVersion, policy.minSupportedVersion) < 0;
      this.setState({
        status: required ? 'required' : 'available', update, policy,
        message: required ? UPDATE_TEXT.required : null, dismissed: false,
      });
    } catch (e) {
      if (stale()) return;
      this.cache.delete(owner);
      this.log('[app-updater] check failed', e);
      const failure = classifyCheckFailure(e);
      if (failure.kind === 'latest') {
        this.setState({ status: 'latest', message: userAsked ? failure.message : null });
      } else {
        this.setState({ status: userAsked ? 'error' : 'idle', message: failure.message });
      }
    }
  }

  private isRequired(): boolean {
    const p = this.state.policy;
    return this.state.status === 'required' || (!!p?.forceUpdate && !!p.minSupportedVersion
      && compareVersions(this.currentVersion, p.minSupportedVersion) < 0);
  }

  async install(anyConversationRunning: boolean): Promise<void> {
    const owner = this.owner;
    if (!owner) {
      this.cache.clear();
      this.setState({ status: 'idle', message: UPDATE_TEXT.disabled });
      return;
    }
    const required = this.isRequired();
    if (!required && anyConversationRunning) {
      this.setState({ status: 'error', message: UPDATE_TEXT.taskRunning });
      return;
    }
    if (!(await this.recordings.beginUpdateInstall())) {
      this.setState({ status: required ? 'required' : 'error', message: UPDATE_TEXT.recording });
      return;
    }
    this.setState({ status: 'installing', progress: 0, message: UPDATE_TEXT.downloading });
    try {
      let update = this.cache.get(owner)?.update ?? null;
      if (!update) {
        let fresh: UpdateRecord | null;
        try {
          fresh = await this.updater.check(CHECK_TIMEOUT_MS);
        } catch (e) {
          this.log('[app-updater] install precheck failed', e);
          throw e;
        }
        if (!fresh) {
          this.recordings.endUpdateInstall();
          this.setState({ status: required ? 'required' : 'error', message: UPDATE_TEXT.nothingToInstall, progress: required ? this.state.progress : null });
          return;
        }
        update = toRecord(fresh);
      }
      let total = 0;
      let downloaded = 0;
      const report = (progress: number | null) => this.setState({
        progress, message: progress === 1 ? UPDATE_TEXT.restarting : UPDATE_TEXT.downloading,
      });
      await this.updater.downloadAndInstall(update, (p: UpdaterProgress) => {
        if (p.event === 'Started') {
          total = Number(p.data?.contentLength ?? 0) || 0;
          downloaded = 0;
          report(total > 0 ? 0 : null);
        } else if (p.event === 'Progress') {
          downloaded += Number(p.data?.chunkLength ?? 0) || 0;
          report(total > 0 ? Math.min(1, downloaded / total) : null);
        } else if (p.event === 'Finished') {
          report(1);
        }
      });
      await this.updater.restart();
      this.setState({ status: 'installed', message: UPDATE_TEXT.installed, progress: 1 });
    } catch (e) {
      this.log('[app-updater] install failed', e);
      this.recordings.endUpdateInstall();
      const message = classifyInstallFailure(e);
      if (required) this.setState({ status: 'required', message });
      else this.setState({ status: 'error', message, progress: null });
    }
  }

  /** The prompt (not required) shows over every screen in these states. */
  promptVisible(): boolean {
    const s = this.state;
    return !!s.update && !s.dismissed && ['available', 'installing', 'installed', 'error'].includes(s.status);
  }

  gateBlocks(recordingActive: boolean): boolean {
    return this.state.status === 'required' && !!this.state.update && !recordingActive;
  }
}
