import { describe, expect, it } from 'vitest';
import { isStaleChunkError, mayReload } from './stale-chunk';

describe('stale chunk recovery', () => {
  it.each([
    [new TypeError('Failed to fetch dynamically imported module: brevant://app/chunk-AB.js'), true],
    [new Error('Importing a module script failed.'), true],
    [Object.assign(new Error('x'), { name: 'ChunkLoadError' }), true],
    ['loading CHUNK 12 failed', true],
    [new Error('Cannot match any routes'), false],
    [null, false],
  ])('%s → %s', (error, stale) => {
    expect(isStaleChunkError(error)).toBe(stale);
  });

  it.each([
    [null, 50_000, true],
    ['45000', 50_000, false],
    ['40000', 50_000, true],
    ['garbage', 50_000, true],
  ])('last reload %s at %i → %s', (last, now, reload) => {
    expect(mayReload(last, now)).toBe(reload);
  });
});
