/** The records the household ledger exchanges with the engine (no framework code, so pure logic and tests use them). */
/** Amounts travel as decimal text; a number is accepted on the way in. */
export type Money = string | number;

export enum TxnKind {
  Expense = 1,
  Income = 2,
  Transfer = 3,
}
export enum CategoryKind {
  Expense = 1,
  Income = 2,
}
export enum Frequency {
  Day = 1,
  Week = 2,
  Month = 3,
  Year = 4,
}
export enum TxnStatus {
  Booked = 1,
  Pending = 2,
}

export interface SpendingAccount {
  Id: number;
  Name: string;
  WalletName: string;
  Currency: string;
  CurrencyId: number;
}

export interface SpendingCategory {
  Id: number;
  ParentId: number | null;
  Kind: CategoryKind;
  Name: string | null;
  SystemKey: string | null;
  Icon: string | null;
  Color: string | null;
  Sort: number;
  Archived: boolean;
}

export interface SpendingTransaction {
  Id: number;
  Kind: TxnKind;
  AccountId: number;
  TargetAccountId: number | null;
  CategoryId: number | null;
  Amount: Money;
  TargetAmount: Money | null;
  AmountBase: Money | null;
  OccurredOn: string;
  Payee: string | null;
  Memo: string | null;
  Status: TxnStatus;
  Voided: boolean;
  AccountName?: string;
  Currency?: string;
  TargetAccountName?: string | null;
  TargetCurrency?: string | null;
}

export interface TransactionInput {
  Kind: TxnKind;
  AccountId: number | null;
  TargetAccountId: number | null;
  CategoryId: number | null;
  Amount: Money | null;
  TargetAmount: Money | null;
  AmountBase?: Money | null;
  OccurredOn: string;
  Payee: string | null;
  Memo: string | null;
}

export interface RecurringItem {
  Id: number;
  Kind: TxnKind;
  AccountId: number;
  TargetAccountId: number | null;
  CategoryId: number | null;
  Amount: Money;
  TargetAmount: Money | null;
  Payee: string | null;
  Memo: string | null;
  Frequency: Frequency;
  Interval: number | string | null;
  StartOn: string;
  EndOn: string | null;
  NextDueOn: string | null;
  AutoPost: boolean;
  RemindDaysBefore: number;
  Active: boolean;
}

export interface BudgetRow {
  CategoryId: number;
  ParentId: number | null;
  Name: string | null;
  SystemKey: string | null;
  Color: string | null;
  Limit: Money | null;
  Spent: Money;
  Percent: number | null;
  IsDefault: boolean;
}

export interface BudgetAlert {
  CategoryId: number;
  CategoryName: string | null;
  SystemKey: string | null;
  Month: string;
  Threshold: number;
  Percent: number;
  Spent: Money;
  Limit: Money;
}

export interface MonthOverview {
  Income: Money;
  Expense: Money;
  Net: Money;
  SavingsRate: number | null;
  Unexplained: Money | null;
  LedgerChange: Money | null;
  ByCategory: {
    CategoryId: number | null;
    Name: string | null;
    SystemKey: string | null;
    Color: string | null;
    Amount: Money;
  }[];
}

export interface TransactionFilters {
  from?: string | null;
  to?: string | null;
  accountIds?: number[];
  categoryIds?: number[];
  kind?: TxnKind | null;
  text?: string | null;
  status?: TxnStatus | null;
  includeVoided?: boolean | null;
}

export interface TransactionPage {
  Total: number;
  Items: SpendingTransaction[];
  Totals?: { Income: Money; Expense: Money; Net: Money };
}

export interface WriteResult {
  Id: number;
  Alerts: BudgetAlert[];
}

export interface QuickAddRequest {
  kind?: TxnKind;
  accountId?: number;
}

/** Query parameters: null members and empty texts are skipped; lists are joined with commas. */
export function queryParams(values: object): Record<string, string> {
  const out: Record<string, string> = {};
  for (const [key, value] of Object.entries(values)) {
    if (value === null || value === undefined) continue;
    if (Array.isArray(value)) {
      if (value.length) out[key] = value.join(',');
      continue;
    }
    const text = String(value);
    if (text !== '') out[key] = text;
  }
  return out;
}
