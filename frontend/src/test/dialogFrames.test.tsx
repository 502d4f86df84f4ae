// @vitest-environment jsdom
// Every dialog, sheet and drawer closes from one place: the last control of
// the head at its top, drawn by the shared frame, named as the frame was told.
// None brings a second close control of its own (an icon in a corner, a 关闭
// at the foot).
import { act, cleanup, fireEvent, render } from '@testing-library/react';
import type { ReactElement } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { AllTodosDialog } from '../classic/cockpit/AllTodosDialog';
import { ConfirmDialog } from '../classic/sidebar/Dialogs';
import { HotwordsDialog } from '../shared/recordings/HotwordsDialog';
import { TemplateManager } from '../shared/recordings/TemplateManager';
import { ShareDialogView, type ShareApi } from '../shared/share/ShareDialogView';
import { PendingDrawer } from '../shared/todo/PendingDrawer';
import { CentreDetailSheet } from '../shared/ui/CentreDetailSheet';
import { Dialog } from '../shared/ui/Dialog';
import { NameDialog } from '../shared/ui/NameDialog';
import { UpdatePrompt } from '../shared/ui/UpdatePrompt';
import type { UpdateController } from '../shared/updates/updateController';
import { PreviewSheet } from '../shared/workpanel/PreviewSheet';

afterEach(cleanup);

const never = () => new Promise<never>(() => {});
const shareApi = new Proxy({}, { get: () => never }) as ShareApi;
const todos = { listActionItems: async () => ({ items: [] }), updateActionItemStatus: async () => ({}) };
const templates = { load: async () => [], read: never, save: never, setDefault: never, create: never };
const update = (dismiss: () => void) => {
  const state = { status: 'available', update: { currentVersion: '1.0.0', version: '1.1.0', notes: '修复' }, policy: null, message: null, progress: null };
  return { getState: () => state, subscribe: () => () => {}, dismiss } as unknown as UpdateController;
};

// [what, the close control's label, where the frame is, the frame as rendered with its close handler]
const FRAMES: Array<[string, string, string, (onClose: () => void) => ReactElement]> = [
  ['a plain dialog', '关闭', '[role=dialog]', (c) => <Dialog title="说明" onClose={c}>正文</Dialog>],
  ['a dialog with actions', '关闭', '[role=dialog]', (c) => <NameDialog title="重命名对话" placeholder="名称" onConfirm={async () => {}} onClose={c} />],
  ['a delete confirmation', '关闭', '[role=dialog]', (c) => <ConfirmDialog title="删除对话" body="删除后不可恢复" confirm="删除" onConfirm={async () => {}} onClose={c} />],
  ['the share link dialog', '关闭', '[role=dialog]', (c) => <ShareDialogView target={{ kind: 'answer', session_id: 's', message_id: 'm' }} api={shareApi} onClose={c} />],
  ['all to-dos (its only action was 关闭 at the foot)', '关闭', '[role=dialog]', (c) => <AllTodosDialog api={todos} revision={0} openConversationId={null} onRevision={() => {}} onJump={() => {}} onClose={c} />],
  ['personal hot words', '关闭个人热词', '[role=dialog]', (c) => <HotwordsDialog api={{ recordingsHotwords: async () => ({ hotwords: [] }), recordingsSaveHotwords: async () => ({}) }} onClose={c} />],
  ['the update prompt', '暂不更新', '[role=dialog]', (c) => <UpdatePrompt controller={update(c)} required={false} busy={false} onInstall={() => {}} />],
  ['a centre detail sheet', '关闭详情', '[role=dialog]', (c) => <CentreDetailSheet title="详情" onClose={c}>正文</CentreDetailSheet>],
  ['a centre detail sheet named by its owner', '关闭简报', '[role=dialog]', (c) => <CentreDetailSheet title="经营简报" closeLabel="关闭简报" onClose={c}>正文</CentreDetailSheet>],
  ['the pending to-dos drawer', '关闭', '.q-drawer', (c) => <PendingDrawer api={todos} revision={0} conversationId={null} onRevision={() => {}} onBack={() => {}} onClose={c} />],
  ['the preview sheet', '返回文件列表', '.q-preview-sheet', (c) => <PreviewSheet title="回顾.md" preview={{ status: 'ready', content: { kind: 'markdown', body: '# 回顾' } }} allowSystemOpen onSystemOpen={() => {}} onClose={c} />],
  ['the minutes templates', '关闭纪要模板', '[data-testid=template-manager]', (c) => <TemplateManager rec={{ templates }} onClose={c} />],
];

describe('the close control of every dialog frame', () => {
  it.each(FRAMES)('%s: one, at the end of the head, named "%s"', async (_, label, where, frame) => {
    const onClose = vi.fn();
    await act(async () => { render(frame(onClose)); });
    const box = document.querySelector<HTMLElement>(where)!;
    const head = box.firstElementChild!;
    const closers = [...box.querySelectorAll('[data-frame-close]')];
    expect(closers).toHaveLength(1);
    const close = closers[0] as HTMLButtonElement;
    expect([head.tagName, head.lastElementChild === close, close.getAttribute('aria-label') ?? close.textContent]).toEqual(['HEADER', true, label]);
    // No other control closes the frame or calls itself a close control.
    const others = [...box.querySelectorAll('button')].filter((b) => b !== close);
    expect(others.filter((b) => /^(关闭|×|✕)/.test(b.getAttribute('aria-label') ?? b.textContent ?? ''))).toEqual([]);
    fireEvent.click(close);
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});
