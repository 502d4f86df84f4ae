// The rows of "Morvane Plans", as both UIs' panels show them: a spinner
// while the plan runs or a check once completed, its status and progress,
// what it waits for, and 查看, which opens the plan's page; a page that did
// not open says why on its row.
import { Check } from 'lucide-react';
import { useState } from 'react';
import { Icon } from '../ui/Icon';
import { planView, type Plan } from './model';
import { WORKPANEL_TEXT as T } from './strings';

const str = (v: unknown) => (typeof v === 'string' ? v.trim() : '');

export function PlanRows({ plans, openPlan }: {
  plans: readonly Plan[];
  /** Opens a plan's page; the text its row shows when it did not open. */
  openPlan?: (url: string) => Promise<string | null>;
}) {
  const [failure, setFailure] = useState<Record<string, string>>({});
  const view = async (key: string, url: string) => {
    const error = await openPlan!(url);
    setFailure((f) => {
      const { [key]: _gone, ...rest } = f;
      return error ? { ...rest, [key]: error } : rest;
    });
  };
  return (
    <ul className="q-wp-rows" data-testid="plans">
      {plans.map((p, i) => {
        const v = planView(p);
        const key = str(p.plan_id) || String(i);
        const url = str(p.plan_url);
        return (
          <li key={key} className="q-wp-row" data-key={key}>
            {/* The mark goes with the title, which takes the row. */}
            <span className="q-plan-title q-wp-title">
              {v.spinning ? <span className="q-spinner" aria-hidden="true" /> : v.done ? <Icon icon={Check} size="sm" tone="success" label={T.done} /> : null}
              <strong className="q-clamp">{v.title}</strong>
            </span>
            {v.status ? <span className="q-muted q-clamp q-clamp-1" title={v.status}>{v.status}</span> : null}
            {typeof p.progress === 'number' && Number.isFinite(p.progress) ? <span className="q-muted">{Math.round(p.progress)}%</span> : null}
            {v.note ? <span className="q-muted q-clamp" title={v.note}>{v.note}</span> : null}
            {openPlan && url ? <button type="button" className="q-row-action" onClick={() => void view(key, url)}>{T.planView}</button> : null}
            {failure[key] ? <span className="q-error">{failure[key]}</span> : null}
          </li>
        );
      })}
    </ul>
  );
}
