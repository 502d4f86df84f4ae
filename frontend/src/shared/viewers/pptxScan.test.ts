import { describe, expect, it } from 'vitest';
import { buildZip, deckEntries, relsWith, type ZipEntrySpec } from '../../test/zipWriter';
import { PPTX_ERR, PPTX_LIMITS, pptxErrorText, scanPptx } from './pptxScan';

const HYPERLINK = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink';
const IMAGE = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships/image';
const slideUsing = (body: string) =>
  `<p:sld xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main" xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" xmlns:rel="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><p:cSld><p:spTree>${body}</p:spTree></p:cSld></p:sld>`;

const scan = (specs: ZipEntrySpec[], limits = PPTX_LIMITS) => scanPptx(buildZip(specs), limits);

describe('PPTX safety scan', () => {
  it('passes a plain deck and hands over exactly the scanned entries', async () => {
    const { entries } = await scan(deckEntries());
    expect([...entries.keys()]).toEqual(['[Content_Types].xml', '_rels/.rels', 'ppt/presentation.xml', 'ppt/_rels/presentation.xml.rels', 'ppt/slides/slide1.xml']);
    expect(new TextDecoder().decode(entries.get('ppt/slides/slide1.xml'))).toContain('你好');
  });

  it('keeps only what the slides need: their parts, charts, pictures, layouts and masters, not unused layouts, media or thumbnails', async () => {
    const REL = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships';
    const slide = slideUsing('<p:pic><a:blip rel:embed="rId5"/></p:pic>');
    const slideRels = relsWith(`<Relationship Id="rId5" Type="${IMAGE}" Target="../media/used.png"/>`
      + `<Relationship Id="rId6" Type="${REL}/chart" Target="/ppt/charts/chart1.xml"/>`
      + `<Relationship Id="rId7" Type="${REL}/slideLayout" Target="../slideLayouts/slideLayout1.xml"/>`);
    const specs: ZipEntrySpec[] = [
      ...deckEntries(slide, slideRels),
      { name: 'ppt/media/used.png', data: new Uint8Array(2048).fill(1) },
      { name: 'ppt/media/unused.png', data: new Uint8Array(2048).fill(2) },
      { name: 'ppt/charts/chart1.xml', data: '<c:chartSpace xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart"/>' },
      { name: 'ppt/slideLayouts/slideLayout1.xml', data: '<p:sldLayout xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main"/>' },
      { name: 'ppt/slideLayouts/_rels/slideLayout1.xml.rels', data: relsWith(`<Relationship Id="rId1" Type="${REL}/slideMaster" Target="../slideMasters/slideMaster1.xml"/>`) },
      { name: 'ppt/slideLayouts/slideLayout2.xml', data: '<p:sldLayout xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main"/>' },
      { name: 'ppt/slideMasters/slideMaster1.xml', data: '<p:sldMaster xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main"/>' },
      { name: 'ppt/slideMasters/_rels/slideMaster1.xml.rels', data: relsWith(`<Relationship Id="rId1" Type="${REL}/slideLayout" Target="../slideLayouts/slideLayout2.xml"/>`) },
      { name: 'docProps/thumbnail.jpeg', data: new Uint8Array(4096).fill(3) },
    ];
    const { entries } = await scan(specs);
    expect([...entries.keys()]).toEqual(['[Content_Types].xml', '_rels/.rels', 'ppt/presentation.xml', 'ppt/_rels/presentation.xml.rels',
      'ppt/slides/slide1.xml', 'ppt/slides/_rels/slide1.xml.rels', 'ppt/media/used.png', 'ppt/charts/chart1.xml',
      'ppt/slideLayouts/slideLayout1.xml', 'ppt/slideLayouts/_rels/slideLayout1.xml.rels', 'ppt/slideMasters/slideMaster1.xml']);
    // What is left out still counts against the limits and is still checked.
    await expect(scan(specs, { ...PPTX_LIMITS, maxMediaBytes: 3 * 1024 })).rejects.toThrow(PPTX_ERR.mediaTooLarge);
    const damaged = specs.map((s) => (s.name === 'docProps/thumbnail.jpeg' ? { ...s, declaredSize: 10, streaming: true } : s));
    await expect(scan(damaged)).rejects.toThrow(PPTX_ERR.corrupt);
  });

  it('opens decks from streaming writers (sizes in the data descriptor)', async () => {
    const specs = deckEntries().map((s) => ({ ...s, streaming: true }));
    await expect(scan(specs)).resolves.toBeTruthy();
  });

  it('allows an external hyperlink used by a click action', async () => {
    const slide = slideUsing('<p:sp><a:hlinkClick rel:id="rId5"/></p:sp>');
    const rels = relsWith(`<Relationship Id="rId5" Type="${HYPERLINK}" Target="https://example.com" TargetMode="External"/>`);
    await expect(scan(deckEntries(slide, rels))).resolves.toBeTruthy();
  });

  it.each([
    ['an external image used by embed', slideUsing('<p:pic><a:blip r:embed="rId5" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"/></p:pic>'),
      relsWith(`<Relationship Id="rId5" Type="${IMAGE}" Target="https://evil.example/x.png" TargetMode="External"/>`), PPTX_ERR.blockedExternal],
    ['an external hyperlink also used by link', slideUsing('<p:sp><a:hlinkClick rel:id="rId5"/><a:blip rel:link="rId5"/></p:sp>'),
      relsWith(`<Relationship Id="rId5" Type="${HYPERLINK}" Target="https://x" TargetMode="EXTERNAL"/>`), PPTX_ERR.blockedExternal],
    ['an unused external hyperlink', slideUsing(''),
      relsWith(`<Relationship Id="rId5" Type="${HYPERLINK}" Target="https://x" TargetMode="External"/>`), PPTX_ERR.blockedExternal],
    ['an external relationship without an id', slideUsing(''),
      relsWith(`<Relationship Type="${HYPERLINK}" Target="https://x" TargetMode="External"/>`), PPTX_ERR.invalidRels],
    ['an unparsable relationship part', slideUsing(''), '<Relationships><Relationship Id=oops></Relationships>', PPTX_ERR.invalidRels],
  ])('refuses %s', async (_name, slide, rels, message) => {
    await expect(scan(deckEntries(slide, rels))).rejects.toThrow(message);
  });

  const withPackageRels = (rels: string) => deckEntries().map((s) => (s.name === '_rels/.rels' ? { ...s, data: rels } : s));
  it.each([
    ['an external image', relsWith(`<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="ppt/presentation.xml"/><Relationship Id="rId9" Type="${IMAGE}" Target="https://evil.example/x.png" TargetMode="External"/>`), PPTX_ERR.blockedExternal],
    ['an external hyperlink no part can use', relsWith(`<Relationship Id="rId9" Type="${HYPERLINK}" Target="https://x" TargetMode="External"/>`), PPTX_ERR.blockedExternal],
    ['unparsable XML', '<Relationships><Relationship Id=oops></Relationships>', PPTX_ERR.invalidRels],
  ])('scans the package relationships too: refuses %s', async (_name, rels, message) => {
    await expect(scan(withPackageRels(rels))).rejects.toThrow(message);
  });

  it.each<[string, ZipEntrySpec[]]>([
    ['a duplicate name', [...deckEntries(), { name: 'ppt/slides/slide1.xml', data: 'x' }]],
    ['a local name that differs from the directory', deckEntries().map((s, i) => (i === 4 ? { ...s, localName: 'ppt/slides/slideX.xml' } : s))],
    ['a local method that differs from the directory', deckEntries().map((s, i) => (i === 4 ? { ...s, localMethod: 0 } : s))],
    ['a declared size smaller than the inflated bytes', deckEntries().map((s, i) => (i === 4 ? { ...s, declaredSize: 10, streaming: true } : s))],
  ])('reports %s as corrupt', async (_name, specs) => {
    await expect(scan(specs)).rejects.toThrow(PPTX_ERR.corrupt);
  });

  it('reports a file that is no archive as corrupt', async () => {
    await expect(scanPptx(new TextEncoder().encode('not a zip'))).rejects.toThrow(PPTX_ERR.corrupt);
  });

  it('counts the bytes actually inflated against the limits', async () => {
    const big = new Uint8Array(64 * 1024);
    const small = { ...PPTX_LIMITS, maxEntryBytes: 1024 * 1024, maxTotalBytes: 100 * 1024, maxMediaBytes: 80 * 1024 };
    // Declared as 10 bytes, inflates to 64 KiB: the entry limit still sees 64 KiB.
    await expect(scan([{ name: 'ppt/media/a.bin', data: big, declaredSize: 10 }], { ...small, maxEntryBytes: 32 * 1024 }))
      .rejects.toThrow(PPTX_ERR.entryTooLarge);
    await expect(scan([{ name: 'ppt/media/a.bin', data: big }, { name: 'PPT\\Media\\b.bin', data: big }], small)).rejects.toThrow(PPTX_ERR.mediaTooLarge);
    await expect(scan([{ name: 'a.bin', data: big }, { name: 'b.bin', data: big }], small)).rejects.toThrow(PPTX_ERR.totalTooLarge);
  });

  it('refuses more than 4,000 entries, folders not counted', async () => {
    const specs: ZipEntrySpec[] = Array.from({ length: 4_001 }, (_, i) => ({ name: `f${i}.txt`, data: '', method: 0 }));
    await expect(scan(specs)).rejects.toThrow(PPTX_ERR.tooManyEntries);
    const withFolders: ZipEntrySpec[] = [...specs.slice(0, 4_000), { name: 'dir/', data: '', method: 0 }];
    await expect(scan(withFolders)).resolves.toBeTruthy();
  }, 30_000); // builds two archives of 4,000 entries: slow on a busy machine

  it.each([
    [PPTX_ERR.tooManyEntries, '演示文稿资源超过安全预览限制'],
    [PPTX_ERR.blockedExternal, '演示文稿包含不允许的外部媒体'],
    [PPTX_ERR.corrupt, '演示文稿文件已损坏'],
    ["End of data reached (data length = 0, asked index = 4). Corrupted zip ? can't find end", '演示文稿文件已损坏'],
    ['PPTX 超过 50 页，无法预览', 'PPTX 超过 50 页，无法预览'],
    ['PPTX 缺少必要的演示文稿结构', 'PPTX 缺少必要的演示文稿结构'],
    [PPTX_ERR.invalidRels, '暂时无法读取此演示文稿'],
  ])('error %j is shown as %s', (message, text) => {
    expect(pptxErrorText(new Error(message))).toBe(text);
  });
});
