import { describe, expect, it } from 'vitest';
import { FrameController } from '../classic/frame/controller';
import { COCKPIT_TEXT } from '../classic/cockpit/strings';
import type { DesktopApi } from './desktopApi';
import { errorCode, errorDetail, errorMessage, normalizeCommandError, ownMessage, revealReason } from './errors';
import { OBJECT_TEXT } from './objects/strings';
import { loginErrorText } from './login';
import { errorText } from './recordings/model';
import { completionError, decisionError } from './todo/model';
import { previewFailure } from './workpanel/PreviewSheet';
import { WorkPanelService } from './workpanel/service';
import { WorkspaceStore } from './workspaceStore';

// The same rejection as each UI sees it: the classic client passes the core's
// text on as it came, the upgrade client hands on its normalised Error.
const asClassic = (raw: string): unknown => raw;
const asUpgrade = (raw: string): unknown => normalizeCommandError(raw);
const UIS = [['classic', asClassic], ['upgrade', asUpgrade]] as const;

describe('reading a failure for the user', () => {
  // [shape, the core's rejection, shown, code]
  const shapes: Array<[string, string, string, string]> = [
    ['plain text', '运行时拒绝退出', '运行时拒绝退出', ''],
    ['English from the runtime is kept inside a sentence', 'runtime request timed out', '操作没有完成（runtime request timed out），请稍后重试', ''],
    ['English in the JSON message too', '{"code":"x","message":"backend said no"}', '操作没有完成（backend said no），请稍后重试', 'x'],
    ['JSON with a message', '{"code":"logout_refused","message":"运行时拒绝退出"}', '运行时拒绝退出', 'logout_refused'],
    ['JSON with an empty message', '{"code":"x","message":""}', '操作没有完成（x），请稍后重试', 'x'],
    ['JSON with only a code', ' {"code":"share_failed"} ', '操作没有完成（share_failed），请稍后重试', 'share_failed'],
    ['a bare code', 'share_receipt_write_failed', '操作没有完成（share_receipt_write_failed），请稍后重试', 'share_receipt_write_failed'],
    [
      'an error nested in the message',
      JSON.stringify({ code: 'runtime_error', message: JSON.stringify({ code: 'logout_refused', message: '内层原因' }) }),
      '内层原因', 'runtime_error',
    ],
    ['an error nested under error', '{"code":"outer","error":{"code":"inner","message":"内层原因"}}', '内层原因', 'outer'],
    ['a nested error without any message', '{"error":{"code":"inner","message":""}}', '操作没有完成（inner），请稍后重试', 'inner'],
    ['JSON that is not an object', '[1]', '操作没有完成（[1]），请稍后重试', ''],
    ['broken JSON is text', '{"code":', '操作没有完成（{"code":），请稍后重试', ''],
  ];

  describe.each(UIS)('%s', (_ui, as) => {
    it.each(shapes)('%s', (_name, raw, shown, code) => {
      expect(errorMessage(as(raw))).toBe(shown);
      expect(errorCode(as(raw))).toBe(code);
    });
  });

  it.each([
    ['the place\'s own text comes before the code', '{"code":"share_failed","message":""}', '未知错误', '未知错误'],
    ['the place\'s own text comes before a known code\'s sentence', 'permission_denied', '分享失败，请重试。', '分享失败，请重试。'],
    ['the place\'s own text comes before English', '{"code":"share_failed","message":"upstream 502"}', '分享失败，请重试。', '分享失败，请重试。'],
    ['a message comes before the place\'s text', '{"code":"share_failed","message":"收件人不存在"}', '未知错误', '收件人不存在'],
    ['a known core text comes before the place\'s text', 'Artifact is not a file', '未知错误', '文件已不在本机，可能已被删除或移动'],
    ['nothing at all', '', '未知错误', '未知错误'],
  ])('%s', (_name, raw, fallback, shown) => {
    for (const [, as] of UIS) expect(errorMessage(as(raw), fallback)).toBe(shown);
  });

  it('its own message is Chinese or a known core text\'s sentence, never English', () => {
    expect(ownMessage('not recording')).toBe('当前没有进行中的录音');
    expect(ownMessage('录音目录不可用')).toBe('录音目录不可用');
    expect(ownMessage('timed out connecting')).toBe('');
    expect(ownMessage('permission_denied')).toBe('');
  });

  it('nothing to say is empty text, never "undefined" or "[object Object]"', () => {
    for (const x of [null, undefined, {}, new Error(''), { message: 5 }]) expect(errorMessage(x)).toBe('');
  });
});

describe('a runtime text is cleaned and bounded', () => {
  const BEL = '\u0007';
  it('a 3,000-character refusal with markup, BEL and a right-to-left override', () => {
    const raw = JSON.stringify({ code: 'rename_refused', message: `<b>拒绝</b>${BEL}\u202e倒序${'长'.repeat(3000)}` });
    for (const [, as] of UIS) {
      const shown = errorMessage(as(raw));
      expect(shown.startsWith('<b>拒绝</b>倒序长')).toBe(true);
      expect(Array.from(shown)).toHaveLength(301);
      expect(shown.endsWith('长…')).toBe(true);
    }
  });

  it.each([
    ['line breaks and tabs become one space', '第一行\r\n第二行\t第三行\n\n第四行', '第一行 第二行 第三行 第四行'],
    ['C0, DEL and C1 controls are dropped', '无\u0000法\u001b保\u007f存\u0085了\u009f', '无法保存了'],
    ['direction marks, embeddings, overrides and isolates are dropped',
      '\u200e甲\u200f乙\u202a丙\u202b丁\u202c戊\u202d己\u202e庚\u2066辛\u2067壬\u2068癸\u2069', '甲乙丙丁戊己庚辛壬癸'],
    ['a text of only such characters says nothing', `${BEL}\u202e\n`, ''],
    ['the cut never splits a character outside the BMP', `${'𠀀'.repeat(400)}`, `${'𠀀'.repeat(300)}…`],
    ['a text just at the limit is whole', '满'.repeat(300), '满'.repeat(300)],
  ])('%s', (_name, raw, shown) => {
    for (const [, as] of UIS) expect(errorMessage(as(raw))).toBe(shown);
  });

  it('a code is cleaned and bounded in its sentence too', () => {
    expect(errorMessage({ code: `x_${'y'.repeat(400)}\u202e` })).toBe(`操作没有完成（x_${'y'.repeat(298)}…），请稍后重试`);
  });
});

describe('the core\'s English texts read as sentences by kind', () => {
  // [the core's text, shown]
  const texts: Array<[string, string]> = [
    ['Artifact file is missing', '没有可用的文件路径'],
    ['无法在文件管理器中显示', '没有文件管理器响应'],
    ['Artifact is not a file', '文件已不在本机，可能已被删除或移动'],
    ['Artifact folder is missing', '文件已不在本机，可能已被删除或移动'],
    ['文件或目录不存在：/home/u/.local/share/quor/users/u1/outputs/a.md', '文件已不在本机，可能已被删除或移动'],
    ['Artifact path is not allowed', '文件不在当前用户的工作区内，不能使用'],
    ['Artifact path must be relative to the workspace', '文件不在当前用户的工作区内，不能使用'],
    ['Artifact path escapes its allowed root', '文件不在当前用户的工作区内，不能使用'],
    ['Failed to copy artifact file to clipboard: the clipboard refused the file list', '系统剪贴板没有接受这个文件，请重试'],
    ['Clipboard did not retain the artifact file', '系统剪贴板没有接受这个文件，请重试'],
    ['Not allowed to open path /home/u/x', '不能打开这个位置'],
    ['url not allowed on the configured scope: ftp://example.invalid/a', '这个链接不能交给系统打开'],
    ['plugin:opener|open_url not allowed', '当前窗口不能执行这个操作'],
    ['recording command in progress', '上一个录音操作还没有完成，请稍后再试'],
    ['already recording', '已有录音进行中'],
    ['No microphone found. Check the input device in System Settings.', '没有找到麦克风，请在系统设置中检查输入设备'],
    ['Could not open the microphone: timed out connecting to the sound server', '麦克风无法使用，请检查输入设备后重试'],
    ['This microphone records in a format the app cannot read (sample format s24).', '这个麦克风的录音格式无法读取，请换一个输入设备'],
    ['The recorder stopped unexpectedly and the recording was lost.', '录音意外停止，这段录音没有保存下来'],
    ['Could not reserve the recording file: Permission denied (os error 13)', '录音文件无法保存到录音文件夹，请检查文件夹后重试'],
    ['Could not encode M4A audio: out of memory', '录音文件写入失败，请重试'],
    ['Could not configure PCM input for AAC', '录音文件写入失败，请重试'],
    ['recordings require a current Quor user', '请先登录 Quor，再录音'],
    ['TQ19 data is 41 bytes, not a non-empty multiple of 40.', '录音文件不完整或已损坏（长度不对），无法解码'],
    ['录音设备 data is 41 bytes, not a non-empty multiple of 40.', '录音文件不完整或已损坏（长度不对），无法解码'],
    ['The selected .opus file is an Ogg container, not TQ19 raw Opus.', '这个文件不是录音设备的原始录音格式'],
    ['TQ19 packet 7 could not be decoded: corrupted stream', '录音文件中有无法解码的内容'],
    ['Could not read TQ19 packet 7: failed to fill whole buffer', '录音设备的源文件无法读取'],
    ['TQ19 source is not a file: "/x.opus"', '录音设备的源文件无法读取'],
    ['Could not publish TQ19 WAV "/w/a.wav": Permission denied (os error 13)', '解码后的录音文件无法写入录音文件夹'],
    ['The recordings sources/raw folder cannot traverse a symbolic link.', '解码后的录音文件无法写入录音文件夹'],
    ['TQ19 recording file name is unsafe and was rejected.', '录音文件名不安全，已拒绝'],
    ['TQ19 sent 900 bytes for a 800-byte recording.', '从录音设备传输录音失败，请重试'],
    ["Quor runtime action 'bootstrap' timed out after 120s", '本机运行服务没有及时响应，请稍后重试'],
    ['Quor runtime response owner exited before responding', '本机运行服务没有答复，请稍后重试'],
    // A runtime that is not installed, or that no longer counts anyone signed in: no English, no machine path.
    ['Bundled Quor runtime Node.js is missing: /opt/quor/resources/node/node', 'Quor 没有安装完整，请重新安装 Quor 后再试'],
    ['{"code":"not_authenticated","message":"not authenticated"}', '登录已失效，请重新登录'],
    ['No such file or directory (os error 2)', '文件或文件夹已不在本机'],
    ['Permission denied (os error 13)', '系统拒绝访问这个文件或文件夹'],
    ['Input/output error (os error 5)', '文件操作没有完成（系统错误 5），请稍后重试'],
    // The core's Chinese texts are already sentences; an English reason after their colon reads as its sentence.
    ['只能定位当前用户的录音文件', '只能定位当前用户的录音文件'],
    ['录音中途出错，已保存出错前的部分：the microphone stopped working: Connection refused', '录音中途出错，已保存出错前的部分：麦克风无法使用，请检查输入设备后重试'],
    ['无法暂存「报告.pdf」：Permission denied (os error 13)', '无法暂存「报告.pdf」：系统拒绝访问这个文件或文件夹'],
    ['无法暂存「报告.pdf」：磁盘已满', '无法暂存「报告.pdf」：磁盘已满'],
    ['TQ19 录音完整性检查失败：收到 62440 / 62480 字节，40 字节对齐=true。', 'TQ19 录音完整性检查失败：收到 62440 / 62480 字节，40 字节对齐=true。'],
    // A crashed recording's recovery: the reasons by kind, and never the kept file's hidden path.
    ['the recording file holds no audio', '录音没有录到声音，未能保存'],
    ['the recording file cannot be read: Permission denied (os error 13)', '录音文件无法读取'],
    ['no audio could be recovered from the recording file', '录音文件中的声音无法恢复'],
    ['the audio could not be recovered: invalid AAC frame', '录音文件中的声音无法恢复'],
    ['录音已保留在 /home/u/.local/share/quor/u1/sources/raw/.recording-1797478079-1.m4a.tmp：the recording file holds no audio', '录音已保留在本机：录音没有录到声音，未能保存'],
    ['录音已保留在 /u/raw/.recording-1-1.m4a.tmp：the recording was not finished', '录音已保留在本机：录音没有正常结束'],
    ['录音已保留在 /u/raw/时间：冒号/.recording-1-1.m4a.tmp：recording rename failed after 8 attempts for /u/raw/local 1.m4a: busy', '录音已保留在本机：录音文件无法保存到录音文件夹，请检查文件夹后重试'],
    ['录音已保留在 /u/raw/.recording-1-1-recovered.m4a.tmp：Could not finalize the M4A container: disk full', '录音已保留在本机：录音文件写入失败，请重试'],
    ['录音已保留在 /u/raw/.recording-1-1.m4a.tmp：磁盘已满', '录音已保留在本机：磁盘已满'],
    ['录音已保留在 /u/raw/.recording-1-1.m4a.tmp：something else went wrong', '录音已保留在本机，暂时无法自动处理'],
  ];
  describe.each(UIS)('%s', (_ui, as) => {
    it.each(texts)('%s', (raw, shown) => {
      expect(errorMessage(as(raw))).toBe(shown);
      expect(errorMessage(as(JSON.stringify({ code: 'runtime_error', message: raw })))).toBe(shown);
    });
  });
});

describe('known reason codes read as sentences by kind', () => {
  it.each([
    ['permission_denied', '服务端拒绝了当前账号的访问'],
    ['forbidden', '服务端拒绝了当前账号的访问'],
    ['revoked', '内容已被撤销'],
    ['not_found', '内容已不存在'],
    ['runtime_shutdown_in_progress', 'Quor 正在退出，暂时不能处理新的请求'],
    ['deployment_binding_required', '请先登录企业空间'],
    ['deployment_profile_invalid', '企业空间配置不可用，请重新登录或联系管理员'],
    ['service_credential_verify_failed', '本机保存的登录凭据无法读写'],
    ['service_auth_settings_unsafe', '本机登录设置无法读写'],
    ['quor_version_too_old', '当前 Quor 版本过旧，请先更新'],
    ['model_overloaded', '操作没有完成（model_overloaded），请稍后重试'],
  ])('%s', (code, shown) => {
    for (const [, as] of UIS) {
      expect(errorMessage(as(code))).toBe(shown);
      expect(errorMessage(as(JSON.stringify({ code, message: '' })))).toBe(shown);
    }
    expect(errorMessage({ reason: 'x', code })).toBe(shown);
  });
});

describe('the places that show a failure', () => {
  const EMPTY = '{"code":"x","message":""}';
  const WITH_MESSAGE = '{"code":"logout_refused","message":"运行时拒绝退出"}';

  const classicSignOut = async (raw: string) => {
    const store = new WorkspaceStore({ api: { subscribeSession: () => () => {} } as unknown as DesktopApi, variant: 'classic', log: () => {} });
    const frame = new FrameController(store, { getItem: () => null, setItem: () => {}, removeItem: () => {} }, 1440, async () => { throw raw; });
    frame.openSettings();
    await frame.logout();
    return frame.getState().logoutError;
  };

  const cockpit = async (raw: string) => {
    const fail = async () => { throw raw; };
    const panel = new WorkPanelService({
      listInboxItems: fail, archiveInboxItem: fail, markInboxItemRead: fail, listActionItems: fail,
      getEntryWorkspace: fail, homeBriefFeed: fail, markHomeBriefFeedRead: fail,
    });
    await panel.load({ conversationId: 's1', entry: null, home: false, outputOnly: false });
    return COCKPIT_TEXT.loadFailed(panel.getState().error ?? '');
  };

  // [place, the core's rejection, shown, how the place shows it]
  const places: Array<[string, string, string, (raw: string) => Promise<string | null> | string]> = [
    ['classic 设置 → 账户 sign-out', WITH_MESSAGE, '退出登录失败：运行时拒绝退出', classicSignOut],
    ['classic 设置 → 账户 sign-out', EMPTY, '退出登录失败：操作没有完成（x），请稍后重试', classicSignOut],
    ['classic cockpit', WITH_MESSAGE, '右侧面板加载失败:运行时拒绝退出', cockpit],
    ['classic cockpit', EMPTY, '右侧面板加载失败:操作没有完成（x），请稍后重试', cockpit],
    ['recordings library 分享给同事', '{"code":"share_failed","message":""}', '未知错误', errorText],
    ['recordings library 分享给同事', '{"code":"share_failed","message":"收件人不存在"}', '收件人不存在', errorText],
  ];

  it.each(places)('%s: %s', async (_place, raw, shown, show) => {
    expect(await show(raw)).toBe(shown);
  });
});

describe('code matching still sees the code', () => {
  it.each(UIS)('%s', (_ui, as) => {
    expect(loginErrorText(as('{"code":"account_gateway_not_found","message":"lookup failed"}'))).toBe('没有找到对应的企业空间。');
    expect(loginErrorText(as('{"code":"other","message":""}'))).toBe('登录失败，请稍后重试。');
    expect(completionError(errorDetail(as('{"code":"action_item_state_conflict","message":"冲突"}'))))
      .toBe('检测到内容不同的重复待办，未删除任何内容。请联系支持处理。');
    expect(decisionError(errorCode(as('{"code":"flow_task_not_found","message":""}')))).toBe('任务已失效，请刷新待办后重试');
    expect(previewFailure(as('{"code":"artifact_missing","message":""}'))).toBe(previewFailure('artifact_missing'));
    expect(previewFailure(as('{"code":"artifact_missing","message":""}'))).not.toBe(previewFailure('something else'));
  });
});

describe('why a file was not shown in the file manager', () => {
  const GONE = '文件已不在本机，可能已被删除或移动';
  const OUTSIDE = '文件不在当前用户的工作区内';
  // [the core's rejection, the reason after the place's lead]
  const reasons: Array<[string, string]> = [
    ['无法在文件管理器中显示', '没有文件管理器响应'],
    ['', '没有文件管理器响应'],
    ['Artifact is not a file', GONE],
    ['Artifact folder is missing', GONE],
    ['文件或目录不存在：/home/u/.local/share/quor/users/u1/outputs/a.md', GONE],
    ['录音文件已不在本机，可能已被删除或移动', GONE],
    ['Artifact path is not allowed', OUTSIDE],
    ['Artifact path must be relative to the workspace', OUTSIDE],
    ['Artifact path escapes its allowed root', OUTSIDE],
    ['只能打开 Quor 已收录到本地资料库的文件', OUTSIDE],
    ['只能打开当前用户的录音、纪要或模板目录', OUTSIDE],
    ['只能定位当前用户的录音文件', OUTSIDE],
    ['{"code":"x","message":"无法在文件管理器中显示「周报」：没有文件管理器响应"}', '没有文件管理器响应'],
    ['Permission denied (os error 13)', '系统拒绝访问这个文件或文件夹'],
    ['{"code":"not_found","message":""}', '内容已不存在'],
  ];

  it.each(UIS.flatMap(([ui, as]) => reasons.map(([raw, reason]) => [ui, raw, reason, as] as const)))('%s: %j', (_ui, raw, reason, as) => {
    expect(revealReason(as(raw))).toBe(reason);
  });

  it('the lead comes once', () => {
    expect(OBJECT_TEXT.revealFailed('远航物流历史合同摘要', revealReason('无法在文件管理器中显示')))
      .toBe('无法在文件管理器中显示「远航物流历史合同摘要」：没有文件管理器响应');
  });
});
