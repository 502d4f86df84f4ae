import { describe, expect, it } from 'vitest';
import { aggregateOf } from '../../shared/objects/model';
import { backLabel, evidenceLists, nothingFound, trailParts, workbenchKey } from './model';
import { runtimeText } from '../../shared/displayText';

describe('workbench identity', () => {
  const base = {
    screen: 'intake' as const,
    deploymentBinding: { status: 'bound', deployment_id: 'dep', company_slug: 'acme', config_revision: 7 },
    setupState: { current_company_slug: 'acme-east' },
    profile: { user_id: 'u1', auth_user_id: 'a1' },
  };

  it.each([
    ['bound', base, '["bound","dep","acme","7","acme-east","u1","a1"]'],
    ['legacy', { ...base, deploymentBinding: { status: 'legacy-root' } }, '["legacy-root","acme-east","u1","a1"]'],
    ['unbound', { ...base, deploymentBinding: { status: 'unbound' } }, null],
    ['off the home screen', { ...base, screen: 'run' as const }, null],
    ['signed out', { ...base, profile: null }, null],
    ['no binding yet', { ...base, deploymentBinding: null }, null],
  ])('%s', (_n, state, key) => expect(workbenchKey(state)).toBe(key));

  it('another company gives another key', () => {
    expect(workbenchKey({ ...base, setupState: { current_company_slug: 'other' } })).not.toBe(workbenchKey(base));
  });
});

describe('trail', () => {
  it('up to four earlier queries are all links, each reopening with those before it', () => {
    expect(trailParts(['a', 'b'], 'c')).toEqual([
      { kind: 'link', label: 'a', step: 'a', trail: [] },
      { kind: 'link', label: 'b', step: 'b', trail: ['a'] },
      { kind: 'current', query: 'c' },
    ]);
    expect(trailParts([], 'c')).toEqual([{ kind: 'current', query: 'c' }]);
  });

  it('five earlier queries: the first, an ellipsis naming the hidden ones, the last two', () => {
    expect(trailParts(['a', 'b', 'c', 'd', 'e'], 'f')).toEqual([
      { kind: 'link', label: 'a', step: 'a', trail: [] },
      { kind: 'ellipsis', tooltip: 'b › c' },
      { kind: 'link', label: 'd', step: 'd', trail: ['a', 'b', 'c'] },
      { kind: 'link', label: 'e', step: 'e', trail: ['a', 'b', 'c', 'd'] },
      { kind: 'current', query: 'f' },
    ]);
  });

  it('a step that had one object open is named by that object, hidden or shown', () => {
    const object = (id: string, name: string) => ({ object_ref: { type: 'project', id, binding_digest: 'd' }, display_name: runtimeText(name) });
    const trail = ['远航物流', object('p1', '仓储调度项目'), 'b', 'c', object('p2', '二期')];
    expect(trailParts(trail, 'f')).toEqual([
      { kind: 'link', label: '远航物流', step: '远航物流', trail: [] },
      { kind: 'ellipsis', tooltip: '仓储调度项目 › b' },
      { kind: 'link', label: 'c', step: 'c', trail: trail.slice(0, 3) },
      { kind: 'link', label: '二期', step: trail[4], trail: trail.slice(0, 4) },
      { kind: 'current', query: 'f' },
    ]);
  });

  it('the back button names what it does', () => {
    expect(backLabel(['a'])).toBe('返回上一对象');
    expect(backLabel([])).toBe('返回');
  });
});

describe('local evidence', () => {
  const items = (n: number) => Array.from({ length: n }, (_, i) => ({ id: `x${i}`, title: `t${i}` }));

  it('lists only what came back, in order, with a partial count when the totals say more', () => {
    const result = aggregateOf({ sessions: items(3), materials: [], artifacts: items(2), actions: items(1), totals: { sessions: 12, artifacts: 2 } });
    expect(evidenceLists(result)).toEqual([
      { name: 'sessions', label: '会话', count: '前 3 · 共 12' },
      { name: 'artifacts', label: '产出', count: '2' },
      { name: 'actions', label: '行动', count: '1' },
    ]);
  });

  it.each([
    ['an empty reply', { loading: false, error: null, result: aggregateOf({}) }, false, true],
    ['still loading', { loading: true, error: null, result: null }, false, false],
    ['a failed search', { loading: false, error: 'x', result: null }, false, false],
    ['a matching entry', { loading: false, error: null, result: aggregateOf({}) }, true, false],
    ['a failed action list', { loading: false, error: null, result: aggregateOf({ actions_error: '超时' }) }, false, false],
    ['some sessions', { loading: false, error: null, result: aggregateOf({ sessions: items(1) }) }, false, false],
  ])('nothing found with %s', (_n, state, entry, expected) => expect(nothingFound(state, entry)).toBe(expected));
});
