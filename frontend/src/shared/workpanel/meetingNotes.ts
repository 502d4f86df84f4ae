// The seam through which the recordings service puts a conversation's meeting
// notes into the work panel: the rows (as outputs), the actions on their job,
// and the minutes view shown under "详情". Until the recordings side fills it,
// NO_MEETING_NOTES lists none.
import type { ComponentType } from 'react';
import type { Output } from './model';

export const MEETING_NOTE_PREFIX = 'recording-note:';

export function isMeetingNote(o: Output): boolean {
  return typeof o.id === 'string' && o.id.startsWith(MEETING_NOTE_PREFIX) && o.id.length > MEETING_NOTE_PREFIX.length;
}

/** The recording job behind a meeting-notes row, or null for any other output. */
export function meetingNoteJobId(o: Output): string | null {
  return isMeetingNote(o) ? (o.id as string).slice(MEETING_NOTE_PREFIX.length) : null;
}

/** Row actions that act on the note's job (分享链接 opens the share dialog in the panel itself). */
export type MeetingNoteAction = 'reveal' | 'copyFile' | 'copyBody';

export interface MeetingNoteDetailProps {
  conversationId: string;
  note: Output;
  /** Back to the output list. */
  onClose(): void;
  /** "在对话中继续追问": the detail closes and the open conversation's composer takes this text. */
  onContinue(prefill: string): void;
}

export interface MeetingNotesPort {
  subscribe(listener: () => void): () => void;
  /**
   * The conversation's meeting notes as output rows: id "recording-note:<job id>",
   * statusText "会议纪要", fileName from the minutes path (default "会议纪要.md").
   * The same array while nothing changed.
   */
  rows(conversationId: string): readonly Output[];
  /** Runs an action on the note's job; resolves with the text to toast, or null for none. Never rejects. */
  act(note: Output, action: MeetingNoteAction): Promise<string | null>;
  /** The minutes view shown under "详情"; null while there is none (the row then opens nothing). */
  Detail: ComponentType<MeetingNoteDetailProps> | null;
}

const NONE: readonly Output[] = [];

export const NO_MEETING_NOTES: MeetingNotesPort = {
  subscribe: () => () => {},
  rows: () => NONE,
  act: async () => null,
  Detail: null,
};
