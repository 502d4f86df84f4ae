// Which of the two UIs boots, and who may choose.
import { KEYS, pageStorage, readKey, writeKey, type KeyValueStore } from '../shared/storage';

export type UiVersion = 'classic' | 'upgrade';

// The user-name set is empty in the delivered build. The user-id set holds the
// two preview accounts of the local development deployment (one with an
// operating overview, one on its first run), so the upgrade UI can be reached
// without a build of its own.
export const UI_CHOICE_USER_NAMES: ReadonlySet<string> = new Set<string>();
export const UI_CHOICE_USER_IDS: ReadonlySet<string> = new Set<string>(['quor-preview', 'quor-preview-new']);
export const UI_CHOICE_FOR_ALL = import.meta.env?.VITE_QUOR_UI_CHOICE_FOR_ALL === '1';

export function readUiVersion(storage: KeyValueStore | null = pageStorage()): UiVersion {
  return readKey(storage, KEYS.uiVersion) === 'upgrade' ? 'upgrade' : 'classic';
}

export function switchUiVersion(value: UiVersion, storage: KeyValueStore | null = pageStorage(),
  reload: () => void = () => window.location.reload()): void {
  if (writeKey(storage, KEYS.uiVersion, value)) reload();
}

export function canChooseUiVersion(
  profile: { username?: unknown; user_id?: unknown } | null | undefined,
  sets: { names: ReadonlySet<string>; ids: ReadonlySet<string>; forAll: boolean } = {
    names: UI_CHOICE_USER_NAMES, ids: UI_CHOICE_USER_IDS, forAll: UI_CHOICE_FOR_ALL,
  },
): boolean {
  if (sets.forAll) return true;
  if (!profile) return false;
  const username = typeof profile.username === 'string' ? profile.username.trim().toLowerCase() : '';
  if (username && sets.names.has(username)) return true;
  const userId = typeof profile.user_id === 'string' ? profile.user_id.trim().toLowerCase() : '';
  if (!userId) return false;
  if (sets.ids.has(userId)) return true;
  return userId.startsWith('person_') && sets.names.has(userId.slice('person_'.length));
}
