export { AnswerRenderer, type AnswerRendererProps, type AnswerActions } from './AnswerRenderer';
export { PlainAnswer } from './PlainAnswer';
