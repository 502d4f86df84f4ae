// Fixtures of runtime replies written with plain strings where the model
// holds runtime texts, as a reader of the reply would hand them on.
import type { RuntimeText } from '../shared/displayText';

/** A model type whose runtime texts may be written as plain strings. */
export type Plain<T> = T extends RuntimeText
  ? string | RuntimeText
  : T extends (...args: never[]) => unknown
    ? T
    : T extends ReadonlyArray<infer U>
      ? Plain<U>[]
      : T extends object
        ? { [K in keyof T]: Plain<T[K]> }
        : T;

/** A fixture as the model holds it (at run time a runtime text is the string it was). */
export function read<T>(value: Plain<T>): T {
  return value as T;
}
