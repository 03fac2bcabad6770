import { describe, expect, it } from 'vitest';
import { performanceTab } from './performance-tab';

describe('the performance screen tab', () => {
  it.each([
    ['spending', true, 'spending'],
    ['spending', false, 'performance'],
    [null, true, 'performance'],
    ['performance', true, 'performance'],
    ['other', true, 'performance'],
  ] as const)('asked %j, spending offered %s', (requested, offered, tab) => {
    expect(performanceTab(requested, offered)).toBe(tab);
  });
});
