// A file's size reads the same on the message's chip, the composer's chip and
// the work panel's 原始材料 rows: whole kilobytes under a megabyte, else
// megabytes with one decimal, halves up.
import { describe, expect, it } from 'vitest';
import { fileChipSize } from '../composer/model';
import { sizeLabel } from '../workpanel/model';
import { sourceChipSize } from './view';

describe('one size text on every screen', () => {
  it.each<[number | undefined, string | null]>([
    // A small file is never shown as empty.
    [1, '1 KB'],
    [499, '1 KB'],
    [999, '1 KB'],
    [1_499, '1 KB'],
    [1_500, '2 KB'],
    [18_432, '18 KB'],
    [999_499, '999 KB'],
    // What would read "1000 KB" is a megabyte.
    [999_500, '1.0 MB'],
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
