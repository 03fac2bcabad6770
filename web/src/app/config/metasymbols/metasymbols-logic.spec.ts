import { expect, it } from 'vitest';
import { sortMetasymbols } from './metasymbols-logic';

it('puts favourites first, then sorts by type and name', () => {
  const rows = [
    { Id: 1, Typ: 4, Name: 'BTC' },
    { Id: 2, Typ: 0, Name: 'EURUSD' },
    { Id: 3, Typ: 0, Name: 'AUDUSD' },
    { Id: 4, Typ: 1, Name: 'XAUUSD' },
  ];
  expect(sortMetasymbols(rows, new Set([4])).map((r) => r.Name)).toEqual([
    'XAUUSD',
    'AUDUSD',
    'EURUSD',
    'BTC',
  ]);
});
