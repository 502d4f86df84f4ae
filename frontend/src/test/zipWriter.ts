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

const P_NS = 'http://schemas.openxmlformats.org/presentationml/2006/main';
const A_NS = 'http://schemas.openxmlformats.org/drawingml/2006/main';
const R_NS = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships';
const C_NS = 'http://schemas.openxmlformats.org/drawingml/2006/chart';
const REL_TYPE = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships';

/**
 * A 16:9 deck of `count` slides, each titled "第 n 张"; the first holds a bar
 * chart over the left half. `externalImage` links a picture from outside the
 * file on the first slide (a deck the preview refuses).
 */
export function slideDeck(count: number, { externalImage = false } = {}): ZipEntrySpec[] {
  const off = (tag: string, x: number, y: number, w: number, h: number) => `<${tag}><a:off x="${x}" y="${y}"/><a:ext cx="${w}" cy="${h}"/></${tag}>`;
  const slide = (n: number) => `<p:sld xmlns:p="${P_NS}" xmlns:a="${A_NS}" xmlns:r="${R_NS}" xmlns:c="${C_NS}"><p:cSld><p:spTree>`
    + `<p:sp><p:spPr>${off('a:xfrm', 600000, 300000, 11000000, 900000)}</p:spPr><p:txBody><a:p><a:r><a:t>第 ${n} 张</a:t></a:r></a:p></p:txBody></p:sp>`
    + (n === 1 ? `<p:graphicFrame>${off('p:xfrm', 600000, 1400000, 6000000, 4800000)}<a:graphic><a:graphicData><c:chart r:id="rId2"/></a:graphicData></a:graphic></p:graphicFrame>` : '')
    + (n === 1 && externalImage ? `<p:pic><p:blipFill><a:blip r:link="rId3"/></p:blipFill><p:spPr>${off('a:xfrm', 7000000, 1400000, 3000000, 2000000)}</p:spPr></p:pic>` : '')
    + '</p:spTree></p:cSld></p:sld>';
  const pts = (values: Array<string | number>) => `<c:ptCount val="${values.length}"/>${values.map((v, i) => `<c:pt idx="${i}"><c:v>${v}</c:v></c:pt>`).join('')}`;
  const chart = `<c:chartSpace xmlns:c="${C_NS}"><c:chart><c:plotArea><c:barChart><c:ser><c:tx><c:strRef><c:strCache>${pts(['合同额'])}</c:strCache></c:strRef></c:tx>`
    + `<c:cat><c:strRef><c:strCache>${pts(['Q1', 'Q2', 'Q3', 'Q4'])}</c:strCache></c:strRef></c:cat><c:val><c:numRef><c:numCache>${pts([320, 360, 410, 480])}</c:numCache></c:numRef></c:val></c:ser></c:barChart></c:plotArea></c:chart></c:chartSpace>`;
  const ids = Array.from({ length: count }, (_, i) => i + 1);
  return [
    { name: '[Content_Types].xml', data: '<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>' },
    { name: '_rels/.rels', data: relsWith(`<Relationship Id="rId1" Type="${REL_TYPE}/officeDocument" Target="ppt/presentation.xml"/>`) },
    { name: 'ppt/presentation.xml', data: `<p:presentation xmlns:p="${P_NS}" xmlns:r="${R_NS}"><p:sldIdLst>${ids.map((n) => `<p:sldId id="${255 + n}" r:id="rId${n + 1}"/>`).join('')}</p:sldIdLst><p:sldSz cx="12192000" cy="6858000"/></p:presentation>` },
    { name: 'ppt/_rels/presentation.xml.rels', data: relsWith(ids.map((n) => `<Relationship Id="rId${n + 1}" Type="${REL_TYPE}/slide" Target="slides/slide${n}.xml"/>`).join('')) },
    ...ids.map((n) => ({ name: `ppt/slides/slide${n}.xml`, data: slide(n) })),
    { name: 'ppt/charts/chart1.xml', data: chart },
    {
      name: 'ppt/slides/_rels/slide1.xml.rels',
      data: relsWith(`<Relationship Id="rId2" Type="${REL_TYPE}/chart" Target="../charts/chart1.xml"/>`
        + (externalImage ? `<Relationship Id="rId3" Type="${REL_TYPE}/image" Target="https://example.invalid/a.png" TargetMode="External"/>` : '')),
    },
  ];
}

/**
 * A two-slide deck whose placeholders size none of their text: the sizes and
 * places come from the slides' layouts, their master and the presentation.
 * Slide 1 uses a title-and-body layout, slide 2 a cover layout; slide 1 also
 * holds a text box of its own and a footer its layout does not place.
 */
export function placeholderDeck(): ZipEntrySpec[] {
  const ns = `xmlns:p="${P_NS}" xmlns:a="${A_NS}" xmlns:r="${R_NS}"`;
  const xfrm = (y: number) => `<a:xfrm><a:off x="100" y="${y}"/><a:ext cx="800" cy="100"/></a:xfrm>`;
  const lvl = (n: number, sz: number) => `<a:lvl${n}pPr><a:defRPr sz="${sz}"/></a:lvl${n}pPr>`;
  const sp = (ph: string, paras: string, at = '', list = '') => `<p:sp><p:nvSpPr><p:cNvPr id="2" name=""/><p:cNvSpPr/><p:nvPr>${ph}</p:nvPr></p:nvSpPr>`
    + `<p:spPr>${at}</p:spPr><p:txBody><a:bodyPr/><a:lstStyle>${list}</a:lstStyle>${paras}</p:txBody></p:sp>`;
  const para = (text: string, level = 0, sz = 0) => `<a:p>${level ? `<a:pPr lvl="${level}"/>` : ''}<a:r><a:rPr lang="zh-CN"${sz ? ` sz="${sz}"` : ''}/><a:t>${text}</a:t></a:r></a:p>`;
  const tree = (shapes: string) => `<p:cSld><p:spTree>${shapes}</p:spTree></p:cSld>`;
  const rel = (id: string, type: string, target: string) => `<Relationship Id="${id}" Type="${REL_TYPE}/${type}" Target="${target}"/>`;
  const slide1 = sp('<p:ph type="title"/>', para('标题'))
    + sp('<p:ph idx="1"/>', para('一级') + para('二级', 1) + para('三级', 2) + para('自定', 0, 1100))
    + sp('', para('文本框'), xfrm(800))
    + sp('<p:ph type="ftr" idx="11"/>', para('页脚'));
  const slide2 = sp('<p:ph type="ctrTitle"/>', para('封面')) + sp('<p:ph type="subTitle" idx="1"/>', para('副标题'));
  return [
    { name: '[Content_Types].xml', data: '<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>' },
    { name: '_rels/.rels', data: relsWith(rel('rId1', 'officeDocument', 'ppt/presentation.xml')) },
    {
      name: 'ppt/presentation.xml',
      data: `<p:presentation ${ns}><p:sldMasterIdLst><p:sldMasterId id="2147483648" r:id="rId1"/></p:sldMasterIdLst>`
        + '<p:sldIdLst><p:sldId id="256" r:id="rId2"/><p:sldId id="257" r:id="rId3"/></p:sldIdLst><p:sldSz cx="1000" cy="1000"/>'
        + `<p:defaultTextStyle><a:defPPr/>${lvl(1, 1600)}${lvl(3, 1400)}</p:defaultTextStyle></p:presentation>`,
    },
    { name: 'ppt/_rels/presentation.xml.rels', data: relsWith(rel('rId1', 'slideMaster', 'slideMasters/slideMaster1.xml') + rel('rId2', 'slide', 'slides/slide1.xml') + rel('rId3', 'slide', 'slides/slide2.xml')) },
    { name: 'ppt/slides/slide1.xml', data: `<p:sld ${ns}>${tree(slide1)}</p:sld>` },
    { name: 'ppt/slides/_rels/slide1.xml.rels', data: relsWith(rel('rId1', 'slideLayout', '../slideLayouts/slideLayout1.xml')) },
    { name: 'ppt/slides/slide2.xml', data: `<p:sld ${ns}>${tree(slide2)}</p:sld>` },
    { name: 'ppt/slides/_rels/slide2.xml.rels', data: relsWith(rel('rId1', 'slideLayout', '../slideLayouts/slideLayout2.xml')) },
    {
      name: 'ppt/slideLayouts/slideLayout1.xml',
      data: `<p:sldLayout ${ns}>${tree(sp('<p:ph type="title"/>', '', xfrm(50), lvl(1, 4400)) + sp('<p:ph idx="1"/>', '', xfrm(300)))}</p:sldLayout>`,
    },
    { name: 'ppt/slideLayouts/_rels/slideLayout1.xml.rels', data: relsWith(rel('rId1', 'slideMaster', '../slideMasters/slideMaster1.xml')) },
    {
      name: 'ppt/slideLayouts/slideLayout2.xml',
      data: `<p:sldLayout ${ns}>${tree(sp('<p:ph type="ctrTitle"/>', '', xfrm(400)) + sp('<p:ph type="subTitle" idx="1"/>', '', xfrm(600)))}</p:sldLayout>`,
    },
    { name: 'ppt/slideLayouts/_rels/slideLayout2.xml.rels', data: relsWith(rel('rId1', 'slideMaster', '../slideMasters/slideMaster1.xml')) },
    {
      name: 'ppt/slideMasters/slideMaster1.xml',
      data: `<p:sldMaster ${ns}>${tree(sp('<p:ph type="title"/>', '', xfrm(0)) + sp('<p:ph type="body" idx="1"/>', '', xfrm(250), lvl(1, 3000))
        + sp('<p:ph type="ftr" idx="11"/>', '', xfrm(950)))}<p:txStyles><p:titleStyle>${lvl(1, 3200).replace('<a:lvl1pPr>', '<a:lvl1pPr algn="ctr">')}</p:titleStyle>`
        + `<p:bodyStyle>${lvl(1, 2800)}${lvl(2, 2400)}</p:bodyStyle><p:otherStyle>${lvl(1, 1000)}</p:otherStyle></p:txStyles></p:sldMaster>`,
    },
    { name: 'ppt/slideMasters/_rels/slideMaster1.xml.rels', data: relsWith(rel('rId1', 'slideLayout', '../slideLayouts/slideLayout1.xml') + rel('rId2', 'slideLayout', '../slideLayouts/slideLayout2.xml')) },
  ];
}

/**
 * A one-slide 16:9 deck of three text boxes stacked down the slide: a
 * centred title, a box of three left-aligned lines, and a right-aligned note
 * in a box on the right half, its text taking less than its box.
 */
export function textBoxDeck(): ZipEntrySpec[] {
  const box = (x: number, y: number, w: number, h: number, paras: string) => `<p:sp><p:spPr><a:xfrm><a:off x="${x}" y="${y}"/><a:ext cx="${w}" cy="${h}"/></a:xfrm></p:spPr>`
    + `<p:txBody><a:bodyPr/>${paras}</p:txBody></p:sp>`;
  const para = (text: string, sz: number, algn = '') => `<a:p>${algn ? `<a:pPr algn="${algn}"/>` : ''}<a:r><a:rPr lang="zh-CN" sz="${sz}"/><a:t>${text}</a:t></a:r></a:p>`;
  const slide = `<p:sld xmlns:p="${P_NS}" xmlns:a="${A_NS}"><p:cSld><p:spTree>`
    + box(600000, 300000, 10992000, 900000, para('季度经营回顾', 3600, 'ctr'))
    + box(600000, 1500000, 5000000, 2400000, ['合同额逐季上升', '回款节奏稳定', '二期机会待评估'].map((t) => para(t, 2400)).join(''))
    + box(6600000, 5200000, 5000000, 800000, para('数据截至本周一', 1600, 'r'))
    + '</p:spTree></p:cSld></p:sld>';
  return deckEntries(slide).map((e) => (e.name === 'ppt/presentation.xml'
    ? { ...e, data: String(e.data).replace('<p:sldSz cx="9144000" cy="5143500"/>', '<p:sldSz cx="12192000" cy="6858000"/>') }
    : e));
}
