import { Injectable } from '@angular/core';
import { Observable, map } from 'rxjs';
import { ApiServiceBase } from '../../core/api-service-base';
import { queryParams } from '../spending-types';
import { withDuplicateMarks } from './import-logic';

const BASE = '/api/spending';
const id = (value: number) => encodeURIComponent(String(value));

export type SignMode = 'signed' | 'debitcredit';
export type MappedField = 'Date' | 'Amount' | 'Debit' | 'Credit' | 'Payee' | 'Memo' | 'Id';

/** How one account's bank writes delimited statements; remembered per account by the engine. */
export interface ImportProfile {
  AccountId: number;
  ColumnMap: Record<MappedField, string | null>;
  DateFormat: string;
  DecimalSeparator: '.' | ',';
  SignMode: SignMode;
  Delimiter: ',' | ';' | '\t' | '|';
  HasHeader: boolean;
}

/** One statement line as the engine read it; `Include` and `CategoryId` are the user's to change. */
export interface PreviewRow {
  Line: number;
  OccurredOn: string;
  Amount: string;
  Payee: string | null;
  Memo: string | null;
  BankId: string | null;
  CategoryId: number | null;
  RuleId: number | null;
  Include: boolean;
  Duplicate: boolean;
  PossibleDuplicate: boolean;
  /** "", "imported", "bank_id" or "amount_date". */
  DuplicateCode: string;
  DuplicateReason: string;
  DuplicateOf: number | null;
  DaysApart: number;
}

/** The duplicate marks of a row; the engine leaves them out of rows that are no duplicate. */
export type DuplicateMarks = Pick<
  PreviewRow,
  'Duplicate' | 'PossibleDuplicate' | 'DuplicateCode' | 'DuplicateReason' | 'DuplicateOf' | 'DaysApart'
>;

/** A preview row as the engine sends it. */
export type PreviewRowOnWire = Omit<PreviewRow, keyof DuplicateMarks> & Partial<DuplicateMarks>;

/** The preview as the engine sends it. */
export type StatementPreviewOnWire = Omit<StatementPreview, 'Rows'> & { Rows: PreviewRowOnWire[] };

/** The members of a preview row the commit sends back. */
export type CommittedRow = Pick<
  PreviewRow,
  | 'OccurredOn'
  | 'Amount'
  | 'Payee'
  | 'Memo'
  | 'BankId'
  | 'CategoryId'
  | 'Include'
  | 'Duplicate'
  | 'PossibleDuplicate'
>;

/** Why a line was left out: its line (0 for none), the reason's code and the values it names. */
export interface SkippedProblem {
  Line: number;
  Code: string;
  Params: Record<string, string | number>;
}

export interface StatementPreview {
  FileName: string;
  Format: string;
  Headers: string[];
  Profile: ImportProfile | null;
  Rows: PreviewRow[];
  RowsSkipped: number;
  /** Each skipped line's reason in English ("Line 12: …"). */
  SkippedReasons: string[];
  /** The same reasons, in the same order, as codes with their values, for the user's language. */
  SkippedProblems?: SkippedProblem[];
  /** The account's currency. */
  Currency?: string;
  /** Currencies and accounts the file names for its rows. */
  FileCurrencies?: string[];
  FileAccounts?: string[];
}

/** The file as sent: its text when it is valid UTF-8, else its bytes in base64. */
export type StatementContent = { Content: string } | { ContentBase64: string };

export interface PreviewRequest {
  AccountId: number;
  FileName: string;
  Profile: ImportProfile | null;
}

export interface CommitRequest {
  AccountId: number;
  FileName: string;
  Format: string;
  Profile: ImportProfile | null;
  Rows: CommittedRow[];
}

export interface CommitResult {
  RowsImported: number;
  RowsTotal: number;
  RowsDuplicate: number;
  BatchId: number;
  Alerts?: unknown[];
}

export interface ImportBatch {
  Id: number;
  CreatedUtc: string;
  FileName: string;
  Format: string;
  AccountId: number;
  RowsImported: number;
  RowsDuplicate: number;
  RowsTotal: number;
  Undone: boolean;
}

export type RuleField = 'payee' | 'memo';
export type RuleOp = 'contains' | 'equals' | 'regex';

export interface CategorisationRule {
  Id: number;
  Sort: number;
  Field: RuleField;
  Op: RuleOp;
  Value: string;
  SetCategoryId: number | null;
  SetPayee: string | null;
  Active: boolean;
}

/** Statement import and categorisation rules of the engine's household ledger. */
@Injectable({ providedIn: 'root' })
export class StatementImportApiService extends ApiServiceBase {
  profile(accountId: number): Observable<ImportProfile | null> {
    return this.getJson(`${BASE}/import/profile`, queryParams({ accountId }));
  }
  preview(request: PreviewRequest, content: StatementContent): Observable<StatementPreview> {
    return this.postJson<StatementPreviewOnWire>(`${BASE}/import/preview`, { ...request, ...content }).pipe(
      map(withDuplicateMarks),
    );
  }
  commit(request: CommitRequest): Observable<CommitResult> {
    return this.postJson(`${BASE}/import/commit`, request);
  }
  batches(): Observable<ImportBatch[]> {
    return this.getJson(`${BASE}/import/batches`);
  }
  undo(batchId: number): Observable<unknown> {
    return this.postJson(`${BASE}/import/batches/${id(batchId)}/undo`, null);
  }
  rules(): Observable<CategorisationRule[]> {
    return this.getJson(`${BASE}/rules`);
  }
  saveRule(rule: CategorisationRule): Observable<{ Id: number }> {
    return this.postJson(`${BASE}/rules`, rule);
  }
  deleteRule(ruleId: number): Observable<unknown> {
    return this.deleteJson(`${BASE}/rules/${id(ruleId)}`);
  }
  reorderRules(ids: number[]): Observable<CategorisationRule[]> {
    return this.postJson(`${BASE}/rules/reorder`, ids);
  }
  ruleFromTransaction(txnId: number): Observable<{ Id: number }> {
    return this.postJson(`${BASE}/rules/from-transaction/${id(txnId)}`, null);
  }
}
