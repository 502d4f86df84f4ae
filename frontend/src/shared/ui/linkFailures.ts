// Links the page leaves to the system (an answer's web, mail and phone links
// open in a new window): the shell's link handling raises
// "quor:open-url-failed" when the system could not open one, and the page
// reports it in its toast.
import { useEffect } from 'react';
import { errorMessage } from '../errors';
import { ERROR_TEXT as T } from '../strings/errors';

export const OPEN_URL_FAILED_EVENT = 'quor:open-url-failed';

/** The toast for a link the system could not open, from the event's detail ({error}). */
export function linkFailureText(detail: unknown): string {
  const error = detail && typeof detail === 'object' ? (detail as { error?: unknown }).error : undefined;
  return T.linkNotOpened(errorMessage(error, T.linkFallback));
}

/** Toasts every link the system could not open, until the returned function is called. */
export function reportLinkFailures(target: EventTarget, toast: (text: string) => void): () => void {
  const failed = (e: Event) => toast(linkFailureText((e as CustomEvent).detail));
  target.addEventListener(OPEN_URL_FAILED_EVENT, failed);
  return () => target.removeEventListener(OPEN_URL_FAILED_EVENT, failed);
}

/** While mounted, links the system could not open are reported through `store`'s toast. */
export function useLinkFailureToasts(store: { showToast(text: string): void }): void {
  useEffect(() => reportLinkFailures(window, (text) => store.showToast(text)), [store]);
}
