import { Component, type ErrorInfo, type ReactNode } from 'react';
import { buildDiagnostic } from './diagnostic';
import { BOOT_TEXT } from './strings';

interface State {
  error: unknown;
  failed: boolean;
}

function DiagnosticHost({ error }: { error: unknown }) {
  return (
    <div
      style={{ height: '100%' }}
      ref={(node) => {
        if (node) node.replaceChildren(buildDiagnostic(BOOT_TEXT.renderFailed, error));
      }}
    />
  );
}

export class ErrorBoundary extends Component<{ children: ReactNode }, State> {
  state: State = { error: null, failed: false };

  static getDerivedStateFromError(error: unknown): State {
    return { error, failed: true };
  }

  componentDidCatch(error: unknown, info: ErrorInfo): void {
    console.error('[Quor] frontend render failed', error, info.componentStack);
  }

  render() {
    if (this.state.failed) return <DiagnosticHost error={this.state.error} />;
    return this.props.children;
  }
}
