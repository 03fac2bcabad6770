import { describe, expect, it } from 'vitest';
import { buildEnvironmentLabel, safeReturnUrl } from './return-url';

describe('safeReturnUrl', () => {
  it.each([
    ['/dashboard', '/dashboard'],
    ['/stat/performance?tab=spending', '/stat/performance?tab=spending'],
    ['//evil.example/x', '/config/wallets'],
    ['/\\evil.example', '/config/wallets'],
    ['/login', '/config/wallets'],
    ['/login?returnUrl=%2Fx', '/config/wallets'],
    ['https://evil.example/', '/config/wallets'],
    ['', '/config/wallets'],
    [null, '/config/wallets'],
  ])('%s → %s', (input, expected) => {
    expect(safeReturnUrl(input)).toBe(expected);
  });

  it.each([
    ['default', 'development'],
    ['prod', 'production'],
    ['desktop', 'desktop'],
  ])('environment of build %s is %s', (name, label) => {
    expect(buildEnvironmentLabel(name)).toBe(label);
  });
});
