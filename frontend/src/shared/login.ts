import { errorDetail, errorMessage } from './errors';
import { LOGIN_ERROR_ROWS, LOGIN_TEXT } from './strings/login';

const CJK = /[\u4E00-\u9FFF\u3400-\u4DBF\uF900-\uFAFF]/g;

export function stripCjk(value: string): string {
  return value.replace(CJK, '');
}

export function loginErrorText(error: unknown): string {
  const detail = errorDetail(error);
  for (const [keys, shown] of LOGIN_ERROR_ROWS) {
    if (keys.some((k) => detail.includes(k))) return shown;
  }
  return errorMessage(error, LOGIN_TEXT.fallbackError);
}

export function setupPayload(form: { name: string; role: string; unit: string; company: string; prompt: string }) {
  return {
    display_name: form.name.trim(),
    role: form.role,
    operating_unit_name: form.unit.trim() || '个人工作台',
    company_name: form.company.trim() || '我的公司',
    profile_prompt: form.prompt.trim(),
  };
}

/**
 * The project folders the set-up creates, as the form stands: the company
 * project, the operating unit inside it and the user's own folder (a blank
 * field shows the default the set-up will use).
 */
export function setupFolders(form: { name: string; unit: string; company: string }): Array<{ kind: 'company' | 'unit' | 'personal'; name: string }> {
  const p = setupPayload({ ...form, role: '', prompt: '' });
  return [
    { kind: 'company', name: p.company_name },
    { kind: 'unit', name: p.operating_unit_name },
    { kind: 'personal', name: p.display_name },
  ];
}
