import { readFileSync } from 'node:fs';
import { describe, expect, it, vi } from 'vitest';
import { createDesktopApi, createPreviewApi, rowsFor, type DesktopApi, type Variant } from './desktopApi';
import { DESKTOP_ONLY_MESSAGE, normalizeCommandError } from './errors';
import { intentIconMap } from './intentIcons';
import { authorizeLocalMedia, openLocalFile, pickSourceFiles, revealLocalFile, stageClipboardFiles } from './localFiles';
import { makeSubscribeSession } from './poll';
import { keptShape } from './shape';

/** Calls a method by a name read from a table. */
const call = (api: DesktopApi, method: string, params: unknown[]): Promise<any> =>
  (api as unknown as Record<string, (...p: unknown[]) => Promise<unknown>>)[method](...params);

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
    await call(api, method, params);
    expect(invoke).toHaveBeenCalledTimes(1);
    const sent = invoke.mock.calls[0];
    expect(sent[0]).toBe(command);
    if (args === undefined) expect(sent.length).toBe(1);
    else expect(sent[1]).toEqual(args);
  });

  it('leaves out the upgrade-only methods in the classic UI', () => {
    const classic = apiWith('classic').api;
    for (const m of ['listBusinessMaterials', 'saveFetchedSource', 'listSessionTraceIds', 'listBusinessFlowTasks']) expect((classic as Record<string, unknown>)[m]).toBeUndefined();
  });
});

// Every method of both UIs and the command it invokes ("upgrade" marks the
// upgrade UI's own methods). The argument keys come from the core's command
// table (tests/commands/command_table.golden), the one file that pins both
// sides of the bridge.
const METHODS = `
  getDeploymentBinding quor_get_deployment_binding
  bootstrap quor_bootstrap
  login quor_login
  logout quor_logout
  validateServiceAuth quor_validate_service_auth
  getCurrentProfile quor_get_current_profile
  getSetupState quor_get_setup_state
  completeLocalSetup quor_complete_local_setup
  getUsers quor_get_users
  getUsersByIds quor_get_users_by_ids
  switchUser quor_switch_user
  switchCompany quor_switch_company
  saveUser quor_save_user
  getWorkspaceOverview quor_get_workspace_overview
  searchWorkspace quor_search_workspace
  searchWorkspaceAggregate quor_search_workspace_aggregate
  resolveObjectWorkbench quor_object_workbench_resolve
  listObjectWorkbenchDirectory quor_object_workbench_directory upgrade
  readObjectWorkbench quor_object_workbench_read
  readProjectApiOverview quor_project_api_overview_read upgrade
  setObjectBookmark quor_set_object_bookmark upgrade
  listObjectBookmarks quor_list_object_bookmarks upgrade
  followObject quor_follow_object
  listIntents quor_list_intents
  listSkills quor_list_skills
  listSessions quor_list_sessions
  listSessionGroups quor_list_session_groups
  createSessionGroup quor_create_session_group
  renameSessionGroup quor_rename_session_group
  deleteSessionGroup quor_delete_session_group
  moveSessionToGroup quor_move_session_to_group
  renameSession quor_rename_session
  deleteSession quor_delete_session
  getSessionSnapshot quor_get_session_snapshot
  updateSessionEntry quor_update_session_entry
  createSession quor_create_session
  submitUserMessage quor_submit_user_message
  abortSession quor_abort_session
  adjudicateAnswer quor_adjudicate_answer
  getAttribution quor_get_attribution
  logAnswerFeedback quor_log_answer_feedback
  listAdjudications quor_list_adjudications
  listSessionTraceIds quor_list_session_trace_ids upgrade
  getArtifactContent quor_get_artifact_content
  getSessionFileContent quor_get_session_file_content
  copyArtifactFile quor_copy_artifact_file
  openArtifactFolder quor_open_artifact_folder
  fetchSource quor_fetch_source
  resolveBusinessMaterialRef quor_resolve_business_material_ref
  saveFetchedSource quor_save_fetched_source upgrade
  createAnswerDocumentShare quor_create_answer_document_share
  createArtifactDocumentShare quor_create_artifact_document_share
  createRecordingNoteDocumentShare quor_create_recording_note_document_share
  getDocumentShareCreationStatus quor_document_share_creation_status
  cancelDocumentShareCreation quor_cancel_document_share_creation
  retryDocumentSharePersistence quor_retry_document_share_persistence
  revokeDocumentShare quor_revoke_document_share
  regenerateDocumentShare quor_regenerate_document_share
  recordingsSnapshot quor_recordings_snapshot
  recordingsOriginSessionJob quor_recordings_origin_session_job upgrade
  recordingsIngestFile quor_recordings_ingest_file
  recordingsDecodeComplete quor_recordings_decode_complete
  recordingsStopProcessing quor_recordings_stop_processing
  recordingsResumeProcessing quor_recordings_resume_processing
  recordingsCancel quor_recordings_cancel
  recordingsDelete quor_recordings_delete
  recordingsShare quor_recordings_share
  recordingsRetry quor_recordings_retry
  recordingsRegenerate quor_recordings_regenerate
  recordingsContinue quor_recordings_continue
  recordingsNoteContent quor_recordings_note_content
  recordingsTranscriptContent quor_recordings_transcript_content
  recordingsSaveDocument quor_recordings_save_document
  recordingsRevealSavedDocument quor_recordings_reveal_saved_document
  recordingsUpdateTitle quor_recordings_update_title
  recordingsTemplates quor_recordings_templates
  recordingsHotwords quor_recordings_hotwords
  recordingsSaveHotwords quor_recordings_save_hotwords
  recordingsLiveCommand quor_recordings_live_transcription upgrade
  recordingsLiveSnapshot quor_recordings_live_transcription upgrade
  recordingStart quor_recording_start
  recordingPause quor_recording_pause
  recordingResume quor_recording_resume
  recordingStop quor_recording_stop
  recordingCancel quor_recording_cancel
  recordingStatus quor_recording_status
  recordingAudioCapability quor_recording_audio_capability
  bleStatus ble_status
  bleListFiles ble_list_files
  bleAdvise ble_advise
  blePullFile ble_pull_file
  bleCancelPull ble_cancel_pull
  importTq19File quor_import_tq19_file
  getAgentSettings quor_get_agent_settings
  updateAgentSettings quor_update_agent_settings
  getUserProfilePrompt quor_get_user_profile_prompt
  setUserProfilePrompt quor_set_user_profile_prompt
  personalTokenUsage quor_personal_token_usage
  listActionItems quor_list_action_items
  updateActionItemStatus quor_update_action_item_status
  listInboxItems quor_list_inbox_items
  markInboxItemRead quor_mark_inbox_item_read
  archiveInboxItem quor_archive_inbox_item
  restoreInboxItem quor_restore_inbox_item
  listNotifications quor_list_notifications
  markNotificationRead quor_mark_notification_read
  archiveNotification quor_archive_notification
  restoreNotification quor_restore_notification
  homeBriefFeed quor_home_brief_feed
  markHomeBriefFeedRead quor_home_brief_feed_mark_read
  s2mInbox quor_s2m_inbox
  s2mInboxAdopt quor_s2m_inbox_adopt
  s2mInboxIgnore quor_s2m_inbox_ignore
  s2mInboxSeen quor_s2m_inbox_seen
  listBusinessMaterials quor_business_materials upgrade
  archiveOutputMaterial quor_archive_output_material upgrade
  restoreOutputMaterial quor_restore_output_material upgrade
  deleteOutputMaterial quor_delete_output_material upgrade
  ownerMaterialReview quor_owner_material_review
  projectMaterialAction quor_pmo_material_action
  listBusinessFlows quor_business_flows upgrade
  listBusinessFlowTasks quor_business_flow_tasks upgrade
  businessFlowTask quor_business_flow_task
  businessFlowForm quor_business_flow_form
  businessFlowPeople quor_business_flow_people
  businessFlowSubmit quor_business_flow_submit
  businessFlowConfirm quor_business_flow_confirm
  businessFlowReject quor_business_flow_reject
  getLarkAuthStatus quor_lark_auth_status
  startLarkLogin quor_start_lark_login
  pollLarkLogin quor_poll_lark_login
  completeLarkLogin quor_complete_lark_login
  cancelLarkLogin quor_cancel_lark_login
  logoutLark quor_lark_logout
  getKnowledgeFolderStatus quor_knowledge_folder_status
  listKnowledgeFolderChildren quor_knowledge_folder_list_children
  connectKnowledgeFolder quor_knowledge_folder_connect
  disconnectKnowledgeFolder quor_knowledge_folder_disconnect
  listObsidianVaults quor_obsidian_vaults
  openObsidianVault quor_open_obsidian
  getEntryWorkspace quor_get_entry_workspace
  readUserQuorFile quor_read_user_quor_file
  writeEntrySessions quor_write_entry_sessions
  writeEntryRegistry quor_write_entry_registry
  syncNow quor_sync_now
  syncUpOnly quor_sync_up
  getOperatingOverviewBootstrapStatus quor_get_operating_overview_bootstrap_status
  startOperatingOverviewBootstrap quor_start_operating_overview_bootstrap
`;

interface GoldenRow {
  keys: string[];
  required: string[];
}

/** command → its argument keys in extraction order; a type ending in "?" is optional. */
function readCommandTable(): Map<string, GoldenRow> {
  const text = readFileSync(new URL('../../../tests/commands/command_table.golden', import.meta.url), 'utf8');
  const table = new Map<string, GoldenRow>();
  for (const line of text.split('\n')) {
    if (line.trim() === '' || line.startsWith('#')) continue;
    const [command, , , args = ''] = line.split('\t');
    const pairs = args.trim() === '' ? [] : args.trim().split(',').map((p) => p.split(':'));
    table.set(command, { keys: pairs.map(([k]) => k), required: pairs.filter(([, t]) => !t.endsWith('?')).map(([k]) => k) });
  }
  return table;
}

const TABLE = readCommandTable();

/** The keys a call sent, checked against the table: known, in the table's order, none required missing. */
function checkKeys(command: string, args: Record<string, unknown> | undefined): string[] {
  const row = TABLE.get(command);
  if (!row) return [`${command}: not in the command table`];
  const sent = args === undefined ? [] : Object.keys(args);
  const problems: string[] = [];
  const unknown = sent.filter((k) => !row.keys.includes(k));
  if (unknown.length) problems.push(`${command}: unknown keys ${unknown.join(',')}`);
  const ordered = row.keys.filter((k) => sent.includes(k));
  if (unknown.length === 0 && ordered.join(',') !== sent.join(',')) problems.push(`${command}: sent ${sent.join(',')} not in the order ${row.keys.join(',')}`);
  const missing = row.required.filter((k) => !sent.includes(k));
  if (missing.length) problems.push(`${command}: missing ${missing.join(',')}`);
  return problems;
}

describe('desktopApi contract with the core', () => {
  const lines = METHODS.trim().split('\n').map((l) => l.trim().split(' '));
  const reached = new Set<string>();
  for (const variant of ['classic', 'upgrade'] as const) {
    const rows = lines.filter(([, , only]) => !only || only === variant);

    it(`${variant}: the methods are exactly the list`, () => {
      const { api } = apiWith(variant);
      const methods = Object.keys(api).filter((m) => m !== 'subscribeSession').sort();
      expect(methods).toEqual(rows.map(([m]) => m).sort());
    });

    it(`${variant}: each method sends its command with keys the core's table reads`, async () => {
      const { api, invoke } = apiWith(variant, { intents: [], bootstrap: { intents: [] } });
      const problems: string[] = [];
      for (const [method, command] of rows) {
        invoke.mockClear();
        await call(api, method, [{}, {}, {}, {}, {}]).catch(() => {}); // only the request matters here
        const [cmd, args] = invoke.mock.calls[0];
        if (cmd !== command) problems.push(`${method}: sent ${cmd}, expected ${command}`);
        problems.push(...checkKeys(cmd, args));
        reached.add(cmd);
      }
      expect(problems).toEqual([]);
    });
  }

  it('the poll and the local-file functions send table keys, and together every command but one is reached', async () => {
    const calls: Array<[string, Record<string, unknown> | undefined]> = [];
    const invoke = async (cmd: string, args?: Record<string, unknown>) => {
      calls.push([cmd, args]);
      return cmd === 'quor_poll_session_events' ? { cursor: 0, events: [] } : null;
    };
    (globalThis as any).window = { __QUOR_IPC__: { invoke, convertFileSrc: (p: string) => p, Channel: class {} } };
    try {
      await openLocalFile('/tmp/a.md');
      await revealLocalFile('/tmp/a.md');
      await pickSourceFiles({ title: 't', filterName: 'f', extensions: ['pdf'] });
      await stageClipboardFiles([new File(['x'], 'a.txt', { type: 'text/plain' })]);
      await authorizeLocalMedia('/tmp/a.m4a');
    } finally {
      delete (globalThis as any).window;
    }
    const stop = makeSubscribeSession({ invoke }, { now: () => 0, setTimeout: () => 0, clearTimeout: () => {} })('s1', 0, () => {});
    await Promise.resolve();
    stop();
    expect(calls.flatMap(([cmd, args]) => checkKeys(cmd, args))).toEqual([]);
    for (const [cmd] of calls) reached.add(cmd);
    const unreached = [...TABLE.keys()].filter((c) => !reached.has(c));
    expect(unreached).toEqual(['quor_object_workbench_judgement']);
  });
});

describe('result transforms', () => {
  it('decodes PDF and PPTX content and leaves other kinds alone', async () => {
    const pdf = apiWith('classic', { kind: 'pdf', data_base64: 'JVBERg==', name: 'a.pdf' }).api;
    const value = await call(pdf, 'getArtifactContent', ['s', 'a']);
    expect(value.data_base64).toBeUndefined();
    expect(Array.from(value.data as Uint8Array)).toEqual([0x25, 0x50, 0x44, 0x46]);
    const md = { kind: 'markdown', content: '# hi', data_base64: 'x' };
    expect(await apiWith('upgrade', md).api.getSessionFileContent('s', 'f')).toEqual(md);
  });

  it('maps intent icons and keeps only exactly-true flags', async () => {
    const reply = { intents: [{ id: 'a', icon: 'mic' }, { id: 'b', icon: 'nope' }], devToolsAllowed: 'true', pocS2pEnabled: true };
    const boot = await call(apiWith('classic', reply).api, 'bootstrap', []);
    expect(boot.intents[0].icon).toBe(intentIconMap.mic);
    expect(boot.intents[1].icon).toBe(intentIconMap.message);
    expect(boot.devToolsAllowed).toBe(false);
    expect(boot.pocS2pEnabled).toBe(true);
    const login = await call(apiWith('classic', { bootstrap: { intents: [{ id: 'a', icon: 'radar' }] }, deploymentBinding: {} }).api, 'login', ['u', 'p']);
    expect(login.bootstrap.intents[0].icon).toBe(intentIconMap.radar);
  });

  it('keeps only the records with an id among the intents, in both replies that carry them', async () => {
    const intents = [{ id: 'a', icon: 'mic' }, null, '周报', ['b'], { title: '无 id' }, { id: 'c' }];
    const boot = await call(apiWith('classic', { intents }).api, 'bootstrap', []);
    expect(boot.intents.map((i: { id: string }) => i.id)).toEqual(['a', 'c']);
    const login = await call(apiWith('upgrade', { bootstrap: { intents }, deploymentBinding: {} }).api, 'login', ['u', 'p']);
    expect(login.bootstrap.intents.map((i: { id: string }) => i.id)).toEqual(['a', 'c']);
    expect((await call(apiWith('upgrade', intents).api, 'listIntents', [])).map((i: { id: string }) => i.id)).toEqual(['a', 'c']);
  });

  it('fails with the page type error on an unexpected shape', async () => {
    await expect(apiWith('classic', {}).api.bootstrap()).rejects.toBeInstanceOf(TypeError);
    await expect(apiWith('classic', { kind: 'pdf' }).api.getArtifactContent('s', 'a')).rejects.toBeInstanceOf(TypeError);
  });

  it('resolves with nothing for logout, deleteSession, copyArtifactFile and bleCancelPull', async () => {
    const { api } = apiWith('classic', { ok: true });
    for (const m of ['logout', 'bleCancelPull']) expect(await call(api, m, [])).toBeUndefined();
    expect(await api.deleteSession('s')).toBeUndefined();
    expect(await api.copyArtifactFile({})).toBeUndefined();
  });
});

describe('reply shapes', () => {
  const rows = (['classic', 'upgrade'] as const).flatMap((variant) => rowsFor(variant).map((row) => [variant, row] as const));
  /** A reply in a bad shape: lists of objects with nulls and non-objects among them, at the top and further down. */
  const spoilt = () => ({
    items: [{ id: 'a', tags: [{ k: 1 }, null] }, null, 'x', [1]],
    nested: { rows: [null, { id: 'b' }], none: [null] },
    names: ['甲', null, '乙'],
    cells: [['a', null, 'c']],
    empty: null,
  });
  const kept = {
    items: [{ id: 'a', tags: [{ k: 1 }] }],
    nested: { rows: [{ id: 'b' }], none: [] },
    names: ['甲', null, '乙'],
    cells: [['a', null, 'c']],
    empty: null,
  };

  it.each(rows.map(([variant, row]) => [`${variant} ${row.method}`, row.reply]))('%s declares its shape (%s)', (_, shape) => {
    expect(['record', 'list', 'either', 'nothing']).toContain(shape);
  });

  // Rows whose transform reads the reply further are covered by the transform tests.
  const plain = rows.filter(([, row]) => !row.result && row.reply !== 'nothing');
  it.each(plain.map(([variant, row]) => [`${variant} ${row.method}`, variant, row.method, row.reply]))(
    '%s: lists of objects keep their objects; another shape comes as null',
    async (_, variant, method, shape) => {
      const record = await call(apiWith(variant, spoilt()).api, method, []);
      const list = await call(apiWith(variant, [spoilt(), null, 7]).api, method, []);
      const text = await call(apiWith(variant, 'text').api, method, []);
      expect(record).toEqual(shape === 'list' ? null : kept);
      expect(list).toEqual(shape === 'record' ? null : [kept]);
      expect(text).toBeNull();
    },
  );

  // Their readers take the bare list as well as the record that holds it.
  it.each([
    ['classic', 'listActionItems'], ['upgrade', 'listActionItems'], ['classic', 'listNotifications'], ['upgrade', 'listNotifications'],
    ['classic', 'listInboxItems'], ['upgrade', 'listInboxItems'], ['upgrade', 'listBusinessFlows'],
  ] as const)('%s %s keeps a bare list of records', async (variant, method) => {
    expect(await call(apiWith(variant, [{ id: 'a' }, null]).api, method, [])).toEqual([{ id: 'a' }]);
  });

  it('a list of nothing but nulls keeps nothing; texts and positions elsewhere stay', () => {
    expect(keptShape([null, undefined])).toEqual([]);
    expect(keptShape(['a', null, 2])).toEqual(['a', null, 2]);
    expect(keptShape([])).toEqual([]);
    expect(keptShape('x')).toBe('x');
  });

  it.each(['classic', 'upgrade'] as const)('%s: bootstrap and login keep their intents\' records, and still fail with the page type error without intents', async (variant) => {
    const boot = await call(apiWith(variant, { intents: [{ id: 'a', icon: 'mic' }, null] }).api, 'bootstrap', []);
    expect(boot.intents.map((i: { id: string }) => i.id)).toEqual(['a']);
    const login = await call(apiWith(variant, { bootstrap: { intents: [null, { id: 'b', icon: 'radar' }] }, deploymentBinding: {} }).api, 'login', ['u', 'p']);
    expect(login.bootstrap.intents.map((i: { id: string }) => i.id)).toEqual(['b']);
    for (const reply of [{}, null, 'x', []]) {
      await expect(call(apiWith(variant, reply).api, 'bootstrap', [])).rejects.toBeInstanceOf(TypeError);
      await expect(call(apiWith(variant, reply).api, 'login', ['u', 'p'])).rejects.toBeInstanceOf(TypeError);
    }
    await expect(call(apiWith(variant, { deploymentBinding: {} }).api, 'login', ['u', 'p'])).rejects.toBeInstanceOf(TypeError);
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
    ['{"code":"x"}', '{"code":"x"}', 'x'],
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
