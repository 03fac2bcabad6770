/*
 * Serves the float wallet's HTTP API: wallet state and balances, creating, importing and
 * discarding the wallet, the allowlist of destinations, withdrawals and their history. A
 * withdrawal needs an allowlist entry that is already active, and adding one needs a signature
 * over a message issued beforehand by the nonce route. Handlers check the request and the vault
 * first, then hand key work and node calls to the pool through off_thread or unlock_seed. The open
 * vault can change during such a wait, so a handler that needs it afterwards calls float_db again
 * instead of keeping the old handle. register_float_endpoints ties the handlers to one shared
 * FloatContext.
 */
#include "float/float_endpoints.hpp"

#include <fmt/format.h>
#include <sodium.h>

#include <algorithm>
#include <array>
#include <boost/json.hpp>
#include <memory>

#include "contract/off_thread.hpp"
#include "entities/request_support.hpp"
#include "float/balances.hpp"
#include "float/chain_client.hpp"
#include "float/encoding.hpp"
#include "float/float_context.hpp"
#include "float/hd_keys.hpp"
#include "float/kucoin_destination_endpoints.hpp"
#include "float/message_signature.hpp"
#include "float/mirror_endpoints.hpp"
#include "float/mnemonic.hpp"
#include "float/proof_message.hpp"
#include "float/send_amounts.hpp"
#include "float/swap_endpoints.hpp"
#include "float/token.hpp"
#include "float/tron_node.hpp"
#include "float/withdrawal.hpp"
#include "vault/records.hpp"

namespace brevant::engine::float_wallet {

namespace json = boost::json;
using boost::asio::awaitable;
using server::Request;
using server::Response;
using server::http::status;
using server::http::verb;

namespace {

constexpr auto kNonceLife = std::chrono::minutes(15);
constexpr int kNoncesKept = 50;
constexpr std::size_t kMaxLabel = 100;
// Measured in bytes by add_allowlist, which refuses a longer signature before it looks up the
// nonce or verifies anything.
constexpr std::size_t kMaxSignature = 200;
// Chain access, each a base URL in the settings.
constexpr std::string_view kBitcoinNodeKey = "FloatWallet.BitcoinApiUrl";
constexpr std::string_view kEthereumNodeKey = "FloatWallet.EthereumRpcUrl";
constexpr std::string_view kTronNodeKey = "FloatWallet.TronApiUrl";

// The coins send_request accepts. A coin added here needs an entry in coin_decimals, because
// withdraw dereferences that result without a check, and a case in chain_of_coin unless it lives
// on Ethereum.
const std::vector<std::string_view> kCoins = {"BTC",  "ETH", "USDC", "USDT",
                                              "PAXG", "AVA", "TRX",  "USDT-TRC20"};

// Anything not named here falls through to Ethereum, which is how PAXG and AVA get their chain.
// The two USDT forms differ only by name: "USDT" gives Eth, "USDT-TRC20" gives Tron.
Chain chain_of_coin(std::string_view coin) {
    if (coin == "BTC") return Chain::Btc;
    if (coin == "TRX" || coin == "USDT-TRC20") return Chain::Tron;
    return Chain::Eth;
}

// The last branch takes every chain that is neither Btc nor Eth, so a new Chain value would
// silently read the Tron setting until it gets its own case.
std::string_view node_key(Chain c) {
    return c == Chain::Btc ? kBitcoinNodeKey : c == Chain::Eth ? kEthereumNodeKey : kTronNodeKey;
}

// Why nothing can be sent on a chain: no node is set (the sentence names the setting).
Response no_node(Chain chain) {
    return server::problem(
        status::conflict,
        fmt::format("No {} node is set for the float (Settings, Float wallet), so nothing can be "
                    "sent.",
                    chain_name(chain)),
        "float.no_node", json::object{{"chain", std::string(chain_name(chain))}});
}

// Reads "Address" from the body, trims it and brings it into the chain's normal form. A missing or
// non-string member becomes empty text and is left to normalise_address to judge, so there is no
// separate refusal for it.
std::expected<std::string, Response> address_member(const json::object& body, Chain chain) {
    const auto* v = body.if_contains("Address");
    std::string text = v && v->is_string() ? std::string(v->as_string()) : std::string();
    const auto first = text.find_first_not_of(" \t\r\n");
    const auto last = text.find_last_not_of(" \t\r\n");
    // Text of nothing but blanks has no first character to keep and becomes empty. Otherwise both
    // ends are cut: for two spaces, "abc" and a newline, first is 2 and last is 4, so substr(2, 3)
    // leaves "abc".
    text = first == std::string::npos ? "" : text.substr(first, last - first + 1);
    auto normal = normalise_address(chain, text);
    if (!normal) {
        // The error code hangs on the word "checksum" in normalise_address's message, so rewording
        // that message changes which code the page receives.
        const bool checksum = normal.error().find("checksum") != std::string::npos;
        return std::unexpected(
            server::problem(status::bad_request, normal.error(),
                            checksum ? "float.bad_checksum" : "float.bad_address",
                            json::object{{"chain", std::string(chain_name(chain))}}));
    }
    // Callers store and compare this normal form, not the typed text. That lets add_allowlist
    // match the address against the one saved by issue_nonce with a plain comparison.
    return *normal;
}

// ---- wallet ---------------------------------------------------------------------------------

// The body of a request that changes something, once the role allows writing.
std::expected<json::object, Response> write_body(const Request& req) {
    // The role is checked before the body is parsed, so a caller without the write right gets the
    // refusal whatever the body holds.
    if (auto refused = entities::refuse_unless(req, entities::Right::Write))
        return std::unexpected(*refused);
    return server::parse_object_body(req);
}

Response exists_conflict() {
    return server::problem(status::conflict,
                           "This vault already has a float wallet. Delete it first.",
                           "float.exists");
}

// One coin's result from a node. A failed read still yields an entry with its reason in amount, so
// get_status can list the coin and warn about its chain.
struct NodeRead {
    std::string asset;
    Chain chain;
    std::expected<std::string, std::string> amount;  // decimal text, or why it was not read
};

// Each chain whose node is set, read one after another on the pool.
std::vector<NodeRead> read_balances(const std::vector<std::pair<Chain, std::string>>& nodes,
                                    const FloatAddresses& own) {
    std::vector<NodeRead> out;
    for (const auto& [chain, base] : nodes) {
        // The paths below start with a slash, so one at the end of the setting has to go first or
        // the URL would hold two in a row.
        const auto url = without_trailing_slash(base);
        switch (chain) {
            case Chain::Btc: {
                auto body = node_call(url + "/address/" + own.btc, std::nullopt);
                // Bitcoin gives exactly one entry, from the address page of the node. The
                // transport error is passed on as the reason when the call itself failed.
                out.push_back(
                    {"BTC", chain, body ? esplora_balance(*body) : std::unexpected(body.error())});
                break;
            }
            case Chain::Eth:
                // One Ethereum node answers for several coins, each with its own success or error,
                // so some of them can be read while others fail.
                for (auto& r : read_ethereum_coins(url, own.eth))
                    out.push_back({r.asset, chain, std::move(r.amount)});
                break;
            case Chain::Tron:
                for (auto& r : read_tron_coins(url, own.tron))
                    out.push_back({r.asset, chain, std::move(r.amount)});
                break;
        }
    }
    return out;
}

// Answers what the vault knows about the wallet and, when the "balances" flag is set, asks the
// nodes too. Without the flag no node is contacted: Balances stays empty, BalancesLoaded is false
// and BalanceUsd is null.
awaitable<Response> get_status(FloatContext& ctx, Request& req) {
    auto db = float_db(ctx);
    if (!db) co_return db.error();
    auto wallet = load_wallet(**db);
    // load_wallet has three outcomes: a failed read, which ends here, no wallet, and a wallet.
    // Having no wallet is a normal answer for this route, so the code below tests *wallet instead
    // of calling require_wallet.
    if (!wallet) co_return vault_read_failure();
    const bool with_balances = entities::query_flag(req, "balances");
    json::array warnings;
    json::array balances;
    bool loaded = false;
    json::value balance_usd = nullptr;
    bool funded = *wallet && (*wallet)->ever_funded;
    if (const auto* open = ctx.s.vaults.current(); open && !open->secured)
        warnings.emplace_back(
            "This vault is not secured. A secured vault is strongly recommended for the float "
            "wallet.");
    if (*wallet && with_balances) {
        std::vector<std::pair<Chain, std::string>> nodes;
        for (Chain c : {Chain::Btc, Chain::Eth, Chain::Tron}) {
            auto v = vault::find_setting(**db, node_key(c));
            // A chain joins the round only with a non-empty URL. A setting that could not be read
            // is treated like one that is not set, so the other chains are still asked.
            if (v && *v && !(*v)->empty()) nodes.emplace_back(c, **v);
        }
        if (nodes.empty()) {
            warnings.emplace_back(
                "No blockchain node is set for the float (Settings, Float wallet), so no "
                "balance can be read.");
        } else {
            // The job runs on another thread while this coroutine is suspended, so it gets its own
            // copies of the addresses and the node list and touches neither the vault nor the
            // wallet row.
            const FloatAddresses own = (*wallet)->addresses;
            // A named job: g++ 12 mishandles lambdas built inside a co_await expression.
            auto job = [nodes, own] { return read_balances(nodes, own); };
            auto reads = co_await off_thread(ctx.s.pool, std::move(job));
            // The vault may have been switched while the nodes answered.
            db = float_db(ctx);
            // Even with all balances read, a vault that is no longer open ends the request,
            // because the prices below come from it.
            if (!db) co_return db.error();
            bool any_positive = false;
            // Turns false at the first coin that has no amount or no dollar value and never turns
            // back. It decides whether the total may be shown.
            bool all_priced = true;
            std::vector<Chain> warned;
            Wei total_cents = 0;
            for (const auto& r : reads) {
                if (!r.amount) {
                    // Unread: the page keeps the last amount it read, dimmed.
                    balances.push_back(
                        json::object{{"Asset", r.asset}, {"Amount", 0}, {"Usd", nullptr}});
                    // Once per chain: a node that failed its coin fails its tokens too.
                    if (std::find(warned.begin(), warned.end(), r.chain) == warned.end()) {
                        warned.push_back(r.chain);
                        warnings.emplace_back(fmt::format("The {} node could not be read: {}.",
                                                          chain_name(r.chain), r.amount.error()));
                    }
                    // One unread coin is enough to withhold the total, since a sum of the
                    // remaining coins would look like the worth of the whole float.
                    all_priced = false;
                    continue;
                }
                // True once at least one coin was read, even if others failed, so the page can
                // tell a partial answer from none.
                loaded = true;
                // The double serves the answer and the test for a positive balance. The dollar
                // value is worked out from the decimal text instead, so rounding here does not
                // reach it.
                const double amount = std::strtod(r.amount->c_str(), nullptr);
                // Any positive balance leads to the EverFunded update below, so this GET can write
                // to the vault. From then on discard_wallet refuses, and new allowlist entries
                // wait out the delay.
                if (amount > 0) any_positive = true;
                json::object b{{"Asset", r.asset}, {"Amount", amount}};
                // Dollars from the vault's newest rate, exact to the cent; an empty balance is $0.
                const int decimals = coin_decimals(r.asset).value_or(18);
                // Scales the decimal text to whole units of the coin: with 6 decimals, "1.5" is
                // 1500000. If that fails the coin keeps its Amount but gets a null Usd.
                auto units = decimal_to_units(*r.amount, decimals);
                // The price can be missing in two ways, a failed read or no known rate, and both
                // end in a null Usd. A zero balance is settled before the price is looked at, so
                // it counts as $0 even for a coin without a rate.
                auto price = coin_price(**db, r.asset);
                std::optional<Wei> cents;
                if (units && *units == 0)
                    cents = 0;
                else if (units && price && *price)
                    cents = usd_cents(*units, decimals, **price);
                if (cents) {
                    // The sum is kept in whole cents and turned into a double only at the end, so
                    // no rounding error builds up from coin to coin.
                    total_cents += *cents;
                    b["Usd"] = std::strtod(cents_text(*cents).c_str(), nullptr);
                } else {
                    all_priced = false;
                    b["Usd"] = nullptr;
                }
                balances.push_back(std::move(b));
            }
            // The total needs at least one read coin and a value for each. Without the loaded test
            // an empty list of reads would be reported as $0.
            if (all_priced && loaded)
                balance_usd = std::strtod(cents_text(total_cents).c_str(), nullptr);
            // Once funds arrived the float is "funded" for good: new links wait out the delay.
            if (any_positive && !funded &&
                (*db)->run("UPDATE float_wallet SET EverFunded = 1 WHERE Id = 1"))
                funded = true;
        }
    }
    json::object out{{"Exists", wallet->has_value()},
                     {"Balances", std::move(balances)},
                     {"BalancesLoaded", loaded},
                     {"BalanceUsd", balance_usd},
                     {"TronEnabled", true},
                     {"EverFunded", funded},
                     {"KucoinConfigured", kucoin_configured(ctx.s)},
                     {"KucoinDestinationsEnabled", kucoin_destinations_enabled(**db)}};
    // The three address members are present in either case, null when there is no wallet, so the
    // shape of the answer does not depend on the vault.
    if (*wallet) {
        out["BtcAddress"] = (*wallet)->addresses.btc;
        out["EthAddress"] = (*wallet)->addresses.eth;
        // Without its address the page asks for the passphrase once to enable Tron.
        out["TronAddress"] = (*wallet)->addresses.tron.empty()
                                 ? json::value(nullptr)
                                 : json::value((*wallet)->addresses.tron);
    } else {
        out["BtcAddress"] = nullptr;
        out["EthAddress"] = nullptr;
        out["TronAddress"] = nullptr;
    }
    out["Warnings"] = std::move(warnings);
    co_return server::json_response(out);
}

// What make_wallet hands back from the pool. An empty error means success, and only then are words
// and row filled in. Whoever receives words has to wipe them.
struct NewWallet {
    std::string words;
    WalletRow row;
    std::string error;
};

// Seed, addresses and the sealed box, made on the pool; the words stay only as long as the
// answer needs them.
NewWallet make_wallet(std::string mnemonic, std::string passphrase, KdfLimits limits) {
    NewWallet out;
    // The words are turned into the seed once, and both the addresses and the sealed box are made
    // from that seed, so the stored addresses belong to the key that is sealed beside them.
    auto seed = mnemonic_to_seed(mnemonic);
    auto addresses = float_addresses(seed.view());
    auto sealed = seal_seed(seed.view(), passphrase, limits);
    // Sealing was the last use of the passphrase, so it is wiped before the results are looked at,
    // which covers the failing path as well.
    wipe_text(passphrase);
    // On failure the words are wiped here, as the caller gets an empty string. If both steps
    // failed, the address error is the one reported.
    if (!addresses || !sealed) {
        wipe_text(mnemonic);
        out.error = !addresses ? addresses.error() : sealed.error();
        return out;
    }
    out.row.addresses = std::move(*addresses);
    out.row.sealed = std::move(*sealed);
    out.words = std::move(mnemonic);
    return out;
}

// Shared end of create and import. The slow work runs on the pool, then the vault is opened and
// checked again before the row goes in. answer_words decides whether the words go back to the
// caller.
awaitable<Response> store_new_wallet(FloatContext& ctx, std::string mnemonic,
                                     std::string passphrase, bool answer_words) {
    // The secrets are moved into the job, not copied, and the lambda is mutable so that it can
    // move them on into make_wallet. It can therefore run only once.
    auto job = [m = std::move(mnemonic), p = std::move(passphrase), l = ctx.limits]() mutable {
        return make_wallet(std::move(m), std::move(p), l);
    };
    NewWallet made = co_await off_thread(ctx.s.pool, std::move(job));
    if (!made.error.empty())
        co_return server::problem(status::internal_server_error,
                                  "The float wallet could not be made: " + made.error);
    // The vault may have changed while the pool worked.
    auto db = float_db(ctx);
    if (!db) {
        wipe_text(made.words);
        co_return db.error();
    }
    auto existing = load_wallet(**db);
    // The callers looked for a wallet before the wait, but another request may have stored one
    // since. Without this second look two creations running side by side could both reach the
    // insert.
    if (!existing || *existing) {
        wipe_text(made.words);
        if (!existing) co_return vault_read_failure();
        co_return exists_conflict();
    }
    auto answer = entities::in_transaction(**db, [&] {
        if (!insert_wallet(**db, made.row, utc_now())) return vault_write_failure();
        json::object body;
        // A created wallet shows its words in this answer. An imported one answers only
        // "Restored", since the user already has them.
        if (answer_words) {
            json::array words;
            std::string_view rest = made.words;
            while (!rest.empty()) {
                // Cuts at each single space: for "one two", end is 3, "one" is taken and four
                // characters are dropped, leaving "two". The last word has no space after it, so
                // substr takes the rest and the loop ends.
                const auto end = rest.find(' ');
                words.emplace_back(rest.substr(0, end));
                if (end == std::string_view::npos) break;
                rest.remove_prefix(end + 1);
            }
            body["Words"] = std::move(words);
        } else {
            body["Restored"] = true;
        }
        return server::json_response(body);
    });
    // Has to come after the transaction, because rest is a view into made.words. The JSON holds
    // its own copies, so wiping does not empty the answer.
    wipe_text(made.words);
    co_return answer;
}

// The wallet is looked for before any words are generated, which spares the key derivation when
// the answer is a conflict anyway. store_new_wallet repeats the check after its wait.
awaitable<Response> create_wallet(FloatContext& ctx, Request& req) {
    auto body = write_body(req);
    if (!body) co_return body.error();
    auto pass = passphrase_member(*body);
    if (!pass) co_return pass.error();
    auto db = float_db(ctx);
    if (!db) co_return db.error();
    auto existing = load_wallet(**db);
    if (!existing) co_return vault_read_failure();
    if (*existing) co_return exists_conflict();
    co_return co_await store_new_wallet(ctx, generate_mnemonic(), std::move(*pass), true);
}

awaitable<Response> import_wallet(FloatContext& ctx, Request& req) {
    auto body = write_body(req);
    if (!body) co_return body.error();
    const auto* words = body->if_contains("Words");
    if (!words || !words->is_string())
        co_return server::problem(status::bad_request,
                                  "Enter the 24 recovery words, separated by spaces.",
                                  "float.words_count");
    // From here on the normalised words are held in memory, and the refusals for a bad passphrase
    // and for an existing wallet wipe them before returning.
    auto normal = normalise_mnemonic(words->as_string());
    if (!normal) {
        const std::string& e = normal.error();
        // The code is picked by how the error text from normalise_mnemonic begins, with the word
        // count as the fallback. Those sentences and these prefixes have to be changed together.
        const std::string_view code = e.starts_with("A recovery word")      ? "float.word_unknown"
                                      : e.starts_with("The recovery words") ? "float.words_checksum"
                                                                            : "float.words_count";
        co_return server::problem(status::bad_request, e, code);
    }
    auto pass = passphrase_member(*body);
    if (!pass) {
        wipe_text(*normal);
        co_return pass.error();
    }
    auto db = float_db(ctx);
    if (!db) co_return db.error();
    auto existing = load_wallet(**db);
    if (!existing || *existing) {
        wipe_text(*normal);
        if (!existing) co_return vault_read_failure();
        co_return exists_conflict();
    }
    co_return co_await store_new_wallet(ctx, std::move(*normal), std::move(*pass), false);
}

// Deletes a wallet that has never held funds. Opening the sealed seed serves purely as proof of
// the passphrase, as the seed itself is not used.
awaitable<Response> discard_wallet(FloatContext& ctx, Request& req) {
    auto body = write_body(req);
    if (!body) co_return body.error();
    auto pass = passphrase_member(*body);
    if (!pass) co_return pass.error();
    auto db = float_db(ctx);
    if (!db) co_return db.error();
    auto wallet = require_wallet(**db);
    if (!wallet) co_return wallet.error();
    // Tested before the passphrase, so a funded float is refused without any unlocking work.
    if (wallet->ever_funded)
        co_return server::problem(
            status::conflict, "The float has held funds, so it cannot be deleted.", "float.funded");
    auto seed = co_await unlock_seed(ctx, wallet->sealed, std::move(*pass));
    if (!seed) co_return seed.error();
    // unlock_seed suspends the coroutine, so the handle from before may no longer belong to an
    // open vault.
    auto again = float_db(ctx);
    if (!again) co_return again.error();
    co_return entities::in_transaction(**again, [&] {
        if (!delete_wallet(**again)) return vault_write_failure();
        return server::json_response(json::object{{"Deleted", true}});
    });
}

// ---- allowlist ------------------------------------------------------------------------------

awaitable<Response> list_allowlist(FloatContext& ctx, Request&) {
    auto db = float_db(ctx);
    if (!db) co_return db.error();
    auto rows = load_allowlist(**db);
    if (!rows) co_return vault_read_failure();
    json::array out;
    for (const auto& r : *rows) out.push_back(entry_json(r));
    co_return server::json_response(out);
}

// First half of adding a destination: composes the message the owner of the address must sign and
// stores it under a fresh nonce for add_allowlist to find.
awaitable<Response> issue_nonce(FloatContext& ctx, Request& req) {
    auto body = write_body(req);
    if (!body) co_return body.error();
    auto chain = chain_member(*body);
    if (!chain) co_return chain.error();
    auto address = address_member(*body, *chain);
    if (!address) co_return address.error();
    auto db = float_db(ctx);
    if (!db) co_return db.error();
    auto wallet = require_wallet(**db);
    if (!wallet) co_return wallet.error();
    // Sixteen random bytes from libsodium, written as 32 hex characters. The nonce is both part of
    // the message and the key of its row.
    std::array<std::uint8_t, 16> raw{};
    randombytes_buf(raw.data(), raw.size());
    const std::string nonce = to_hex(raw);
    const auto now = std::chrono::system_clock::now();
    const auto& own = *chain == Chain::Btc   ? wallet->addresses.btc
                      : *chain == Chain::Eth ? wallet->addresses.eth
                                             : wallet->addresses.tron;
    const std::string message = compose_proof(*chain, *address, own, nonce, utc_text(now));
    // The row keeps the full message along with chain, address and expiry, so the signature is
    // later checked against exactly the text that was issued. Issued at 12:00, it lapses at 12:15.
    co_return entities::in_transaction(**db, [&] {
        if (!insert_nonce(
                **db, nonce,
                NonceRow{static_cast<int>(*chain), *address, message, utc_text(now + kNonceLife)},
                utc_text(now), kNoncesKept))
            return vault_write_failure();
        return server::json_response(json::object{{"Message", message}, {"Nonce", nonce}});
    });
}

// Second half of adding a destination. The cheap checks run first, then the stored proof message,
// then the signature, and the passphrase last, so the key derivation is spent only on a request
// that has passed all the others.
awaitable<Response> add_allowlist(FloatContext& ctx, Request& req) {
    auto body = write_body(req);
    if (!body) co_return body.error();
    auto chain = chain_member(*body);
    if (!chain) co_return chain.error();
    auto address = address_member(*body, *chain);
    if (!address) co_return address.error();
    auto label = server::text_member(*body, "Label");
    if (!label) co_return label.error();
    if (*label && (*label)->size() > kMaxLabel)
        co_return server::problem(status::bad_request, "The label is longer than 100 characters.",
                                  "float.label_long");
    auto nonce = server::text_member(*body, "Nonce");
    if (!nonce) co_return nonce.error();
    auto signature = server::text_member(*body, "Signature");
    if (!signature) co_return signature.error();
    if (!*signature || (*signature)->size() > kMaxSignature)
        co_return server::problem(status::bad_request, "Paste the signature of the message.",
                                  "float.signature_needed");
    auto pass = passphrase_member(*body);
    if (!pass) co_return pass.error();
    auto db = float_db(ctx);
    if (!db) co_return db.error();
    auto wallet = require_wallet(**db);
    if (!wallet) co_return wallet.error();
    // Built once because a missing nonce, an unknown one, one for another chain or address and an
    // expired one all get the same answer.
    const auto stale = server::problem(
        status::bad_request,
        "The proof message has expired or was not issued for this address. Get a new message.",
        "float.nonce_unknown");
    if (!*nonce) co_return stale;
    auto issued = find_nonce(**db, **nonce);
    if (!issued) co_return vault_read_failure();
    // The nonce is good only for the chain and address it was issued for. A nonce whose expiry
    // equals the present moment already counts as expired.
    if (!*issued || (*issued)->chain != static_cast<int>(*chain) ||
        (*issued)->address != *address || (*issued)->expires_at <= utc_now())
        co_return stale;
    // Checked against the stored message, not one sent by the client. The error code again depends
    // on how verify_message's text begins, and a format error on Bitcoin has a code of its own.
    if (auto ok = verify_message(*chain, *address, (*issued)->message, **signature); !ok)
        co_return server::problem(status::bad_request, ok.error(),
                                  ok.error().starts_with("The signature does not")
                                      ? "float.bad_signature"
                                  : *chain == Chain::Btc ? "float.signature_format_btc"
                                                         : "float.signature_format");
    auto seed = co_await unlock_seed(ctx, wallet->sealed, std::move(*pass));
    if (!seed) co_return seed.error();
    auto again = float_db(ctx);
    if (!again) co_return again.error();
    // Loaded again because the float may have been marked as funded during the unlock, and that
    // flag decides the delay just below.
    auto fresh = load_wallet(**again);
    if (!fresh || !*fresh) co_return vault_read_failure();
    // Taken after the unlock and used for both times, so active_from minus added_at is exactly the
    // delay. With a delay of 60 minutes, an entry added at 12:00 becomes active at 13:00.
    const auto now = std::chrono::system_clock::now();
    // A float that never held funds has nothing to protect yet, so its first links count at once.
    const auto delay = (*fresh)->ever_funded
                           ? std::chrono::minutes(allowlist_delay_minutes(**again))
                           : std::chrono::minutes(0);
    AllowlistRow row;
    row.chain = static_cast<int>(*chain);
    row.address = *address;
    row.label = label->value_or("");
    row.source = "ledger";
    row.active_from = utc_text(now + delay);
    row.added_at = utc_text(now);
    const std::string proof = (*issued)->message;
    const std::string nonce_text = **nonce;
    const std::string signature_text = **signature;
    co_return entities::in_transaction(**again, [&] {
        // Looked up inside the transaction that also inserts, so a second request for the same
        // address gets a conflict instead of a duplicate entry.
        auto taken = allowlist_has(**again, row.chain, row.address);
        if (!taken) return vault_read_failure();
        if (*taken)
            return server::problem(status::conflict, "This address is already on the allowlist.",
                                   "float.already_listed");
        // Using up the nonce means the same signed message cannot be presented a second time.
        if (!delete_nonce(**again, nonce_text)) return vault_write_failure();
        auto id = insert_allowlist(**again, row, proof, signature_text);
        if (!id) return vault_write_failure();
        row.id = *id;
        return server::json_response(entry_json(row));
    });
}

// The role is checked directly instead of through write_body, because the id in the path is read
// before the body. As with discarding, the unlocked seed only proves the passphrase.
awaitable<Response> remove_allowlist(FloatContext& ctx, Request& req) {
    if (auto refused = entities::refuse_unless(req, entities::Right::Write)) co_return *refused;
    auto id = entities::path_number(req, "id");
    if (!id) co_return id.error();
    auto body = server::parse_object_body(req);
    if (!body) co_return body.error();
    auto pass = passphrase_member(*body);
    if (!pass) co_return pass.error();
    auto db = float_db(ctx);
    if (!db) co_return db.error();
    auto wallet = require_wallet(**db);
    if (!wallet) co_return wallet.error();
    auto entry = find_allowlist(**db, *id);
    if (!entry) co_return vault_read_failure();
    if (!*entry)
        co_return server::problem(status::not_found, "There is no such allowlist entry.",
                                  "float.entry_missing");
    auto seed = co_await unlock_seed(ctx, wallet->sealed, std::move(*pass));
    if (!seed) co_return seed.error();
    auto again = float_db(ctx);
    if (!again) co_return again.error();
    co_return entities::in_transaction(**again, [&] {
        // The entry existed before the unlock but may have been removed during it. A delete that
        // found nothing is therefore answered with the same 404 as above, not as a write failure.
        auto gone = delete_allowlist(**again, *id);
        if (!gone) return vault_write_failure();
        if (!*gone)
            return server::problem(status::not_found, "There is no such allowlist entry.",
                                   "float.entry_missing");
        return server::json_response(json::object{{"Deleted", true}});
    });
}

// ---- sending, swaps, history ----------------------------------------------------------------

struct SendRequest {
    std::string asset;
    std::optional<std::string> amount;  // decimal text; nullopt = the whole balance
};

// Reads coin and amount. asset_member names the JSON member that holds the coin, so the caller
// decides what it is called. An absent or null Amount means the whole balance.
std::expected<SendRequest, Response> send_request(const json::object& body,
                                                  std::string_view asset_member) {
    const auto* asset = body.if_contains(asset_member);
    if (!asset || !asset->is_string() ||
        std::find(kCoins.begin(), kCoins.end(), std::string_view(asset->as_string())) ==
            kCoins.end())
        return std::unexpected(server::problem(
            status::bad_request, "Choose one of the float's coins.", "float.bad_asset"));
    SendRequest out{std::string(asset->as_string()), std::nullopt};
    const auto* amount = body.if_contains("Amount");
    if (amount && !amount->is_null()) {
        // The JSON parser keeps a number in one of three forms, and each has to be tested. A
        // string such as "5" matches none of them and is refused like zero or a negative amount.
        const bool positive = (amount->is_int64() && amount->as_int64() > 0) ||
                              (amount->is_uint64() && amount->as_uint64() > 0) ||
                              (amount->is_double() && amount->as_double() > 0);
        if (!positive)
            return std::unexpected(server::problem(
                status::bad_request, "The amount must be above 0.", "float.bad_amount"));
        // Passed on as text, so 25 becomes "25". Scaling to units waits until withdraw knows how
        // many decimals the coin has.
        out.amount = json::serialize(*amount);
    }
    return out;
}

// Finds the destination by its allowlist id. The request never carries an address of its own, so
// coins can go only to an entry that was added earlier and whose delay has passed.
std::expected<AllowlistRow, Response> active_destination(vault::Database& db,
                                                         const json::object& body, Chain chain) {
    const auto* id = body.if_contains("AllowlistId");
    if (!id || !id->is_int64())
        return std::unexpected(server::problem(status::bad_request, "Choose a destination.",
                                               "float.destination_needed"));
    auto entry = find_allowlist(db, id->as_int64());
    if (!entry) return std::unexpected(vault_read_failure());
    // An entry of another chain is treated like a missing one. Without this test a Bitcoin address
    // could be paired with an Ethereum coin.
    if (!*entry || (*entry)->chain != static_cast<int>(chain))
        return std::unexpected(server::problem(status::bad_request,
                                               "The destination is not on the allowlist for this "
                                               "coin's chain.",
                                               "float.destination_unknown"));
    // An entry whose active_from equals the current time is already usable. Waiting gets a 409,
    // unlike the 400 of a wrong choice, since the same request can succeed later.
    if ((*entry)->active_from > utc_now())
        return std::unexpected(server::problem(status::conflict,
                                               "The destination is not active yet: the allowlist "
                                               "delay is still running.",
                                               "float.destination_waiting"));
    return **entry;
}

// Keeps the unlocked seed and the order together so that both move to the pool as one piece.
struct SendJob {
    SecretBytes seed;
    SendOrder order;
};

// Runs on the pool. It derives the key at index 0 of the order's chain, so order.from_address has
// to be the address of that same key. The seed is owned by the parameter and goes away with it.
std::expected<SendDone, SendRefusal> run_send(SendJob job) {
    const std::string path = job.order.chain == Chain::Btc   ? btc_path(0)
                             : job.order.chain == Chain::Eth ? eth_path(0)
                                                             : tron_path(0);
    auto key = derive_path(job.seed.view(), path);
    if (!key) return std::unexpected(SendRefusal{500, key.error(), "float.sign_failed"});
    return send_withdrawal(job.order, key->key.view());
}

// Turns a refusal from the sending code into an HTTP problem. One without a code is sent with
// status and detail alone, and its params are left out.
Response refusal_response(const SendRefusal& e) {
    if (e.code.empty()) return server::problem(static_cast<status>(e.status), e.detail);
    return server::problem(static_cast<status>(e.status), e.detail, e.code, e.params);
}

Response no_price(std::string_view coin) {
    return server::problem(
        status::conflict,
        fmt::format("No dollar price of {} is known in this vault, so the daily cap cannot be "
                    "checked and nothing was sent.",
                    coin),
        "float.no_price", json::object{{"coin", std::string(coin)}});
}

// What Tron would burn for a withdrawal; nothing is signed. Other chains' fees are shown by
// their sending only.
awaitable<Response> estimate_withdrawal(FloatContext& ctx, SendOrder order) {
    if (order.chain != Chain::Tron)
        co_return server::problem(status::bad_request,
                                  "Fee estimates are made for TRX and USDT (TRC-20) only.",
                                  "float.estimate_tron_only");
    // Takes a copy of the order. No seed is involved, so the estimate runs without a passphrase.
    auto job = [order] { return estimate_tron(order); };
    auto fee = co_await off_thread(ctx.s.pool, std::move(job));
    if (!fee) co_return refusal_response(fee.error());
    json::array warnings;
    for (auto& w : fee->warnings) warnings.emplace_back(std::move(w));
    // Converts sun to TRX for display with 6 decimals: 1100000 sun becomes 1.1.
    auto trx = [](Wei sun) { return std::strtod(units_text(sun, 6).c_str(), nullptr); };
    co_return server::json_response(json::object{{"FeeTrx", trx(fee->burn)},
                                                 {"Energy", fee->energy},
                                                 {"ActivationTrx", trx(fee->activation)},
                                                 {"Warnings", std::move(warnings)}});
}

// Serves both the sending route and the estimate route, so that coin, destination, node and amount
// are checked alike. An estimate needs neither the write right nor a passphrase and leaves before
// prices, cap and keys come into play.
awaitable<Response> withdraw(FloatContext& ctx, Request& req, bool estimate_only) {
    auto body = estimate_only ? server::parse_object_body(req) : write_body(req);
    if (!body) co_return body.error();
    auto send = send_request(*body, "Asset");
    if (!send) co_return send.error();
    std::string passphrase;
    if (!estimate_only) {
        auto pass = passphrase_member(*body);
        if (!pass) co_return pass.error();
        passphrase = std::move(*pass);
    }
    // Whatever path this takes, the passphrase does not outlive the request.
    struct Wipe {
        std::string& text;
        // wipe is declared after passphrase and so is destroyed before it, while the string it
        // refers to is still alive. It also runs after the passphrase was moved away, which is
        // fine because a moved-from string stays valid.
        ~Wipe() { wipe_text(text); }
    } wipe{passphrase};
    auto db = float_db(ctx);
    if (!db) co_return db.error();
    auto wallet = require_wallet(**db);
    if (!wallet) co_return wallet.error();
    const Chain chain = chain_of_coin(send->asset);
    auto destination = active_destination(**db, *body, chain);
    if (!destination) co_return destination.error();
    auto node = vault::find_setting(**db, node_key(chain));
    if (!node || !*node || (*node)->empty()) co_return no_node(chain);

    SendOrder order;
    order.chain = chain;
    order.coin = send->asset;
    order.to_address = destination->address;
    order.from_address = chain == Chain::Btc   ? wallet->addresses.btc
                         : chain == Chain::Eth ? wallet->addresses.eth
                                               : wallet->addresses.tron;
    order.node_url = **node;
    // No check is needed as long as every entry of kCoins is known to coin_decimals, since
    // send_request lets no other coin through.
    const int decimals = *coin_decimals(send->asset);
    // Without an amount, order.amount stays empty, which stands for the whole balance. With 6
    // decimals, 2 becomes 2000000 units, while 0.0000001 is finer than one unit and is refused.
    if (send->amount) {
        order.amount = decimal_to_units(*send->amount, decimals);
        if (!order.amount || *order.amount == 0)
            co_return server::problem(
                status::bad_request,
                fmt::format("The amount has more decimals than {} has.", send->asset),
                "float.amount_precision", json::object{{"coin", send->asset}});
    }
    if (estimate_only) co_return co_await estimate_withdrawal(ctx, std::move(order));
    // The cap counts the amount and the network fee, each at its coin's dollar price.
    const std::string_view gas_coin = fee_coin(chain);
    auto price = coin_price(**db, send->asset);
    auto gas_price = coin_price(**db, gas_coin);
    // A failed read and an unknown price are kept apart: the first is a vault error, the second
    // names the coin. A token can be refused because the price of its chain's fee coin is missing.
    if (!price || !gas_price) co_return vault_read_failure();
    if (!*price) co_return no_price(send->asset);
    if (!*gas_price) co_return no_price(gas_coin);
    order.price = **price;
    order.fee_price = **gas_price;
    order.cap_cents = daily_cap_cents(**db);
    auto used = cents_out_today(**db);
    if (!used) co_return used.error();
    // Stops at zero so the subtraction cannot go below it. With a cap of 100000 cents and 30000
    // used, 70000 are left; with 120000 used, nothing is.
    order.cap_left_cents = *used >= order.cap_cents ? 0 : order.cap_cents - *used;

    // Held in a local until the coroutine returns, thus through signing, sending and recording.
    // Taking it before the unlock means a refused turn costs no key derivation.
    auto turn = take_send_turn(ctx);
    if (!turn) co_return turn.error();
    auto seed = co_await unlock_seed(ctx, wallet->sealed, std::move(passphrase));
    if (!seed) co_return seed.error();
    note_keys_loaded(ctx);
    // The shared_ptr lets the lambda be copied without copying the seed. All copies share one job
    // and running it moves the contents out, so it must run only once.
    auto job = [j = std::make_shared<SendJob>(SendJob{std::move(*seed), order})]() mutable {
        return run_send(std::move(*j));
    };
    auto done = co_await off_thread(ctx.s.pool, std::move(job));
    // A refusal leaves no row in the history. Otherwise the record takes amount and fee from done,
    // because the order holds no amount when the whole balance was sent.
    if (!done) co_return refusal_response(done.error());

    // The node took it: from here on it is recorded, whatever else happens.
    WithdrawalRow row{
        utc_now(),
        send->asset,
        units_text(done->amount, decimals),
        destination->address,
        static_cast<int>(chain),
        done->tx_hash,
        units_text(done->fee, native_decimals(chain)),
        std::string(gas_coin),
        done->fee_usd_cents ? std::optional(cents_text(*done->fee_usd_cents)) : std::nullopt,
        cents_text(done->usd_cents)};
    db = float_db(ctx);
    // A vault that is no longer open counts as not recorded, and the && keeps **db from being
    // touched then. in_transaction works with responses, so the empty object only serves to signal
    // success.
    const bool recorded = db && entities::in_transaction(**db, [&] {
                                    if (!insert_withdrawal(**db, row)) return vault_write_failure();
                                    return server::json_response(json::object{});
                                }).status == status::ok;
    // The coins are already on their way, so the error carries the transaction hash. Without it
    // the user could take the failure for an unsent withdrawal and send again.
    if (!recorded)
        co_return server::problem(
            status::internal_server_error,
            fmt::format("The withdrawal was sent (transaction {}) but could not be recorded in "
                        "the vault.",
                        done->tx_hash));
    // Amount, Fee and UsdValue are decimal text here, exactly as recorded, while the status route
    // gives its amounts as numbers.
    co_return server::json_response(json::object{{"TxHash", row.tx_hash},
                                                 {"Asset", row.asset},
                                                 {"Amount", row.amount},
                                                 {"Fee", row.fee},
                                                 {"FeeAsset", row.fee_asset},
                                                 {"UsdValue", row.usd_value}});
}

awaitable<Response> withdrawals(FloatContext& ctx, Request& req) {
    auto count = history_count(req);
    if (!count) co_return count.error();
    auto db = float_db(ctx);
    if (!db) co_return db.error();
    // Newest first, with the id deciding between rows of the same time so that their order stays
    // stable from one request to the next.
    auto st = (*db)->prepare(
        "SELECT Utc, Asset, Amount, ToAddress, Chain, TxHash, Fee, FeeAsset, FeeUsd FROM "
        "float_withdrawal ORDER BY Utc DESC, Id DESC LIMIT ?1");
    if (!st || !st->bind({*count})) co_return vault_read_failure();
    // Matched to the SELECT by position, so both lists have to change together. The names are
    // those of the API: the column ToAddress goes out as "To".
    constexpr std::array<std::string_view, 9> names = {
        "Utc", "Asset", "Amount", "To", "Chain", "TxHash", "Fee", "FeeAsset", "FeeUsd"};
    json::array out;
    for (;;) {
        // step tells an error, a row and the end apart. An error midway drops the rows gathered so
        // far, so a shortened history is never passed off as the full one.
        auto more = st->step();
        if (!more) co_return vault_read_failure();
        if (!*more) break;
        json::object row;
        for (std::size_t i = 0; i < names.size(); ++i) {
            const auto v = st->column(static_cast<int>(i));
            // The stored type decides the JSON type: integers such as Chain stay numbers, text
            // stays text, and the rest, such as a FeeUsd that was never known, becomes null.
            if (const auto* n = std::get_if<std::int64_t>(&v))
                row[names[i]] = *n;
            else if (const auto* s = std::get_if<std::string>(&v))
                row[names[i]] = *s;
            else
                row[names[i]] = nullptr;
        }
        out.push_back(std::move(row));
    }
    co_return server::json_response(out);
}

}  // namespace

std::expected<void, std::string> register_float_endpoints(server::Router& router, Services& s) {
    // One context is shared by all routes, including those registered by the three calls at the
    // end, so they work with the same login throttle and key derivation limits.
    auto ctx = std::make_shared<FloatContext>(FloatContext{s, auth::LoginThrottle{}, KdfLimits{}});
    // The plus sign before the two withdraw lambdas turns them into plain function pointers like
    // the other handlers. Each fixes the estimate_only flag for its route.
    const StateRoute<FloatContext> routes[] = {
        {verb::get, "/api/float/status", &get_status},
        {verb::post, "/api/float/create", &create_wallet},
        {verb::post, "/api/float/import", &import_wallet},
        {verb::post, "/api/float/discard", &discard_wallet},
        {verb::get, "/api/float/allowlist", &list_allowlist},
        {verb::post, "/api/float/allowlist/nonce", &issue_nonce},
        {verb::post, "/api/float/allowlist", &add_allowlist},
        {verb::delete_, "/api/float/allowlist/{id}", &remove_allowlist},
        {verb::post, "/api/float/withdraw",
         +[](FloatContext& c, Request& r) { return withdraw(c, r, false); }},
        {verb::post, "/api/float/withdraw/estimate",
         +[](FloatContext& c, Request& r) { return withdraw(c, r, true); }},
        {verb::get, "/api/float/withdrawals", &withdrawals},
    };
    // Registration stops at the first error and passes it up, so the groups after it are not
    // added.
    if (auto added = add_state_routes(router, ctx, routes); !added) return added;
    if (auto added = register_kucoin_destination_endpoints(router, ctx); !added) return added;
    if (auto added = register_mirror_endpoints(router, ctx); !added) return added;
    return register_swap_endpoints(router, ctx);
}

}  // namespace brevant::engine::float_wallet
