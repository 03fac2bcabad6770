import { MessageParams } from '../api-error';
import { Params, tk } from './translate';

// The engine's sentence codes and the English texts the UI translates them by. The placeholders are
// the engine's parameter names.
export const ENGINE_SENTENCES: Readonly<Record<string, string>> = {
  'analytics.no_currency': tk('Select a currency to simulate'),
  'auth.email_empty': tk('Enter the email you sign in with.'),
  'auth.throttled': tk('Too many attempts — try again in {seconds} s'),
  'auth.wrong_credentials': tk('The email or password is wrong.'),
  'market_scan.bad_option': tk('{name} must be a whole number from {min} to {max}.'),
  'market_scan.done': tk('Scanned {count} coins.'),
  'market_scan.done_without_trending': tk(
    'Scanned {count} coins. No trending source is configured, so the trending slots went to the most traded coins.',
  ),
  'market_scan.bad_source': tk('The market scan reads KuCoin market data only.'),
  'portfolio.interval': tk('Choose an interval of 1, 7, 30 or 90 days.'),
  'portfolio.no_h4_bots': tk(
    'No portfolio coin has an H4 bot to run; add one for its symbol on the Bots screen.',
  ),
  'portfolio.plan_alt_failed': tk(
    'The alt-season index could not be read ({reason}); the plan goes without it.',
  ),
  'portfolio.plan_fg_failed': tk(
    'The fear-and-greed index could not be read ({reason}); the plan goes without it.',
  ),
  'portfolio.plan_fg_short': tk('Only {count} days of fear and greed are known; the average uses them.'),
  'portfolio.plan_gold_covers': tk('The gold alone is more than the planned reserve.'),
  'portfolio.plan_no_alt_source': tk(
    'No alt-season source is set in Settings, so the season is unknown and nothing is rotated.',
  ),
  'portfolio.plan_no_btc': tk('No BTC is held, so the whole share rotated out of alts goes to the reserve.'),
  'portfolio.plan_no_outperformer': tk(
    'Alt season, but no held alt beat BTC over {days} days in the stored daily closes; nothing is rotated.',
  ),
  'portfolio.plan_no_sleeve': tk('No crypto holding has a price, so there is nothing to rebalance.'),
  'portfolio.plan_summary': tk(
    'Stable reserve {current}% → {planned}% (target {target}% ± {band}); season {season}; buy ${buys}, sell ${sells}.',
  ),
  'portfolio.plan_summary_no_fg': tk(
    'Stable reserve {current}% → {planned}%: no target (F&G unavailable); season {season}; buy ${buys}, sell ${sells}.',
  ),
  'portfolio.plan_targets_over': tk(
    'The reserve and the gold targets take the whole sleeve; nothing is left for the other coins.',
  ),
  'portfolio.plan_unpriced': tk('{asset}: {count} of {total} positions have no price and are left out.'),
  'portfolio.sync_done': tk('{synced} exchange coins synchronised, {unmatched} without a symbol.'),
  'portfolio.sync_unmatched': tk(
    'KuCoin holds {currency}, but no coin in the vault stands for it: add a symbol for {currency}.',
  ),
  'portfolio.targets_none': tk('Every asset already has a target.'),
  'portfolio.targets_saved': tk('Targets saved for {count} coins.'),
  'spending.month': tk('Choose a month'),
  'spending.report_length': tk('Choose at most {max} months.'),
  'spending.report_order': tk('The first month is after the last month.'),
  'demo.failed': tk('The demo vault could not be made.'),
  'demo.not_demo': tk('The file {name} in the vault folder is not the demo vault.'),
  'bots.no_history': tk('No price history of {symbol} on {timeframe} is stored; import its bars first.'),
  'bots.not_running': tk('This bot has no strategy run under way.'),
  'bots.retired': tk('A retired bot does not run.'),
  'bots.run_busy': tk('A strategy run of this bot is already under way.'),
  'bots.unknown_bot': tk('There is no such bot.'),
  'bots.unknown_order': tk('There is no such recommended order.'),
  'brain.bad_answer': tk("The AI model's answer could not be read ({reason})."),
  'brain.body': tk('The request body must be a JSON object.'),
  'brain.deal_invalid': tk('The deal must be a JSON object with its fields.'),
  'brain.http_status': tk('The AI model answered HTTP {status}: {message}'),
  'brain.no_client': tk('The AI model could not be asked (no HTTP client).'),
  'brain.not_configured': tk(
    'No AI model is configured: set its address and model name under Settings, AI model.',
  ),
  'brain.prompt_empty': tk('Enter a prompt.'),
  'brain.prompt_long': tk('The prompt is too long.'),
  'brain.stopped': tk('The AI model call was stopped.'),
  'brain.signal_invalid': tk('The signal must be a JSON object naming its symbol in s.'),
  'brain.stream_cut': tk("The AI model's answer stream ended before it was complete."),
  'brain.timeout': tk('The AI model did not answer within {seconds} s.'),
  'brain.too_large': tk("The AI model's answer is too large."),
  'brain.unreachable': tk('The AI model could not be reached ({reason}).'),
  'events.color': tk('The colour must be of the form #rrggbb.'),
  'events.event_unknown': tk('The event does not exist.'),
  'events.field_type': tk('The field {field} has the wrong type.'),
  'events.importance': tk('The importance must be 1 (Low), 2 (Medium) or 3 (High).'),
  'events.name': tk('Enter a name.'),
  'events.range': tk('The start of the range is after its end.'),
  'events.range_time': tk('The parameter {name} must be an ISO-8601 UTC date and time.'),
  'events.time': tk('Give the time of the event as an ISO-8601 UTC date and time.'),
  'events.too_long': tk('The field {field} can be at most {max} characters.'),
  'events.typ': tk('The parameter typ must be an event type number.'),
  'events.type_in_use': tk('The event type still has {count} events; retire it or remove its events first.'),
  'events.type_unknown': tk('The event type does not exist.'),
  'import.batch_undone': tk('This import was already undone.'),
  'import.batch_unknown': tk('The import does not exist.'),
  'import.content': tk("The file's content could not be read."),
  'import.empty': tk('The file is empty.'),
  'import.file': tk('Choose a statement file.'),
  'import.file_name': tk('The file name is too long.'),
  'import.format': tk('The statement format is not known.'),
  'import.no_rows': tk('There are no rows to import.'),
  'import.row': tk('Row {row}: not a row.'),
  'import.row_amount': tk('Row {row}: the amount is not a number other than zero.'),
  'import.row_category': tk('Row {row}: the category does not exist.'),
  'import.row_category_invalid': tk('Row {row}: the category is not valid.'),
  'import.row_date': tk('Row {row}: the date is not valid.'),
  'import.row_expense_category': tk('Row {row}: choose an expense category.'),
  'import.row_income_category': tk('Row {row}: choose an income category.'),
  'import.too_large': tk('{file} is larger than {size} MB. Split the statement into smaller files.'),
  'import.too_many_rows': tk('The statement has too many rows for one import.'),
  'import.unknown_format': tk('{file} is not a bank statement the engine can read.'),
  'spending.rule_action': tk('Set a category or a payee'),
  'spending.rule_field': tk('Choose the field to match: payee or memo.'),
  'spending.rule_from_no_category': tk('This transaction has no category to set.'),
  'spending.rule_from_no_payee': tk('This transaction has no payee to match.'),
  'spending.rule_from_voided': tk('A voided transaction cannot become a rule.'),
  'spending.rule_limit': tk('There are too many rules. Delete some first.'),
  'spending.rule_op': tk('Choose how to match: contains, equals or regex.'),
  'spending.rule_order': tk('The new order must list every rule exactly once.'),
  'spending.rule_regex': tk('The regular expression is not valid'),
  'spending.rule_unknown': tk('The rule does not exist.'),
  'spending.rule_value': tk('Enter the text to match'),
  'spending.rule_value_long': tk('The text to match is longer than 256 characters.'),
  'exchange.bad_asset': tk('Name the base asset in letters and digits.'),
  'exchange.bad_kind': tk('The kind must be "spot" or "futures".'),
  'exchange.bad_leverage': tk('The leverage must be between 1 and 125.'),
  'exchange.bad_market': tk('The market must be spot or futures.'),
  'exchange.bad_order_id': tk('The order ID is not valid.'),
  'exchange.bad_order_kind': tk('The order type must be limit, stop or market.'),
  'exchange.bad_parts': tk('The number of parts must be a whole number from 1 to {max}.'),
  'exchange.bad_quantity': tk('The quantity is not a number.'),
  'exchange.bad_side': tk('The side must be buy or sell.'),
  'exchange.bad_symbol': tk('The symbol is not valid.'),
  'exchange.below_minimum': tk(
    "1/{parts} of the holding is below the exchange's minimum order size of {minimum}.",
  ),
  'exchange.buy_limit_side': tk('A buy limit must be at or below the market price ({price}).'),
  'exchange.buy_stop_side': tk('A buy stop must be above the market price ({price}).'),
  'exchange.leverage_range': tk('The leverage must be a whole number from 1 to {max}.'),
  'exchange.no_address': tk('The KuCoin address is not set in Settings.'),
  'exchange.no_increment': tk("The exchange did not name the symbol's size increment."),
  'exchange.no_multiplier': tk('The contract names no size.'),
  'exchange.not_configured': tk('KuCoin API keys are not set in Settings.'),
  'exchange.order_id_missing': tk('Order ID is missing'),
  'exchange.price_zero': tk('Price must be greater than zero'),
  'exchange.rate_limited': tk("The exchange's request limit is reached; try again in {seconds} s."),
  'exchange.rejected': tk('The exchange answered: {message}'),
  'exchange.sell_limit_side': tk('A sell limit must be at or above the market price ({price}).'),
  'exchange.sell_stop_side': tk('A sell stop must be below the market price ({price}).'),
  'exchange.sl_above': tk('Stop loss must be above the entry price'),
  'exchange.sl_below': tk('Stop loss must be below the entry price'),
  'exchange.sl_tp_pair': tk('Set both stop loss and take profit, or neither'),
  'exchange.stablecoin': tk('A stablecoin is not reduced against itself.'),
  'exchange.symbol_missing': tk('Symbol is missing'),
  'exchange.symbol_required': tk('Symbol is required'),
  'exchange.too_small': tk('The position is too small to reduce by 1/{parts}.'),
  'exchange.tp_above': tk('Take profit must be above the entry price'),
  'exchange.tp_below': tk('Take profit must be below the entry price'),
  'exchange.unreachable': tk('The exchange could not be reached ({reason}).'),
  'exchange.volume_below_contract': tk('Volume is below the minimum order size after rounding.'),
  'exchange.volume_below_minimum': tk("The volume is below the exchange's minimum order size of {minimum}."),
  'exchange.volume_zero': tk('Volume must be greater than zero'),
  'exchange.zero_quantity': tk('Position quantity is zero'),
  'trading.account_mismatch': tk('The report is for account {report}, not for account {account}.'),
  'trading.account_unknown': tk('The trading account does not exist.'),
  'trading.bad_count': tk('The count must be between 1 and 500.'),
  'trading.bad_number': tk('{field} must be a number.'),
  'trading.bad_time': tk('"{value}" is not a date and time (yyyy-MM-ddTHH:mm:ss).'),
  'trading.import_refused': tk('{file}: {reason}'),
  'trading.no_terminal': tk('No trading terminal is connected; nothing was changed.'),
  'trading.no_ticket': tk('The position has no ticket.'),
  'trading.range_reversed': tk('The start of the period is after its end.'),
  'float.already_listed': tk('This address is already on the allowlist.'),
  'float.amount_precision': tk('The amount has more decimals than {coin} has.'),
  'float.approval_failed': tk(
    'The approval (transaction {tx}) failed on chain, so the swap was not sent; only its network fee was spent.',
  ),
  'float.approval_pending': tk(
    'The approval (transaction {tx}) was sent but is not mined yet, so the swap was not sent. The approval stays on chain once mined; try the swap again later.',
  ),
  'float.bad_address': tk('This is not a valid {chain} address.'),
  'float.bad_amount': tk('The amount must be above 0.'),
  'float.bad_asset': tk("Choose one of the float's coins."),
  'float.bad_chain': tk('Chain must be 1 (BTC), 2 (ETH) or 3 (TRON).'),
  'float.bad_chain_name': tk('Choose the chain: BTC, ETH or TRON.'),
  'float.bad_checksum': tk('The Ethereum address has a wrong checksum (letter case).'),
  'float.bad_signature': tk('The signature does not belong to this address.'),
  'float.bad_slippage': tk('The slippage must be a whole number of basis points, at least 1.'),
  'float.destination_needed': tk('Choose a destination.'),
  'float.destination_unknown': tk("The destination is not on the allowlist for this coin's chain."),
  'float.destination_waiting': tk('The destination is not active yet: the allowlist delay is still running.'),
  'float.dust': tk('The amount is too small to send on the Bitcoin network.'),
  'float.entry_missing': tk('There is no such allowlist entry.'),
  'float.estimate_tron_only': tk('Fee estimates are made for TRX and USDT (TRC-20) only.'),
  'float.exists': tk('This vault already has a float wallet. Delete it first.'),
  'float.funded': tk('The float has held funds, so it cannot be deleted.'),
  'float.insufficient': tk("The float's {coin} does not cover the amount and the network fee."),
  'float.insufficient_fee': tk("The float's {coin} does not cover the network fee."),
  'float.insufficient_token': tk('The float holds less {coin} than this withdrawal.'),
  'float.kucoin_bad_coin': tk("Choose one of the float's coins on {chain}."),
  'float.kucoin_bad_network': tk('The KuCoin network of {chain} is {network}.'),
  'float.kucoin_memo': tk(
    'KuCoin needs a memo with deposits to this address, which a float withdrawal cannot carry, so it cannot be linked.',
  ),
  'float.kucoin_no_address': tk('KuCoin answered no {chain} deposit address for {coin}.'),
  'float.kucoin_no_address_yet': tk('KuCoin has no {chain} deposit address for {coin} yet.'),
  'float.kucoin_off': tk('KuCoin destinations are turned off in Settings (Float wallet).'),
  'float.label_long': tk('The label is longer than 100 characters.'),
  'float.missing': tk('There is no float wallet in this vault yet.'),
  'float.no_node': tk(
    'No {chain} node is set for the float (Settings, Float wallet), so nothing can be sent.',
  ),
  'float.no_price': tk(
    'No dollar price of {coin} is known in this vault, so the daily cap cannot be checked and nothing was sent.',
  ),
  'float.no_token_contract': tk('No token contract of {coin} is known here, so no quote can be made.'),
  'float.no_venue': tk(
    'No {venue} address is set for the float (Settings, Float wallet), so no quote can be made.',
  ),
  'float.node_refused': tk('The {chain} node refused the transaction ({reason}), so nothing was sent.'),
  'float.node_unreachable': tk('The {chain} node of the float cannot be reached, so nothing was sent.'),
  'float.nonce_unknown': tk(
    'The proof message has expired or was not issued for this address. Get a new message.',
  ),
  'float.over_cap': tk(
    'This withdrawal of about ${amount} would pass the daily cap of ${cap} (${left} left today), so nothing was sent.',
  ),
  'float.passphrase_long': tk('The passphrase is too long.'),
  'float.passphrase_needed': tk('Enter the float passphrase.'),
  'float.quote_expired': tk("The venue's quote has already expired. Ask for a new quote."),
  'float.same_coins': tk('Choose two different coins.'),
  'float.send_busy': tk('Another withdrawal is being sent. Try again in a moment.'),
  'float.signature_format': tk('The signature must be 0x followed by 130 hexadecimal characters.'),
  'float.signature_format_btc': tk(
    'The Bitcoin signature must be base64 of a 65-byte signed-message signature.',
  ),
  'float.signature_needed': tk('Paste the signature of the message.'),
  'float.swap_after_approval': tk(
    'The approval (transaction {tx}) went through and stays on chain, but the swap itself was not sent: {reason}',
  ),
  'float.swap_below_minimum': tk(
    "The amount is below the venue's recommended minimum of {minimum} {coin}; a smaller swap may be lost to fees.",
  ),
  'float.swap_cost_unknown': tk("The swap's cost against mid prices could not be figured."),
  'float.swap_destination': tk("Swaps pay out only to the float's own address."),
  'float.swap_inbound_bad': tk("THORChain's inbound address is not a Bitcoin address, so nothing was sent."),
  'float.swap_inbound_bad_eth': tk(
    "THORChain's router or inbound address is not an Ethereum address, so nothing was sent.",
  ),
  'float.swap_memo_long': tk(
    "THORChain's memo does not fit into a Bitcoin transaction, so nothing was sent.",
  ),
  'float.swap_no_price': tk(
    "No dollar price of {coin} is known in this vault, so the swap's cost cannot be checked.",
  ),
  'float.swap_nothing_out': tk('The venue offers nothing for this amount.'),
  'float.swap_over_cap': tk(
    'This swap of about ${amount} would pass the daily cap of ${cap} (${left} left today), so nothing was sent.',
  ),
  'float.swap_pair': tk('{coin} pairs only with USDC or USDT.'),
  'float.swap_payout_foreign': tk(
    "The venue's quote pays out to another address than the float's own, so it is refused.",
  ),
  'float.swap_slippage_high': tk(
    'A slippage above {max} bps ({percent} %) is not allowed: the swap could lose too much.',
  ),
  'float.swap_source_unavailable': tk(
    'Swaps paid from {coin} are not available in this version yet, so this quote cannot be carried out.',
  ),
  'float.swap_too_costly': tk(
    'The swap would cost {cost} bps against mid prices, more than the {max} bps allowed.',
  ),
  'float.swap_tron': tk('Swaps of Tron coins are not available in this version.'),
  'float.vault_switched': tk('The vault was switched meanwhile, so nothing was sent.'),
  'float.venue_build_failed': tk('KyberSwap did not build the swap ({reason}), so nothing was sent.'),
  'float.venue_build_mismatch': tk("KyberSwap's swap call does not match its quote, so nothing was sent."),
  'float.venue_unreachable': tk(
    '{venue} could not be reached or gave no quote ({reason}), so no swap can be made now.',
  ),
  'float.word_unknown': tk('A recovery word is not on the standard word list.'),
  'float.words_checksum': tk('The recovery words do not fit together. Check their order and spelling.'),
  'float.words_count': tk('Enter the 24 recovery words, separated by spaces.'),
  'float.wrong_passphrase': tk('The float passphrase is not right.'),
  'update.http_status': tk('The release server answered HTTP {status}.'),
  'update.interval': tk('The check interval must be a whole number of hours from 1 to {max}.'),
  'update.manifest_invalid': tk('The release manifest is not valid JSON.'),
  'update.manifest_no_version': tk('The release manifest names no valid version.'),
  'update.manifest_too_large': tk('The release manifest is too large.'),
  'update.no_client': tk('The release server could not be asked (no HTTP client).'),
  'update.save_failed': tk('The update settings could not be saved.'),
  'update.unreachable': tk('The release server could not be reached ({reason}).'),
  'vault.email_invalid': tk('Enter a valid email address.'),
  'vault.exists': tk('A file already exists at {path}; choose another name.'),
  'vault.extension': tk('A vault file ends with .{plain} or .{secured}.'),
  'vault.has_accounts': tk('This vault already has an account; sign in.'),
  'vault.name_empty': tk('Enter a file name.'),
  'vault.name_extension': tk('This kind of vault file ends with .{extension}.'),
  'vault.name_invalid': tk(
    'Use a plain file name: no folders, no "..", no control characters, at most 120 characters.',
  ),
  'vault.none_open': tk('No vault is open; open a vault first.'),
  'vault.not_a_vault': tk('The file is not a Brevant vault.'),
  'vault.not_found': tk('There is no vault file at {path}.'),
  'vault.password_empty': tk('Choose a password.'),
  'vault.password_needed': tk('This vault is secured; enter its password.'),
  'vault.path_empty': tk('Give the path of the vault file.'),
  'vault.register_secured': tk("A secured vault's account is made together with the vault."),
  'vault.write_failed': tk('The vault could not be written.'),
  'vault.wrong_password': tk('The password is wrong, or the file is not a secured Brevant vault.'),
};

// Left-to-right fragments (paths, file names, versions) keep their order inside right-to-left text.
const FIRST_STRONG_ISOLATE = '\u2068';
const POP_ISOLATE = '\u2069';

/** A parameter value wrapped in Unicode isolates, so a path stays whole in an Arabic sentence. */
export function isolate(value: unknown): string {
  return FIRST_STRONG_ISOLATE + String(value) + POP_ISOLATE;
}

/** Every text parameter isolated (numbers and flags read the same in either direction). */
export function isolatedParams(params: Params | null | undefined): Params | null | undefined {
  if (!params) return params;
  const out: Record<string, unknown> = {};
  for (const [name, value] of Object.entries(params))
    out[name] = typeof value === 'string' && value !== '' ? isolate(value) : value;
  return out;
}

/**
 * The sentence for an engine code in the user's language, or null when the UI does not know the
 * code (the engine's English sentence is shown then).
 */
export function engineSentence(
  code: string,
  params: MessageParams,
  t: (key: string, params?: Params) => string,
): string | null {
  const key = ENGINE_SENTENCES[code];
  if (key === undefined) return null;
  return t(key, params);
}
