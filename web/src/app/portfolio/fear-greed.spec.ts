import { describe, expect, it } from 'vitest';
import { fearGreedBand } from './fear-greed';

describe('fearGreedBand', () => {
  it('labels and colours each band from its lower edge', () => {
    const cases: [number, string, string][] = [
      [100, 'Extreme Greed', '#27ae60'],
      [80, 'Extreme Greed', '#27ae60'],
      [79, 'Greed', '#2ecc71'],
      [60, 'Greed', '#2ecc71'],
      [40, 'Neutral', '#f1c40f'],
      [20, 'Fear', '#e67e22'],
      [19, 'Extreme Fear', '#e74c3c'],
      [0, 'Extreme Fear', '#e74c3c'],
    ];
    for (const [value, label, color] of cases) expect(fearGreedBand(value)).toEqual({ label, color });
  });
});
