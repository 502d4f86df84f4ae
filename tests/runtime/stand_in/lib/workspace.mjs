// Files of the workspace the stand-in reads and writes: the settings file
// with the current user, each user's folder, and small JSON documents
// replaced in one step (the core and the page read them at any moment).
import fs from 'node:fs';
import path from 'node:path';

const DEFAULT_USER_FOLDER = 'quor-default';

/** The folder name of a user id, by the core's rule (lower case, plain characters, "_" for the rest). */
export function userFolderName(userId) {
  const lowered = String(userId ?? '').trim().toLowerCase();
  let out = '';
  for (const ch of lowered) {
    if (/^[a-z0-9._-]$/.test(ch)) out += ch;
    else if (!out.endsWith('_')) out += '_';
  }
  out = out.replace(/^_+|_+$/g, '');
  return out === '' ? DEFAULT_USER_FOLDER : out;
}

export function userDir(workspace, userId) {
  return path.join(workspace, 'quor', 'users', userFolderName(userId));
}

export function settingsFile(workspace) {
  return path.join(workspace, 'quor', 'settings.json');
}

export function readJson(file, fallback = null) {
  try {
    const value = JSON.parse(fs.readFileSync(file, 'utf8'));
    return value === undefined ? fallback : value;
  } catch {
    return fallback;
  }
}

let temporaryCounter = 0;

/** Writes a JSON document through a temporary file and a rename. */
export function writeJson(file, value, { sortKeys = false, pretty = true } = {}) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  const data = sortKeys && value && typeof value === 'object' && !Array.isArray(value)
    ? Object.fromEntries(Object.keys(value).sort().map((k) => [k, value[k]]))
    : value;
  temporaryCounter += 1;
  const temporary = `${file}.stand-in-${process.pid}-${temporaryCounter}.tmp`;
  fs.writeFileSync(temporary, pretty ? JSON.stringify(data, null, 2) : JSON.stringify(data));
  fs.renameSync(temporary, file);
}

export function readSettings(workspace) {
  const settings = readJson(settingsFile(workspace), {});
  return settings && typeof settings === 'object' && !Array.isArray(settings) ? settings : {};
}

export function updateSettings(workspace, change) {
  const settings = readSettings(workspace);
  change(settings);
  writeJson(settingsFile(workspace), settings, { sortKeys: true });
}

export function currentUserId(workspace) {
  const id = readSettings(workspace).current_user_id;
  return typeof id === 'string' && id.trim() !== '' ? id.trim() : null;
}
