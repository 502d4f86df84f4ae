// The browser stand-in's command → action adapter against the samples the
// core's own forwarding test uses: the same action and input, or the same
// argument error, for every sample.
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import { ArgError, readCommandTable, runtimeRequest } from './commandAdapter';

const SAMPLES = resolve(__dirname, '..', '..', 'tests', 'commands', 'forwarded_samples.jsonl');

interface Sample {
  command: string;
  args: Record<string, unknown>;
  action?: string;
  input?: Record<string, unknown>;
  workspace_root?: string;
  err?: string;
  refused_by?: string;
}

const samples: Sample[] = readFileSync(SAMPLES, 'utf8').split('\n').filter((l) => l.trim() !== '').map((l) => JSON.parse(l));
const table = readCommandTable();

describe('command adapter', () => {
  it('reads all 154 commands of the table', () => {
    expect(table.size).toBe(154);
    expect(table.get('quor_poll_session_events')).toEqual({
      name: 'quor_poll_session_events', sync: false, action: 'events',
      args: [{ key: 'sessionId', type: 'string' }, { key: 'cursor', type: 'u64' }],
    });
    expect(table.get('quor_login')?.action).toBeNull();
  });

  it.each(samples.map((s, i) => [i + 1, s.command, s] as const))('sample %i: %s', (_n, command, sample) => {
    const row = table.get(command);
    expect(row, command).toBeDefined();
    // The core's file rules look at the disk; the browser stand-in core only maps arguments.
    if (sample.refused_by === 'file_rules') return;
    if (sample.err !== undefined) {
      expect(() => runtimeRequest(row!, sample.args)).toThrow(ArgError);
      expect(() => runtimeRequest(row!, sample.args)).toThrow(sample.err);
      return;
    }
    const request = runtimeRequest(row!, sample.args);
    expect(request.action).toBe(sample.action);
    const { workspace_root: root, ...input } = request.input;
    expect(input).toEqual(sample.input);
    if (sample.workspace_root !== undefined) expect(root).toBe(sample.workspace_root);
  });

  it('every forwarded command of the table has a sample', () => {
    // The service-auth check sends an empty input of its own.
    const sampled = new Set([...samples.map((s) => s.command), 'quor_validate_service_auth']);
    const missing = [...table.values()].filter((r) => r.action && !sampled.has(r.name)).map((r) => r.name);
    expect(missing).toEqual([]);
  });
});
