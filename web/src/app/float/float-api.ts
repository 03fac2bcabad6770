import { Injectable } from '@angular/core';
import { Observable } from 'rxjs';
import { ApiServiceBase } from '../core/api-service-base';
import {
  AddAllowlistRequest,
  AddKucoinRequest,
  FloatAllowlistEntry,
  FloatChain,
  FloatMirror,
  FloatNonce,
  FloatStatus,
  FloatSwap,
  FloatSwapQuote,
  FloatSwapRequest,
  FloatWithdrawal,
  FloatWithdrawEstimate,
  KucoinCandidate,
  KucoinCandidates,
  WithdrawRequest,
} from './float-types';

export * from './float-types';

const BASE = '/api/float';

/** The engine's float: status, keys, allowlist, withdrawals and history. */
@Injectable({ providedIn: 'root' })
export class FloatApi extends ApiServiceBase {
  status(balances: boolean): Observable<FloatStatus> {
    return this.getJson(`${BASE}/status`, { balances: String(balances) });
  }
  create(passphrase: string): Observable<{ Words: string[] }> {
    return this.postJson(`${BASE}/create`, { Passphrase: passphrase });
  }
  importWords(words: string, passphrase: string): Observable<unknown> {
    return this.postJson(`${BASE}/import`, { Words: words, Passphrase: passphrase });
  }
  discard(passphrase: string): Observable<unknown> {
    return this.postJson(`${BASE}/discard`, { Passphrase: passphrase });
  }
  allowlist(): Observable<FloatAllowlistEntry[]> {
    return this.getJson(`${BASE}/allowlist`);
  }
  nonce(chain: FloatChain, address: string): Observable<FloatNonce> {
    return this.postJson(`${BASE}/allowlist/nonce`, { Chain: chain, Address: address });
  }
  addAllowlist(request: AddAllowlistRequest): Observable<FloatAllowlistEntry> {
    return this.postJson(`${BASE}/allowlist`, request);
  }
  removeAllowlist(id: number, passphrase: string): Observable<unknown> {
    return this.deleteJson(`${BASE}/allowlist/${encodeURIComponent(String(id))}`, { Passphrase: passphrase });
  }
  kucoinCandidates(chain: 'BTC' | 'ETH' | 'TRON'): Observable<KucoinCandidates> {
    return this.getJson(`${BASE}/allowlist/kucoin/candidates`, { chain });
  }
  createKucoinAddress(chain: FloatChain, asset: string, networkId: string): Observable<KucoinCandidate> {
    return this.postJson(`${BASE}/allowlist/kucoin/create`, {
      Chain: chain,
      Asset: asset,
      NetworkId: networkId,
    });
  }
  addKucoin(request: AddKucoinRequest): Observable<FloatAllowlistEntry> {
    return this.postJson(`${BASE}/allowlist/kucoin`, request);
  }
  withdraw(request: WithdrawRequest, passphrase: string): Observable<unknown> {
    return this.postJson(`${BASE}/withdraw`, { ...request, Passphrase: passphrase });
  }
  estimateWithdraw(request: WithdrawRequest): Observable<FloatWithdrawEstimate> {
    return this.postJson(`${BASE}/withdraw/estimate`, request);
  }
  withdrawals(count = 100): Observable<FloatWithdrawal[]> {
    return this.getJson(`${BASE}/withdrawals`, { count: String(count) });
  }
  swaps(count = 100): Observable<FloatSwap[]> {
    return this.getJson(`${BASE}/swaps`, { count: String(count) });
  }
  quote(request: FloatSwapRequest): Observable<FloatSwapQuote> {
    return this.postJson(`${BASE}/swap/quote`, request);
  }
  swap(request: FloatSwapRequest & { Passphrase: string }): Observable<unknown> {
    return this.postJson(`${BASE}/swap`, request);
  }
  mirror(): Observable<FloatMirror> {
    return this.getJson(`${BASE}/mirror`);
  }
}
