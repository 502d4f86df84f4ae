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
    ['getAttribution', [{ session_id: 's', trace_id: 't' }], 'quor_get_attribution', { input: { session_id: 's', trace_id: 't' } }],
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

  it('fails with the page type error when bootstrap has no intents', async () => {
    await expect(apiWith('classic', {}).api.bootstrap()).rejects.toBeInstanceOf(TypeError);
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
