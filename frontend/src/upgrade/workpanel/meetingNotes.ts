// Which meeting-notes port the upgrade work panel uses. The recordings
// service provides the real one; until then the panel lists no notes.
import { NO_MEETING_NOTES, type MeetingNotesPort } from '../../shared/workpanel/meetingNotes';
import type { UiRuntime } from '../../shared/uiRuntime';

export function meetingNotesFor(_runtime: UiRuntime): MeetingNotesPort {
  return NO_MEETING_NOTES;
}
