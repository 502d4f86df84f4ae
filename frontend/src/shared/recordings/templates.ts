// The minutes templates: the list the page shows (kept in the service's state),
// the default a recording or upload uses, and the template manager's commands.
import type { TemplateRecord } from './api';
import type { RecordingsHost } from './host';
import { readTemplates, templateWithContent } from './model';
import { TEMPLATE_TEXT } from './strings';
import { cleanText } from '../displayText';

export class RecordingTemplates {
  constructor(
    private readonly host: RecordingsHost,
    private readonly list: () => readonly TemplateRecord[] | null,
    private readonly show: (list: readonly TemplateRecord[]) => void,
  ) {}

  async load(): Promise<readonly TemplateRecord[]> {
    const session = this.host.session();
    const reply = await this.host.api.recordingsTemplates({});
    const list = readTemplates(reply);
    if (session === this.host.session()) this.show(list);
    return list;
  }

  /** Loads the list unless one is known; a failure leaves it unknown. */
  async ensureLoaded(): Promise<void> {
    if (!this.list()?.length) await this.load().catch(() => []);
  }

  /** The template marked default, else the first; null when none is known. */
  defaultId(): string | null {
    const list = this.list() ?? [];
    return (list.find((t) => t.isDefault) ?? list[0])?.id ?? null;
  }

  /** One template with its text. */
  async read(templateId: string) {
    return templateWithContent(await this.host.api.recordingsTemplates({ template_id: templateId }), TEMPLATE_TEXT.readFailed);
  }

  /** Saves the text as it reads: controls and direction characters typed or pasted in are not kept. */
  async save(templateId: string, content: string) {
    return templateWithContent(await this.host.api.recordingsTemplates({ template_id: templateId, content: cleanText(content) }), TEMPLATE_TEXT.saveFailed);
  }

  async setDefault(templateId: string) {
    const t = templateWithContent(await this.host.api.recordingsTemplates({ template_id: templateId, set_default: true }), TEMPLATE_TEXT.setDefaultFailed);
    await this.load().catch(() => undefined);
    return t;
  }

  async create(name: string) {
    const t = templateWithContent(await this.host.api.recordingsTemplates({ create_name: name }), TEMPLATE_TEXT.createFailed);
    await this.load().catch(() => undefined);
    return t;
  }
}
