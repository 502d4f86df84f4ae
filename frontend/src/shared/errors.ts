import { bounded, oneLine } from './displayText';
import { ERROR_TEXT as T } from './strings/errors';

export const DESKTOP_ONLY_MESSAGE = '请在 Quor Desktop 中打开。本机运行服务只在桌面端可用。';

/** What a failure shows when it carries only a code: a sentence that keeps the code for support. */
export const codeOnlyText = (code: string): string => T.notDone(bounded(oneLine(code).trim()));

export interface CommandError extends Error {
  code?: string;
}

/** A bare snake_case word is a code for machines, not a sentence for people. */
const BARE_CODE = /^[a-z][a-z0-9]*(?:_[a-z0-9]+)+$/;

/** How deep a failure may nest errors inside errors before the reader stops looking. */
const MAX_DEPTH = 4;

const isRecord = (x: unknown): x is Record<string, unknown> => !!x && typeof x === 'object' && !Array.isArray(x);

/**
 * A rejection that is no string and no error, as text: a plain value written
 * out, an object as its JSON (so its code can still be matched), "" for none.
 */
function rejectionText(x: unknown): string {
  if (x === null || x === undefined) return '';
  if (typeof x === 'object') {
    try {
      return JSON.stringify(x) ?? '';
    } catch {
      return '';
    }
  }
  return typeof x === 'function' || typeof x === 'symbol' ? '' : String(x as string | number | boolean | bigint);
}

/** The object a `{…}` text holds, or null when it is not one. */
function jsonObject(text: string): Record<string, unknown> | null {
  const trimmed = text.trim();
  if (!trimmed.startsWith('{') || !trimmed.endsWith('}')) return null;
  try {
    const parsed: unknown = JSON.parse(trimmed);
    return isRecord(parsed) ? parsed : null;
  } catch {
    return null;
  }
}

interface Parts {
  code: string;
  message: string;
}

/**
 * The code and the readable message of a failure, whatever its shape: a
 * sentence, a bare code, the core's `{code, message}` text, an Error (from the
 * upgrade client, with its `code`), or an object whose message or `error` is
 * itself one of these.
 */
function parts(x: unknown, depth = 0): Parts {
  if (x === null || x === undefined) return { code: '', message: '' };
  if (depth > MAX_DEPTH) return { code: '', message: '' };
  if (typeof x === 'string') {
    const obj = jsonObject(x);
    if (obj) return parts(obj, depth + 1);
    const text = x.trim();
    return BARE_CODE.test(text) || isKnownCode(text) ? { code: text, message: '' } : { code: '', message: text };
  }
  if (x instanceof Error || isRecord(x)) {
    const r = x as unknown as Record<string, unknown>;
    const own = typeof r.code === 'string' ? r.code.trim() : '';
    let inner: Parts = { code: '', message: '' };
    if (typeof r.message === 'string' || isRecord(r.message)) inner = parts(r.message, depth + 1);
    if (!inner.message && (typeof r.error === 'string' || isRecord(r.error))) {
      const nested = parts(r.error, depth + 1);
      inner = { code: inner.code || nested.code, message: nested.message };
    }
    return { code: own || inner.code, message: inner.message };
  }
  if (typeof x === 'number' || typeof x === 'boolean' || typeof x === 'bigint') return { code: '', message: String(x) };
  return { code: '', message: '' };
}

/** The upgrade UI's view of a rejection: an Error whose message is the text to show and whose `code` is kept. */
export function normalizeCommandError(x: unknown): Error {
  if (typeof x === 'string') {
    const obj = jsonObject(x);
    if (obj) {
      const code = typeof obj.code === 'string' && obj.code !== '' ? obj.code : undefined;
      // An empty message keeps the text as it came, so matching on it still works;
      // the reader turns it into a sentence when it is shown.
      const error: CommandError = new Error(typeof obj.message === 'string' && obj.message !== '' ? obj.message : x);
      if (code) error.code = code;
      return error;
    }
  }
  if (x instanceof Error) return x;
  return new Error(rejectionText(x));
}

// ---- the core's texts and the known codes, as sentences ------------------------------

/** The voice recorder's model as the core names it, and as the page writes it instead. */
const DEVICE = '(?:TQ19(?: 录音笔)?|录音设备)';
const device = (pattern: string) => new RegExp(pattern.replaceAll('DEVICE', DEVICE));

/**
 * The core's English texts, by kind: the artifact and local-path rules, the
 * clipboard, the shell's opener and grants, the microphone recorder and the
 * voice recorder's files. First match wins.
 */
const CORE_TEXTS: ReadonlyArray<readonly [RegExp, string]> = [
  // Artifact references and the clipboard.
  [/^Artifact file is missing$/, T.fileNoPath],
  [/^Artifact (?:is not a file|folder is missing)$/, T.fileGone],
  [/^Artifact path (?:is not allowed|must be relative to the workspace|escapes (?:the workspace|its allowed root)|contains a null character)$/, T.fileOutside],
  [/^(?:(?:Windows )?[Cc]lipboard (?:owner window is missing|did not retain the artifact file)|Failed to (?:copy artifact file to (?:Windows )?clipboard|allocate Windows clipboard memory|lock Windows clipboard memory|open Windows clipboard|clear Windows clipboard))/, T.clipboardRefused],
  // The shell: the opener's refused paths, the link scope, the grants.
  [/^Not allowed to open path\b/, T.pathNotOpenable],
  [/^url not allowed on the configured scope\b/, T.linkNotOpenable],
  [/^plugin:\S+ not allowed$/, T.notAllowed],
  // The folder a failed reveal falls back to opened in no file manager either.
  [/^无法在文件管理器中显示$/, T.noFileManager],
  // A local path that names nothing: the path itself is the core's, never shown.
  [/^文件或目录不存在：/, T.fileGone],
  // The runtime request routine.
  [/^Quor runtime action '[^']*' timed out\b/, T.runtimeSlow],
  [/^Quor runtime (?:response owner exited before responding|request failed)\b/, T.runtimeGone],
  [/^Bundled Quor runtime Node\.js is missing\b/, T.installIncomplete],
  [/^not authenticated$/i, T.signedOut],
  // The microphone recorder.
  [/^recording command in progress$/, T.recorderBusy],
  [/^already recording$/, T.alreadyRecording],
  [/^not recording$/, T.notRecording],
  [/^already paused$/, T.alreadyPaused],
  [/^recording is not paused$/, T.notPaused],
  [/^recording (?:start was )?cancelled$/, T.recordingCancelled],
  [/^recordings require a current Quor user$/, T.recordingNeedsUser],
  [/^No microphone found\b/, T.noMicrophone],
  [/^This microphone records in a format the app cannot read\b/, T.microphoneFormat],
  [/^(?:Could not open the microphone|Could not start recording from|the microphone stopped working)\b/, T.microphoneFailed],
  [/^The recorder stopped unexpectedly\b/, T.recorderLost],
  [/^(?:The recorder thread stopped before it could start|Could not start the recorder thread|recorder task failed)\b/, T.recorderNotStarted],
  [/^recording generation mismatch$/, T.recordingChanged],
  [/^(?:Could not (?:create|reserve) the recording (?:folder|file)|recording (?:file (?:unavailable|identity mismatch|is not a regular file|delete failed)|path mismatch|filename suffix space exhausted|rename (?:failed|exhausted)))\b/, T.recordingFileFailed],
  // A crashed recording's recovery at the next start.
  [/^the recording file holds no audio$/, T.recordingEmpty],
  [/^the recording file cannot be read\b/, T.recordingUnreadable],
  [/^(?:no audio could be recovered from the recording file|the audio could not be recovered)\b/, T.recordingUnrecoverable],
  [/^the recording was not finished$/, T.recordingUnfinished],
  [/^(?:Failed to enumerate (?:Windows )?logical drives|recording roots cache unavailable)\b/, T.recordingRoots],
  [/^Could not (?:create|clean up) the recording capability probe\b/, T.recordingProbe],
  [/^(?:Could not read the settings of|Recordings workspace user id is invalid)\b/, T.recordingSettings],
  [/^(?:Could not (?:\w+ )*(?:M4A|AAC|PCM|MPEG-4)\b|M4A writer\b|recording (?:writer|sample|samples|timestamp|buffer|resampler)\b|non-contiguous PCM input\b)/, T.recordingWriteFailed],
  // The voice recorder's raw files, their decoding and transfers.
  [device('^DEVICE data is \\d+ bytes, not a non-empty multiple of \\d+'), T.deviceFileIncomplete],
  [/^The selected \.opus file is an Ogg container\b/, T.deviceFileNotRaw],
  [device('^(?:DEVICE packet \\d+ (?:could not be decoded|decoded to)|DEVICE decoded sample count overflowed|DEVICE WAV would be \\d+ bytes)'), T.deviceFileCorrupt],
  [device('^(?:DEVICE source is not a file|Could not (?:read|open|inspect) DEVICE (?:source|packet))\\b'), T.deviceSourceUnreadable],
  [device('^(?:DEVICE (?:path contains a NUL|recording file name is unsafe|import path contains a NUL))'), T.deviceNameUnsafe],
  [device('^Could not create the DEVICE Opus decoder\\b'), T.deviceDecoder],
  [device('^(?:Could not (?:\\w+ )+DEVICE (?:WAV|packet|import|Bluetooth)|DEVICE (?:WAV|import|Bluetooth staging|decode task)|The (?:\\S+ )+folder (?:cannot traverse|must stay|must be a real|is not a directory)|The \\S+ path contains a non-directory|Could not (?:create|resolve|inspect) (?:\\S+ )+folder)'), T.deviceWavFailed],
  [device('^(?:DEVICE sent \\d+ bytes|DEVICE transfer was abandoned|DEVICE ended the recording transfer)'), T.deviceTransfer],
  [device('^(?:The DEVICE (?:frame|stream|\\S+ was not valid)|A DEVICE frame payload)'), T.deviceData],
];

/** The system's error texts, "<message> (os error N)", by error number. */
const OS_ERROR = /\(os error (\d+)\)$/;
const OS_TEXTS: Readonly<Record<string, string>> = {
  1: T.osDenied, 2: T.osMissing, 13: T.osDenied, 20: T.osMissing, 28: T.osNoSpace, 30: T.osReadOnly, 36: T.osNameTooLong,
};

/** Reason codes with a sentence of their own, exact, then by the family their start names. */
const CODE_TEXTS: Readonly<Record<string, string>> = {
  permission_denied: T.permissionDenied,
  forbidden: T.permissionDenied,
  revoked: T.revoked,
  not_found: T.notFound,
  runtime_shutdown_in_progress: T.shuttingDown,
  deployment_binding_required: T.bindingRequired,
  quor_version_too_old: T.versionTooOld,
  quor_version_too_new: T.versionTooNew,
  runtime_timeout: T.runtimeSlow,
  login_response_timed_out: T.runtimeSlow,
  not_authenticated: T.signedOut,
};
const CODE_FAMILIES: ReadonlyArray<readonly [string, string]> = [
  ['service_credential_', T.credentialUnusable],
  ['service_auth_settings_', T.authSettingsUnusable],
  ['deployment_', T.deploymentUnusable],
];

function isKnownCode(code: string): boolean {
  return Object.prototype.hasOwnProperty.call(CODE_TEXTS, code);
}

/** The sentence for a known reason code; "" for any other. */
export function codeText(code: string): string {
  if (isKnownCode(code)) return CODE_TEXTS[code];
  return CODE_FAMILIES.find(([start]) => code.startsWith(start))?.[1] ?? '';
}

const HAN = /\p{Script=Han}/u;
/** "录音已保留在 {temporary path}：{reason}", the core's text for a recording kept under its temporary name. */
const KEPT_RECORDING = /^录音已保留在 (?:.+?\.m4a\.tmp|[^：]+)：/;

/**
 * The sentence for one of the core's English texts; "" for any other text.
 * A Chinese sentence of the core's that ends in an English reason after its
 * colon ("无法暂存「a.pdf」：Permission denied (os error 13)") keeps its lead
 * and reads the reason as its sentence.
 */
export function coreText(text: string): string {
  for (const [pattern, sentence] of CORE_TEXTS) if (pattern.test(text)) return sentence;
  const kept = KEPT_RECORDING.exec(text);
  if (kept) {
    // The kept file's path is the recorder's hidden temporary name: never shown.
    const reason = text.slice(kept[0].length).trim();
    const said = coreText(reason) || (HAN.test(reason) ? reason : '');
    return said ? `${T.recordingKept}：${said}` : T.recordingKeptOnly;
  }
  if (HAN.test(text)) {
    const colon = text.indexOf('：');
    const reason = colon >= 0 ? coreText(text.slice(colon + 1).trim()) : '';
    return reason ? `${text.slice(0, colon + 1)}${reason}` : '';
  }
  const os = OS_ERROR.exec(text);
  if (os) return OS_TEXTS[os[1]] ?? T.osOther(os[1]);
  return '';
}

/**
 * A failure's message as the user reads it: on one line, without controls and
 * direction characters, bounded; a known core text as its sentence. `foreign`
 * when it is neither Chinese nor known (the runtime's or the system's English).
 */
function readable(message: string): { text: string; foreign: boolean } | null {
  const line = oneLine(message).trim();
  if (!line) return null;
  const known = coreText(line);
  if (known) return { text: bounded(known), foreign: false };
  return { text: bounded(line), foreign: !HAN.test(line) };
}

/**
 * The one reader of a failure for the user, always a bounded zh-CN sentence
 * on one line: its message when it is Chinese, or the sentence for a known
 * core text; else `fallback`, the place's own text for a failure without one;
 * else the sentence for a known reason code; else a sentence keeping the
 * foreign message or the code; else "" (nothing to say). Never a `{…}` text,
 * a bare code or English on its own.
 */
export function errorMessage(x: unknown, fallback?: string): string {
  const p = parts(x);
  const message = readable(p.message);
  if (message && !message.foreign) return message.text;
  if (fallback) return bounded(oneLine(fallback).trim());
  const known = p.code ? codeText(p.code) : '';
  if (known) return known;
  if (message) return T.notDone(message.text);
  return p.code ? codeOnlyText(p.code) : '';
}

/** The reader's closing call to try again, as its sentences end with it. */
const RETRY_CLAUSE = /[，,。]?\s*请稍后重试[。.]?$/;

/**
 * A failure of something that took effect anyway (a sign-out that signed out):
 * the reader's sentence without its call to try again, as nothing is left to retry.
 */
export function settledMessage(x: unknown, fallback?: string): string {
  return errorMessage(x, fallback).replace(RETRY_CLAUSE, '');
}

/** The lead of a failed reveal, which the place writes itself with the file's name. */
const REVEAL_LEAD = /^无法在文件管理器中显示(?:「[^」]*」)?[：:]\s*/;
/** The core's refusals of a place the user may not open, for the artifact and the local-path rules alike. */
const REVEAL_OUTSIDE = /^(?:Artifact path |只能打开 Quor 已收录|只能打开当前用户的|只能定位当前用户的)/;
/** The core's texts for a file that is no longer where it was. */
const REVEAL_GONE = /^(?:Artifact (?:is not a file|folder is missing)$|文件或目录不存在：|录音文件已不在本机)/;

/**
 * Why a file could not be shown in the file manager, to follow the place's
 * lead "无法在文件管理器中显示「…」：": no file manager answered, the file is
 * gone, or its place is not one the user may open; else what the reader says
 * of the failure. Never the lead a second time.
 */
export function revealReason(x: unknown): string {
  const raw = oneLine(parts(x).message).trim();
  const message = raw.replace(REVEAL_LEAD, '');
  if (REVEAL_OUTSIDE.test(message)) return T.revealOutside;
  if (REVEAL_GONE.test(message)) return T.fileGone;
  // Nothing said at all: the one way a reveal fails without a word is a file manager that never answered.
  return errorMessage(message === raw ? x : message).replace(REVEAL_LEAD, '') || T.noFileManager;
}

/** The failure's own readable message (Chinese, or a known core text's sentence); "" otherwise. */
export function ownMessage(x: unknown): string {
  const message = readable(parts(x).message);
  return message && !message.foreign ? message.text : '';
}

/**
 * The failure as it came, for matching against codes and known texts (never
 * for showing): a string as it is, an Error's or object's message, with the
 * code in front when the message does not hold it already.
 */
export function errorDetail(x: unknown): string {
  let text: string;
  if (x instanceof Error) text = x.message;
  else if (isRecord(x) && typeof x.message === 'string') text = x.message;
  else text = rejectionText(x);
  const code = errorCode(x);
  return code && !text.includes(code) ? (text ? `${code} ${text}` : code) : text;
}

/** The machine code of a failure, wherever it sits (the `code` field, the core's JSON text, a bare code); "" without one. */
export function errorCode(x: unknown): string {
  return parts(x).code;
}
