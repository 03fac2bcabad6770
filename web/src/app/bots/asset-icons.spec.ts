import { describe, expect, it } from 'vitest';
import { iconSvg, registerIcons } from '../core/icons';
import { ASSET_CLASS_ICONS } from '../trading/trading-rules';

describe('asset class icons', () => {
  it.each(Object.entries(ASSET_CLASS_ICONS))('draws the %s class icon %s', (_cls, name) => {
    registerIcons();
    expect(iconSvg(name)).toContain('<svg');
  });
});
