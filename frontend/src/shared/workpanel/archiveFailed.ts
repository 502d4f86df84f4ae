// The inbox row whose archive failed says so beside the row for a moment, in
// both UIs' inbox lists.
import { useEffect } from 'react';
import type { WorkPanelService } from './service';

export const ARCHIVE_FAILED_MS = 1800;

export function useArchiveFailedClears(service: WorkPanelService, failed: string | null): void {
  useEffect(() => {
    if (!failed) return;
    const t = setTimeout(() => service.clearArchiveFailed(), ARCHIVE_FAILED_MS);
    return () => clearTimeout(t);
  }, [failed, service]);
}
