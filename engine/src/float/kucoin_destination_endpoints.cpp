/*
 * Serves three requests: list the deposit addresses the exchange holds for a chain, have one made
 * there, and put one on the float's allowlist. Each handler checks its input first, then ready()
 * gathers the vault, the wallet and the exchange settings, or the answer that ends the request.
 * Exchange calls run as a job on the pool through off_thread, and the handler goes on when the job
 * is done. The vault is asked for again after that wait. A failing step hands back a finished
 * Response or a Fault, which fault_answer turns into one.
 */
#include "float/kucoin_destination_endpoints.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <boost/json.hpp>

#include "contract/off_thread.hpp"
#include "entities/request_support.hpp"
#include "exchange/exchange_config.hpp"
#include "float/kucoin_destination.hpp"

namespace brevant::engine::float_wallet {

namespace json = boost::json;
using boost::asio::awaitable;
using exchange::Fault;
using server::Request;
using server::Response;
using server::http::status;
using server::http::verb;

namespace {

constexpr std::string_view kEnabledKey = "FloatWallet.KucoinDestinations";
// Inclusive: a label of size 100 passes, one of size 101 is refused.
constexpr std::size_t kMaxLabel = 100;

// What a pool job brings back. An empty uid is a valid result, and the candidates stand in the
// order of the coins that were asked for.
struct KucoinRead {
    std::string uid;
    std::vector<KucoinCandidate> candidates;
};
using Read = std::expected<KucoinRead, Fault>;

Response fault_answer(const Fault& f) {
    // A refusal by the exchange becomes a 502 that carries its message. Other faults, such as no
    // answer, become a 503 and keep their own code and params.
    if (f.kind == Fault::Kind::Exchange)
        return server::problem(status::bad_gateway,
                               fmt::format("The exchange answered: {}", f.message),
                               "exchange.rejected", {{"message", f.message}});
    return server::problem(status::service_unavailable, f.message, f.code, f.params);
}

// Tells refused keys from a refused question. A 401 or 403 concerns the keys and so would meet the
// next call too, while another status, say 400 for one coin, says nothing about the others.
bool refused_keys(const Fault& f) {
    return f.kind == Fault::Kind::Exchange && (f.http_status == 401 || f.http_status == 403);
}

exchange::Call private_call(std::string method, std::string path, exchange::Query query = {},
                            std::string body = {}) {
    // Has to be worked out before the move of method in the next statement. GET calls are marked
    // idempotent; the POST that makes an address is not, so it is not declared fit for repeating.
    const bool idempotent = method == "GET";
    return exchange::Call{.method = std::move(method),
                          .path = std::move(path),
                          .query = std::move(query),
                          .body = std::move(body),
                          .is_private = true,
                          .idempotent = idempotent};
}

// The account's UID (empty when the key may not read it) and the deposit addresses of `coins`.
// A coin the exchange refuses (unknown there, no such network) has no candidate; refused keys
// and no answer end the read.
Read read_kucoin(exchange::Connector& c, const exchange::ConnectorConfig& config, Chain chain,
                 const std::vector<std::string>& coins) {
    KucoinRead out;
    // The UID only describes the destination, so a plain refusal here leaves it empty and the read
    // goes on to the addresses. A fault of another kind, or a 401 or 403, returns at once, before
    // a coin is asked for.
    auto key = c.call(config, private_call("GET", "/api/v1/user/api-key"));
    if (key)
        out.uid = account_uid(*key);
    else if (key.error().kind != Fault::Kind::Exchange || refused_keys(key.error()))
        return std::unexpected(key.error());
    for (const auto& coin : coins) {
        auto data = c.call(config, private_call("GET", "/api/v3/deposit-addresses",
                                                {{"currency", kucoin_currency(coin)},
                                                 {"chain", std::string(kucoin_network(chain))}}));
        if (!data) {
            // The same distinction for each coin: if the second of three coins is refused with a
            // 400, the first and third still give their candidates. Refused keys or a missing
            // answer drop what was collected so far, so a partial list never looks complete.
            if (data.error().kind != Fault::Kind::Exchange || refused_keys(data.error()))
                return std::unexpected(data.error());
            continue;
        }
        for (auto& found : read_deposit_addresses(*data, chain, coin))
            out.candidates.push_back(std::move(found));
    }
    return out;
}

// Returns the exchange's data unread; create_candidate passes it through read_deposit_addresses,
// the same reader that the listing uses.
std::expected<json::value, Fault> create_address(exchange::Connector& c,
                                                 const exchange::ConnectorConfig& config,
                                                 Chain chain, const std::string& coin) {
    // The parameters travel as JSON text in the body here, so the query stays empty, unlike in the
    // GET of read_kucoin.
    const auto body = json::serialize(json::object{
        {"currency", kucoin_currency(coin)}, {"chain", kucoin_network(chain)}, {"to", "main"}});
    return c.call(config, private_call("POST", "/api/v3/deposit-address/create", {}, body));
}

// Marks the candidates whose address is already a destination of their chain.
std::expected<void, Response> mark_linked(vault::Database& db,
                                          std::vector<KucoinCandidate>& candidates) {
    // The allowlist is loaded once and then searched in memory for each candidate.
    auto rows = load_allowlist(db);
    if (!rows) return std::unexpected(vault_read_failure());
    for (auto& c : candidates)
        c.already_linked = std::any_of(rows->begin(), rows->end(), [&](const AllowlistRow& r) {
            // The chain and the exact text of the address must both match. That works because
            // candidates hold their address in the float's normal form; a differently written
            // address would count as new.
            return r.chain == static_cast<int>(c.chain) && r.address == c.address;
        });
    return {};
}

Response switched_off() {
    return server::problem(status::conflict,
                           "KuCoin destinations are turned off in Settings (Float wallet).",
                           "float.kucoin_off");
}

// The open vault with a float whose settings allow KuCoin destinations, and the exchange's
// connection; or the answer to send.
struct Ready {
    // Borrowed, not owned by this struct. The handlers call float_db again after the exchange has
    // answered instead of relying on this pointer.
    vault::Database* db;
    WalletRow wallet;
    exchange::ConnectorConfig config;
};
// The first check that fails decides the answer. The setting comes before the exchange's
// configuration, so with KuCoin destinations turned off the answer is that 409, even when no keys
// are stored.
std::expected<Ready, Response> ready(FloatContext& ctx) {
    auto db = float_db(ctx);
    if (!db) return std::unexpected(db.error());
    auto wallet = require_wallet(**db);
    if (!wallet) return std::unexpected(wallet.error());
    if (!kucoin_destinations_enabled(**db)) return std::unexpected(switched_off());
    auto config = exchange::read_config(ctx.s, true);
    if (!config)
        return std::unexpected(server::problem(status::service_unavailable, config.error().reason,
                                               config.error().code));
    return Ready{*db, std::move(*wallet), std::move(*config)};
}

// The body's coin and network, which must belong to its chain.
std::expected<std::string, Response> coin_and_network(const json::object& body, Chain chain) {
    // For TRON, the asset "USDT-TRC20" with the network "trx" passes, while the same asset with
    // "eth" is refused. A missing member and one that is not a string get the same answer as a
    // wrong value.
    const auto* asset = body.if_contains("Asset");
    if (!asset || !asset->is_string() || !coin_on_chain(asset->as_string(), chain))
        return std::unexpected(server::problem(
            status::bad_request,
            fmt::format("Choose one of the float's coins on {}.", chain_name(chain)),
            "float.kucoin_bad_coin", {{"chain", std::string(chain_name(chain))}}));
    // The network already follows from the chain, yet the client has to name it; a mismatch is
    // refused, not corrected, because coins sent over another network would not arrive as
    // intended.
    const auto* network = body.if_contains("NetworkId");
    if (!network || !network->is_string() || network->as_string() != kucoin_network(chain))
        return std::unexpected(
            server::problem(status::bad_request,
                            fmt::format("The KuCoin network of {} is {}.", chain_name(chain),
                                        kucoin_network(chain)),
                            "float.kucoin_bad_network",
                            {{"chain", std::string(chain_name(chain))},
                             {"network", std::string(kucoin_network(chain))}}));
    return std::string(asset->as_string());
}

// Takes the chain by name from the query, not from a body. It asks for no Write right, unlike the
// two POST handlers, and changes neither the allowlist nor the exchange account.
awaitable<Response> list_candidates(FloatContext& ctx, Request& req) {
    const auto it = req.query.find("chain");
    const auto chain = it == req.query.end() ? std::nullopt : chain_from_name(it->second);
    if (!chain)
        co_return server::problem(status::bad_request, "Choose the chain: BTC, ETH or TRON.",
                                  "float.bad_chain_name");
    auto r = ready(ctx);
    if (!r) co_return r.error();
    std::vector<std::string> coins;
    for (auto coin : coins_of_chain(*chain)) coins.emplace_back(coin);
    // The job captures everything by value, the connector's handle included, so it holds no
    // reference into this coroutine while it runs on the pool.
    auto job = [c = exchange::shared_connector(), cfg = r->config, chain = *chain, coins] {
        return read_kucoin(*c, cfg, chain, coins);
    };
    Read read = co_await off_thread(ctx.s.pool, std::move(job));
    if (!read) co_return fault_answer(read.error());
    // Asked again, because the state of the vault may have changed while the exchange was
    // answering.
    auto db = float_db(ctx);
    if (!db) co_return db.error();
    if (auto marked = mark_linked(**db, read->candidates); !marked) co_return marked.error();
    json::array candidates;
    for (const auto& c : read->candidates) candidates.push_back(candidate_json(c));
    co_return server::json_response(
        json::object{{"AccountUid", read->uid}, {"Candidates", std::move(candidates)}});
}

// Makes an address at the exchange but stores nothing in the vault; linking it is a separate
// request to add_destination. All checks come before the job, since a made address is not undone
// here.
awaitable<Response> create_candidate(FloatContext& ctx, Request& req) {
    if (auto refused = entities::refuse_unless(req, entities::Right::Write)) co_return *refused;
    auto body = server::parse_object_body(req);
    if (!body) co_return body.error();
    auto chain = chain_member(*body);
    if (!chain) co_return chain.error();
    auto coin = coin_and_network(*body, *chain);
    if (!coin) co_return coin.error();
    auto r = ready(ctx);
    if (!r) co_return r.error();
    auto job = [c = exchange::shared_connector(), cfg = r->config, chain = *chain, coin = *coin] {
        return create_address(*c, cfg, chain, coin);
    };
    auto made = co_await off_thread(ctx.s.pool, std::move(job));
    if (!made) co_return fault_answer(made.error());
    // The reader leaves out entries of another network and addresses that are not valid on the
    // chain, so an answer holding only such entries ends in the 502 below, although the exchange
    // accepted the call.
    auto found = read_deposit_addresses(*made, *chain, *coin);
    if (found.empty())
        co_return server::problem(
            status::bad_gateway,
            fmt::format("KuCoin answered no {} deposit address for {}.", chain_name(*chain), *coin),
            "float.kucoin_no_address",
            {{"chain", std::string(chain_name(*chain))}, {"coin", *coin}});
    auto db = float_db(ctx);
    if (!db) co_return db.error();
    // Shrinks the list to its first entry, the one that is answered. It relies on the empty check
    // above, without which it would add a blank candidate.
    found.resize(1);
    if (auto marked = mark_linked(**db, found); !marked) co_return marked.error();
    co_return server::json_response(candidate_json(found.front()));
}

// The body chooses only a coin and a network, never an address: the address is read from the
// exchange again, so the one stored is what the exchange reports now. The cheap checks of the
// input come first, then the passphrase, then the exchange, then the vault write.
awaitable<Response> add_destination(FloatContext& ctx, Request& req) {
    if (auto refused = entities::refuse_unless(req, entities::Right::Write)) co_return *refused;
    auto body = server::parse_object_body(req);
    if (!body) co_return body.error();
    auto chain = chain_member(*body);
    if (!chain) co_return chain.error();
    auto coin = coin_and_network(*body, *chain);
    if (!coin) co_return coin.error();
    auto label = server::text_member(*body, "Label");
    if (!label) co_return label.error();
    // The label is optional; an absent one passes here and gets a default when the row is filled.
    if (*label && (*label)->size() > kMaxLabel)
        co_return server::problem(status::bad_request, "The label is longer than 100 characters.",
                                  "float.label_long");
    auto pass = passphrase_member(*body);
    if (!pass) co_return pass.error();
    auto r = ready(ctx);
    if (!r) {
        // The passphrase is still held here, so this exit has to wipe it. Later exits need not, as
        // the text has by then been moved into unlock_seed.
        wipe_text(*pass);
        co_return r.error();
    }
    // The passphrase first: a wrong one reaches neither the exchange nor the vault.
    auto seed = co_await unlock_seed(ctx, r->wallet.sealed, std::move(*pass));
    if (!seed) co_return seed.error();
    *seed = SecretBytes{};  // only the check was needed
    auto job = [c = exchange::shared_connector(), cfg = r->config, chain = *chain, coin = *coin] {
        return read_kucoin(*c, cfg, chain, {coin});
    };
    Read read = co_await off_thread(ctx.s.pool, std::move(job));
    if (!read) co_return fault_answer(read.error());

    auto db = float_db(ctx);
    if (!db) co_return db.error();
    // The wallet from ready() dates from before two waits. It is loaded afresh because ever_funded
    // decides the delay below and may have changed meanwhile.
    auto fresh = load_wallet(**db);
    if (!fresh) co_return vault_read_failure();
    // No wallet any more: require_wallet is called for the answer it gives in that case.
    if (!*fresh) co_return require_wallet(**db).error();
    if (auto marked = mark_linked(**db, read->candidates); !marked) co_return marked.error();
    const KucoinCandidate* pick = nullptr;
    bool memo_only = false;
    // Starts false for an empty list, so having no address leads to the 404 and not to "already on
    // the allowlist". With one linked candidate and one that needs a memo, it ends false and
    // memo_only true, which gives the memo answer.
    bool all_linked = !read->candidates.empty();
    for (const auto& c : read->candidates) {
        if (c.already_linked) continue;
        all_linked = false;
        // A float withdrawal carries no memo, so coins sent to such an address would be lost.
        if (!c.memo.empty()) {
            memo_only = true;
            continue;
        }
        // The first candidate that is neither linked nor bound to a memo wins. The pointer stays
        // valid because the list is not changed after this loop.
        pick = &c;
        break;
    }
    if (!pick) {
        if (all_linked)
            co_return server::problem(status::conflict, "This address is already on the allowlist.",
                                      "float.already_listed");
        if (memo_only)
            co_return server::problem(
                status::conflict,
                "KuCoin needs a memo with deposits to this address, which a float withdrawal "
                "cannot carry, so it cannot be linked.",
                "float.kucoin_memo");
        co_return server::problem(
            status::not_found,
            fmt::format("KuCoin has no {} deposit address for {} yet.", chain_name(*chain), *coin),
            "float.kucoin_no_address_yet",
            {{"chain", std::string(chain_name(*chain))}, {"coin", *coin}});
    }
    // Read once, so that added_at and active_from differ by exactly the delay: with 60 minutes, an
    // entry added at 10:00 becomes active at 11:00.
    const auto now = std::chrono::system_clock::now();
    // As for Ledger links: a float that never held funds has nothing to protect yet.
    const auto delay = (*fresh)->ever_funded ? std::chrono::minutes(allowlist_delay_minutes(**db))
                                             : std::chrono::minutes(0);
    AllowlistRow row;
    row.chain = static_cast<int>(*chain);
    row.address = pick->address;
    row.label = label->value_or("");
    // Covers an absent label and an empty one alike, giving for example "KuCoin USDT-TRC20".
    if (row.label.empty()) row.label = "KuCoin " + *coin;
    row.source = "kucoin";
    // Without a UID the account stays unset, and the origin text below leaves it out too.
    if (!read->uid.empty()) row.exchange_account = read->uid;
    row.exchange_network = pick->network_id;
    row.active_from = utc_text(now + delay);
    row.added_at = utc_text(now);
    // Where the address came from stands where a Ledger link keeps its proof.
    const std::string origin =
        fmt::format("KuCoin deposit address of {} on {}{}", *coin, pick->network_id,
                    read->uid.empty() ? std::string() : " for UID " + read->uid);
    co_return entities::in_transaction(**db, [&] {
        // Checked again inside the transaction, next to the insert: mark_linked ran before it, and
        // another request may have added the same address since.
        auto taken = allowlist_has(**db, row.chain, row.address);
        if (!taken) return vault_read_failure();
        if (*taken)
            return server::problem(status::conflict, "This address is already on the allowlist.",
                                   "float.already_listed");
        auto id = insert_allowlist(**db, row, origin, "");
        if (!id) return vault_write_failure();
        // The id exists only after the insert and is put into the row so that the answer describes
        // the stored entry.
        row.id = *id;
        return server::json_response(entry_json(row));
    });
}

}  // namespace

bool kucoin_configured(Services& s) {
    // An error of read_config counts as not configured, whatever its reason.
    return exchange::read_config(s, true).has_value();
}

bool kucoin_destinations_enabled(vault::Database& db) {
    return setting_is_true(db, kEnabledKey);
}

std::expected<void, std::string> register_kucoin_destination_endpoints(
    server::Router& router, const std::shared_ptr<FloatContext>& ctx) {
    const StateRoute<FloatContext> routes[] = {
        {verb::get, "/api/float/allowlist/kucoin/candidates", &list_candidates},
        {verb::post, "/api/float/allowlist/kucoin/create", &create_candidate},
        {verb::post, "/api/float/allowlist/kucoin", &add_destination},
    };
    return add_state_routes(router, ctx, routes);
}

}  // namespace brevant::engine::float_wallet
