// Safety scan of a presentation archive before anything of it is rendered.
// It reads the central directory, checks each local header against it,
// inflates every entry counting the bytes actually produced, and hands the
// renderer only scanned entries, so the renderer never sees more than the
// scan did. Of those it keeps only what the slides need (the package parts,
// the slides, their charts, pictures, layouts and masters): unused media,
// layouts and masters no slide uses, and thumbnails are counted and checked,
// then dropped.
export const PPTX_LIMITS = {
  maxEntries: 4_000,
  maxEntryBytes: 32 * 1024 * 1024,
  maxTotalBytes: 256 * 1024 * 1024,
  maxMediaBytes: 192 * 1024 * 1024,
  chunkBytes: 16 * 1024,
};
export type PptxLimits = typeof PPTX_LIMITS;

export const PPTX_ERR = {
  tooManyEntries: 'PPTX zip limit exceeded: too many entries',
  entryTooLarge: 'PPTX zip limit exceeded: entry is too large',
  totalTooLarge: 'PPTX zip limit exceeded: total output is too large',
  mediaTooLarge: 'PPTX zip limit exceeded: media output is too large',
  corrupt: 'PPTX archive is corrupt',
  blockedExternal: 'PPTX contains blocked external media relationship',
  invalidRels: 'PPTX relationship XML is invalid',
} as const;

const REL_NS = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships';

export interface ScannedArchive {
  /** The entries the slides need, in central-directory order, inflated. */
  entries: Map<string, Uint8Array>;
}

interface CentralEntry {
  name: string;
  flags: number;
  method: number;
  crc: number;
  compressedSize: number;
  size: number;
  localOffset: number;
}

class ScanError extends Error {}
const fail = (message: string): never => {
  throw new ScanError(message);
};

const CRC_TABLE = (() => {
  const t = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    t[n] = c >>> 0;
  }
  return t;
})();

export function crc32(data: Uint8Array, crc = 0): number {
  let c = ~crc >>> 0;
  for (let i = 0; i < data.length; i++) c = CRC_TABLE[(c ^ data[i]) & 255] ^ (c >>> 8);
  return ~c >>> 0;
}

const decoder = new TextDecoder('utf-8');

function readCentralDirectory(bytes: Uint8Array): CentralEntry[] {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  let eocd = -1;
  for (let i = bytes.length - 22; i >= Math.max(0, bytes.length - 22 - 65535); i--) {
    if (view.getUint32(i, true) === 0x06054b50) {
      eocd = i;
      break;
    }
  }
  if (eocd < 0) fail(PPTX_ERR.corrupt);
  const count = view.getUint16(eocd + 10, true);
  const cdSize = view.getUint32(eocd + 12, true);
  const cdOffset = view.getUint32(eocd + 16, true);
  if (count === 0xffff || cdOffset === 0xffffffff || cdOffset + cdSize > eocd) fail(PPTX_ERR.corrupt);
  const entries: CentralEntry[] = [];
  let p = cdOffset;
  for (let i = 0; i < count; i++) {
    if (p + 46 > eocd || view.getUint32(p, true) !== 0x02014b50) fail(PPTX_ERR.corrupt);
    const nameLength = view.getUint16(p + 28, true);
    const extraLength = view.getUint16(p + 30, true);
    const commentLength = view.getUint16(p + 32, true);
    if (p + 46 + nameLength > eocd) fail(PPTX_ERR.corrupt);
    entries.push({
      flags: view.getUint16(p + 8, true),
      method: view.getUint16(p + 10, true),
      crc: view.getUint32(p + 16, true),
      compressedSize: view.getUint32(p + 20, true),
      size: view.getUint32(p + 24, true),
      localOffset: view.getUint32(p + 42, true),
      name: decoder.decode(bytes.subarray(p + 46, p + 46 + nameLength)),
    });
    p += 46 + nameLength + extraLength + commentLength;
  }
  return entries;
}

/** Checks the local header (and the data descriptor when bit 3 is set); returns the data's range. */
function localData(bytes: Uint8Array, entry: CentralEntry): Uint8Array {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const p = entry.localOffset;
  if (p + 30 > bytes.length || view.getUint32(p, true) !== 0x04034b50) fail(PPTX_ERR.corrupt);
  const flags = view.getUint16(p + 6, true);
  const method = view.getUint16(p + 8, true);
  const nameLength = view.getUint16(p + 26, true);
  const extraLength = view.getUint16(p + 28, true);
  const name = decoder.decode(bytes.subarray(p + 30, p + 30 + nameLength));
  if (name !== entry.name || method !== entry.method) fail(PPTX_ERR.corrupt);
  const start = p + 30 + nameLength + extraLength;
  const end = start + entry.compressedSize;
  if (end > bytes.length) fail(PPTX_ERR.corrupt);
  if (flags & 8) {
    // Streaming writers put zeros here and the real values after the data.
    let q = end;
    if (q + 4 <= bytes.length && view.getUint32(q, true) === 0x08074b50) q += 4;
    if (q + 12 > bytes.length) fail(PPTX_ERR.corrupt);
    if (view.getUint32(q, true) !== entry.crc || view.getUint32(q + 4, true) !== entry.compressedSize
      || view.getUint32(q + 8, true) !== entry.size) fail(PPTX_ERR.corrupt);
  } else if (view.getUint32(p + 14, true) !== entry.crc || view.getUint32(p + 18, true) !== entry.compressedSize
    || view.getUint32(p + 22, true) !== entry.size) {
    fail(PPTX_ERR.corrupt);
  }
  return bytes.subarray(start, end);
}

interface Budget {
  total: number;
  media: number;
}

/**
 * Inflates one entry, counting every byte against the limits and checking its
 * size and CRC; the bytes are kept only when `keep` (else an empty array).
 */
async function inflateEntry(entry: CentralEntry, data: Uint8Array, budget: Budget, limits: PptxLimits, keep = true): Promise<Uint8Array> {
  const isMedia = entry.name.replace(/\\/g, '/').toLowerCase().startsWith('ppt/media/');
  const parts: Uint8Array[] = [];
  let produced = 0;
  let crc = 0;
  const account = (piece: Uint8Array) => {
    const n = piece.length;
    crc = crc32(piece, crc);
    if (keep) parts.push(piece);
    produced += n;
    budget.total += n;
    if (isMedia) budget.media += n;
    if (produced > limits.maxEntryBytes) fail(PPTX_ERR.entryTooLarge);
    if (budget.total > limits.maxTotalBytes) fail(PPTX_ERR.totalTooLarge);
    if (isMedia && budget.media > limits.maxMediaBytes) fail(PPTX_ERR.mediaTooLarge);
  };
  if (entry.method === 0) {
    for (let i = 0; i < data.length; i += limits.chunkBytes) {
      account(data.subarray(i, Math.min(data.length, i + limits.chunkBytes)));
    }
  } else if (entry.method === 8) {
    const stream = new DecompressionStream('deflate-raw');
    const writer = stream.writable.getWriter();
    const reader = stream.readable.getReader();
    const feed = (async () => {
      try {
        for (let i = 0; i < data.length; i += limits.chunkBytes) {
          await writer.write(data.slice(i, Math.min(data.length, i + limits.chunkBytes)));
        }
        await writer.close();
      } catch {
        // the reader reports the failure
      }
    })();
    try {
      for (;;) {
        const { value, done } = await reader.read();
        if (done) break;
        account(value);
      }
    } catch (e) {
      if (e instanceof ScanError) {
        await reader.cancel().catch(() => {});
        throw e;
      }
      fail(PPTX_ERR.corrupt);
    } finally {
      await feed;
    }
  } else {
    fail(PPTX_ERR.corrupt);
  }
  if (produced !== entry.size || crc !== entry.crc) fail(PPTX_ERR.corrupt);
  const out = new Uint8Array(keep ? produced : 0);
  let o = 0;
  for (const part of parts) {
    out.set(part, o);
    o += part.length;
  }
  return out;
}

// ---- relationship checks ------------------------------------------------
const TAG = /<([A-Za-z_][\w.:-]*)((?:\s+[^\s=<>\/]+\s*=\s*(?:"[^"]*"|'[^']*'))*)\s*\/?>/y;
const ATTR = /([^\s=<>\/]+)\s*=\s*(?:"([^"]*)"|'([^']*)')/g;

interface Tag {
  name: string;
  attrs: Array<[string, string]>;
}

/** A small tolerant tag reader: enough to see element names and attributes; throws on a malformed tag. */
export function readTags(xml: string): Tag[] {
  const tags: Tag[] = [];
  let i = 0;
  while ((i = xml.indexOf('<', i)) >= 0) {
    if (xml.startsWith('<?', i)) { i = xml.indexOf('?>', i); if (i < 0) throw new Error('xml'); continue; }
    if (xml.startsWith('<!--', i)) { i = xml.indexOf('-->', i); if (i < 0) throw new Error('xml'); continue; }
    if (xml.startsWith('<![CDATA[', i)) { i = xml.indexOf(']]>', i); if (i < 0) throw new Error('xml'); continue; }
    if (xml.startsWith('<!', i) || xml.startsWith('</', i)) { i = xml.indexOf('>', i); if (i < 0) throw new Error('xml'); continue; }
    TAG.lastIndex = i;
    const m = TAG.exec(xml);
    if (!m) throw new Error('xml');
    const attrs: Array<[string, string]> = [];
    for (const a of m[2].matchAll(ATTR)) attrs.push([a[1], a[2] ?? a[3] ?? '']);
    tags.push({ name: m[1], attrs });
    i = TAG.lastIndex;
  }
  return tags;
}

const localName = (qname: string) => qname.slice(qname.indexOf(':') + 1);
const prefixOf = (qname: string) => (qname.includes(':') ? qname.slice(0, qname.indexOf(':')) : '');

// A relationship part is "<folder>/_rels/<part name>.rels"; the package's own
// is "_rels/.rels", owned by no part.
const RELS_PART = /^((?:.*\/)?)_rels\/([^/]*)\.rels$/;

function relsOwner(path: string): string | null {
  const m = RELS_PART.exec(path);
  return m ? m[1] + m[2] : null;
}

/** A relationship's target as a part name, resolved against the part that owns it. */
export function resolveTarget(base: string, target: string): string {
  if (target.startsWith('/')) return target.slice(1);
  const parts = base.split('/').slice(0, -1);
  for (const seg of target.split('/')) {
    if (seg === '..') parts.pop();
    else if (seg !== '.') parts.push(seg);
  }
  return parts.join('/');
}

/** The relationships part of `part`. */
export const relsPartOf = (part: string) => {
  const i = part.lastIndexOf('/');
  return `${part.slice(0, i + 1)}_rels/${part.slice(i + 1)}.rels`;
};

/** The internal targets of a part's relationships whose type ends with one of `types`. */
function targetsOf(parts: Map<string, string>, part: string, types: readonly string[]): string[] {
  const xml = parts.get(relsPartOf(part));
  if (xml === undefined) return [];
  let tags: Tag[];
  try {
    tags = readTags(xml);
  } catch {
    return []; // the relationship check refuses it
  }
  const out: string[] = [];
  for (const tag of tags) {
    if (localName(tag.name) !== 'Relationship') continue;
    const attr = (k: string) => tag.attrs.find(([n]) => n === k)?.[1] ?? '';
    if (attr('TargetMode').toLowerCase() === 'external') continue;
    if (types.some((t) => attr('Type').endsWith(`/${t}`))) out.push(resolveTarget(part, attr('Target')));
  }
  return out;
}

const PRESENTATION = 'ppt/presentation.xml';

/**
 * The parts the slide model reads: the package's, the slides with their
 * relationships, their charts and pictures, and the layouts and masters their
 * placeholders inherit from.
 */
export function partsSlidesNeed(parts: Map<string, string>): Set<string> {
  const need = new Set(['[Content_Types].xml', '_rels/.rels', PRESENTATION, relsPartOf(PRESENTATION)]);
  for (const slide of targetsOf(parts, PRESENTATION, ['slide'])) {
    need.add(slide).add(relsPartOf(slide));
    for (const target of targetsOf(parts, slide, ['chart', 'image'])) need.add(target);
    for (const layout of targetsOf(parts, slide, ['slideLayout'])) {
      need.add(layout).add(relsPartOf(layout));
      for (const master of targetsOf(parts, layout, ['slideMaster'])) need.add(master);
    }
  }
  return need;
}

export function checkRelationships(parts: Map<string, string>): void {
  const external = new Map<string, Set<string>>();
  for (const [path, xml] of parts) {
    const owner = relsOwner(path);
    if (owner === null) continue;
    let tags: Tag[];
    try {
      tags = readTags(xml);
    } catch {
      return fail(PPTX_ERR.invalidRels);
    }
    if (!tags.some((t) => localName(t.name) === 'Relationships')) fail(PPTX_ERR.invalidRels);
    for (const tag of tags) {
      if (localName(tag.name) !== 'Relationship') continue;
      const attr = (k: string) => tag.attrs.find(([n]) => n === k)?.[1];
      if ((attr('TargetMode') ?? '').toLowerCase() !== 'external') continue;
      const id = attr('Id');
      if (!id) fail(PPTX_ERR.invalidRels);
      const type = attr('Type') ?? '';
      if (!type.endsWith('/hyperlink') || !type.includes('/relationships')) fail(PPTX_ERR.blockedExternal);
      if (!external.has(owner)) external.set(owner, new Set());
      external.get(owner)!.add(id!);
    }
  }
  if (external.size === 0) return;
  for (const [owner, ids] of external) {
    const xml = parts.get(owner);
    const safe = new Set<string>();
    const unsafe = new Set<string>();
    if (xml !== undefined) {
      let tags: Tag[] = [];
      try {
        tags = readTags(xml);
      } catch {
        fail(PPTX_ERR.blockedExternal);
      }
      const prefixes = new Set<string>(['r']);
      for (const t of tags) for (const [n, v] of t.attrs) if (n.startsWith('xmlns:') && v === REL_NS) prefixes.add(n.slice(6));
      for (const t of tags) {
        for (const [n, v] of t.attrs) {
          if (!prefixes.has(prefixOf(n))) continue;
          const ln = localName(n);
          if (ln !== 'id' && ln !== 'embed' && ln !== 'link') continue;
          const el = localName(t.name);
          if (ln === 'id' && (el === 'hlinkClick' || el === 'hlinkHover')) safe.add(v);
          else unsafe.add(v);
        }
      }
    }
    for (const id of ids) if (!safe.has(id) || unsafe.has(id)) fail(PPTX_ERR.blockedExternal);
  }
}

export async function scanPptx(bytes: Uint8Array, limits: PptxLimits = PPTX_LIMITS): Promise<ScannedArchive> {
  try {
    const central = readCentralDirectory(bytes);
    const files = central.filter((e) => !e.name.endsWith('/'));
    if (files.length > limits.maxEntries) fail(PPTX_ERR.tooManyEntries);
    const seen = new Set<string>();
    for (const e of central) {
      if (seen.has(e.name)) fail(PPTX_ERR.corrupt);
      seen.add(e.name);
    }
    const budget: Budget = { total: 0, media: 0 };
    const inflated = new Map<string, Uint8Array>();
    const texts = new Map<string, string>();
    const isText = (e: CentralEntry) => /\.xml$/i.test(e.name) || RELS_PART.test(e.name);
    const inflate = async (entry: CentralEntry, keep: boolean) => {
      const data = localData(bytes, entry);
      if (entry.size > limits.maxEntryBytes) fail(PPTX_ERR.entryTooLarge);
      const content = await inflateEntry(entry, data, budget, limits, keep);
      if (keep) inflated.set(entry.name, content);
      return content;
    };
    // The XML parts first: they tell which pictures the slides use.
    for (const entry of files.filter(isText)) texts.set(entry.name, decoder.decode(await inflate(entry, true)));
    const need = partsSlidesNeed(texts);
    for (const entry of files.filter((e) => !isText(e))) await inflate(entry, need.has(entry.name));
    checkRelationships(texts);
    const entries = new Map<string, Uint8Array>();
    for (const entry of files) {
      const content = inflated.get(entry.name);
      if (content && need.has(entry.name)) entries.set(entry.name, content);
    }
    return { entries };
  } catch (e) {
    if (e instanceof ScanError) throw new Error(e.message);
    throw new Error(PPTX_ERR.corrupt);
  }
}

export function pptxErrorText(error: unknown): string {
  const message = error instanceof Error ? error.message : typeof error === 'string' ? error : '';
  if (message.includes('zip limit exceeded')) return '演示文稿资源超过安全预览限制';
  if (message.includes('external media relationship')) return '演示文稿包含不允许的外部媒体';
  if (/corrupt|central directory|invalid zip|can't find end/i.test(message)) return '演示文稿文件已损坏';
  if (message.includes('超过 50 页') || message.includes('缺少必要的演示文稿结构')) return message;
  return '暂时无法读取此演示文稿';
}
