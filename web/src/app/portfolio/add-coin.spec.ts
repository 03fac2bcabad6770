import { describe, expect, it } from 'vitest';
import { coinFromDraft, symbolChoices, SymbolChoice, CoinDraft } from './add-coin';
import { CoinType } from './portfolio-types';

const metas = [
  { Id: 1, Name: 'BTC', Typ: 4 },
  { Id: 2, Name: 'XMR', Typ: 7 },
  { Id: 3, Name: 'EURUSD', Typ: 1 },
  { Id: 4, Name: 'SOL', Typ: 4 },
];
const symbols = [
  { Id: 10, MetasymbolId: 1, Name: 'BTCUSDT' },
  { Id: 11, MetasymbolId: 4, Name: 'SOL' },
  { Id: 12, MetasymbolId: 3, Name: 'EURUSD' },
  { Id: 13, MetasymbolId: 1, Name: 'BTC-OLD', Retired: true },
];
const label = (name: string) => `${name} coin (cold address)`;

describe('symbol choices', () => {
  it('offers the symbols plus a cold-address placeholder for chain coins without their own symbol', () => {
    const all = symbolChoices(symbols, metas, null, label);
    expect(all.map((c) => [c.label, c.placeholder])).toEqual([
      ['BTC coin (cold address)', true],
      ['BTCUSDT', false],
      ['EURUSD', false],
      ['SOL', false],
      ['XMR coin (cold address)', true],
    ]);
    expect(all.find((c) => c.label.startsWith('XMR'))?.network).toBe(13);
  });

  it('keeps to one coin when adding an address for it', () => {
    const btc = symbolChoices(symbols, metas, 1, label);
    expect(btc.map((c) => c.label)).toEqual(['BTC coin (cold address)', 'BTCUSDT']);
    expect(btc.every((c) => c.metaSymbolName === 'BTC' && c.network === 6)).toBe(true);
  });
});

describe('the coin to insert', () => {
  const choice: SymbolChoice = {
    key: 's10',
    label: 'BTCUSDT',
    symbolId: 10,
    metaSymbolId: 1,
    metaSymbolName: 'BTC',
    network: 6,
    placeholder: false,
  };
  const draft = (fields: Partial<CoinDraft>): CoinDraft => ({
    type: CoinType.DBRecord,
    accountId: 0,
    volume: '1',
    price: '',
    target: '',
    address: '',
    ...fields,
  });

  it.each([
    [null, {}, 'Choose a symbol'],
    [choice, { volume: '' }, 'Enter the volume as a number of 0 or more'],
    [choice, { volume: '-1' }, 'Enter the volume as a number of 0 or more'],
    [choice, { volume: '1e3' }, 'Enter the volume as a number of 0 or more'],
    [choice, { price: 'abc' }, 'Enter the price as a number of 0 or more, or leave it empty'],
    [choice, { target: '101' }, 'Enter the target as a percentage from 0 to 100, or leave it empty'],
    [
      choice,
      { type: CoinType.ColdWallet, address: '  ' },
      'Wallet address is required for a Cold Wallet coin',
    ],
    [
      { ...choice, placeholder: true, symbolId: null },
      {},
      'Wallet address is required for a Cold Wallet coin',
    ],
  ])('%o with %o is refused: %s', (c, fields, sentence) => {
    expect(coinFromDraft(c, draft(fields))).toBe(sentence);
  });

  it('sends only what was given, a placeholder making a cold wallet of the new symbol', () => {
    expect(coinFromDraft(choice, draft({ volume: ' 0.5 ', accountId: 3 }))).toEqual({
      Type: CoinType.DBRecord,
      SymbolId: 10,
      AccountId: 3,
      CurrentVolume: '0.5',
    });
    const placeholder = { ...choice, placeholder: true, symbolId: null };
    expect(coinFromDraft(placeholder, draft({ address: 'bc1q', price: '40000', target: '20' }), 77)).toEqual({
      Type: CoinType.ColdWallet,
      SymbolId: 77,
      AccountId: 0,
      CurrentVolume: '1',
      CurrentPrice: '40000',
      TargetPercent: '20',
      WalletAddress: 'bc1q',
    });
  });
});
