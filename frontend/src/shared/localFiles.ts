// Local-file functions that screens call beside desktopApi.
import { encodeBase64 } from './base64';
import { convertFileSrc, getIpc } from './bridge';

export async function openLocalFile(path: string): Promise<void> {
  const ipc = getIpc();
  if (!ipc) {
    console.info('[local-file] open is only available in Quor Desktop:', path);
    return;
  }
  await ipc.invoke('quor_open_local_file', { path });
}

export async function revealLocalFile(path: string): Promise<{ status: 'revealed' | 'folder_opened' }> {
  const ipc = getIpc();
  if (!ipc) return { status: 'folder_opened' };
  const reply = (await ipc.invoke('quor_reveal_local_file', { path })) as { status?: unknown } | null;
  return { status: reply?.status === 'revealed' ? 'revealed' : 'folder_opened' };
}

export async function pickSourceFiles(options: { title?: string; filterName?: string; extensions?: string[] } = {}): Promise<unknown> {
  const ipc = getIpc();
  if (!ipc) return null;
  return ipc.invoke('quor_pick_source_files', { title: options.title, filterName: options.filterName, extensions: options.extensions });
}

export function revealLabel(userAgent: string = typeof navigator !== 'undefined' ? navigator.userAgent : ''): string {
  return /Mac/i.test(userAgent) ? '在 Finder 中显示' : '在 文件管理器 中显示';
}

export interface ClipboardFileRecord {
  id: string;
  name: string;
  mime_type?: string;
  bytes: string;
}

export function clipboardFileId(file: { name?: string; size: number; type?: string; lastModified?: number }): string {
  const raw = ['source', file.name || 'clipboard', String(file.size), file.type || 'file', String(file.lastModified || 0)].join('-');
  return raw.replace(/[^A-Za-z0-9]/g, '_');
}

export async function clipboardFileRecord(file: File): Promise<ClipboardFileRecord> {
  const bytes = new Uint8Array(await file.arrayBuffer());
  const record: ClipboardFileRecord = {
    id: clipboardFileId(file),
    name: file.name || 'clipboard-file',
    bytes: encodeBase64(bytes),
  };
  if (file.type) record.mime_type = file.type;
  return record;
}

/** Files up to this many bytes share a call; a larger one travels alone. */
export const STAGE_BATCH_BYTES = 4 * 1024 * 1024;

export function stagingBatches<T extends { size: number }>(files: T[], limit = STAGE_BATCH_BYTES): T[][] {
  const batches: T[][] = [];
  let current: T[] = [];
  let size = 0;
  for (const file of files) {
    if (current.length > 0 && (size + file.size > limit || file.size > limit)) {
      batches.push(current);
      current = [];
      size = 0;
    }
    current.push(file);
    size += file.size;
    if (file.size > limit) {
      batches.push(current);
      current = [];
      size = 0;
    }
  }
  if (current.length > 0) batches.push(current);
  return batches;
}

/**
 * Stages pasted or dropped files. Bytes travel as Base64 text; large files go
 * one per call and the staged records are joined in order. The first failing
 * call rejects the whole operation with its text.
 */
export async function stageClipboardFiles(files: File[], batchBytes = STAGE_BATCH_BYTES): Promise<unknown[] | null> {
  const ipc = getIpc();
  if (!ipc || files.length === 0) return null;
  const staged: unknown[] = [];
  for (const batch of stagingBatches(files, batchBytes)) {
    const records = await Promise.all(batch.map(clipboardFileRecord));
    const reply = await ipc.invoke('quor_stage_clipboard_source_files', { files: records });
    if (Array.isArray(reply)) staged.push(...reply);
  }
  return staged;
}

export async function authorizeLocalMedia(path: string): Promise<string> {
  const ipc = getIpc();
  if (!ipc) throw new Error('当前环境不支持播放本机录音');
  const reply = await ipc.invoke('quor_authorize_local_media', { path });
  const allowed = typeof reply === 'string' && reply !== '' ? reply : path;
  return convertFileSrc(allowed);
}
