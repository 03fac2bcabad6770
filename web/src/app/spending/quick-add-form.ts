/** The quick-add form's state and checks, apart from the dialog. */
import { tk } from '../core/i18n/translate';
import { categoryKindFor, CategoryOption, formatDay, today } from './spending-logic';
import { SpendingAccount, TransactionInput, TxnKind } from './spending-types';

export const LAST_ACCOUNT_KEY = 'brevant-spending-last-account';
export const PAYEE_CATEGORIES_KEY = 'brevant-spending-payee-categories';
export const PAYEE_MEMORY_CAP = 300;
export const SUGGEST_DEBOUNCE_MS = 300;

export interface QuickAddForm {
  kind: TxnKind;
  amount: string;
  accountId: number | null;
  targetAccountId: number | null;
  targetAmount: string;
  categoryId: number | null;
  date: string;
  payee: string;
  memo: string;
  touched: boolean;
}

export function emptyForm(previous?: Partial<QuickAddForm>): QuickAddForm {
  const kind = previous?.kind ?? TxnKind.Expense;
  return {
    kind,
    amount: '',
    accountId: previous?.accountId ?? null,
    targetAccountId: kind === TxnKind.Transfer ? (previous?.targetAccountId ?? null) : null,
    targetAmount: '',
    categoryId: null,
    date: formatDay(today()),
    payee: '',
    memo: '',
    touched: false,
  };
}

export function hasInput(form: QuickAddForm): boolean {
  return !!(
    form.amount.trim() ||
    form.targetAmount.trim() ||
    form.payee.trim() ||
    form.memo.trim() ||
    form.touched
  );
}

/** The options of the form's kind (transfers have none). */
export function optionsForKind(options: readonly CategoryOption[], kind: TxnKind): CategoryOption[] {
  const wanted = categoryKindFor(kind);
  return wanted === null ? [] : options.filter((o) => o.Kind === wanted && !o.Archived);
}

/** A new kind keeps the category only when it is among the new kind's options. */
export function withKind(
  form: QuickAddForm,
  kind: TxnKind,
  options: readonly CategoryOption[],
): QuickAddForm {
  const keep =
    form.categoryId !== null && optionsForKind(options, kind).some((o) => o.Id === form.categoryId);
  return { ...form, kind, categoryId: keep ? form.categoryId : null, touched: keep ? form.touched : false };
}

export function currenciesDiffer(form: QuickAddForm, accounts: readonly SpendingAccount[]): boolean {
  if (form.kind !== TxnKind.Transfer) return false;
  const source = accounts.find((a) => a.Id === form.accountId);
  const target = accounts.find((a) => a.Id === form.targetAccountId);
  return !!source && !!target && source.CurrencyId !== target.CurrencyId;
}

const positive = (text: string) => {
  const n = Number(text.trim().replace(',', '.'));
  return text.trim() !== '' && Number.isFinite(n) && n > 0;
};

/** The first failed check's sentence, or null. */
export function checkForm(form: QuickAddForm, accounts: readonly SpendingAccount[]): string | null {
  if (!positive(form.amount)) return tk('Enter an amount greater than zero');
  if (form.accountId === null) return tk('Choose an account');
  if (!/^\d{4}-\d{2}-\d{2}$/.test(form.date)) return tk('Choose a date');
  if (form.kind === TxnKind.Transfer) {
    if (form.targetAccountId === null) return tk('Choose the target account');
    if (form.targetAccountId === form.accountId) return tk('Source and target accounts must differ');
    if (currenciesDiffer(form, accounts) && !positive(form.targetAmount))
      return tk('Enter the amount received');
  }
  return null;
}

const textOrNull = (text: string) => (text.trim() === '' ? null : text.trim());
const amountText = (text: string) => text.trim().replace(',', '.');

export function inputOf(form: QuickAddForm, accounts: readonly SpendingAccount[]): TransactionInput {
  const transfer = form.kind === TxnKind.Transfer;
  return {
    Kind: form.kind,
    AccountId: form.accountId,
    TargetAccountId: transfer ? form.targetAccountId : null,
    CategoryId: transfer ? null : form.categoryId,
    Amount: amountText(form.amount),
    TargetAmount: transfer && currenciesDiffer(form, accounts) ? amountText(form.targetAmount) : null,
    OccurredOn: form.date,
    Payee: textOrNull(form.payee),
    Memo: textOrNull(form.memo),
  };
}
