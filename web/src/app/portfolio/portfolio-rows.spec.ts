import { describe, expect, it } from 'vitest';
import {
  buildMasterRows,
  coinValue,
  dollars,
  heatLabel,
  heatRows,
  mergeDifferences,
  portfolioTotals,
  scaled,
  topMovers,
} from './portfolio-rows';
import {
  driftBar,
  formatPrice,
  formatZScore,
  heatColor,
  presetFrom,
  publicAddress,
  shortAddress,
  explorerUrl,
  syncAge,
  zScoreColor,
} from './portfolio-format';
import { clampSetting, SETTING_FIELDS } from './rebalance-form';
import { CoinType, PortfolioCoin } from './portfolio-types';

let nextId = 1;
function coin(name: string, fields: Partial<PortfolioCoin> = {}): PortfolioCoin {
  return {
    Id: nextId++,
    Type: CoinType.DBRecord,
    SymbolId: 1,
    SymbolName: `${name}USDT`,
    SymbolNetworkType: 0,
    MetaSymbolId: 1,
    MetaSymbolName: name,
    MetaSymbolC1: name,
    MetaSymbolTyp: 4,
    MetaSymbolBaseScoreSymbol: 'BTC',
    MetaSymbolAlterScoreSymbol: 'ETH',
    AccountId: 0,
    AccountDescription: '',
    CurrentVolume: null,
    CurrentPrice: null,
    PriceSource: '',
    PriceTime: '',
    CurrentValue: null,
    CurrentPercent: null,
    TargetPercent: null,
    WalletAddress: '',
    Retired: false,
    LastSync: '',
    ...fields,
  };
}

describe('coin value', () => {
  it.each([
    [{ CurrentVolume: '0.5', CurrentPrice: '40000.5' }, '200002500'],
    [{ CurrentVolume: '10', CurrentPrice: '150.123456' }, '15012346'],
    [{ CurrentVolume: null, CurrentValue: '12.5' }, '125000'],
    [{ CurrentVolume: '2', CurrentPrice: null, CurrentValue: null }, null],
  ])('%o is worth %s ten-thousandths', (fields, units) => {
    const v = coinValue(coin('X', fields as Partial<PortfolioCoin>));
    expect(v === null ? null : v.toString()).toBe(units);
  });

  it('reads decimals exactly, rounding half to even past the places kept', () => {
    expect(scaled('1.000000005', 8)).toBe(100000000n);
    expect(scaled('1.000000015', 8)).toBe(100000002n);
    expect(scaled('abc', 8)).toBeNull();
  });
});

describe('master rows', () => {
  it('groups by coin with totals, drift and the average price', () => {
    const rows = buildMasterRows([
      coin('BTC', { CurrentVolume: '0.5', CurrentPrice: '40000', CurrentPercent: 40, TargetPercent: '30' }),
      coin('SOL', { CurrentVolume: '10', CurrentPrice: '100', CurrentPercent: 2 }),
      coin('BTC', { CurrentVolume: '0.25', CurrentPrice: '44000', CurrentPercent: 22, TargetPercent: '20' }),
    ]);
    expect(rows.map((r) => r.MetaSymbolName)).toEqual(['BTC', 'SOL']);
    const btc = rows[0];
    expect(btc.Details).toHaveLength(2);
    expect(dollars(btc.TotalValue)).toBe('$31,000.00');
    expect(btc.TotalVolume).toBe(75000000n);
    expect(btc.TotalPercent).toBe(62);
    expect(btc.TotalTargetPercent).toBe(50);
    expect(btc.Drift).toBe(12);
    expect(btc.AvgPrice).toBeCloseTo(41333.3333, 3);
  });

  it('takes the mean price when value or volume is missing', () => {
    const [row] = buildMasterRows([
      coin('ETH', { CurrentPrice: '3000' }),
      coin('ETH', { CurrentPrice: '3100' }),
    ]);
    expect(row.AvgPrice).toBe(3050);
    expect(row.TotalValue).toBe(0n);
  });

  it('leaves averages and sums unknown when no coin knows them', () => {
    const [row] = buildMasterRows(mergeDifferences([coin('ADA'), coin('ADA')], []));
    expect(row.AvgPriceDifference).toBeNull();
    expect(row.TotalValueDifference).toBeNull();
    expect(row.Score).toBeNull();
    expect(row.ZScoreAlter).toBeNull();
    expect(row.AvgPrice).toBeNull();
    expect(portfolioTotals([row]).change).toBeNull();
    expect(topMovers([row])).toEqual({ best: null, worst: null });
  });

  it('averages only the known differences, and a 24-hour change over the value before', () => {
    const a = coin('BTC', { CurrentValue: '600' });
    const b = coin('BTC', { CurrentValue: '400' });
    const merged = mergeDifferences(
      [a, b],
      [{ Id: a.Id, PriceDifference: 10, TotalValueDifference: '60', Score: 1.2, ZScoreAlter: null }],
    );
    const rows = buildMasterRows(merged);
    expect(rows[0].TotalValueDifference).toBe(600000n);
    expect(rows[0].AvgPriceDifference).toBe(10);
    expect(rows[0].Score).toBe(1.2);
    expect(rows[0].ZScoreAlter).toBeNull();
    const totals = portfolioTotals(rows);
    expect(dollars(totals.total)).toBe('$1,000.00');
    expect(totals.changePercent).toBeCloseTo((60 / 940) * 100, 6);
  });

  it('names the best and worst movers and labels heat-map tiles', () => {
    const x = coin('X', { CurrentValue: '750' });
    const y = coin('Y', { CurrentValue: '250' });
    const z = coin('Z', { CurrentValue: '0' });
    const rows = buildMasterRows(
      mergeDifferences(
        [x, y, z],
        [
          { Id: x.Id, PriceDifference: 2.345, TotalValueDifference: null, Score: null, ZScoreAlter: null },
          { Id: y.Id, PriceDifference: -4, TotalValueDifference: null, Score: null, ZScoreAlter: null },
        ],
      ),
    );
    const { best, worst } = topMovers(rows);
    expect([best?.MetaSymbolName, worst?.MetaSymbolName]).toEqual(['X', 'Y']);
    const total = portfolioTotals(rows).total;
    expect(heatLabel(rows[0], total)).toBe('X\n+2.3%\n75.0%');
    expect(heatLabel(rows[2], total)).toBe('Z\n--\n0.0%');
    expect(heatRows(rows).map((r) => r.MetaSymbolName)).toEqual(['X', 'Y']);
    expect(heatRows([rows[2]]).map((r) => r.MetaSymbolName)).toEqual(['Z']);
  });
});

describe('formats and colours', () => {
  it.each([
    [12345.678, '$12,345.68'],
    [1.5, '$1.50'],
    [0.012345678, '$0.012346'],
    [0.00001234, '$0.00001234'],
    [null, '--'],
  ])('price %s reads %s', (price, text) => expect(formatPrice(price)).toBe(text));

  it.each([
    [2.1, '#006400'],
    [1.7, '#008000'],
    [0, null],
    [-1.6, '#FFA500'],
    [-1.9, '#FF0000'],
    [null, null],
  ])('z-score %s is coloured %s', (z, colour) => expect(zScoreColor(z)).toBe(colour));

  it('shows z-scores with their reference coin', () => {
    expect(formatZScore(1.234, 'BTC')).toBe('+1.23 (BTC)');
    expect(formatZScore(null, 'BTC')).toBe('N/A');
  });

  it.each([
    [3, '#198754'],
    [1, '#28a745'],
    [0, '#6c757d'],
    [-2, '#e67e22'],
    [-3, '#dc3545'],
  ])('heat of %s%% is %s', (change, colour) => expect(heatColor(change)).toBe(colour));

  it('draws drift from the middle, clamped at twenty points', () => {
    expect(driftBar(12.3)).toEqual({ side: 'right', widthPercent: 30.75 });
    expect(driftBar(-45)).toEqual({ side: 'left', widthPercent: 50 });
  });

  it.each([
    [null, 'never synced', 'old'],
    ['2026-01-01T11:59:40Z', 'synced just now', 'fresh'],
    ['2026-01-01T11:15:00Z', 'synced {n} min ago', 'fresh'],
    ['2026-01-01T02:00:00Z', 'synced {n} h ago', 'stale'],
    ['2025-12-25T12:00:00Z', 'synced {n} d ago', 'old'],
  ])('an age from %s reads %s', (time, key, cls) => {
    const age = syncAge(time, new Date('2026-01-01T12:00:00Z'));
    expect([age.key, age.cls]).toEqual([key, cls]);
  });

  it('shows, shortens and links only the public part of an address', () => {
    const monero =
      '4AdUndXHHZ6cfufTMvppY6JwXNouMBzSkbLYfpAV5Usx3skxNgYeYTRj5UzqtReoS44qo9mtmXCqY45DJ852K5Jv2684Rge:viewkey';
    expect(publicAddress(monero)).toBe(monero.split(':')[0]);
    expect(shortAddress(monero)).toBe('4AdUnd…4Rge');
    expect(explorerUrl(13, monero)).toBeNull();
    expect(explorerUrl(6, 'bc1qshort')).toBe('https://mempool.space/address/bc1qshort');
    expect(shortAddress('t1abc|memo')).toBe('t1abc');
  });

  it('falls back to the overview preset', () => {
    expect(presetFrom('Risk')).toBe('Risk');
    expect(presetFrom('nonsense')).toBe('Overview');
    expect(presetFrom(null)).toBe('Overview');
  });
});

describe('rebalance settings bounds', () => {
  const field = (key: string) => SETTING_FIELDS.find((f) => f.key === key)!;
  it.each([
    ['FgSmoothDays', 0, 7, 1],
    ['FgSmoothDays', 99, 7, 30],
    ['LargeCapRankMax', 300, 20, 250],
    ['GoldStableWeight', 0.33, 0.5, 0.35],
    ['GoldStableWeight', 2, 0.5, 1],
    ['MinOrderUsd', -5, 10, 0],
    ['MinOrderUsd', 12.345, 10, 12.35],
    ['SeasonBuffer', NaN, 5, 5],
  ])('%s typed as %s becomes %s', (key, typed, fallback, kept) =>
    expect(clampSetting(field(key), typed, fallback)).toBe(kept),
  );
});
