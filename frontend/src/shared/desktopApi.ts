// One table for the command client: each row is a method of desktopApi, the
// command it invokes, how its parameters become the argument object and how
// the result is transformed, and the shape every reply keeps before any
// screen reads it. Both UIs build their object from it; the classic UI passes
// rejections through, the upgrade UI normalises them.
import { decodeBase64 } from './base64';
import { invoke as bridgeInvoke, isDesktopShell } from './bridge';
import { DESKTOP_ONLY_MESSAGE, normalizeCommandError } from './errors';
import { mapIntentIcons } from './intentIcons';
import { shapedReply, type ReplyShape } from './shape';

export type Variant = 'classic' | 'upgrade';
type Args = Record<string, unknown> | undefined;
type Rec = Record<string, unknown>;

export interface Row {
  readonly method: string;
  readonly command: string;
  /** Positional parameters sent under these keys. */
  readonly keys?: readonly string[];
  /** Builds the argument object when the parameters are not plain positional keys. */
  readonly args?: (variant: Variant, ...params: any[]) => Args;
  /** The reply's declared shape: every reply passes it once, before its transform and before any screen reads it. */
  readonly reply: ReplyShape;
  /** Turns the shaped reply into the method's result. */
  readonly result?: (value: any) => unknown;
  readonly only?: Variant;
}

const rec = (v: unknown): Rec => (v && typeof v === 'object' ? (v as Rec) : {});
const orNull = (v: unknown) => (v === undefined ? null : v);

function decodeDocument(value: any): unknown {
  if (value && typeof value === 'object' && (value.kind === 'pdf' || value.kind === 'pptx')) {
    const { data_base64, ...rest } = value;
    if (typeof data_base64 !== 'string') throw new TypeError('document content without data_base64');
    return { ...rest, data: decodeBase64(data_base64) };
  }
  return value;
}

export const COMMAND_ROWS = [
  // Account, binding and set-up
  { method: 'getDeploymentBinding', command: 'quor_get_deployment_binding', reply: 'record' },
  {
    method: 'bootstrap', command: 'quor_bootstrap', reply: 'record',
    result: (v) => ({ ...v, intents: mapIntentIcons(v.intents), devToolsAllowed: v.devToolsAllowed === true, pocS2pEnabled: v.pocS2pEnabled === true }),
  },
  {
    method: 'login', command: 'quor_login', reply: 'record', keys: ['username', 'password'],
    result: (v) => ({ ...v, bootstrap: { ...v.bootstrap, intents: mapIntentIcons(v.bootstrap.intents) } }),
  },
  { method: 'logout', command: 'quor_logout', reply: 'nothing' },
  { method: 'validateServiceAuth', command: 'quor_validate_service_auth', reply: 'record' },
  { method: 'getCurrentProfile', command: 'quor_get_current_profile', reply: 'record' },
  { method: 'getSetupState', command: 'quor_get_setup_state', reply: 'record' },
  { method: 'completeLocalSetup', command: 'quor_complete_local_setup', reply: 'either', keys: ['setup'] },
  // Users and company
  { method: 'getUsers', command: 'quor_get_users', reply: 'either' },
  { method: 'getUsersByIds', command: 'quor_get_users_by_ids', reply: 'either', keys: ['userIds'] },
  { method: 'switchUser', command: 'quor_switch_user', reply: 'either', keys: ['userId'] },
  { method: 'switchCompany', command: 'quor_switch_company', reply: 'either', keys: ['companySlug'] },
  { method: 'saveUser', command: 'quor_save_user', reply: 'either', keys: ['user'] },
  // Workspace, search and business objects
  { method: 'getWorkspaceOverview', command: 'quor_get_workspace_overview', reply: 'record' },
  { method: 'searchWorkspace', command: 'quor_search_workspace', reply: 'either', keys: ['query'] },
  { method: 'searchWorkspaceAggregate', command: 'quor_search_workspace_aggregate', reply: 'record', keys: ['query'] },
  {
    method: 'resolveObjectWorkbench', command: 'quor_object_workbench_resolve', reply: 'record',
    args: (variant, query, filters) => (variant === 'upgrade' ? { query, filters } : { query }),
  },
  {
    method: 'listObjectWorkbenchDirectory', command: 'quor_object_workbench_directory', reply: 'record', only: 'upgrade',
    args: (_v, objectType, page, pageSize, filters) => ({ objectType, page: page ?? 1, pageSize: pageSize ?? 20, filters }),
  },
  { method: 'readObjectWorkbench', command: 'quor_object_workbench_read', reply: 'record', keys: ['objectRef'] },
  { method: 'readProjectApiOverview', command: 'quor_project_api_overview_read', reply: 'record', keys: ['projectId'], only: 'upgrade' },
  { method: 'setObjectBookmark', command: 'quor_set_object_bookmark', reply: 'either', keys: ['objectType', 'objectId', 'displayName', 'bookmarked'], only: 'upgrade' },
  { method: 'listObjectBookmarks', command: 'quor_list_object_bookmarks', reply: 'record', only: 'upgrade' },
  { method: 'followObject', command: 'quor_follow_object', reply: 'either', keys: ['objectName', 'follow'] },
  // Intents and skills
  { method: 'listIntents', command: 'quor_list_intents', reply: 'list', result: (v) => mapIntentIcons(v) },
  { method: 'listSkills', command: 'quor_list_skills', reply: 'list', args: (_v, options) => ({ agentRuntime: rec(options).agent_runtime ?? null }) },
  // Conversations and groups
  { method: 'listSessions', command: 'quor_list_sessions', reply: 'list' },
  { method: 'listSessionGroups', command: 'quor_list_session_groups', reply: 'record' },
  { method: 'createSessionGroup', command: 'quor_create_session_group', reply: 'either', keys: ['title'] },
  { method: 'renameSessionGroup', command: 'quor_rename_session_group', reply: 'either', keys: ['groupId', 'title'] },
  { method: 'deleteSessionGroup', command: 'quor_delete_session_group', reply: 'either', keys: ['groupId'] },
  { method: 'moveSessionToGroup', command: 'quor_move_session_to_group', reply: 'either', keys: ['sessionId', 'groupId'] },
  { method: 'renameSession', command: 'quor_rename_session', reply: 'either', keys: ['sessionId', 'title'] },
  { method: 'deleteSession', command: 'quor_delete_session', reply: 'nothing', keys: ['id'] },
  { method: 'getSessionSnapshot', command: 'quor_get_session_snapshot', reply: 'record', keys: ['id'] },
  { method: 'updateSessionEntry', command: 'quor_update_session_entry', reply: 'either', keys: ['id', 'entry'] },
  { method: 'createSession', command: 'quor_create_session', reply: 'record', keys: ['seed'] },
  // Turns, answers and judgement
  { method: 'submitUserMessage', command: 'quor_submit_user_message', reply: 'record', keys: ['input'] },
  { method: 'abortSession', command: 'quor_abort_session', reply: 'either', args: (_v, sessionId, summary) => ({ sessionId, summary: summary ?? '用户已停止本轮' }) },
  { method: 'adjudicateAnswer', command: 'quor_adjudicate_answer', reply: 'record', keys: ['input'] },
  {
    method: 'getAttribution', command: 'quor_get_attribution', reply: 'record',
    args: (_v, r) => ({ input: { session_id: rec(r).session_id, trace_id: rec(r).trace_id } }),
  },
  { method: 'logAnswerFeedback', command: 'quor_log_answer_feedback', reply: 'either', keys: ['input'] },
  { method: 'listAdjudications', command: 'quor_list_adjudications', reply: 'list', keys: ['sessionId'] },
  { method: 'listSessionTraceIds', command: 'quor_list_session_trace_ids', reply: 'list', keys: ['sessionId'], only: 'upgrade' },
  // Artifacts, files and sources
  { method: 'getArtifactContent', command: 'quor_get_artifact_content', reply: 'record', keys: ['sessionId', 'artifactId'], result: decodeDocument },
  { method: 'getSessionFileContent', command: 'quor_get_session_file_content', reply: 'record', keys: ['sessionId', 'filePath'], result: decodeDocument },
  { method: 'copyArtifactFile', command: 'quor_copy_artifact_file', reply: 'nothing', keys: ['ref'] },
  { method: 'openArtifactFolder', command: 'quor_open_artifact_folder', reply: 'either', keys: ['ref'] },
  { method: 'fetchSource', command: 'quor_fetch_source', reply: 'record', keys: ['sourceId', 'locator'] },
  {
    method: 'resolveBusinessMaterialRef', command: 'quor_resolve_business_material_ref', reply: 'record',
    args: (_v, r) => ({ kind: rec(r).kind, id: rec(r).id, sourceId: orNull(rec(r).sourceId), sourceRef: orNull(rec(r).sourceRef) }),
  },
  {
    method: 'saveFetchedSource', command: 'quor_save_fetched_source', reply: 'record', only: 'upgrade',
    args: (_v, r) => ({ kind: rec(r).kind, id: rec(r).id, sourceId: orNull(rec(r).sourceId), fileName: rec(r).fileName, openAfterSave: rec(r).openAfterSave === true }),
  },
  // Document shares
  { method: 'createAnswerDocumentShare', command: 'quor_create_answer_document_share', reply: 'record', keys: ['sessionId', 'messageId', 'operationId', 'durationDays'] },
  { method: 'createArtifactDocumentShare', command: 'quor_create_artifact_document_share', reply: 'record', keys: ['sessionId', 'artifactId', 'operationId', 'durationDays'] },
  { method: 'createRecordingNoteDocumentShare', command: 'quor_create_recording_note_document_share', reply: 'record', keys: ['jobId', 'operationId', 'durationDays'] },
  { method: 'getDocumentShareCreationStatus', command: 'quor_document_share_creation_status', reply: 'record', keys: ['operationId'] },
  { method: 'cancelDocumentShareCreation', command: 'quor_cancel_document_share_creation', reply: 'record', keys: ['operationId'] },
  { method: 'retryDocumentSharePersistence', command: 'quor_retry_document_share_persistence', reply: 'record', keys: ['operationId'] },
  { method: 'revokeDocumentShare', command: 'quor_revoke_document_share', reply: 'record', keys: ['ticketId'] },
  { method: 'regenerateDocumentShare', command: 'quor_regenerate_document_share', reply: 'record', keys: ['ticketId', 'durationDays'] },
  // Meeting recordings
  { method: 'recordingsSnapshot', command: 'quor_recordings_snapshot', reply: 'record', args: (_v, r) => ({ forceScan: rec(r).force_scan ?? false }) },
  { method: 'recordingsOriginSessionJob', command: 'quor_recordings_origin_session_job', reply: 'either', only: 'upgrade', args: (_v, r) => ({ sessionId: rec(r).session_id }) },
  {
    method: 'recordingsIngestFile', command: 'quor_recordings_ingest_file', reply: 'either',
    args: (variant, r) => {
      const x = rec(r);
      const args: Rec = {
        filePath: x.file_path, templateId: orNull(x.template_id), profileId: orNull(x.profile_id),
        originName: orNull(x.origin_name), originSizeBytes: orNull(x.origin_size_bytes),
      };
      if (variant === 'upgrade') args.originSessionId = orNull(x.origin_session_id);
      return args;
    },
  },
  { method: 'recordingsDecodeComplete', command: 'quor_recordings_decode_complete', reply: 'either', keys: ['jobId', 'decodedPath'] },
  { method: 'recordingsStopProcessing', command: 'quor_recordings_stop_processing', reply: 'either', keys: ['jobId'] },
  { method: 'recordingsResumeProcessing', command: 'quor_recordings_resume_processing', reply: 'either', keys: ['jobId', 'mode'] },
  { method: 'recordingsCancel', command: 'quor_recordings_cancel', reply: 'either', keys: ['jobId'] },
  { method: 'recordingsDelete', command: 'quor_recordings_delete', reply: 'either', keys: ['jobId'] },
  { method: 'recordingsShare', command: 'quor_recordings_share', reply: 'either', keys: ['jobId', 'recipientQueries'] },
  { method: 'recordingsRetry', command: 'quor_recordings_retry', reply: 'either', keys: ['jobId'] },
  { method: 'recordingsRegenerate', command: 'quor_recordings_regenerate', reply: 'either', keys: ['jobId', 'templateId'] },
  { method: 'recordingsContinue', command: 'quor_recordings_continue', reply: 'record', keys: ['jobId'] },
  { method: 'recordingsNoteContent', command: 'quor_recordings_note_content', reply: 'record', keys: ['jobId'] },
  { method: 'recordingsTranscriptContent', command: 'quor_recordings_transcript_content', reply: 'record', keys: ['jobId'] },
  { method: 'recordingsSaveDocument', command: 'quor_recordings_save_document', reply: 'record', keys: ['fileName', 'content'] },
  { method: 'recordingsRevealSavedDocument', command: 'quor_recordings_reveal_saved_document', reply: 'record' },
  { method: 'recordingsUpdateTitle', command: 'quor_recordings_update_title', reply: 'either', keys: ['jobId', 'title'] },
  {
    method: 'recordingsTemplates', command: 'quor_recordings_templates', reply: 'record',
    args: (_v, r) => {
      const x = rec(r);
      return { templateId: orNull(x.template_id), createName: orNull(x.create_name), content: orNull(x.content), setDefault: x.set_default ?? false };
    },
  },
  { method: 'recordingsHotwords', command: 'quor_recordings_hotwords', reply: 'record' },
  { method: 'recordingsSaveHotwords', command: 'quor_recordings_save_hotwords', reply: 'record', keys: ['hotwords'] },
  { method: 'recordingsLiveCommand', command: 'quor_recordings_live_transcription', reply: 'either', keys: ['input'], only: 'upgrade' },
  { method: 'recordingsLiveSnapshot', command: 'quor_recordings_live_transcription', reply: 'either', only: 'upgrade', args: () => ({ input: { op: 'snapshot' } }) },
  // Microphone recording
  { method: 'recordingStart', command: 'quor_recording_start', reply: 'record', keys: ['dir', 'owner'] },
  { method: 'recordingPause', command: 'quor_recording_pause', reply: 'record' },
  { method: 'recordingResume', command: 'quor_recording_resume', reply: 'record' },
  { method: 'recordingStop', command: 'quor_recording_stop', reply: 'record' },
  { method: 'recordingCancel', command: 'quor_recording_cancel', reply: 'record' },
  { method: 'recordingStatus', command: 'quor_recording_status', reply: 'record' },
  { method: 'recordingAudioCapability', command: 'quor_recording_audio_capability', reply: 'record' },
  // Recorder device
  { method: 'bleStatus', command: 'ble_status', reply: 'either' },
  { method: 'bleListFiles', command: 'ble_list_files', reply: 'either' },
  { method: 'bleAdvise', command: 'ble_advise', reply: 'either', keys: ['sizeBytes'] },
  { method: 'blePullFile', command: 'ble_pull_file', reply: 'either', args: (_v, r) => ({ name: rec(r).name }) },
  { method: 'bleCancelPull', command: 'ble_cancel_pull', reply: 'nothing' },
  { method: 'importTq19File', command: 'quor_import_tq19_file', reply: 'either', keys: ['srcPath', 'destPath'] },
  // Agent settings and profile prompt
  { method: 'getAgentSettings', command: 'quor_get_agent_settings', reply: 'record' },
  { method: 'updateAgentSettings', command: 'quor_update_agent_settings', reply: 'either', keys: ['settings'] },
  { method: 'getUserProfilePrompt', command: 'quor_get_user_profile_prompt', reply: 'record' },
  { method: 'setUserProfilePrompt', command: 'quor_set_user_profile_prompt', reply: 'record', keys: ['text'] },
  { method: 'personalTokenUsage', command: 'quor_personal_token_usage', reply: 'record' },
  // Action items, inbox, notifications and home feed
  { method: 'listActionItems', command: 'quor_list_action_items', reply: 'either', keys: ['status'] },
  { method: 'updateActionItemStatus', command: 'quor_update_action_item_status', reply: 'either', keys: ['id', 'status', 'note'] },
  { method: 'listInboxItems', command: 'quor_list_inbox_items', reply: 'either' },
  { method: 'markInboxItemRead', command: 'quor_mark_inbox_item_read', reply: 'either', keys: ['path'] },
  { method: 'archiveInboxItem', command: 'quor_archive_inbox_item', reply: 'either', keys: ['path'] },
  { method: 'restoreInboxItem', command: 'quor_restore_inbox_item', reply: 'either', keys: ['path'] },
  { method: 'listNotifications', command: 'quor_list_notifications', reply: 'either' },
  { method: 'markNotificationRead', command: 'quor_mark_notification_read', reply: 'either', keys: ['notificationId'] },
  { method: 'archiveNotification', command: 'quor_archive_notification', reply: 'either', keys: ['notificationId'] },
  { method: 'restoreNotification', command: 'quor_restore_notification', reply: 'either', keys: ['notificationId'] },
  { method: 'homeBriefFeed', command: 'quor_home_brief_feed', reply: 'record' },
  { method: 'markHomeBriefFeedRead', command: 'quor_home_brief_feed_mark_read', reply: 'record' },
  { method: 's2mInbox', command: 'quor_s2m_inbox', reply: 'record' },
  { method: 's2mInboxAdopt', command: 'quor_s2m_inbox_adopt', reply: 'either', keys: ['id'] },
  { method: 's2mInboxIgnore', command: 'quor_s2m_inbox_ignore', reply: 'either', keys: ['id'] },
  { method: 's2mInboxSeen', command: 'quor_s2m_inbox_seen', reply: 'either', keys: ['ids'] },
  // Business materials and business flows
  {
    method: 'listBusinessMaterials', command: 'quor_business_materials', reply: 'record', only: 'upgrade',
    args: (_v, r) => {
      const x = rec(r);
      return {
        category: x.category, query: orNull(x.query), timeRange: orNull(x.time_range), group: orNull(x.group),
        readState: orNull(x.read_state), includeArchived: orNull(x.include_archived), cursor: orNull(x.cursor), limit: orNull(x.limit),
      };
    },
  },
  { method: 'archiveOutputMaterial', command: 'quor_archive_output_material', reply: 'either', keys: ['id'], only: 'upgrade' },
  { method: 'restoreOutputMaterial', command: 'quor_restore_output_material', reply: 'either', keys: ['id'], only: 'upgrade' },
  { method: 'deleteOutputMaterial', command: 'quor_delete_output_material', reply: 'record', keys: ['id'], only: 'upgrade' },
  {
    method: 'ownerMaterialReview', command: 'quor_owner_material_review', reply: 'either',
    args: (_v, r) => ({ id: rec(r).id, action: rec(r).action, adjustedContent: orNull(rec(r).adjusted_content) }),
  },
  { method: 'projectMaterialAction', command: 'quor_pmo_material_action', reply: 'either', keys: ['action', 'projectId', 'materialId'] },
  { method: 'listBusinessFlows', command: 'quor_business_flows', reply: 'either', keys: ['status'], only: 'upgrade' },
  { method: 'listBusinessFlowTasks', command: 'quor_business_flow_tasks', reply: 'either', keys: ['status'], only: 'upgrade' },
  { method: 'businessFlowTask', command: 'quor_business_flow_task', reply: 'record', keys: ['taskId'] },
  { method: 'businessFlowForm', command: 'quor_business_flow_form', reply: 'record', keys: ['taskId'] },
  { method: 'businessFlowPeople', command: 'quor_business_flow_people', reply: 'either', keys: ['q', 'limit', 'cursor'] },
  {
    method: 'businessFlowSubmit', command: 'quor_business_flow_submit', reply: 'either',
    args: (_v, taskId, r) => ({ taskId, idempotencyKey: rec(r).idempotency_key, formData: rec(r).form_data, comment: rec(r).comment }),
  },
  {
    method: 'businessFlowConfirm', command: 'quor_business_flow_confirm', reply: 'either',
    args: (_v, taskId, r) => ({ taskId, idempotencyKey: rec(r).idempotency_key, comment: rec(r).comment }),
  },
  {
    method: 'businessFlowReject', command: 'quor_business_flow_reject', reply: 'either',
    args: (_v, taskId, r) => ({ taskId, idempotencyKey: rec(r).idempotency_key, comment: rec(r).comment }),
  },
  // Lark connection
  { method: 'getLarkAuthStatus', command: 'quor_lark_auth_status', reply: 'record', args: (_v, options) => ({ verify: rec(options).verify ?? false }) },
  { method: 'startLarkLogin', command: 'quor_start_lark_login', reply: 'record' },
  { method: 'pollLarkLogin', command: 'quor_poll_lark_login', reply: 'either', keys: ['loginId'] },
  { method: 'completeLarkLogin', command: 'quor_complete_lark_login', reply: 'record', keys: ['loginId'] },
  { method: 'cancelLarkLogin', command: 'quor_cancel_lark_login', reply: 'either', keys: ['loginId'] },
  { method: 'logoutLark', command: 'quor_lark_logout', reply: 'record' },
  // Knowledge folder and Obsidian
  { method: 'getKnowledgeFolderStatus', command: 'quor_knowledge_folder_status', reply: 'record' },
  { method: 'listKnowledgeFolderChildren', command: 'quor_knowledge_folder_list_children', reply: 'record', keys: ['rootPath'] },
  { method: 'connectKnowledgeFolder', command: 'quor_knowledge_folder_connect', reply: 'record', args: (_v, rootPath, allowRelativeDirs) => ({ rootPath, allowRelativeDirs: allowRelativeDirs ?? [] }) },
  { method: 'disconnectKnowledgeFolder', command: 'quor_knowledge_folder_disconnect', reply: 'record' },
  { method: 'listObsidianVaults', command: 'quor_obsidian_vaults', reply: 'record' },
  { method: 'openObsidianVault', command: 'quor_open_obsidian', reply: 'either', args: (_v, vaultId) => ({ vaultId: orNull(vaultId) }) },
  // Entry files, synchronisation and operating overview
  { method: 'getEntryWorkspace', command: 'quor_get_entry_workspace', reply: 'either', keys: ['entry'] },
  { method: 'readUserQuorFile', command: 'quor_read_user_quor_file', reply: 'record', keys: ['fileName'] },
  { method: 'writeEntrySessions', command: 'quor_write_entry_sessions', reply: 'record', keys: ['content'] },
  { method: 'writeEntryRegistry', command: 'quor_write_entry_registry', reply: 'record', keys: ['content'] },
  { method: 'syncNow', command: 'quor_sync_now', reply: 'record', args: (_v, reason) => ({ reason: reason ?? 'app-open' }) },
  { method: 'syncUpOnly', command: 'quor_sync_up', reply: 'record', args: (_v, reason) => ({ reason: reason ?? 'app-hidden' }) },
  { method: 'getOperatingOverviewBootstrapStatus', command: 'quor_get_operating_overview_bootstrap_status', reply: 'record' },
  {
    method: 'startOperatingOverviewBootstrap', command: 'quor_start_operating_overview_bootstrap', reply: 'record',
    args: (_v, options) => ({ reason: rec(options).reason ?? 'manual-retry', force: rec(options).force ?? false }),
  },
] as const satisfies readonly Row[];

export type Invoke = (cmd: string, args?: Record<string, unknown>) => Promise<unknown>;
export type SubscribeSession = (
  sessionId: string, startCursor: unknown, onEvents: (events: SessionEvent[], cursor: number) => void,
) => () => void;

export interface SessionEvent {
  type: string;
  session_id?: string;
  [key: string]: unknown;
}

type CommandRow = (typeof COMMAND_ROWS)[number];
/** Every method name of desktopApi; a misspelt name fails the type check. */
export type MethodName = CommandRow['method'];
type RowOf<M extends MethodName> = Extract<CommandRow, { method: M }>;

/**
 * Result types of the methods, as far as the page reads them. Each feature
 * declares the results it reads next to its own code:
 *
 *   declare module '../desktopApi' { interface ApiResults { listBusinessFlows: FlowList } }
 *
 * A method without a declared result resolves with `unknown`, so nothing is
 * read from a reply before its shape is written down.
 */
// eslint-disable-next-line @typescript-eslint/no-empty-interface
export interface ApiResults {}

/** Positional parameters: as many as the row reads, each may be left out (sent as the row says). */
type ParamsOf<R> = R extends { args: (variant: Variant, ...params: infer P) => unknown }
  ? Partial<P>
  : R extends { keys: infer K extends readonly string[] } ? { -readonly [I in keyof K]?: unknown } : [];

/** Methods declared to answer nothing resolve with nothing. */
type DroppedResult<R> = R extends { reply: 'nothing' } ? void : unknown;

type ResultOf<M extends MethodName> = M extends keyof ApiResults ? ApiResults[M] : DroppedResult<RowOf<M>>;

export type ApiMethods = {
  [M in MethodName]: (...params: ParamsOf<RowOf<M>>) => Promise<ResultOf<M>>;
};

export type DesktopApi = ApiMethods & { subscribeSession: SubscribeSession };

export function argsFor(row: Row, variant: Variant, params: unknown[]): Args {
  if (row.args) return row.args(variant, ...params);
  if (!row.keys) return undefined;
  const args: Rec = {};
  row.keys.forEach((key, i) => {
    args[key] = params[i];
  });
  return args;
}

export function rowsFor(variant: Variant): readonly Row[] {
  return (COMMAND_ROWS as readonly Row[]).filter((row) => !row.only || row.only === variant);
}

/**
 * Builds one UI's desktopApi over an invoke function. The classic policy hands
 * rejections through unchanged; the upgrade policy normalises them.
 */
export function createDesktopApi(
  variant: Variant,
  invoke: Invoke,
  subscribe: (api: { invoke: Invoke }) => SubscribeSession,
): DesktopApi {
  const call: Invoke = variant === 'upgrade'
    ? (cmd, args) => invoke(cmd, args).catch((e: unknown) => { throw normalizeCommandError(e); })
    : invoke;
  const api: Record<string, unknown> = {};
  for (const row of rowsFor(variant)) {
    api[row.method] = async (...params: unknown[]) => {
      const args = argsFor(row, variant, params);
      const value = shapedReply(row.reply, await (args === undefined ? call(row.command) : call(row.command, args)));
      return row.result ? row.result(value) : value;
    };
  }
  api.subscribeSession = subscribe({ invoke: call });
  return api as unknown as DesktopApi;
}

/** The stand-in used outside the desktop shell: every method fails with the desktop-only message. */
export function createPreviewApi(variant: Variant): DesktopApi {
  const api: Record<string, unknown> = {};
  for (const row of rowsFor(variant)) {
    api[row.method] = () => Promise.reject(new Error(DESKTOP_ONLY_MESSAGE));
  }
  api.subscribeSession = () => {
    throw new Error(DESKTOP_ONLY_MESSAGE);
  };
  return api as unknown as DesktopApi;
}

export function buildDesktopApi(variant: Variant, subscribe: (api: { invoke: Invoke }) => SubscribeSession): DesktopApi {
  return isDesktopShell() ? createDesktopApi(variant, bridgeInvoke, subscribe) : createPreviewApi(variant);
}
