import { errorMessage } from './errors';
import { LOGIN_ERROR_ROWS, LOGIN_TEXT } from './strings/login';

const CJK = /[\u4E00-\u9FFF\u3400-\u4DBF\uF900-\uFAFF]/g;

export function stripCjk(value: string): string {
  return value.replace(CJK, '');
}

export function loginErrorText(error: unknown): string {
  const text = errorMessage(error);
  for (const [keys, shown] of LOGIN_ERROR_ROWS) {
    if (keys.some((k) => text.includes(k))) return shown;
  }
  return text || LOGIN_TEXT.fallbackError;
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
