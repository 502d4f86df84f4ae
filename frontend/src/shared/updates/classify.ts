import { errorDetail } from '../errors';
import { UPDATE_TEXT } from '../strings/updates';

const any = (patterns: RegExp[], text: string) => patterns.some((p) => p.test(text));
const re = (...sources: string[]) => sources.map((s) => new RegExp(s, 'i'));

const UNSUPPORTED = re('plugin', 'updater.*not available', '__QUOR_IPC__', 'unsupported os', 'unsupported application architecture');
export const NO_RELEASE = re(
  'could not fetch a valid release json from the remote', 'release json.*not found', 'latest\\.json.*not found',
  'nosuchkey', 'no such key', 'specified key does not exist', 'status:?\\s*404', '404\\s+not found',
);
export const NETWORK = re('timeout', 'timed out', 'network', 'dns', 'connection', 'connect', 'offline',
  'temporarily unavailable', 'econn', 'certificate', 'tls');
const BAD_MANIFEST = re('invalid', 'deserialize', 'serialization', 'json', 'platform .* was not found',
  'fallback platforms .* were found', 'missing field');
const PACKAGE_MISSING = re('download request failed with status:\\s*(404|410)', 'binary for the current target not found', 'package.*not found');
const SIGNATURE = re('signature', 'minisign', 'base64', 'verify', 'verification', 'invalid updater binary');

export interface CheckFailure {
  kind: 'unsupported' | 'latest';
  message: string;
}

export function failureText(error: unknown): string {
  return errorDetail(error);
}

export function classifyCheckFailure(error: unknown): CheckFailure {
  const text = failureText(error);
  if (any(UNSUPPORTED, text)) return { kind: 'unsupported', message: UPDATE_TEXT.unsupported };
  if (any(NO_RELEASE, text)) return { kind: 'latest', message: UPDATE_TEXT.noRelease };
  if (any(NETWORK, text)) return { kind: 'unsupported', message: UPDATE_TEXT.checkNetwork };
  if (any(BAD_MANIFEST, text)) return { kind: 'unsupported', message: UPDATE_TEXT.badManifest };
  return { kind: 'unsupported', message: UPDATE_TEXT.checkFailed };
}

export function classifyInstallFailure(error: unknown): string {
  const text = failureText(error);
  // The package rows come first: a package download answered 404 also carries
  // "status: 404", which would otherwise read as "no new version".
  if (any(PACKAGE_MISSING, text)) return UPDATE_TEXT.packageMissing;
  if (any(NO_RELEASE, text)) return UPDATE_TEXT.nothingToInstall;
  if (any(NETWORK, text)) return UPDATE_TEXT.installNetwork;
  if (any(SIGNATURE, text)) return UPDATE_TEXT.signature;
  return UPDATE_TEXT.installFailed;
}
