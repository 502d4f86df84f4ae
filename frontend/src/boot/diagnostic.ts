// The boot diagnostic page, built from text nodes only so no error text can
// become markup.
import { BOOT_TEXT } from './strings';

export function errorText(error: unknown): string {
  if (error instanceof Error) {
    return `${error.name}: ${error.message}\n${error.stack ?? ''}`.trim();
  }
  if (error === null || error === undefined) return '';
  if (typeof error === 'object') return jsonText(error);
  return String(error as string | number | boolean | bigint | symbol);
}

/** A thrown object that is no error, written out as JSON where it can be (its fields say more than "[object Object]"). */
function jsonText(value: object): string {
  try {
    return JSON.stringify(value) ?? '';
  } catch {
    return Object.prototype.toString.call(value);
  }
}

type Style = Partial<Record<string, string>>;

function el(tag: string, style: Style, text?: string): HTMLElement {
  const node = document.createElement(tag);
  Object.assign(node.style, style);
  if (text !== undefined) node.appendChild(document.createTextNode(text));
  return node;
}

export const FONT_STACK = "-apple-system, BlinkMacSystemFont, 'Segoe UI', sans-serif";

export function buildDiagnostic(title: string, error: unknown): HTMLElement {
  const page = el('div', {
    display: 'grid', placeItems: 'center', minHeight: '100%', height: '100%', boxSizing: 'border-box',
    background: '#f8fafc', color: '#334155', fontFamily: FONT_STACK, padding: '24px',
  });
  page.setAttribute('data-testid', 'boot-diagnostic');
  const card = el('div', {
    width: 'min(520px, 100%)', border: '1px solid #e2e8f0', borderRadius: '18px', background: '#ffffff',
    boxShadow: '0 18px 48px rgba(15, 23, 42, 0.08)', padding: '24px', boxSizing: 'border-box',
  });
  card.appendChild(el('div', { fontSize: '12px', color: '#64748b', marginBottom: '8px' }, BOOT_TEXT.diagnosticKicker));
  card.appendChild(el('h1', { fontSize: '20px', color: '#0f172a', margin: '0' }, title));
  card.appendChild(el('p', { fontSize: '13px', lineHeight: '1.7', color: '#475569', marginTop: '12px', marginBottom: '0' }, BOOT_TEXT.diagnosticHelp));
  const text = errorText(error);
  if (text !== '') {
    card.appendChild(el('pre', {
      marginTop: '16px', marginBottom: '0', maxHeight: '180px', overflow: 'auto', whiteSpace: 'pre-wrap', wordBreak: 'break-word',
      borderRadius: '12px', background: '#0f172a', color: '#e2e8f0', padding: '12px', fontSize: '11px', lineHeight: '1.5',
    }, text));
  }
  page.appendChild(card);
  return page;
}

export function showDiagnostic(root: HTMLElement | null, title: string, error: unknown): void {
  if (!root) return;
  root.replaceChildren(buildDiagnostic(title, error));
}
