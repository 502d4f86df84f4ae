// The Lark connection section: status, the browser login and its completion.
// A verification URL is opened in the browser at most once by itself;
// "重新打开链接" opens it again on request. A link or code that would read
// otherwise than it is (a control, direction or line-break character in it)
// is neither opened nor shown.
import { errorMessage } from '../errors';
import { Observable } from '../store';
import { larkConnectDisabled, larkLoginReadable, pendingLogin, readLarkStatus, type LarkPendingLogin, type LarkStatus } from './model';
import { SECTIONS_TEXT as T } from './strings';

export interface LarkApi {
  getLarkAuthStatus(options: { verify: boolean }): Promise<LarkStatus>;
  startLarkLogin(): Promise<LarkPendingLogin>;
  completeLarkLogin(loginId: string): Promise<LarkPendingLogin>;
  cancelLarkLogin(loginId: string): Promise<unknown>;
  logoutLark(): Promise<unknown>;
}

export interface LarkState {
  status: LarkStatus | null;
  error: string | null;
  /** Our own login while it waits for the browser. */
  own: LarkPendingLogin | null;
  /** Logins the user cancelled: a status still reporting them does not bring them back. */
  dismissed: readonly string[];
  busy: 'connect' | 'complete' | 'refresh' | 'logout' | null;
}

export class LarkSection extends Observable<LarkState> {
  private opened = new Set<string>();

  constructor(
    private api: LarkApi,
    private openUrl: (url: string) => Promise<unknown>,
    private note: (text: string) => void,
  ) {
    super({ status: null, error: null, own: null, dismissed: [], busy: null });
  }

  pending(): LarkPendingLogin | null {
    const p = pendingLogin(this.state.own, this.state.status);
    return p && this.state.dismissed.includes(String(p.login_id)) ? null : p;
  }

  connectDisabled(): boolean {
    return this.state.busy !== null || larkConnectDisabled(this.pending(), this.state.status);
  }

  /** The dialog opened: the status without verification. */
  async load(): Promise<void> {
    await this.readStatus(false);
  }

  async refresh(): Promise<void> {
    if (this.state.busy) return;
    this.setState({ busy: 'refresh' });
    await this.readStatus(true);
    this.setState({ busy: null });
  }

  async connect(): Promise<void> {
    if (this.connectDisabled()) return;
    this.setState({ busy: 'connect', error: null });
    try {
      const login = await this.api.startLarkLogin();
      this.setState({ own: login ?? null });
      const url = login && larkLoginReadable(login) && typeof login.verification_url === 'string' ? login.verification_url : '';
      if (url && !this.opened.has(url)) {
        this.opened.add(url);
        await this.open(url, true);
      }
    } catch (e) {
      this.setState({ error: errorMessage(e) });
    } finally {
      this.setState({ busy: null });
    }
  }

  async reopen(): Promise<void> {
    const login = this.pending();
    if (login?.verification_url && larkLoginReadable(login)) await this.open(login.verification_url, false);
  }

  async complete(): Promise<void> {
    const login = this.pending();
    if (!login?.login_id || this.state.busy) return;
    this.setState({ busy: 'complete', error: null });
    try {
      const result = await this.api.completeLarkLogin(login.login_id);
      if (result?.status === 'success') {
        this.note(T.larkSuccess);
        this.setState({ own: null, dismissed: [...this.state.dismissed, login.login_id] });
        await this.readStatus(true);
      } else {
        this.setState({ own: { ...login, ...(result ?? {}) }, error: errorMessage(result?.error, T.larkNotDone) });
      }
    } catch (e) {
      this.setState({ error: errorMessage(e, T.larkNotDone) });
    } finally {
      this.setState({ busy: null });
    }
  }

  async cancel(): Promise<void> {
    const login = this.pending();
    if (!login?.login_id) return;
    this.setState({ own: null, dismissed: [...this.state.dismissed, login.login_id], error: null });
    try {
      await this.api.cancelLarkLogin(login.login_id);
    } catch {
      // A login that cannot be cancelled simply expires.
    }
  }

  async disconnect(): Promise<void> {
    if (this.state.busy) return;
    this.setState({ busy: 'logout', error: null });
    try {
      await this.api.logoutLark();
      this.note(T.larkDisconnected);
      await this.readStatus(false);
    } catch (e) {
      this.setState({ error: errorMessage(e) });
    } finally {
      this.setState({ busy: null });
    }
  }

  private async open(url: string, withNote: boolean): Promise<void> {
    try {
      await this.openUrl(url);
      if (withNote) this.note(T.larkBrowserOpened);
    } catch (e) {
      this.setState({ error: T.larkBrowserFailed(errorMessage(e)) });
    }
  }

  private async readStatus(verify: boolean): Promise<void> {
    try {
      this.setState({ status: readLarkStatus(await this.api.getLarkAuthStatus({ verify })) });
    } catch (e) {
      this.setState({ error: errorMessage(e) });
    }
  }
}
