import { describe, expect, it, vi } from 'vitest';
import { WorkPanelService, type WorkPanelApi } from './service';

describe('the work panel\'s follow-ups', () => {
  it('are counted only once their list has answered, for each context anew', async () => {
    const held: Array<(v: unknown) => void> = [];
    const api = {
      listActionItems: vi.fn(() => new Promise((resolve) => { held.push(resolve); })),
      getEntryWorkspace: vi.fn(async () => null),
      listInboxItems: vi.fn(async () => []),
      getHomeBriefFeed: vi.fn(async () => null),
    } as unknown as WorkPanelApi;
    const service = new WorkPanelService(api);
    const context = (conversationId: string) => ({ conversationId, entry: null, home: false, outputOnly: false });
    const first = service.load(context('s1'));
    expect(service.getState().itemsRead).toBe(false);
    held[0]({ items: [{ id: 'a', status: 'pending' }] });
    await first;
    expect(service.getState()).toMatchObject({ itemsRead: true, items: [{ id: 'a' }] });
    const second = service.load(context('s2'));
    expect(service.getState()).toMatchObject({ itemsRead: false, items: [] });
    held[1]({ items: [] });
    await second;
    expect(service.getState().itemsRead).toBe(true);
  });
});

describe('an inbox row whose archive failed', () => {
  const api = (archive: () => Promise<unknown>) => ({
    listInboxItems: vi.fn(async () => ({ items: [{ id: 'a', rel_path: 'a.md', source_id: 's' }, { id: 'b', rel_path: 'b.md', source_id: 's' }] })),
    archiveInboxItem: vi.fn(archive),
    markInboxItemRead: vi.fn(async () => ({ ok: true })),
    listActionItems: vi.fn(async () => ({ items: [] })),
    getEntryWorkspace: vi.fn(async () => null),
    homeBriefFeed: vi.fn(async () => null),
    markHomeBriefFeedRead: vi.fn(async () => null),
  }) as WorkPanelApi;
  const home = { conversationId: null, entry: null, home: true, outputOnly: false };
  const row = (service: WorkPanelService, key: string) => service.getState().inbox.find((i) => i.rel_path === key)!;

  it.each([
    ['archiving another row', async (s: WorkPanelService) => { await s.archive(row(s, 'b.md')); }, 'b.md'],
    ['opening the row', async (s: WorkPanelService) => { await s.markRead(row(s, 'a.md')); }, null],
    ['a sync that reads the inbox afresh', async (s: WorkPanelService) => { s.synced(); await Promise.resolve(); }, null],
  ] as const)('says so until the user acts: %s', async (_, act, after) => {
    const service = new WorkPanelService(api(async () => { throw new Error('没有这条收件'); }));
    await service.load(home);
    await service.archive(row(service, 'a.md'));
    // The list read again after the failure keeps it.
    expect(service.getState()).toMatchObject({ archiveFailed: 'a.md' });
    await act(service);
    expect(service.getState().archiveFailed).toBe(after);
  });
});
