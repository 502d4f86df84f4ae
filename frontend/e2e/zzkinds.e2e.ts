import { it } from 'vitest';
import { worldCore } from './scenarios/world';
import { PREVIEW } from './scenarios/world';
import { COMMAND_ROWS } from '../src/shared/desktopApi';
it('kinds', async () => {
  const core = await worldCore({ signedIn: PREVIEW.identifier, timeScale: 0.01 });
  const out: string[] = [];
  const skip = new Set(['quor_logout', 'quor_recording_start', 'quor_switch_user', 'quor_switch_company', 'quor_delete_session']);
  for (const row of COMMAND_ROWS) {
    if (skip.has(row.command)) { out.push(`${row.method} SKIP`); continue; }
    const r = await Promise.race([core.handle(row.command, '{}'), new Promise((ok) => setTimeout(() => ok({ ok: false, error: 'timeout' }), 3000))]) as any;
    const v = r.value;
    const kind = !r.ok ? `ERR ${String(r.error).slice(0, 60)}` : v === null ? 'null' : Array.isArray(v) ? `list(${v.length}) ${v.length ? typeof v[0] : ''}` : typeof v === 'object' ? `record ${Object.keys(v).slice(0, 6).join(',')}` : `${typeof v} ${String(v).slice(0, 40)}`;
    out.push(`${row.method} ${kind}`);
  }
  console.log(out.join('\n'));
  core.world?.dispose();
}, 300000);
