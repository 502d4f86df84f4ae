// Keeps a render error inside the part of the window it happened in: a
// region, a panel or one answer shows one line (with 重试 where drawing it
// again can help) and the rest of the window keeps working. Errors outside
// every slot still reach the whole-window diagnostic of the boot code.
import { Component, Fragment, type ErrorInfo, type ReactNode } from 'react';
import { UI_TEXT as T } from './strings';

export interface SlotBoundaryProps {
  /** Names the slot in the console line and in `data-slot`. */
  name: string;
  children: ReactNode;
  /** A new value clears a failure (another conversation, another view). */
  resetKey?: unknown;
  /** Offer 重试 (draws the slot again from scratch, which reloads what it reads). Default true. */
  retry?: boolean;
  /** Shown in place of the failed slot instead of the standard line. */
  fallback?: ReactNode;
}

interface State {
  failed: boolean;
  resetKey: unknown;
  attempt: number;
}

export class SlotBoundary extends Component<SlotBoundaryProps, State> {
  state: State = { failed: false, resetKey: this.props.resetKey, attempt: 0 };

  static getDerivedStateFromProps(props: SlotBoundaryProps, state: State): Partial<State> | null {
    return Object.is(props.resetKey, state.resetKey) ? null : { failed: false, resetKey: props.resetKey };
  }

  static getDerivedStateFromError(): Partial<State> {
    return { failed: true };
  }

  componentDidCatch(error: unknown, info: ErrorInfo): void {
    console.error(`[Quor] render failed in ${this.props.name}`, error, info.componentStack);
  }

  private retry = () => this.setState((s) => ({ failed: false, attempt: s.attempt + 1 }));

  render() {
    if (!this.state.failed) return <Fragment key={this.state.attempt}>{this.props.children}</Fragment>;
    if (this.props.fallback !== undefined) {
      return <div className="q-slot-error" data-testid="slot-error" data-slot={this.props.name}>{this.props.fallback}</div>;
    }
    return (
      <div className="q-slot-error" role="alert" data-testid="slot-error" data-slot={this.props.name}>
        <span>{T.slotFailed.map((phrase, i) => <Fragment key={i}>{i > 0 ? <wbr /> : null}{phrase}</Fragment>)}</span>
        {this.props.retry !== false && <button type="button" onClick={this.retry}>{T.retry}</button>}
      </div>
    );
  }
}

/** One answer: when it cannot be drawn, its text is shown as it came, so nothing is lost. */
export function AnswerBoundary({ text, children }: { text: string; children: ReactNode }) {
  return (
    <SlotBoundary name="answer" resetKey={text} retry={false}
      fallback={<><p>{T.answerFailed}</p><div className="q-answer-plain" data-selectable style={{ whiteSpace: 'pre-wrap' }}>{text}</div></>}>
      {children}
    </SlotBoundary>
  );
}
