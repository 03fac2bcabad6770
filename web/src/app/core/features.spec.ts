import { describe, expect, it } from 'vitest';
import { isScreenEnabled, offeredFrom } from './features';

const build = [100, 105, 109, 124];

describe('isScreenEnabled', () => {
  it.each([
    ['before the engine list: in the build list', 105, true, null, true],
    ['before the engine list: not in the build list', 110, true, null, false],
    ['after the engine list: offered', 109, true, [109], true],
    ['after the engine list: not offered', 105, true, [109], false],
    ['budgets follow the build list alone', 124, true, [109], true],
    ['a non-production build offers everything', 110, false, [109], true],
  ])('%s', (_name, id, production, offered, expected) => {
    const set = { production, buildList: build, offered: offered === null ? null : new Set(offered) };
    expect(isScreenEnabled(id, set)).toBe(expected);
  });

  it("intersects the engine's reply with the build list", () => {
    expect([...offeredFrom([100, 110, '109'], build)]).toEqual([100, 109]);
    expect([...offeredFrom({ not: 'a list' }, build)]).toEqual([]);
  });
});
