import { describe, expect, it, vi } from 'vitest';
import { createDesktopApi, createPreviewApi, rowsFor, type Variant } from './desktopApi';
import { DESKTOP_ONLY_MESSAGE, normalizeCommandError } from './errors';
import { intentIconMap } from './intentIcons';

function apiWith(variant: Variant, reply: unknown = null) {
  const invoke = vi.fn(async (_cmd: string, _args?: Record<string, unknown>) => reply);
  const api = createDesktopApi(variant, invoke, () => () => () => {});
  return { api, invoke };
}

describe('desktopApi table', () => {
  it('has 134 classic and 149 upgrade methods, subscribeSession included', () => {
    expect(rowsFor('classic').length + 1).toBe(134);
    expect(rowsFor('upgrade').length + 1).toBe(149);
    const commands = new Set(rowsFor('upgrade').map((r) => r.command));
    expect(commands.size).toBe(147);
  });

  // [method, params, command, args sent (undefined = no argument object), variant]
  const cases: Array<[string, unknown[], string, unknown, Variant?]> = [
    ['bootstrap', [], 'quor_bootstrap', undefined],
    ['login', ['ann', 'pw'], 'quor_login', { username: 'ann', password: 'pw' }],
    ['syncNow', [], 'quor_sync_now', { reason: 'app-open' }],
    ['syncUpOnly', [], 'quor_sync_up', { reason: 'app-hidden' }],
    ['abortSession', ['s1'], 'quor_abort_session', { sessionId: 's1', summary: '用户已停止本轮' }],
    ['recordingsTemplates', [{}], 'quor_recordings_templates', { templateId: null, createName: null, content: null, setDefault: false }],
    ['recordingsSnapshot', [{}], 'quor_recordings_snapshot', { forceScan: false }],
    ['listSkills', [{}], 'quor_list_skills', { agentRuntime: null }],
    ['listSkills', [{ agent_runtime: 'decision-poc' }], 'quor_list_skills', { agentRuntime: 'decision-poc' }],
    ['resolveBusinessMaterialRef', [{ kind: 'k', id: 'i' }], 'quor_resolve_business_material_ref', { kind: 'k', id: 'i', sourceId: null, sourceRef: null }],
    ['saveFetchedSource', [{ kind: 'k', id: 'i', fileName: 'f', openAfterSave: 'yes' }], 'quor_save_fetched_source', { kind: 'k', id: 'i', sourceId: null, fileName: 'f', openAfterSave: false }, 'upgrade'],
    ['listBusinessMaterials', [{ category: 'shared', time_range: 'all', limit: 1 }], 'quor_business_materials',
      { category: 'shared', query: null, timeRange: 'all', group: null, readState: null, includeArchived: null, cursor: null, limit: 1 }, 'upgrade'],
    ['listObjectWorkbenchDirectory', ['customer'], 'quor_object_workbench_directory', { objectType: 'customer', page: 1, pageSize: 20, filters: undefined }, 'upgrade'],
    ['resolveObjectWorkbench', ['q', { a: 1 }], 'quor_object_workbench_resolve', { query: 'q' }, 'classic'],
    ['resolveObjectWorkbench', ['q', { a: 1 }], 'quor_object_workbench_resolve', { query: 'q', filters: { a: 1 } }, 'upgrade'],
    ['recordingsIngestFile', [{ file_path: '/a.m4a' }], 'quor_recordings_ingest_file', { filePath: '/a.m4a', templateId: null, profileId: null, originName: null, originSizeBytes: null }, 'classic'],
    ['recordingsIngestFile', [{ file_path: '/a.m4a' }], 'quor_recordings_ingest_file', { filePath: '/a.m4a', templateId: null, profileId: null, originName: null, originSizeBytes: null, originSessionId: null }, 'upgrade'],
    ['recordingsOriginSessionJob', [{ session_id: 's' }], 'quor_recordings_origin_session_job', { sessionId: 's' }, 'upgrade'],
    ['recordingsLiveSnapshot', [], 'quor_recordings_live_transcription', { input: { op: 'snapshot' } }, 'upgrade'],
    ['blePullFile', [{ name: 'R1.opus', other: 1 }], 'ble_pull_file', { name: 'R1.opus' }],
    ['ownerMaterialReview', [{ id: 'm', action: 'approve' }], 'quor_owner_material_review', { id: 'm', action: 'approve', adjustedContent: null }],
    ['businessFlowSubmit', ['t', { idempotency_key: 'k', form_data: {}, comment: 'c' }], 'quor_business_flow_submit', { taskId: 't', idempotencyKey: 'k', formData: {}, comment: 'c' }],
    ['businessFlowReject', ['t', { idempotency_key: 'k', comment: 'c' }], 'quor_business_flow_reject', { taskId: 't', idempotencyKey: 'k', comment: 'c' }],
    ['getLarkAuthStatus', [], 'quor_lark_auth_status', { verify: false }],
    ['openObsidianVault', [], 'quor_open_obsidian', { vaultId: null }],
    ['connectKnowledgeFolder', ['/k'], 'quor_knowledge_folder_connect', { rootPath: '/k', allowRelativeDirs: [] }],
    ['startOperatingOverviewBootstrap', [], 'quor_start_operating_overview_bootstrap', { reason: 'manual-retry', force: false }],
    ['getAttribution', [{ session_id: 's', trace_id: 't', extra: 1 }], 'quor_get_attribution', { input: { session_id: 's', trace_id: 't' } }],
    ['deleteSession', ['s1'], 'quor_delete_session', { id: 's1' }],
    ['moveSessionToGroup', ['s1', null], 'quor_move_session_to_group', { sessionId: 's1', groupId: null }],
  ];

  it.each(cases)('%s %j → %s', async (method, params, command, args, variant = 'classic') => {
    const { api, invoke } = apiWith(variant, { intents: [], bootstrap: { intents: [] } });
    await api[method](...params);
    expect(invoke).toHaveBeenCalledTimes(1);
    const call = invoke.mock.calls[0];
    expect(call[0]).toBe(command);
    if (args === undefined) expect(call.length).toBe(1);
    else expect(call[1]).toEqual(args);
  });

  it('leaves out the upgrade-only methods in the classic UI', () => {
    const classic = apiWith('classic').api;
    for (const m of ['listBusinessMaterials', 'saveFetchedSource', 'listSessionTraceIds', 'listBusinessFlowTasks']) expect(classic[m]).toBeUndefined();
  });
});

// Every method of both UIs: the command it invokes and the argument keys it
// sends, in order ("-" = no argument object). These are the keys the core's
// command table reads; a renamed or dropped key fails the call there.
const CONTRACT = `
  getDeploymentBinding quor_get_deployment_binding -
  bootstrap quor_bootstrap -
  login quor_login username,password
  logout quor_logout -
  validateServiceAuth quor_validate_service_auth -
  getCurrentProfile quor_get_current_profile -
  getSetupState quor_get_setup_state -
  completeLocalSetup quor_complete_local_setup setup
  getUsers quor_get_users -
  getUsersByIds quor_get_users_by_ids userIds
  switchUser quor_switch_user userId
  switchCompany quor_switch_company companySlug
  saveUser quor_save_user user
  getWorkspaceOverview quor_get_workspace_overview -
  searchWorkspace quor_search_workspace query
  searchWorkspaceAggregate quor_search_workspace_aggregate query
  resolveObjectWorkbench quor_object_workbench_resolve query classic
  resolveObjectWorkbench quor_object_workbench_resolve query,filters upgrade
  listObjectWorkbenchDirectory quor_object_workbench_directory objectType,page,pageSize,filters upgrade
  readObjectWorkbench quor_object_workbench_read objectRef
  readProjectApiOverview quor_project_api_overview_read projectId upgrade
  setObjectBookmark quor_set_object_bookmark objectType,objectId,displayName,bookmarked upgrade
  listObjectBookmarks quor_list_object_bookmarks - upgrade
  followObject quor_follow_object objectName,follow
  listIntents quor_list_intents -
  listSkills quor_list_skills agentRuntime
  listSessions quor_list_sessions -
  listSessionGroups quor_list_session_groups -
  createSessionGroup quor_create_session_group title
  renameSessionGroup quor_rename_session_group groupId,title
  deleteSessionGroup quor_delete_session_group groupId
  moveSessionToGroup quor_move_session_to_group sessionId,groupId
  renameSession quor_rename_session sessionId,title
  deleteSession quor_delete_session id
  getSessionSnapshot quor_get_session_snapshot id
  updateSessionEntry quor_update_session_entry id,entry
  createSession quor_create_session seed
  submitUserMessage quor_submit_user_message input
  abortSession quor_abort_session sessionId,summary
  adjudicateAnswer quor_adjudicate_answer input
  getAttribution quor_get_attribution input
  logAnswerFeedback quor_log_answer_feedback input
  listAdjudications quor_list_adjudications sessionId
  listSessionTraceIds quor_list_session_trace_ids sessionId upgrade
  getArtifactContent quor_get_artifact_content sessionId,artifactId
  getSessionFileContent quor_get_session_file_content sessionId,filePath
  copyArtifactFile quor_copy_artifact_file ref
  openArtifactFolder quor_open_artifact_folder ref
  fetchSource quor_fetch_source sourceId,locator
  resolveBusinessMaterialRef quor_resolve_business_material_ref kind,id,sourceId,sourceRef
  saveFetchedSource quor_save_fetched_source kind,id,sourceId,fileName,openAfterSave upgrade
  createAnswerDocumentShare quor_create_answer_document_share sessionId,messageId,operationId,durationDays
  createArtifactDocumentShare quor_create_artifact_document_share sessionId,artifactId,operationId,durationDays
  createRecordingNoteDocumentShare quor_create_recording_note_document_share jobId,operationId,durationDays
  getDocumentShareCreationStatus quor_document_share_creation_status operationId
  cancelDocumentShareCreation quor_cancel_document_share_creation operationId
  retryDocumentSharePersistence quor_retry_document_share_persistence operationId
  revokeDocumentShare quor_revoke_document_share ticketId
  regenerateDocumentShare quor_regenerate_document_share ticketId,durationDays
  recordingsSnapshot quor_recordings_snapshot forceScan
  recordingsOriginSessionJob quor_recordings_origin_session_job sessionId upgrade
  recordingsIngestFile quor_recordings_ingest_file filePath,templateId,profileId,originName,originSizeBytes classic
  recordingsIngestFile quor_recordings_ingest_file filePath,templateId,profileId,originName,originSizeBytes,originSessionId upgrade
  recordingsDecodeComplete quor_recordings_decode_complete jobId,decodedPath
  recordingsStopProcessing quor_recordings_stop_processing jobId
  recordingsResumeProcessing quor_recordings_resume_processing jobId,mode
  recordingsCancel quor_recordings_cancel jobId
  recordingsDelete quor_recordings_delete jobId
  recordingsShare quor_recordings_share jobId,recipientQueries
  recordingsRetry quor_recordings_retry jobId
  recordingsRegenerate quor_recordings_regenerate jobId,templateId
  recordingsContinue quor_recordings_continue jobId
  recordingsNoteContent quor_recordings_note_content jobId
  recordingsTranscriptContent quor_recordings_transcript_content jobId
  recordingsSaveDocument quor_recordings_save_document fileName,content
  recordingsRevealSavedDocument quor_recordings_reveal_saved_document -
  recordingsUpdateTitle quor_recordings_update_title jobId,title
  recordingsTemplates quor_recordings_templates templateId,createName,content,setDefault
  recordingsHotwords quor_recordings_hotwords -
  recordingsSaveHotwords quor_recordings_save_hotwords hotwords
  recordingsLiveCommand quor_recordings_live_transcription input upgrade
  recordingsLiveSnapshot quor_recordings_live_transcription input upgrade
  recordingStart quor_recording_start dir
  recordingPause quor_recording_pause -
  recordingResume quor_recording_resume -
  recordingStop quor_recording_stop -
  recordingCancel quor_recording_cancel -
  recordingStatus quor_recording_status -
  recordingAudioCapability quor_recording_audio_capability -
  bleStatus ble_status -
  bleListFiles ble_list_files -
  bleAdvise ble_advise sizeBytes
  blePullFile ble_pull_file name
  bleCancelPull ble_cancel_pull -
  importTq19File quor_import_tq19_file srcPath,destPath
  getAgentSettings quor_get_agent_settings -
  updateAgentSettings quor_update_agent_settings settings
  getUserProfilePrompt quor_get_user_profile_prompt -
  setUserProfilePrompt quor_set_user_profile_prompt text
  personalTokenUsage quor_personal_token_usage -
  listActionItems quor_list_action_items status
  updateActionItemStatus quor_update_action_item_status id,status,note
  listInboxItems quor_list_inbox_items -
  markInboxItemRead quor_mark_inbox_item_read path
  archiveInboxItem quor_archive_inbox_item path
  restoreInboxItem quor_restore_inbox_item path
  listNotifications quor_list_notifications -
  markNotificationRead quor_mark_notification_read notificationId
  archiveNotification quor_archive_notification notificationId
  restoreNotification quor_restore_notification notificationId
  homeBriefFeed quor_home_brief_feed -
  markHomeBriefFeedRead quor_home_brief_feed_mark_read -
  s2mInbox quor_s2m_inbox -
  s2mInboxAdopt quor_s2m_inbox_adopt id
  s2mInboxIgnore quor_s2m_inbox_ignore id
  s2mInboxSeen quor_s2m_inbox_seen ids
  listBusinessMaterials quor_business_materials category,query,timeRange,group,readState,includeArchived,cursor,limit upgrade
  archiveOutputMaterial quor_archive_output_material id upgrade
  restoreOutputMaterial quor_restore_output_material id upgrade
  deleteOutputMaterial quor_delete_output_material id upgrade
  ownerMaterialReview quor_owner_material_review id,action,adjustedContent
  projectMaterialAction quor_pmo_material_action action,projectId,materialId
  listBusinessFlows quor_business_flows status upgrade
  listBusinessFlowTasks quor_business_flow_tasks status upgrade
  businessFlowTask quor_business_flow_task taskId
  businessFlowForm quor_business_flow_form taskId
  businessFlowPeople quor_business_flow_people q,limit,cursor
  businessFlowSubmit quor_business_flow_submit taskId,idempotencyKey,formData,comment
  businessFlowConfirm quor_business_flow_confirm taskId,idempotencyKey,comment
  businessFlowReject quor_business_flow_reject taskId,idempotencyKey,comment
  getLarkAuthStatus quor_lark_auth_status verify
  startLarkLogin quor_start_lark_login -
  pollLarkLogin quor_poll_lark_login loginId
  completeLarkLogin quor_complete_lark_login loginId
  cancelLarkLogin quor_cancel_lark_login loginId
  logoutLark quor_lark_logout -
  getKnowledgeFolderStatus quor_knowledge_folder_status -
  listKnowledgeFolderChildren quor_knowledge_folder_list_children rootPath
  connectKnowledgeFolder quor_knowledge_folder_connect rootPath,allowRelativeDirs
  disconnectKnowledgeFolder quor_knowledge_folder_disconnect -
  listObsidianVaults quor_obsidian_vaults -
  openObsidianVault quor_open_obsidian vaultId
  getEntryWorkspace quor_get_entry_workspace entry
  readUserQuorFile quor_read_user_quor_file fileName
  writeEntrySessions quor_write_entry_sessions content
  writeEntryRegistry quor_write_entry_registry content
  syncNow quor_sync_now reason
  syncUpOnly quor_sync_up reason
  getOperatingOverviewBootstrapStatus quor_get_operating_overview_bootstrap_status -
  startOperatingOverviewBootstrap quor_start_operating_overview_bootstrap reason,force
`;

describe('desktopApi contract with the core', () => {
  const lines = CONTRACT.trim().split('\n').map((l) => l.trim().split(' '));
  for (const variant of ['classic', 'upgrade'] as const) {
    const rows = lines.filter(([, , , only]) => !only || only === variant);

    it(`${variant}: the methods are exactly the table's`, () => {
      const { api } = apiWith(variant);
      const methods = Object.keys(api).filter((m) => m !== 'subscribeSession').sort();
      expect(methods).toEqual(rows.map(([m]) => m).sort());
    });

    it(`${variant}: each method sends its command with exactly its keys`, async () => {
      const { api, invoke } = apiWith(variant, { intents: [], bootstrap: { intents: [] } });
      for (const [method, command, keys] of rows) {
        invoke.mockClear();
        await api[method]({}, {}, {}, {}, {}).catch(() => {}); // only the request matters here
        const [cmd, args] = invoke.mock.calls[0];
        expect([method, cmd]).toEqual([method, command]);
        expect([method, args === undefined ? '-' : Object.keys(args).join(',')]).toEqual([method, keys]);
      }
    });
  }
});

describe('result transforms', () => {
  it('decodes PDF and PPTX content and leaves other kinds alone', async () => {
    const pdf = apiWith('classic', { kind: 'pdf', data_base64: 'JVBERg==', name: 'a.pdf' }).api;
    const value = await pdf.getArtifactContent('s', 'a');
    expect(value.data_base64).toBeUndefined();
    expect(Array.from(value.data as Uint8Array)).toEqual([0x25, 0x50, 0x44, 0x46]);
    const md = { kind: 'markdown', content: '# hi', data_base64: 'x' };
    expect(await apiWith('upgrade', md).api.getSessionFileContent('s', 'f')).toEqual(md);
  });

  it('maps intent icons and keeps only exactly-true flags', async () => {
    const reply = { intents: [{ id: 'a', icon: 'mic' }, { id: 'b', icon: 'nope' }], devToolsAllowed: 'true', pocS2pEnabled: true };
    const boot = await apiWith('classic', reply).api.bootstrap();
    expect(boot.intents[0].icon).toBe(intentIconMap.mic);
    expect(boot.intents[1].icon).toBe(intentIconMap.message);
    expect(boot.devToolsAllowed).toBe(false);
    expect(boot.pocS2pEnabled).toBe(true);
    const login = await apiWith('classic', { bootstrap: { intents: [{ id: 'a', icon: 'radar' }] }, deploymentBinding: {} }).api.login('u', 'p');
    expect(login.bootstrap.intents[0].icon).toBe(intentIconMap.radar);
  });

  it('fails with the page type error on an unexpected shape', async () => {
    await expect(apiWith('classic', {}).api.bootstrap()).rejects.toBeInstanceOf(TypeError);
    await expect(apiWith('classic', { kind: 'pdf' }).api.getArtifactContent('s', 'a')).rejects.toBeInstanceOf(TypeError);
  });

  it('resolves with nothing for logout, deleteSession, copyArtifactFile and bleCancelPull', async () => {
    const { api } = apiWith('classic', { ok: true });
    for (const m of ['logout', 'bleCancelPull']) expect(await api[m]()).toBeUndefined();
    expect(await api.deleteSession('s')).toBeUndefined();
    expect(await api.copyArtifactFile({})).toBeUndefined();
  });
});

describe('error policies', () => {
  const json = '{"code":"deployment_binding_required","message":"请先登录"}';

  it('classic hands the raw rejection through; upgrade normalises it', async () => {
    const reject = async () => { throw json; };
    const classic = createDesktopApi('classic', reject, () => () => () => {});
    await expect(classic.listSessions()).rejects.toBe(json);
    const upgrade = createDesktopApi('upgrade', reject, () => () => () => {});
    await expect(upgrade.listSessions()).rejects.toMatchObject({ message: '请先登录', code: 'deployment_binding_required' });
  });

  it.each([
    ['{}', '{}', undefined],
    ['{"code":"x"}', '{"code":"x"}', undefined],
    [' {"message":"m","code":""} ', 'm', undefined],
    ['[1]', '[1]', undefined],
    [null, '', undefined],
    ['plain', 'plain', undefined],
  ])('normalises %j', (input, message, code) => {
    const e = normalizeCommandError(input) as Error & { code?: string };
    expect(e.message).toBe(message);
    expect(e.code).toBe(code);
  });

  it('keeps an Error object as it is', () => {
    const e = new Error('x');
    expect(normalizeCommandError(e)).toBe(e);
  });

  it('outside the shell every method fails with the desktop-only text', async () => {
    const api = createPreviewApi('classic');
    await expect(api.bootstrap()).rejects.toThrow(DESKTOP_ONLY_MESSAGE);
    expect(() => api.subscribeSession('s', 0, () => {})).toThrow(DESKTOP_ONLY_MESSAGE);
  });
});
