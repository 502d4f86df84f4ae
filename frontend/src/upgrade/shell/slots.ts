// What the workbench hands to the screens that fill its regions. Each slot is
// a component; a slot nobody filled yet shows a placeholder. The table of
// what fills which slot is `installed.tsx`.
import type { ComponentType } from 'react';
import type { ComposerBus } from '../../shared/composer/bus';
import type { ComposerLock, MaterialPickerProps } from '../../shared/composer/Composer';
import type { DraftFile } from '../../shared/composer/model';
import type { SettingsSectionProps, SettingsSectionSlot } from '../../shared/settings/sections';
import type { UiRuntime } from '../../shared/uiRuntime';
import type { ShellStore } from './shellStore';

export type { SettingsSectionProps, SettingsSectionSlot };

/** What the screens may ask of the shell. */
export interface ShellActions {
  /** Shows an output in the work panel (opening its session first when it has one). */
  openPreview(target: { sessionId?: string | null; artifact: Record<string, unknown> }): void;
  /** A share link became ready (answer, output or meeting note). */
  onShared(url: string): void;
  /**
   * Replaces the composer's text (targeting an output with the next message when given) and focuses it.
   * With `sessionId`, only in that conversation: the text waits while it opens.
   */
  prefill(text: string, artifactTarget?: unknown, sessionId?: string | null): void;
  /** Hands files (staged records) to the composer. */
  addFiles(files: DraftFile[]): void;
  /** Holds the composer while a recording of this conversation runs; null lets it go. */
  lock(state: ComposerLock | null): void;
  /** A local path in an answer, for the work panel to resolve. */
  openAnswerPath(path: string): void;
  /**
   * Opens a session from anywhere (list, search, links): true when it opened;
   * false when it could not (the failure toasted) or another open came first.
   */
  openSession(sessionId: string): Promise<boolean>;
  /** The same for callers with a fallback of their own: rejects with the failure instead of toasting it. */
  openSessionOrThrow(sessionId: string): Promise<boolean>;
  /** Back to the start page with a new conversation. */
  newConversation(): void;
  /** Creates a new, empty question conversation and opens it: true when it opened (false when another open came first). */
  startEmptyConversation(): Promise<boolean>;
  /**
   * Opens the materials panel on a category, searched for `query` when given;
   * with `openId`, that item's detail opens once the search lists it.
   */
  openMaterials(category?: string, query?: string, openId?: string): void;
  /** Opens the search dialog on a query, with a scope tab ("会话", …) chosen. */
  openSearch(query: string, scope: string): void;
  closeMaterials(): void;
  showTodo(): void;
  /** Opens the pending-items drawer ("全部待办") over the workbench. */
  openPendingDrawer(): void;
  /** Opens an operating-overview entry: start view, fresh overview, its conversation or a new one. */
  openEntry(entry: unknown): void;
  showObjects(workbench?: unknown): void;
  toast(text: string): void;
}

export interface SlotProps {
  runtime: UiRuntime;
  shell: ShellStore;
  actions: ShellActions;
  /** The page's one way into the composer. */
  composerBus: ComposerBus;
  /** The other slots, for screens that hold one (the conversation holds the recording card). */
  slots: ShellSlots;
}

export type WorkMode = 'output-only' | 'object' | 'entry' | 'home' | 'session';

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
  materialsPanel: ComponentType<SlotProps & { category: string; search?: { query: string; seq: number } }>;
  /** The 正在经营 group at the top of the rail's grouped sessions. */
  operatingGroup: ComponentType<SlotProps & { narrow: boolean }>;
  /** The active entry's state card above its conversation. */
  entryCard: ComponentType<SlotProps>;
  /** The recording card in the owning conversation. */
  recordingCard: ComponentType<SlotProps>;
  /** The floating recording control while another conversation shows. */
  recordingDock: ComponentType<SlotProps>;
  /** The composer's business-material picker for "@<query>"; none until the materials screen fills it. */
  materialPicker: ComponentType<SlotProps & MaterialPickerProps> | null;
  /** The launcher's record button. */
  recordButton: ComponentType<SlotProps>;
  /** Settings sections other screens own, in the frame's order. */
  settingsSections: Partial<Record<SettingsSectionSlot, ComponentType<SettingsSectionProps>>>;
}
