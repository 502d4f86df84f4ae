// What the workbench hands to the screens that fill its regions. Each slot is
// a component; a slot nobody filled yet shows a placeholder. The table of
// what fills which slot is `installed.tsx`.
import type { ComponentType } from 'react';
import type { UiRuntime } from '../../shared/uiRuntime';
import type { ShellStore } from './shellStore';

/** A shared link that was created (answer, output or meeting note). */
export interface SharedLink {
  url: string;
  viewCode?: string;
  expiresAt?: string;
  title?: string;
  [key: string]: unknown;
}

/** What the screens may ask of the shell. */
export interface ShellActions {
  /** Shows an output in the work panel (opening its session first when it has one). */
  openPreview(target: { sessionId?: string | null; artifact: Record<string, unknown> }): void;
  /** A share link was created; the shell may note it. */
  onShared(link: SharedLink): void;
  /** Replaces the composer's text (targeting an output with the next message when given) and focuses it. */
  prefill(text: string, artifactTarget?: unknown): void;
  /** Hands files (paths or staged records) to the composer. */
  addFiles(files: ReadonlyArray<Record<string, unknown>>): void;
  /** Holds the composer (a recording in progress), with the hint it shows. */
  lock(locked: boolean, hint?: string | null): void;
  /** Opens a session from anywhere (list, search, links). */
  openSession(sessionId: string): Promise<void>;
  /** Back to the start page with a new conversation. */
  newConversation(): void;
  openMaterials(category?: string): void;
  closeMaterials(): void;
  showTodo(): void;
  showObjects(workbench?: unknown): void;
  toast(text: string): void;
}

export interface SlotProps {
  runtime: UiRuntime;
  shell: ShellStore;
  actions: ShellActions;
}

export type WorkMode = 'output-only' | 'object' | 'entry' | 'home' | 'session';

export type SettingsSectionSlot = 'account' | 'lark' | 'obsidian' | 'usage' | 'preferences';

export interface SettingsSectionProps {
  runtime: UiRuntime;
  variant: 'classic' | 'upgrade';
  /** Reports saving (the header note shows "保存中…") and a confirmation text shown for 2.2 s. */
  note: { saving(on: boolean): void; saved(text: string): void };
}

export interface ShellSlots {
  /** The open conversation: its view and the composer below it. */
  conversation: ComponentType<SlotProps>;
  /** The to-do page, or the business-flow task chosen from it. */
  todo: ComponentType<SlotProps>;
  /** The object workbench (经营本体). */
  objects: ComponentType<SlotProps>;
  startPage: ComponentType<SlotProps>;
  attentionDetail: ComponentType<SlotProps>;
  preparation: ComponentType<SlotProps>;
  /** The right region's work panel in its mode. */
  workPanel: ComponentType<SlotProps & { mode: WorkMode }>;
  materialsPanel: ComponentType<SlotProps & { category: string }>;
  /** The 正在经营 group at the top of the rail's grouped sessions. */
  operatingGroup: ComponentType<SlotProps & { narrow: boolean }>;
  /** The active entry's state card above its conversation. */
  entryCard: ComponentType<SlotProps>;
  /** The recording card in the owning conversation. */
  recordingCard: ComponentType<SlotProps>;
  /** The floating recording control while another conversation shows. */
  recordingDock: ComponentType<SlotProps>;
  /** The composer's business-material picker and drop target. */
  materialPicker: ComponentType<SlotProps>;
  /** The launcher's record button. */
  recordButton: ComponentType<SlotProps>;
  /** Settings sections other screens own, in the frame's order. */
  settingsSections: Partial<Record<SettingsSectionSlot, ComponentType<SettingsSectionProps>>>;
}
