import { describe, expect, it } from 'vitest';
import type { PreviewRow, PreviewRowOnWire, StatementPreviewOnWire } from './import-api';
import {
  columnChoices,
  remapColumns,
  fileWarnings,
  committedRow,
  defaultProfile,
  duplicateText,
  editedProfile,
  fileProblem,
  includeAll,
  includeNone,
  mappedFields,
  MAX_STATEMENT_BYTES,
  selection,
  skippedHeading,
  sortedBatches,
  statementContent,
  withDuplicateMarks,
} from './import-logic';

const t = (key: string, params?: Record<string, unknown>) =>
  key.replace(/\{(\w+)\}/g, (_, name: string) => String(params?.[name]));

const row = (over: Partial<PreviewRow>): PreviewRow => ({
  Line: 2,
  OccurredOn: '2024-03-01',
  Amount: '-10.00',
  Payee: 'Shop',
  Memo: null,
  BankId: null,
  CategoryId: null,
  RuleId: null,
  Include: true,
  Duplicate: false,
  PossibleDuplicate: false,
  DuplicateCode: '',
  DuplicateReason: '',
  DuplicateOf: null,
  DaysApart: 0,
  ...over,
});

describe('file checks', () => {
  it.each([
    ['statement.CSV', 100, null],
    ['bank.ofx', 100, null],
    ['camt.053.xml', 100, null],
    ['auszug.sta', 100, null],
    ['statement.xlsx', 100, 'unsupported'],
    ['statement', 100, 'unsupported'],
    ['statement.csv', MAX_STATEMENT_BYTES, null],
    ['statement.csv', MAX_STATEMENT_BYTES + 1, 'too_large'],
  ])('%s of %d bytes: %s', (name, size, problem) => {
    expect(fileProblem(name, size)).toBe(problem);
  });

  it('sends UTF-8 as text with its byte-order mark and other bytes as base64', () => {
    const utf8 = new Uint8Array([0xef, 0xbb, 0xbf, 0x43, 0x61, 0x66, 0xc3, 0xa9]);
    expect(statementContent(utf8)).toEqual({ Content: '\uFEFFCafé' });
    const cp1252 = new Uint8Array([0x43, 0x61, 0x66, 0xe9, 0x80]);
    expect(statementContent(cp1252)).toEqual({ ContentBase64: btoa('Caf\xe9\x80') });
  });
});

describe('file warnings', () => {
  const preview = (over: object) => ({
    FileName: 'f',
    Format: 'OFX',
    Headers: [],
    Profile: null,
    Rows: [],
    RowsSkipped: 0,
    SkippedReasons: [],
    Currency: 'USD',
    ...over,
  });

  it('warns of another currency and of several accounts, and of nothing else', () => {
    expect(fileWarnings(preview({ FileCurrencies: ['usd'], FileAccounts: ['A'] }), t)).toEqual([]);
    expect(fileWarnings(preview({ FileCurrencies: ['CAD'], FileAccounts: ['A', 'B'] }), t)).toEqual([
      'This statement is in CAD and the account in USD; the amounts are booked as they are.',
      'This file holds the statements of 2 accounts; every row goes to the chosen account.',
    ]);
  });
});

describe('mapping panel', () => {
  it('offers Amount for one signed column and Debit and Credit for two', () => {
    expect(mappedFields('signed')).toContain('Amount');
    expect(mappedFields('signed')).not.toContain('Debit');
    expect(mappedFields('debitcredit')).toEqual(['Date', 'Debit', 'Credit', 'Payee', 'Memo', 'Id']);
  });

  it('names columns by header, or by number and first value without one', () => {
    expect(columnChoices(['Date', 'Amount'], true)).toEqual([
      { key: 'Date', label: 'Date' },
      { key: 'Amount', label: 'Amount' },
    ]);
    expect(columnChoices(['2024-03-01', ' ', '-1.00'], false)).toEqual([
      { key: '0', label: '#1: 2024-03-01' },
      { key: '1', label: '#2' },
      { key: '2', label: '#3: -1.00' },
    ]);
  });

  it('turns header names into column numbers and back when the header row is switched', () => {
    const map = { ...defaultProfile(1).ColumnMap, Date: 'Datum', Amount: 'Betrag', Memo: 'Gone' };
    const headers = ['Datum', 'Empfaenger', 'Betrag'];
    const numbered = remapColumns(map, headers, false);
    expect(numbered).toMatchObject({ Date: '0', Amount: '2', Memo: null, Payee: null });
    expect(remapColumns(numbered, headers, true)).toMatchObject({ Date: 'Datum', Amount: 'Betrag' });
  });

  it('edits the answer profile for the chosen account, with a copied column map', () => {
    const answer = { ...defaultProfile(9), Delimiter: ';' as const };
    const edited = editedProfile(answer, null, 4);
    expect(edited).toMatchObject({ AccountId: 4, Delimiter: ';' });
    expect(edited.ColumnMap).not.toBe(answer.ColumnMap);
    expect(editedProfile(null, null, 4)).toEqual(defaultProfile(4));
  });
});

describe('preview selection', () => {
  const rows = [
    row({ Include: false }),
    row({ Include: false, Duplicate: true, DuplicateCode: 'imported' }),
    row({ Include: true, PossibleDuplicate: true, DuplicateCode: 'amount_date', DaysApart: 2 }),
  ];

  it('counts included, total and duplicates', () => {
    expect(selection(rows)).toEqual({ included: 1, total: 3, duplicates: 2 });
  });

  it('includes all but leaves each duplicate as it was', () => {
    expect(includeAll(rows).map((r) => r.Include)).toEqual([true, false, true]);
    expect(includeNone(rows).map((r) => r.Include)).toEqual([false, false, false]);
  });

  it('explains each duplicate', () => {
    expect(rows.map((r) => duplicateText(r, t))).toEqual([
      '',
      'Imported before from a statement',
      'Same amount 2 days apart',
    ]);
    expect(duplicateText(row({ DuplicateCode: 'amount_date', DaysApart: 0 }), t)).toBe(
      'Same amount on the same day',
    );
  });

  it('commits the booking members and the choices of the user only', () => {
    const sent = committedRow(
      row({ CategoryId: 4, Include: false, DuplicateReason: 'x', RuleId: 2, Line: 9 }),
    );
    expect(sent).toEqual({
      OccurredOn: '2024-03-01',
      Amount: '-10.00',
      Payee: 'Shop',
      Memo: null,
      BankId: null,
      CategoryId: 4,
      Include: false,
      Duplicate: false,
      PossibleDuplicate: false,
    });
  });

  it('says how many lines were skipped', () => {
    expect(skippedHeading(1, t)).toBe('1 line could not be read');
    expect(skippedHeading(3, t)).toBe('3 lines could not be read');
  });

  it('lists the newest import first', () => {
    const b = (Id: number, CreatedUtc: string) => ({
      Id,
      CreatedUtc,
      FileName: 'f',
      Format: 'CSV',
      AccountId: 1,
      RowsImported: 1,
      RowsDuplicate: 0,
      RowsTotal: 1,
      Undone: false,
    });
    expect(
      sortedBatches([b(1, '2024-03-01T10:00:00Z'), b(2, '2024-03-02T10:00:00Z')]).map((x) => x.Id),
    ).toEqual([2, 1]);
  });
});

describe('preview rows from the engine', () => {
  it('reads a row without duplicate marks as no duplicate and keeps the marks it has', () => {
    const plain: PreviewRowOnWire = row({});
    for (const mark of [
      'Duplicate',
      'PossibleDuplicate',
      'DuplicateCode',
      'DuplicateReason',
      'DuplicateOf',
      'DaysApart',
    ] as const)
      delete plain[mark];
    const marked = row({
      Include: false,
      PossibleDuplicate: true,
      DuplicateCode: 'amount_date',
      DuplicateReason: 'Same amount 2 days apart',
      DuplicateOf: 7,
      DaysApart: 2,
    });
    const wire: StatementPreviewOnWire = {
      FileName: 'a.csv',
      Format: 'CSV',
      Headers: [],
      Profile: null,
      Rows: [plain, marked],
      RowsSkipped: 0,
      SkippedReasons: [],
    };
    const preview = withDuplicateMarks(wire);
    expect(preview.Rows).toEqual([row({}), marked]);
    expect(selection(preview.Rows)).toEqual({ included: 1, total: 2, duplicates: 1 });
  });
});
