// The icon of a row by the kind of file it holds: an output, an inbox item.
import { FileArchive, FileAudio, FileChartColumn, FileImage, FileSpreadsheet, FileText, type LucideIcon } from 'lucide-react';
import type { InboxIcon } from './model';

const ICONS: Record<InboxIcon, LucideIcon> = {
  spreadsheet: FileSpreadsheet, pdf: FileImage, audio: FileAudio, archive: FileArchive, report: FileChartColumn, document: FileText,
};

export function KindIcon({ kind }: { kind: InboxIcon }) {
  const Icon = ICONS[kind] ?? FileText;
  return <Icon className="q-kind-icon" data-kind={kind} size={16} aria-hidden="true" />;
}
