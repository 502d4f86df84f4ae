// Which component fills each of the workbench's slots. A screen plugs in by
// replacing its placeholder here.
import { ObjectsView } from '../objects/ObjectsView';
import { ConversationSlot } from './ConversationSlot';
import { SETTINGS_SECTIONS } from '../../shared/settingsSections/bound';
import { AttentionDetailPage, PreparationPage, StartPage } from '../start/StartPage';
import { MaterialsPanel } from '../materials/MaterialsPanel';
import { MaterialPicker } from '../materials/MaterialPicker';
import { ConversationRecording } from '../recordings/MeetingCard';
import { RecordButton, RecordingDock } from '../recordings/RecordingCard';
import { placeholder } from './Placeholder';
import type { ShellSlots } from './slots';
import { CentreTopSlot, OperatingGroupSlot, TodoSlot, WorkPanelSlot } from '../workpanel/slots';

export const INSTALLED_SLOTS: ShellSlots = {
  conversation: ConversationSlot,
  todo: TodoSlot,
  objects: ObjectsView,
  startPage: StartPage,
  attentionDetail: AttentionDetailPage,
  preparation: PreparationPage,
  workPanel: WorkPanelSlot,
  materialsPanel: MaterialsPanel,
  operatingGroup: OperatingGroupSlot,
  entryCard: CentreTopSlot,
  recordingCard: ConversationRecording,
  recordingDock: RecordingDock,
  materialPicker: MaterialPicker,
  recordButton: RecordButton,
  settingsSections: SETTINGS_SECTIONS,
};
