// The wallet, accounts and exchange rate the household-ledger roads start from.
import { execFileSync } from 'node:child_process';

/** Wallets, accounts and rates written into a vault file the engine is not holding open. */
export function seedReferenceRecords(vault) {
  const script = `
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
db.execute("INSERT INTO wallet (Id, Name, Shortname) VALUES (1, 'Home', 'ho')")
db.executemany("INSERT INTO account (Id, WalletId, Description, CurrencyId, Typ) VALUES (?, 1, ?, ?, ?)",
               [(1, 'Checking', 1, 0), (2, 'Euro', 2, 0), (3, 'Broker', 1, 1)])
db.execute("INSERT INTO rates (Symbol, C1, C2, Ratebid, Rateask, Lastupdate) VALUES ('EURUSD', 'EUR', 'USD', '1.08', '1.10', '2020-01-01')")
db.commit()
`;
  execFileSync('python3', ['-c', script, vault]);
}
