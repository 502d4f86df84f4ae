import { describe, expect, it } from 'vitest';
import { FrameController } from '../classic/frame/controller';
import { COCKPIT_TEXT } from '../classic/cockpit/strings';
import type { DesktopApi } from './desktopApi';
import { errorCode, errorDetail, errorMessage, normalizeCommandError } from './errors';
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
    ['English from the runtime stays its message', 'runtime request timed out', 'runtime request timed out', ''],
    ['JSON with a message', '{"code":"logout_refused","message":"运行时拒绝退出"}', '运行时拒绝退出', 'logout_refused'],
    ['JSON with an empty message', '{"code":"x","message":""}', '操作没有完成（x），请稍后重试', 'x'],
    ['JSON with only a code', ' {"code":"share_failed"} ', '操作没有完成（share_failed），请稍后重试', 'share_failed'],
    ['a bare code', 'service_credential_backend_failed', '操作没有完成（service_credential_backend_failed），请稍后重试', 'service_credential_backend_failed'],
    [
      'an error nested in the message',
      JSON.stringify({ code: 'runtime_error', message: JSON.stringify({ code: 'logout_refused', message: '内层原因' }) }),
      '内层原因', 'runtime_error',
    ],
    ['an error nested under error', '{"code":"outer","error":{"code":"inner","message":"内层原因"}}', '内层原因', 'outer'],
    ['a nested error without any message', '{"error":{"code":"inner","message":""}}', '操作没有完成（inner），请稍后重试', 'inner'],
    ['JSON that is not an object', '[1]', '[1]', ''],
    ['broken JSON is text', '{"code":', '{"code":', ''],
  ];

  describe.each(UIS)('%s', (_ui, as) => {
    it.each(shapes)('%s', (_name, raw, shown, code) => {
      expect(errorMessage(as(raw))).toBe(shown);
      expect(errorCode(as(raw))).toBe(code);
    });
  });

  it.each([
    ['the place\'s own text comes before the code', '{"code":"share_failed","message":""}', '未知错误', '未知错误'],
    ['a message comes before the place\'s text', '{"code":"share_failed","message":"收件人不存在"}', '未知错误', '收件人不存在'],
    ['nothing at all', '', '未知错误', '未知错误'],
  ])('%s', (_name, raw, fallback, shown) => {
    for (const [, as] of UIS) expect(errorMessage(as(raw), fallback)).toBe(shown);
  });

  it('nothing to say is empty text, never "undefined" or "[object Object]"', () => {
    for (const x of [null, undefined, {}, new Error(''), { message: 5 }]) expect(errorMessage(x)).toBe('');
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
