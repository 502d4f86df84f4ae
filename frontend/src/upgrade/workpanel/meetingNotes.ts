// Which meeting-notes port the upgrade work panel uses: the recordings
// service's notes of each conversation.
import type { UiRuntime } from '../../shared/uiRuntime';
import type { MeetingNotesPort } from '../../shared/workpanel/meetingNotes';
import { meetingNotesOf } from '../recordings/meetingNotes';

export function meetingNotesFor(runtime: UiRuntime): MeetingNotesPort {
  return meetingNotesOf(runtime);
}
