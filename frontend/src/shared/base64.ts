// Standard padded Base64 without the page's string-only btoa limits.
const ALPHABET = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';

const LOOKUP = (() => {
  const table = new Int16Array(256).fill(-1);
  for (let i = 0; i < ALPHABET.length; i++) table[ALPHABET.charCodeAt(i)] = i;
  return table;
})();

export function encodeBase64(bytes: Uint8Array): string {
  // Chunks of a multiple of 3 bytes encode independently, without padding in between.
  const parts: string[] = [];
  const CHUNK = 3 * 8192;
  for (let i = 0; i < bytes.length; i += CHUNK) {
    const chunk = bytes.subarray(i, Math.min(bytes.length, i + CHUNK));
    let binary = '';
    for (let k = 0; k < chunk.length; k += 4096) {
      binary += String.fromCharCode.apply(null, Array.from(chunk.subarray(k, k + 4096)));
    }
    parts.push(btoa(binary));
  }
  return parts.join('');
}

/** Decodes standard Base64 (padding optional, whitespace ignored); throws on other characters. */
export function decodeBase64(text: string): Uint8Array {
  const clean = text.replace(/[\s]/g, '').replace(/=+$/, '');
  if (clean.length % 4 === 1) throw new TypeError('invalid base64 length');
  const out = new Uint8Array(Math.floor((clean.length * 3) / 4));
  let o = 0;
  for (let i = 0; i < clean.length; i += 4) {
    const v = [0, 1, 2, 3].map((k) => (i + k < clean.length ? LOOKUP[clean.charCodeAt(i + k) & 255] : 0));
    for (let k = 0; k < 4 && i + k < clean.length; k++) {
      if (v[k] < 0 || clean.charCodeAt(i + k) > 255) throw new TypeError('invalid base64 character');
    }
    out[o++] = (v[0] << 2) | (v[1] >> 4);
    if (i + 2 < clean.length) out[o++] = ((v[1] & 15) << 4) | (v[2] >> 2);
    if (i + 3 < clean.length) out[o++] = ((v[2] & 3) << 6) | v[3];
  }
  return out.subarray(0, o);
}
