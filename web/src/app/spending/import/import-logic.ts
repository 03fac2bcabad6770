/** Pure pieces of the import screen: file checks, the mapping choices and the preview selection. */
import { tk } from '../../core/i18n/translate';
import type { Translate } from '../spending-logic';
import type {
  CommittedRow,
  DuplicateMarks,
  ImportBatch,
  ImportProfile,
  MappedField,
  PreviewRow,
  SignMode,
  StatementContent,
  StatementPreview,
  StatementPreviewOnWire,
} from './import-api';

/** Largest statement read: 10 MB. */
export const MAX_STATEMENT_BYTES = 10_485_760;
export const MAX_STATEMENT_MB = 10;
/** Rows of the preview grid per page. */
export const PREVIEW_PAGE_ROWS = 100;

// CAMT.053 and MT940 arrive as .xml, .sta and .mt940 besides .txt.
const EXTENSIONS = ['csv', 'ofx', 'qfx', 'qif', 'txt', 'xml', 'sta', 'mt940'];

export type FileProblem = 'unsupported' | 'too_large' | null;

/** Why a chosen file is not read: its extension (from the last dot, any case) or its size. */
export function fileProblem(name: string, size: number): FileProblem {
  const dot = name.lastIndexOf('.');
  const extension = dot < 0 ? '' : name.slice(dot + 1).toLowerCase();
  if (!EXTENSIONS.includes(extension)) return 'unsupported';
  if (size > MAX_STATEMENT_BYTES) return 'too_large';
  return null;
}

/** The file for the engine: its text when the bytes are UTF-8, else the bytes themselves. */
export function statementContent(bytes: Uint8Array): StatementContent {
  try {
    return { Content: new TextDecoder('utf-8', { fatal: true, ignoreBOM: true }).decode(bytes) };
  } catch {
    let binary = '';
    const chunk = 0x8000;
    for (let i = 0; i < bytes.length; i += chunk)
      binary += String.fromCharCode(...bytes.subarray(i, i + chunk));
    return { ContentBase64: btoa(binary) };
  }
}

export function defaultProfile(accountId: number): ImportProfile {
  return {
    AccountId: accountId,
    ColumnMap: { Date: null, Amount: null, Debit: null, Credit: null, Payee: null, Memo: null, Id: null },
    DateFormat: 'yyyy-MM-dd',
    DecimalSeparator: '.',
    SignMode: 'signed',
    Delimiter: ',',
    HasHeader: true,
  };
}

/** The profile to edit after a preview: the answer's, else the current one, else the default. */
export function editedProfile(
  answer: ImportProfile | null,
  current: ImportProfile | null,
  accountId: number,
): ImportProfile {
  const base = answer ?? current ?? defaultProfile(accountId);
  return { ...base, AccountId: accountId, ColumnMap: { ...base.ColumnMap } };
}

export const DATE_FORMATS = ['yyyy-MM-dd', 'dd.MM.yyyy', 'dd/MM/yyyy', 'MM/dd/yyyy', 'd.M.yyyy', 'yyyyMMdd'];

export const DELIMITERS: { value: ImportProfile['Delimiter']; label: string }[] = [
  { value: ',', label: tk('Comma') },
  { value: ';', label: tk('Semicolon') },
  { value: '\t', label: tk('Tab') },
  { value: '|', label: tk('Vertical bar') },
];

/** "Comma (,)"; the tab has no character to show. */
export function delimiterLabel(value: ImportProfile['Delimiter'], t: Translate): string {
  const d = DELIMITERS.find((x) => x.value === value)!;
  return value === '\t' ? t(d.label) : `${t(d.label)} (${value})`;
}

export const FIELD_LABELS: Record<MappedField, string> = {
  Date: tk('Date'),
  Amount: tk('Amount'),
  Debit: tk('Debit'),
  Credit: tk('Credit'),
  Payee: tk('Payee'),
  Memo: tk('Memo'),
  Id: tk('Transaction ID'),
};

/** The selectors shown for a sign mode: Amount only for one signed column, Debit and Credit only for two. */
export function mappedFields(mode: SignMode): MappedField[] {
  return mode === 'signed'
    ? ['Date', 'Amount', 'Payee', 'Memo', 'Id']
    : ['Date', 'Debit', 'Credit', 'Payee', 'Memo', 'Id'];
}

export interface ColumnChoice {
  key: string;
  label: string;
}

/** With a header row each header names its column; without one the index does, shown as "#n: value". */
export function columnChoices(headers: string[], hasHeader: boolean): ColumnChoice[] {
  return headers.map((h, i) =>
    hasHeader ? { key: h, label: h } : { key: String(i), label: `#${i + 1}${h.trim() ? `: ${h}` : ''}` },
  );
}

/** The column map after "First row is a header" changes: header texts become column numbers and back. */
export function remapColumns(
  map: ImportProfile['ColumnMap'],
  headers: readonly string[],
  hasHeader: boolean,
): ImportProfile['ColumnMap'] {
  const out = { ...map };
  for (const field of Object.keys(out) as MappedField[]) {
    const key = out[field];
    if (key === null) continue;
    if (hasHeader) {
      const index = /^\d+$/.test(key) ? Number(key) : -1;
      out[field] = index >= 0 && index < headers.length ? headers[index] : null;
    } else {
      const index = headers.indexOf(key);
      out[field] = index >= 0 ? String(index) : null;
    }
  }
  return out;
}

const NO_DUPLICATE: DuplicateMarks = {
  Duplicate: false,
  PossibleDuplicate: false,
  DuplicateCode: '',
  DuplicateReason: '',
  DuplicateOf: null,
  DaysApart: 0,
};

/** The preview with every row's duplicate marks, "none" where the engine left them out. */
export function withDuplicateMarks(preview: StatementPreviewOnWire): StatementPreview {
  return { ...preview, Rows: preview.Rows.map((r) => ({ ...NO_DUPLICATE, ...r })) };
}

export function isMarkedDuplicate(row: PreviewRow): boolean {
  return row.Duplicate || row.PossibleDuplicate;
}

export type Selection = {
  included: number;
  total: number;
  duplicates: number;
};

export function selection(rows: readonly PreviewRow[]): Selection {
  let included = 0;
  let duplicates = 0;
  for (const r of rows) {
    if (r.Include) included++;
    if (isMarkedDuplicate(r)) duplicates++;
  }
  return { included, total: rows.length, duplicates };
}

/** Every row included except duplicates, which keep their choice. */
export function includeAll(rows: readonly PreviewRow[]): PreviewRow[] {
  return rows.map((r) => (isMarkedDuplicate(r) ? r : { ...r, Include: true }));
}

export function includeNone(rows: readonly PreviewRow[]): PreviewRow[] {
  return rows.map((r) => ({ ...r, Include: false }));
}

/** The sentence beside a duplicate, in the user's language. */
export function duplicateText(row: PreviewRow, t: Translate): string {
  switch (row.DuplicateCode) {
    case 'imported':
      return t('Imported before from a statement');
    case 'bank_id':
      return t('Same bank transaction id');
    case 'amount_date':
      return row.DaysApart === 0
        ? t('Same amount on the same day')
        : row.DaysApart === 1
          ? t('Same amount 1 day apart')
          : t('Same amount {days} days apart', { days: row.DaysApart });
    default:
      return '';
  }
}

/** The skipped-lines alert: its heading, and whether nothing at all was read. */
export function skippedHeading(skipped: number, t: Translate): string {
  return skipped === 1
    ? t('{n} line could not be read', { n: skipped })
    : t('{n} lines could not be read', { n: skipped });
}

/** Warnings about the file as a whole: another currency than the account's, several accounts. */
export function fileWarnings(preview: StatementPreview, t: Translate): string[] {
  const out: string[] = [];
  const account = preview.Currency ?? '';
  const others = (preview.FileCurrencies ?? []).filter((c) => c.toUpperCase() !== account.toUpperCase());
  if (account && others.length)
    out.push(
      t(
        'This statement is in {currencies} and the account in {currency}; the amounts are booked as they are.',
        {
          currencies: others.join(', '),
          currency: account,
        },
      ),
    );
  const accounts = preview.FileAccounts?.length ?? 0;
  if (accounts > 1)
    out.push(
      t('This file holds the statements of {n} accounts; every row goes to the chosen account.', {
        n: accounts,
      }),
    );
  return out;
}

/** A row as committed: what the engine books, without the preview's explanations. */
export function committedRow(row: PreviewRow): CommittedRow {
  const { OccurredOn, Amount, Payee, Memo, BankId, CategoryId, Include, Duplicate, PossibleDuplicate } = row;
  return { OccurredOn, Amount, Payee, Memo, BankId, CategoryId, Include, Duplicate, PossibleDuplicate };
}

/** Newest first. */
export function sortedBatches(batches: readonly ImportBatch[]): ImportBatch[] {
  return [...batches].sort((a, b) => b.CreatedUtc.localeCompare(a.CreatedUtc) || b.Id - a.Id);
}

/** "yyyy-MM-dd HH:mm" in local time. */
export function importedAt(utc: string): string {
  const d = new Date(utc);
  if (Number.isNaN(d.getTime())) return utc;
  const p = (n: number) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())} ${p(d.getHours())}:${p(d.getMinutes())}`;
}
