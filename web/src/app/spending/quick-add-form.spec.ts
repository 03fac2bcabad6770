import { describe, expect, it } from 'vitest';
import {
  checkForm,
  currenciesDiffer,
  emptyForm,
  hasInput,
  inputOf,
  QuickAddForm,
  withKind,
} from './quick-add-form';
import { CategoryOption } from './spending-logic';
import { CategoryKind, SpendingAccount, TxnKind } from './spending-types';

const accounts: SpendingAccount[] = [
  { Id: 1, Name: 'Checking', WalletName: 'Home', Currency: 'USD', CurrencyId: 1 },
  { Id: 2, Name: 'Savings', WalletName: 'Home', Currency: 'USD', CurrencyId: 1 },
  { Id: 3, Name: 'Euro', WalletName: 'Home', Currency: 'EUR', CurrencyId: 2 },
];
const option = (Id: number, Kind: CategoryKind): CategoryOption => ({
  Id,
  Kind,
  Label: `c${Id}`,
  Color: null,
  ParentId: null,
  Depth: 0,
  Archived: false,
});
const options = [option(10, CategoryKind.Expense), option(20, CategoryKind.Income)];
const form = (over: Partial<QuickAddForm>): QuickAddForm => ({
  ...emptyForm(),
  amount: '5',
  accountId: 1,
  ...over,
});

describe('quick-add checks, in order', () => {
  it.each([
    [{ amount: '' }, 'Enter an amount greater than zero'],
    [{ amount: '-1', accountId: null }, 'Enter an amount greater than zero'],
    [{ accountId: null }, 'Choose an account'],
    [{ date: '21.12.2026' }, 'Choose a date'],
    [{ kind: TxnKind.Transfer }, 'Choose the target account'],
    [{ kind: TxnKind.Transfer, targetAccountId: 1 }, 'Source and target accounts must differ'],
    [{ kind: TxnKind.Transfer, targetAccountId: 3 }, 'Enter the amount received'],
    [{ kind: TxnKind.Transfer, targetAccountId: 3, targetAmount: '4.6' }, null],
    [{ kind: TxnKind.Transfer, targetAccountId: 2 }, null],
    [{ amount: '2,5' }, null],
  ])('%j → %s', (over, sentence) => {
    expect(checkForm(form(over), accounts)).toBe(sentence);
  });
});

describe('quick-add form', () => {
  it('never asks for the amount received between accounts of one currency', () => {
    expect(currenciesDiffer(form({ kind: TxnKind.Transfer, targetAccountId: 2 }), accounts)).toBe(false);
    expect(currenciesDiffer(form({ kind: TxnKind.Transfer, targetAccountId: 3 }), accounts)).toBe(true);
    expect(currenciesDiffer(form({ kind: TxnKind.Expense, targetAccountId: 3 }), accounts)).toBe(false);
  });

  it('keeps the category on a kind change only when the new kind offers it', () => {
    const picked = form({ categoryId: 10, touched: true });
    expect(withKind(picked, TxnKind.Expense, options)).toMatchObject({ categoryId: 10, touched: true });
    expect(withKind(picked, TxnKind.Income, options)).toMatchObject({ categoryId: null, touched: false });
    expect(withKind(picked, TxnKind.Transfer, options)).toMatchObject({ categoryId: null });
  });

  it('posts trimmed texts, no category for transfers and the received amount only between currencies', () => {
    expect(inputOf(form({ payee: '  Coffee Shop ', memo: '   ', categoryId: 10 }), accounts)).toMatchObject({
      Kind: TxnKind.Expense,
      CategoryId: 10,
      TargetAccountId: null,
      TargetAmount: null,
      Payee: 'Coffee Shop',
      Memo: null,
      Amount: '5',
    });
    const same = inputOf(
      form({ kind: TxnKind.Transfer, targetAccountId: 2, targetAmount: '9', categoryId: 10 }),
      accounts,
    );
    expect([same.CategoryId, same.TargetAccountId, same.TargetAmount]).toEqual([null, 2, null]);
    const between = inputOf(
      form({ kind: TxnKind.Transfer, targetAccountId: 3, targetAmount: '4,6' }),
      accounts,
    );
    expect(between.TargetAmount).toBe('4.6');
  });

  it('keeps the last kind, account and transfer target for the next entry', () => {
    const next = emptyForm(
      form({ kind: TxnKind.Transfer, accountId: 3, targetAccountId: 1, amount: '7', payee: 'x' }),
    );
    expect([next.kind, next.accountId, next.targetAccountId, next.amount, next.payee]).toEqual([
      TxnKind.Transfer,
      3,
      1,
      '',
      '',
    ]);
    expect(emptyForm(form({ kind: TxnKind.Expense, targetAccountId: 1 })).targetAccountId).toBeNull();
    expect(hasInput(next)).toBe(false);
    expect(hasInput({ ...next, touched: true })).toBe(true);
  });
});
