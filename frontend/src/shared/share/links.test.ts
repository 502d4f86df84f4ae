import { describe, expect, it } from 'vitest';
import { IdentityResets } from '../uiRuntime';
import { shareLinksFor } from './links';
import type { ShareTarget } from './model';

const output: ShareTarget = { kind: 'artifact', session_id: 's1', artifact_id: 'a1' };
const sameIdElsewhere: ShareTarget = { kind: 'artifact', session_id: 's2', artifact_id: 'a1' };

describe('the page\'s share links', () => {
  it('are kept per shared thing, dropped when revoked, and emptied for another identity', () => {
    const identity = new IdentityResets();
    identity.follow('ann');
    const page = { identity };
    const links = shareLinksFor(page);
    expect(shareLinksFor(page)).toBe(links);
    links.set(output, 'https://share/x');
    expect(Object.values(links.getState().links)).toEqual(['https://share/x']);
    links.set(sameIdElsewhere, 'https://share/y');
    links.drop(sameIdElsewhere);
    expect(Object.values(links.getState().links)).toEqual(['https://share/x']);
    identity.follow('bob');
    expect(links.getState().links).toEqual({});
  });
});
