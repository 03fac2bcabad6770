import { describe, expect, it } from 'vitest';
import { desktopBuild } from '../../environments/build-config';
import { applyConfigDocument, configCandidates, configFromBuild } from './app-config';

describe('configCandidates', () => {
  const config = configFromBuild({ ...desktopBuild, baseURL: 'http://127.0.0.1:2020/' });
  it.each([
    [
      'plain web page puts its own address first',
      'http:',
      false,
      ['http://127.0.0.1:2020/app/api/config', 'http://127.0.0.1:2020/api/config'],
    ],
    ['inside the host only the engine', 'http:', true, ['http://127.0.0.1:2020/api/config']],
    ['custom scheme only the engine', 'brevant:', false, ['http://127.0.0.1:2020/api/config']],
  ])('%s', (_name, protocol, bridge, expected) => {
    expect(
      configCandidates(config, {
        protocol,
        documentBase: 'http://127.0.0.1:2020/app/',
        hostBridgePresent: bridge,
      }),
    ).toEqual(expected);
  });

  it('does not try the same address twice', () => {
    expect(
      configCandidates(config, {
        protocol: 'http:',
        documentBase: 'http://127.0.0.1:2020/',
        hostBridgePresent: false,
      }),
    ).toEqual(['http://127.0.0.1:2020/api/config']);
  });
});

describe('applyConfigDocument', () => {
  it('reads the mixed-case keys and keeps absent, null and empty ones', () => {
    const before = configFromBuild(desktopBuild);
    const after = applyConfigDocument(before, {
      baseurl: 'http://localhost:2020',
      wsurl: null,
      dateformat: '',
      name: 'prod',
      cryptoApiKey: 'k',
      enableLocalCrypto: true,
      cryptoDataSources: [],
    });
    expect(after.baseURL).toBe('http://localhost:2020');
    expect(after.wsURL).toBe(before.wsURL);
    expect(after.dateFormat).toBe(before.dateFormat);
    expect(after.name).toBe('prod');
    expect(after.cryptoApiKey).toBe('k');
    expect(after.enableLocalCrypto).toBe(true);
    expect(after.cryptoDataSources).toEqual(['Hyperliquid']);
    expect(applyConfigDocument(after, { cryptoDataSources: ['A', 'B'] })).toMatchObject({
      enableLocalCrypto: false,
      cryptoDataSources: ['A', 'B'],
    });
  });
});
