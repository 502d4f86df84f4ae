// Every text of the feature string modules is present and every placeholder
// is filled: a function given sample values yields text without "undefined".
import { describe, expect, it } from 'vitest';
import { FRAME_TEXT } from '../classic/frame/strings';
import { DETAIL_LINES, HOME_TEXT } from '../classic/home/strings';
import { SEARCH_CATEGORY, SIDEBAR_TEXT } from '../classic/sidebar/strings';
import { ANSWER_TEXT } from '../shared/answer/strings';
import { COMPOSER_TEXT } from '../shared/composer/strings';
import { CONVERSATION_TEXT } from '../shared/conversation/strings';
import { FEEDBACK_TEXT } from '../shared/feedback/strings';
import { OBJECT_TEXT, PROJECT_LINE_TEXT, RELATION_TEXT } from '../shared/objects/strings';
import { SESSION_LIST_TEXT } from '../shared/sessionList/strings';
import { SETTINGS_TEXT } from '../shared/settings/strings';
import {
  COLLEAGUE_SHARE_TEXT, DEGRADED_REASON, HOTWORD_TEXT, JOB_STATUS_LABEL, JOB_TEXT, REC_TEXT, SYNC_TEXT,
} from '../shared/recordings/strings';
import { CARD_TEXT } from '../upgrade/recordings/strings';
import { SHARE_TEXT } from '../shared/share/strings';
import { LAYOUT_TEXT } from '../upgrade/layout/strings';
import { SEARCH_TEXT, SCOPE, TYPE_LABEL } from '../upgrade/search/strings';
import { INTERIM_TEXT, SHELL_TEXT } from '../upgrade/shell/strings';
import { RAIL_TEXT } from '../upgrade/rail/strings';
import { UI_TEXT } from '../shared/ui/strings';
import { START_TEXT } from '../shared/startPage/strings';
import { PREPARATION_TEXT } from '../shared/preparation/strings';
import { MATERIALS_TEXT } from '../shared/materials/strings';
import { SECTIONS_TEXT } from '../shared/settingsSections/strings';
import { OVERVIEW_TEXT } from '../shared/overview/strings';
import { REVIEW_TEXT, S2M_TEXT } from '../shared/s2m/strings';
import { FLOW_TEXT, TODO_TEXT } from '../shared/todo/strings';
import { TIME_TEXT } from '../shared/time/strings';
import { PREVIEW_ERRORS, WORKPANEL_TEXT } from '../shared/workpanel/strings';
import { COCKPIT_TEXT } from '../classic/cockpit/strings';
import { WORKBENCH_TEXT } from '../classic/workbench/strings';
import { PAGE_TEXT as RECORDINGS_PAGE_TEXT } from '../classic/recordings/strings';
import { ERROR_TEXT } from '../shared/strings/errors';

const MODULES: Record<string, unknown> = {
  FRAME_TEXT, DETAIL_LINES, HOME_TEXT, SEARCH_CATEGORY, SIDEBAR_TEXT,
  ANSWER_TEXT, COMPOSER_TEXT, CONVERSATION_TEXT, FEEDBACK_TEXT, SESSION_LIST_TEXT, SETTINGS_TEXT, SHARE_TEXT, LAYOUT_TEXT, SEARCH_TEXT, SCOPE, TYPE_LABEL, SHELL_TEXT, INTERIM_TEXT, RAIL_TEXT, UI_TEXT,
  OBJECT_TEXT, PROJECT_LINE_TEXT, RELATION_TEXT,
  START_TEXT, PREPARATION_TEXT, MATERIALS_TEXT, SECTIONS_TEXT,
  OVERVIEW_TEXT, REVIEW_TEXT, S2M_TEXT, FLOW_TEXT, TODO_TEXT, TIME_TEXT, PREVIEW_ERRORS, WORKPANEL_TEXT,
  COCKPIT_TEXT, WORKBENCH_TEXT, RECORDINGS_PAGE_TEXT, ERROR_TEXT,
  REC_TEXT, JOB_STATUS_LABEL, DEGRADED_REASON, JOB_TEXT, HOTWORD_TEXT, COLLEAGUE_SHARE_TEXT, SYNC_TEXT, CARD_TEXT,
};

/** Problems of one module: empty texts, and placeholders left unfilled or unused. */
function problems(value: unknown, path: string, out: string[]): void {
  if (typeof value === 'string') {
    if (value.trim() === '') out.push(`${path} is empty`);
  } else if (typeof value === 'function') {
    const args = Array.from({ length: value.length }, (_, i) => (i % 2 === 0 ? `«${i}»` : 30 + i));
    const text = String((value as (...a: unknown[]) => unknown)(...args));
    if (/undefined|NaN|\$\{|\[object /.test(text)) out.push(`${path}() gives ${text}`);
    for (const a of args) if (!text.includes(String(a))) out.push(`${path}() drops ${String(a)}`);
  } else if (value && typeof value === 'object') {
    for (const [k, v] of Object.entries(value)) problems(v, `${path}.${k}`, out);
  } else out.push(`${path} is ${String(value)}`);
}

describe('feature strings', () => {
  it.each(Object.entries(MODULES))('%s', (name, module) => {
    const out: string[] = [];
    problems(module, name, out);
    expect(out).toEqual([]);
  });
});
