// Builds small ZIP archives for tests, with knobs for the faults the PPTX
// scan must catch (streaming descriptors, header mismatches, duplicates).
import { deflateRawSync } from 'node:zlib';
import { crc32 } from '../shared/viewers/pptxScan';

export interface ZipEntrySpec {
  name: string;
  data: string | Uint8Array;
  method?: 0 | 8;
  /** Write zeros in the local header and the real values in a data descriptor. */
  streaming?: boolean;
  localName?: string;
  localMethod?: number;
  /** Override the sizes the central directory declares. */
  declaredSize?: number;
}

const enc = new TextEncoder();

export function buildZip(specs: ZipEntrySpec[]): Uint8Array {
  const locals: Uint8Array[] = [];
  const centrals: Uint8Array[] = [];
  let offset = 0;
  for (const spec of specs) {
    const raw = typeof spec.data === 'string' ? enc.encode(spec.data) : spec.data;
    const method = spec.method ?? 8;
    const body = method === 8 ? new Uint8Array(deflateRawSync(raw)) : raw;
    const crc = crc32(raw);
    const size = spec.declaredSize ?? raw.length;
    const name = enc.encode(spec.name);
    const localName = enc.encode(spec.localName ?? spec.name);
    const flags = spec.streaming ? 8 : 0;
    const local = new DataView(new ArrayBuffer(30));
    local.setUint32(0, 0x04034b50, true);
    local.setUint16(4, 20, true);
    local.setUint16(6, flags, true);
    local.setUint16(8, spec.localMethod ?? method, true);
    local.setUint32(14, spec.streaming ? 0 : crc, true);
    local.setUint32(18, spec.streaming ? 0 : body.length, true);
    local.setUint32(22, spec.streaming ? 0 : size, true);
    local.setUint16(26, localName.length, true);
    const parts = [new Uint8Array(local.buffer), localName, body];
    if (spec.streaming) {
      const d = new DataView(new ArrayBuffer(16));
      d.setUint32(0, 0x08074b50, true);
      d.setUint32(4, crc, true);
      d.setUint32(8, body.length, true);
      d.setUint32(12, size, true);
      parts.push(new Uint8Array(d.buffer));
    }
    const central = new DataView(new ArrayBuffer(46));
    central.setUint32(0, 0x02014b50, true);
    central.setUint16(4, 20, true);
    central.setUint16(6, 20, true);
    central.setUint16(8, flags, true);
    central.setUint16(10, method, true);
    central.setUint32(16, crc, true);
    central.setUint32(20, body.length, true);
    central.setUint32(24, size, true);
    central.setUint16(28, name.length, true);
    central.setUint32(42, offset, true);
    centrals.push(new Uint8Array(central.buffer), name);
    for (const p of parts) {
      locals.push(p);
      offset += p.length;
    }
  }
  const cdSize = centrals.reduce((n, p) => n + p.length, 0);
  const eocd = new DataView(new ArrayBuffer(22));
  eocd.setUint32(0, 0x06054b50, true);
  eocd.setUint16(8, specs.length, true);
  eocd.setUint16(10, specs.length, true);
  eocd.setUint32(12, cdSize, true);
  eocd.setUint32(16, offset, true);
  const all = [...locals, ...centrals, new Uint8Array(eocd.buffer)];
  const out = new Uint8Array(all.reduce((n, p) => n + p.length, 0));
  let o = 0;
  for (const p of all) {
    out.set(p, o);
    o += p.length;
  }
  return out;
}

const RELS_NS = 'http://schemas.openxmlformats.org/package/2006/relationships';

/** A minimal one-slide deck; `slideXml` and `slideRels` replace the slide's parts. */
export function deckEntries(slideXml?: string, slideRels?: string): ZipEntrySpec[] {
  return [
    { name: '[Content_Types].xml', data: '<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>' },
    { name: '_rels/.rels', data: `<Relationships xmlns="${RELS_NS}"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="ppt/presentation.xml"/></Relationships>` },
    { name: 'ppt/presentation.xml', data: '<p:presentation xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><p:sldIdLst><p:sldId id="256" r:id="rId2"/></p:sldIdLst><p:sldSz cx="9144000" cy="5143500"/></p:presentation>' },
    { name: 'ppt/_rels/presentation.xml.rels', data: `<Relationships xmlns="${RELS_NS}"><Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/slide" Target="slides/slide1.xml"/></Relationships>` },
    { name: 'ppt/slides/slide1.xml', data: slideXml ?? '<p:sld xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main" xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"><p:cSld><p:spTree><p:sp><p:spPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="100" cy="100"/></a:xfrm></p:spPr><p:txBody><a:p><a:r><a:t>你好</a:t></a:r></a:p></p:txBody></p:sp></p:spTree></p:cSld></p:sld>' },
    ...(slideRels ? [{ name: 'ppt/slides/_rels/slide1.xml.rels', data: slideRels }] : []),
  ];
}

export const relsWith = (rels: string) => `<Relationships xmlns="${RELS_NS}">${rels}</Relationships>`;
