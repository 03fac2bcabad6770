// The float's engine records and requests, as the engine sends and takes them.

/** The float's chains; their names are also the `chain` query value. */
export enum FloatChain {
  BTC = 1,
  ETH = 2,
  TRON = 3,
}

export interface FloatBalance {
  Asset: string;
  Amount: number;
  Usd: number | null;
  Stale?: boolean;
}

export interface FloatStatus {
  Exists: boolean;
  Warnings: string[];
  Balances: FloatBalance[];
  BalancesLoaded: boolean;
  BalanceUsd: number | null;
  BtcAddress: string | null;
  EthAddress: string | null;
  TronAddress: string | null;
  TronEnabled: boolean;
  EverFunded: boolean;
  KucoinConfigured: boolean;
  KucoinDestinationsEnabled: boolean;
}

export interface FloatAllowlistEntry {
  Id: number;
  Chain: FloatChain;
  Address: string;
  Label: string;
  Source: string;
  ExchangeAccount: string | null;
  ExchangeNetwork: string | null;
  ActiveFrom: string;
  AddedAt: string;
}

export interface FloatNonce {
  Message: string;
  Nonce: string;
}

export interface FloatWithdrawal {
  Utc: string;
  Asset: string;
  Amount: number | string;
  To: string;
  Chain: FloatChain;
  TxHash: string;
  Fee: string | null;
  FeeAsset: string | null;
  FeeUsd: string | null;
}

export interface FloatSwap {
  CreatedAt: string;
  FromAsset: string;
  ToAsset: string;
  AmountIn: string;
  OutAmount: string | null;
  ExpectedOut: string | null;
  Status: number;
  Message: string | null;
  NetworkFee: string | null;
  NetworkFeeAsset: string | null;
  FeesUsd: string | null;
  Venue: number | null;
  InboundTxHash: string | null;
}

export interface FloatMirror {
  EffectiveEnabled: boolean;
  AllowedTimeframes: string[];
  Locked: boolean;
  Assets: { Asset: string; State: number; SwapOrderId: number | null; LastReason: string }[];
}

export interface AddAllowlistRequest {
  Chain: FloatChain;
  Address: string;
  Label: string;
  Nonce: string;
  Signature: string;
  Passphrase: string;
}

/** One of the user's KuCoin deposit addresses, as the engine read it from KuCoin. */
export interface KucoinCandidate {
  Chain: FloatChain;
  Asset: string;
  NetworkId: string;
  Address: string;
  Memo: string;
  AlreadyLinked: boolean;
}

export interface KucoinCandidates {
  AccountUid: string;
  Candidates: KucoinCandidate[];
}

export interface AddKucoinRequest {
  Chain: FloatChain;
  NetworkId: string;
  Asset: string;
  Label: string;
  Passphrase: string;
}

export interface WithdrawRequest {
  Asset: string;
  Amount: number | null;
  AllowlistId: number;
}

/** What a Tron withdrawal would burn, as the engine estimates it. */
export interface FloatWithdrawEstimate {
  FeeTrx: number;
  Energy: number;
  ActivationTrx: number;
  Warnings: string[];
}

export interface FloatSwapRequest {
  From: string;
  To: string;
  Amount: number;
  DestinationAllowlistId: null;
  SlippageBps: number;
}

export interface FloatSwapQuote {
  From: string;
  To: string;
  AmountIn: number | string | null;
  ExpectedOut: number | string | null;
  /** Dollars as exact decimal text. */
  ExpectedOutUsd: number | string | null;
  MinOut: number | string | null;
  CostUsd: number | string | null;
  CostVsMidBps: number | null;
  Venue: string;
  ThorchainFeeBps: number | null;
  Destination: string;
  EstimatedSeconds: number | null;
  Warnings: string[];
  Allowed: boolean;
  RejectReason: string;
  /** The reason's sentence code and parameters, for the page to say it in its language. */
  RejectCode?: string | null;
  RejectParams?: Record<string, string | number | boolean>;
}
