import { describe, expect, it } from 'vitest';
import { versionInfo } from './version-line';

describe('versionInfo', () => {
  it.each([
    [
      'full reply',
      { version: ' 1.2.3 ', schemaVersion: 4, pendingMigrations: [5, 6] },
      'desktop',
      { appVersion: '1.2.3.desktop', schemaVersion: 4, pending: 2 },
    ],
    [
      'no schema',
      { version: '1.2.3' },
      'prod',
      { appVersion: '1.2.3.prod', schemaVersion: null, pending: 0 },
    ],
    ['blank version hides the line', { version: '  ' }, 'desktop', null],
    ['no reply hides the line', null, 'desktop', null],
  ])('%s', (_name, reply, name, expected) => {
    expect(versionInfo(reply, name)).toEqual(expected);
  });
});
