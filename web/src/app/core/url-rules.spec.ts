import { describe, expect, it } from 'vitest';
import { bodyText } from './request-body';
import { isAnalyticsUrl, isBrevantApi, normalizeUrl } from './url-rules';

const base = 'brevant://app/';

describe('isBrevantApi', () => {
  it.each([
    ['the engine itself', 'http://127.0.0.1:2020/api/wallets', 'http://127.0.0.1:2020', true],
    ['the engine with trailing slashes', 'http://127.0.0.1:2020/api/x//', 'http://127.0.0.1:2020/', true],
    ['a look-alike host', 'http://127.0.0.1:20200/api/x', 'http://127.0.0.1:2020', false],
    ['the analytics service', 'http://127.0.0.1:8100/prices', 'http://127.0.0.1:2020', false],
    ['another site', 'https://example.com/api', 'http://127.0.0.1:2020', false],
    ['relative, no base configured', 'api/config', '', true],
    ['absolute, no base configured', 'https://example.com/api', '', false],
    ['protocol-relative, no base configured', '//example.com/api', '', false],
  ])('%s', (_name, url, baseURL, expected) => {
    expect(isBrevantApi(url, baseURL, 'http://127.0.0.1:8100', base)).toBe(expected);
  });

  it('treats the analytics service and what lies below it alike', () => {
    expect(isAnalyticsUrl('http://127.0.0.1:8100', 'http://127.0.0.1:8100/', base)).toBe(true);
    expect(isAnalyticsUrl('http://127.0.0.1:8100/a/b', 'http://127.0.0.1:8100', base)).toBe(true);
    expect(isAnalyticsUrl('http://127.0.0.1:81000/a', 'http://127.0.0.1:8100', base)).toBe(false);
  });

  it('normalises by resolving against the document base', () => {
    expect(normalizeUrl('  assets/x/ ', 'http://127.0.0.1:2020/')).toBe('http://127.0.0.1:2020/assets/x');
    expect(normalizeUrl('http://[bad/', 'not a base')).toBe('http://[bad');
  });
});

describe('bodyText', () => {
  it.each([
    [null, null],
    [undefined, null],
    ['as is', 'as is'],
    [{ Group: 'SYSTEM' }, '{"Group":"SYSTEM"}'],
    [0, '0'],
  ])('%j → %j', (body, text) => {
    expect(bodyText(body)).toBe(text);
  });
});
