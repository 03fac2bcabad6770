import { describe, expect, it } from 'vitest';
import { cachedStatus, cacheEntry, camelKeys, UPDATE_CACHE_MS } from './update-check';

describe('camelKeys', () => {
  it('lower-cases the first letter of every key at every depth', () => {
    expect(
      camelKeys({ Mode: 'desktop', Latest: { Version: '1.0.2', PubDate: null }, Items: [{ SHA256: 'x' }] }),
    ).toEqual({ mode: 'desktop', latest: { version: '1.0.2', pubDate: null }, items: [{ sHA256: 'x' }] });
  });
});

describe('cachedStatus', () => {
  const now = 10_000_000;
  it.each([
    ['a fresh entry', cacheEntry({ current: '1.0.127' }, now - 1000), { current: '1.0.127' }],
    ['an entry of 30 minutes', cacheEntry({ current: '1.0.127' }, now - UPDATE_CACHE_MS), null],
    ['nothing stored', null, null],
    ['broken text', '{nope', null],
  ])('%s', (_name, stored, expected) => expect(cachedStatus(stored, now)).toEqual(expected));
});
