import { describe, expect, it } from 'vitest';
import { versionInfo, versionLine } from './version-line';

describe('versionInfo', () => {
  it.each([
    [
      'full reply',
      { version: ' 1.2.3 ', schemaVersion: 4, pendingMigrations: [5, 6] },
      'desktop',
      { appVersion: '1.2.3', build: 'desktop', schemaVersion: 4, pending: 2 },
    ],
    [
      'no schema',
      { version: '1.2.3' },
      'prod',
      { appVersion: '1.2.3', build: 'prod', schemaVersion: null, pending: 0 },
    ],
    ['blank version hides the line', { version: '  ' }, 'desktop', null],
    ['no reply hides the line', null, 'desktop', null],
  ])('%s', (_name, reply, name, expected) => {
    expect(versionInfo(reply, name)).toEqual(expected);
  });
});

describe('versionLine', () => {
  it.each([
    [
      { appVersion: '1.0.127', build: 'desktop', schemaVersion: 2, pending: 0 },
      '1.0.127 · desktop · schema\u00a02',
    ],
    [{ appVersion: '1.0.127', build: '', schemaVersion: null, pending: 0 }, '1.0.127'],
  ])('%o', (info, line) => {
    expect(versionLine(info, 'schema')).toBe(line);
  });
});
