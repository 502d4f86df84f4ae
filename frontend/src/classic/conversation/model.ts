// Where a local path clicked in an answer goes in the classic UI, by the
// work panel's rule: an output of the open conversation, or an accepted file
// of the session, opens in the right panel's preview; a rejected path does
// nothing; any other path opens with the system's default application.
import { resolveAnswerPath, toOutput } from '../../shared/workpanel/model';

export type AnswerPathStep =
  | { kind: 'preview'; artifact: Record<string, unknown> }
  | { kind: 'system'; path: string }
  | { kind: 'none' };

export function answerPathStep(path: string, conversationId: string | null, artifacts: readonly Record<string, unknown>[]): AnswerPathStep {
  const outputs = artifacts.map((a) => toOutput(a, conversationId));
  const action = resolveAnswerPath(path, conversationId, outputs);
  switch (action.kind) {
    case 'output':
      return { kind: 'preview', artifact: artifacts[outputs.indexOf(action.output)] ?? action.output };
    case 'sessionFile':
      return { kind: 'preview', artifact: { session_id: action.sessionId, file_path: action.path, title: action.path.split('/').pop() ?? action.path } };
    case 'system':
      return { kind: 'system', path: action.path };
    default:
      return { kind: 'none' };
  }
}
