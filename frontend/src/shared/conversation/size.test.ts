// A file's size reads the same on the message's chip, the composer's chip and
// the work panel's 原始材料 rows: bytes ÷ 1,000,000 with one decimal, halves up.
import { describe, expect, it } from 'vitest';
import { fileChipSize } from '../composer/model';
import { sizeLabel } from '../workpanel/model';
import { sourceChipSize } from './view';

describe('one size text on every screen', () => {
  it.each<[number | undefined, string | null]>([
    [999, '0.0 MB'],
    [49_999, '0.0 MB'],
    [50_000, '0.1 MB'],
    [1_000_000, '1.0 MB'],
    [1_150_000, '1.2 MB'],
    [1_250_000, '1.3 MB'],
    [1_299_999, '1.3 MB'],
    [1_949_999, '1.9 MB'],
    [104_857_600, '104.9 MB'],
    // No size to show: nothing, rather than a made-up one.
    [0, null],
    [-1, null],
    [Number.NaN, null],
    [undefined, null],
  ])('%s bytes → %s', (bytes, want) => {
    expect({
      message: sourceChipSize({ kind: 'document', size_bytes: bytes }),
      composer: fileChipSize('document', bytes),
      sources: sizeLabel(bytes) || null,
    }).toEqual({ message: want, composer: want, sources: want });
  });

  it('audio shows no size on a chip', () => {
    expect(sourceChipSize({ kind: 'audio', size_bytes: 5_000_000 })).toBeNull();
    expect(fileChipSize('audio', 5_000_000)).toBeNull();
  });
});
