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
