import { downloadBlob } from '../../core/download-file';
import { Account, Terminal, Wallet } from '../../core/entities.service';

/** The export's file name, without its extension. */
export const EXPORT_NAME = 'Wallets';

export interface ExportRow {
  wallet: Wallet;
  accounts: Account[];
  terminals: Terminal[];
}

/** One sheet line per account under its wallet; balances stay exact text. */
export function exportLines(
  rows: readonly ExportRow[],
  typeName: (typ: unknown) => string,
): (string | number)[][] {
  const lines: (string | number)[][] = [];
  for (const row of rows)
    for (const a of row.accounts)
      lines.push([
        row.wallet.Name,
        a.Description ?? '',
        a.Currency ?? '',
        a.Number ?? '',
        typeName(a.Typ),
        a.Balance === null || a.Balance === undefined ? '' : String(a.Balance),
        String(a.BalanceDate ?? ''),
      ]);
  return lines;
}

/** Writes the wallets as a spreadsheet and hands it to the browser as a download. */
export async function downloadWallets(header: string[], lines: (string | number)[][]): Promise<void> {
  // The browser build of the package is a UMD bundle: its classes sit on the default export.
  const loaded = await import('exceljs');
  const ExcelJS = (loaded as unknown as { default?: typeof loaded }).default ?? loaded;
  const book = new ExcelJS.Workbook();
  const sheet = book.addWorksheet(EXPORT_NAME);
  sheet.addRow(header).font = { bold: true };
  for (const line of lines) sheet.addRow(line);
  sheet.columns.forEach((column) => (column.width = 18));
  const buffer = await book.xlsx.writeBuffer();
  downloadBlob(
    new Blob([buffer], { type: 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet' }),
    `${EXPORT_NAME}.xlsx`,
  );
}
