// Replies to actions that replace or add an item of a shown list (a
// notification opened, a session renamed or changed by an event) pass the
// list's own reader: every text the list's reader names as shown, planted
// hostile in the reply, comes out of the merge with its words only.
import { describe, expect, it, vi } from 'vitest';
import type { DesktopApi } from './desktopApi';
import { reduceEvents } from './reducer';
import { SESSION_SHOWN } from './sessionFilter';
import type { Rec, ShownFields } from './shape';
import { NOTIFICATION_SHOWN } from './todo/model';
import { TodoPageService } from './todo/page';
import { WorkspaceStore } from './workspaceStore';
import { asBody, asLine, at, plant } from '../test/hostileFields';

/** Each merge: the list's shown fields, what a record needs to be kept at all, and the item as the list holds it after the merge. */
const MERGES: Array<[string, ShownFields, Rec, (reply: Rec) => Promise<unknown>]> = [
  ['a notification opened (its mark-read reply)', NOTIFICATION_SHOWN, { notification_id: 'n1', unread: false }, async (reply) => {
    const page = new TodoPageService({
      listActionItems: async () => [], listBusinessFlows: async () => [], archiveNotification: async () => null, updateActionItemStatus: async () => null,
      listNotifications: async () => [{ notification_id: 'n1', title: '续约提醒', unread: true }],
      markNotificationRead: async () => ({ ok: true, notification: reply }),
    }, () => {});
    await page.load();
    await vi.waitFor(() => expect(page.getState().notifications).toHaveLength(1));
    await page.openNotification(page.getState().notifications[0]);
    return page.getState().notifications[0];
  }],
  ['a session renamed (its rename reply)', SESSION_SHOWN, { session_id: 's1', updatedAt: '2' }, async (reply) => {
    const api = { subscribeSession: () => () => {}, renameSession: async () => reply, getSessionSnapshot: async () => null };
    const store = new WorkspaceStore({ api: api as unknown as DesktopApi, variant: 'classic', log: () => {} });
    store.openSnapshot({ session: { session_id: 's1', updatedAt: '1' } });
    store.startNewSession();
    await store.renameSession('s1', '新名字');
    return store.getState().sessions.find((s) => s.session_id === 's1');
  }],
  ['a session changed by an event', SESSION_SHOWN, { session_id: 's1', updatedAt: '2' }, async (reply) =>
    reduceEvents({ sessions: [], activeSnapshot: null }, [{ type: 'session.status_changed', session: reply }], { now: () => 0, developerMode: () => false })
      .sessions[0]],
];

describe('replies merged into shown lists', () => {
  it.each(MERGES)('%s: every shown text keeps its words only', async (_name, fields, base, merge) => {
    const { value, planted } = plant(fields, base);
    const merged = await merge(value);
    expect(merged).toBeDefined();
    for (const p of planted) expect([p.path.join('.'), at(merged, p.path)]).toEqual([p.path.join('.'), p.kind === 'line' ? asLine(p.tag) : asBody(p.tag)]);
  });

  it('a mark-read reply naming another notification, or none, leaves the row as the list had it', async () => {
    for (const notification of [{ notification_id: 'n2', title: '别的' }, { title: '没有编号' }, '已读']) {
      const page = new TodoPageService({
        listActionItems: async () => [], listBusinessFlows: async () => [], archiveNotification: async () => null, updateActionItemStatus: async () => null,
        listNotifications: async () => [{ notification_id: 'n1', title: '续约提醒', unread: true }],
        markNotificationRead: async () => ({ notification }),
      }, () => {});
      await page.load();
      await vi.waitFor(() => expect(page.getState().notifications).toHaveLength(1));
      await page.openNotification(page.getState().notifications[0]);
      expect(page.getState().notifications).toEqual([{ notification_id: 'n1', title: '续约提醒', unread: true }]);
    }
  });
});
