// The business-flow task shown in the centre: read every 3 s (one read at a
// time), the user's edits kept while the task waits for them, decisions
// with a key that survives a time-out, and the person picker.
import type { Clock } from '../clock';
import { displayTitle, runtimeText, type RuntimeText } from '../displayText';
import { errorCode, errorMessage } from '../errors';
import { Observable } from '../store';
import {
  DecisionKeys, decisionError, editable, mergeForm, namesNeeded, newIdempotencyKey, personName, rejectError, submissionRefusal,
  type Decision, type FlowForm, type FlowTask, type FormData, type Split,
} from './model';
import { FLOW_TEXT as F } from './strings';

export interface FlowTaskApi {
  businessFlowTask(taskId: string): Promise<unknown>;
  businessFlowForm(taskId: string): Promise<unknown>;
  getUsersByIds(ids: string[]): Promise<unknown>;
  businessFlowSubmit(taskId: string, r: { idempotency_key: string; form_data: unknown; comment?: string }): Promise<unknown>;
  businessFlowConfirm(taskId: string, r: { idempotency_key: string; comment?: string }): Promise<unknown>;
  businessFlowReject(taskId: string, r: { idempotency_key: string; comment: string }): Promise<unknown>;
  businessFlowPeople(q: string, limit: number, cursor: number): Promise<unknown>;
}

export interface FlowTaskState {
  task: FlowTask | null;
  form: FlowForm | null;
  data: FormData | null;
  /** Unsaved edits of the user. */
  dirty: boolean;
  loading: boolean;
  /** A failed first read. */
  loadError: string | null;
  busy: Decision | null;
  notice: { ok: boolean; text: string } | null;
  /** A share the form was refused for, said at its own field until it is edited. */
  ratioRefusal: { split: number; text: string } | null;
  comment: string;
  names: Record<string, RuntimeText>;
}

export const POLL_MS = 3000;
const isObj = (v: unknown): v is Record<string, unknown> => !!v && typeof v === 'object' && !Array.isArray(v);

export class FlowTaskService extends Observable<FlowTaskState> {
  private reading = false;
  private readAgain = false;
  /** Bumped by every decision: a read begun before it is stale. */
  private epoch = 0;
  private lastReply = '';
  private timer: unknown = null;
  private stopped = false;
  private named = new Set<string>();
  private readonly keys: DecisionKeys;

  constructor(
    private readonly api: FlowTaskApi,
    private readonly taskId: string,
    private readonly clock: Clock,
    private readonly onRevision: () => void,
    makeKey?: () => string,
  ) {
    super({ task: null, form: null, data: null, dirty: false, loading: true, loadError: null, busy: null, notice: null, ratioRefusal: null, comment: '', names: {} });
    this.keys = new DecisionKeys(makeKey ?? (() => newIdempotencyKey(clock.now())));
  }

  /** The decision whose request failed last, while its failure is on show. */
  private failedDecision: Decision | null = null;

  start(): void {
    this.stopped = false;
    void this.read();
  }

  stop(): void {
    this.stopped = true;
    if (this.timer !== null) this.clock.clearTimeout(this.timer);
    this.timer = null;
  }

  private schedule(): void {
    if (this.stopped) return;
    if (this.timer !== null) this.clock.clearTimeout(this.timer);
    this.timer = this.clock.setTimeout(() => {
      this.timer = null;
      void this.read();
    }, POLL_MS);
  }

  /** Reads task and form together; a read already in flight makes this one nothing. */
  async read(): Promise<void> {
    if (this.stopped) return;
    if (this.reading) {
      this.readAgain = true;
      return;
    }
    this.reading = true;
    const epoch = this.epoch;
    try {
      const [task, form] = await Promise.all([this.api.businessFlowTask(this.taskId), this.api.businessFlowForm(this.taskId)]);
      if (epoch !== this.epoch || this.stopped) return;
      this.apply(isObj(task) ? (task as FlowTask) : {}, isObj(form) ? (form as FlowForm) : {});
    } catch (e) {
      if (epoch === this.epoch && this.state.task === null) this.setState({ loading: false, loadError: errorMessage(e) });
    } finally {
      this.reading = false;
      if (this.readAgain) {
        this.readAgain = false;
        void this.read();
      } else this.schedule();
    }
  }

  retry(): void {
    this.setState({ loading: true, loadError: null });
    void this.read();
  }

  private apply(task: FlowTask, form: FlowForm): void {
    const text = JSON.stringify([task, form]);
    if (text === this.lastReply) return;
    this.lastReply = text;
    const keep = this.state.dirty && editable(task) && this.state.data !== null;
    const data = keep ? this.state.data! : mergeForm(task, form);
    // A failed decision whose request was recorded all the same (a time-out):
    // once the task no longer waits for the user, the failure is not true.
    // It went through: the page says so, and the lists that count the task read it again.
    const { notice } = this.state;
    const stale = notice !== null && !notice.ok && task.status !== 'pending';
    const through = stale && this.failedDecision !== null ? { notice: { ok: true, text: F.doneAfterAll(F.done[this.failedDecision]) } } : stale ? { notice: null } : {};
    if (stale) this.failedDecision = null;
    this.setState({ task, form, data, dirty: keep, loading: false, loadError: null, ...through });
    if (stale) this.onRevision();
    void this.fetchNames(namesNeeded(data, form));
  }

  private async fetchNames(ids: string[]): Promise<void> {
    const missing = ids.filter((id) => !this.named.has(id));
    if (!missing.length) return;
    for (const id of missing) this.named.add(id);
    try {
      const reply = await this.api.getUsersByIds(missing);
      const users = Array.isArray(reply) ? reply : isObj(reply) && Array.isArray(reply.users) ? reply.users : [];
      const names = { ...this.state.names };
      for (const id of missing) {
        const user = users.find((u: unknown) => isObj(u) && (u.user_id === id || u.id === id));
        names[id] = personName(user, id);
      }
      this.setState({ names });
    } catch {
      // ids stay as they are
    }
  }

  editField(key: 'orderNumber', value: string): void {
    if (!this.state.data) return;
    this.setState({ data: { ...this.state.data, [key]: value }, dirty: true });
  }

  editSplit(index: number, patch: Partial<Split>): void {
    const data = this.state.data;
    if (!data || !data.splits[index]) return;
    const splits = data.splits.map((s, i) => (i === index ? { ...s, ...patch } : s));
    const refused = this.state.ratioRefusal;
    const cleared = refused?.split === index && patch.ratio !== undefined ? { ratioRefusal: null } : {};
    this.setState({ data: { ...data, splits }, dirty: true, ...cleared });
    if (patch.salesUserId) void this.fetchNames([patch.salesUserId]);
  }

  /** Remembers a picked person's label so the field shows it. */
  nameKnown(id: string, label: RuntimeText): void {
    this.named.add(id);
    this.setState({ names: { ...this.state.names, [id]: label } });
  }

  addSplit(): void {
    const data = this.state.data;
    if (!data) return;
    this.setState({ data: { ...data, splits: [...data.splits, { salesUserId: '', ratio: 0 }] }, dirty: true });
  }

  removeSplit(index: number): void {
    const data = this.state.data;
    if (!data) return;
    this.setState({ data: { ...data, splits: data.splits.filter((_, i) => i !== index) }, dirty: true, ratioRefusal: null });
  }

  setComment(comment: string): void {
    this.setState({ comment });
  }

  async decide(action: Decision): Promise<void> {
    if (this.state.busy || !this.state.data) return;
    const comment = this.state.comment.trim();
    const refusal = action === 'submit' ? submissionRefusal(this.state.data) : null;
    if (refusal?.ratioOf != null) {
      this.setState({ notice: null, ratioRefusal: { split: refusal.ratioOf, text: refusal.text } });
      return;
    }
    const check = refusal?.text ?? (action === 'reject' ? rejectError(comment) : null);
    if (check) {
      this.setState({ notice: { ok: false, text: check }, ratioRefusal: null });
      return;
    }
    const form = action === 'submit' ? this.state.data : null;
    const key = this.keys.keyFor(this.taskId, action, form, comment);
    this.epoch++;
    this.setState({ busy: action, notice: null, ratioRefusal: null });
    try {
      if (action === 'submit') await this.api.businessFlowSubmit(this.taskId, { idempotency_key: key, form_data: form, ...(comment ? { comment } : {}) });
      else if (action === 'confirm') await this.api.businessFlowConfirm(this.taskId, { idempotency_key: key, ...(comment ? { comment } : {}) });
      else await this.api.businessFlowReject(this.taskId, { idempotency_key: key, comment });
    } catch (e) {
      this.epoch++;
      this.failedDecision = action;
      this.setState({ busy: null, notice: { ok: false, text: decisionError(errorCode(e)) } });
      return;
    }
    this.failedDecision = null;
    this.keys.succeeded(this.taskId, action, form, comment);
    this.epoch++;
    this.lastReply = '';
    this.setState({ busy: null, notice: { ok: true, text: F.done[action] }, comment: '', dirty: false });
    this.onRevision();
    await this.read();
  }
}

// ---------------------------------------------------------------- person picker

export interface Person {
  user_id: string;
  /** The person's name as the runtime gave it (cleaned), else the id. */
  label: RuntimeText;
}

export interface PickerState {
  query: string;
  people: Person[];
  searching: boolean;
  loadingMore: boolean;
  nextCursor: number | null;
  searched: boolean;
}

export const PICKER_DELAY_MS = 300;
export const PICKER_PAGE = 20;
export const PICKER_EDGE_PX = 12;

/**
 * The search typed into a field that shows a picked name: what was added
 * before or after the name replaces it; any other edit is taken as it is.
 */
export function typedAfterPick(shown: string, value: string): string {
  if (!shown || value.length <= shown.length) return value;
  if (value.startsWith(shown)) return value.slice(shown.length);
  if (value.endsWith(shown)) return value.slice(0, value.length - shown.length);
  return value;
}

export class PeoplePicker extends Observable<PickerState> {
  private timer: unknown = null;
  private request = 0;

  constructor(private readonly api: Pick<FlowTaskApi, 'businessFlowPeople'>, private readonly clock: Clock) {
    super({ query: '', people: [], searching: false, loadingMore: false, nextCursor: null, searched: false });
  }

  /** A new query: while its search waits, the old list gives way to "搜索中…". */
  type(query: string): void {
    this.request++;
    this.setState({ query, searching: true, people: [], nextCursor: null, loadingMore: false });
    if (this.timer !== null) this.clock.clearTimeout(this.timer);
    this.timer = this.clock.setTimeout(() => {
      this.timer = null;
      void this.page(0);
    }, PICKER_DELAY_MS);
  }

  /** Call on scroll: within 12 px of the end the next page loads. */
  scrolled(el: { scrollTop: number; scrollHeight: number; clientHeight: number }): void {
    if (el.scrollHeight - el.scrollTop - el.clientHeight > PICKER_EDGE_PX) return;
    if (this.state.nextCursor === null || this.state.searching || this.state.loadingMore) return;
    void this.page(this.state.nextCursor);
  }

  private async page(cursor: number): Promise<void> {
    const ticket = ++this.request;
    const q = this.state.query.trim();
    this.setState(cursor === 0 ? { searching: true, people: [], nextCursor: null } : { loadingMore: true });
    let reply: unknown;
    try {
      reply = await this.api.businessFlowPeople(q, PICKER_PAGE, cursor);
    } catch {
      reply = null;
    }
    if (ticket !== this.request) return;
    const r = isObj(reply) ? reply : {};
    const people = (Array.isArray(r.people) ? r.people : [])
      .filter((p): p is Record<string, unknown> => isObj(p) && typeof p.user_id === 'string')
      .map((p) => ({ user_id: p.user_id as string, label: runtimeText((typeof p.label === 'string' && displayTitle(p.label)) || (p.user_id as string)) }));
    const next = typeof r.next_cursor === 'number' && Number.isFinite(r.next_cursor) ? r.next_cursor : null;
    this.setState({
      people: cursor === 0 ? people : [...this.state.people, ...people],
      nextCursor: next, searching: false, loadingMore: false, searched: true,
    });
  }
}
