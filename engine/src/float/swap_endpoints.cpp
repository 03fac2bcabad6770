/*
 * Quotes, pays, records and follows swaps of the float's coins through THORChain and KyberSwap. A
 * request is parsed into a SwapAsk, make_quote turns it into a QuoteOutcome, and swap makes a
 * fresh one before it checks the daily cap, unlocks the seed, pays on a pool thread and stores a
 * SwapRow. track_swaps later asks the venues about those rows, from a timer and whenever the
 * history is read. Since the vault can change while a coroutine waits, database handles are
 * fetched again after a wait, and the vault generation is compared before a swap is paid or a row
 * written.
 */
#include "float/swap_endpoints.hpp"

#include <fmt/format.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/json.hpp>
#include <chrono>

#include "contract/off_thread.hpp"
#include "entities/request_support.hpp"
#include "float/hd_keys.hpp"
#include "float/kyberswap.hpp"
#include "float/mirror_endpoints.hpp"
#include "float/send_amounts.hpp"
#include "float/swap_evm.hpp"
#include "float/swap_quote.hpp"
#include "float/swap_send.hpp"
#include "float/swap_status.hpp"
#include "float/swap_store.hpp"
#include "float/thorchain.hpp"
#include "log/log.hpp"
#include "settings/settings_store.hpp"
#include "vault/records.hpp"

namespace brevant::engine::float_wallet {

namespace json = boost::json;
namespace asio = boost::asio;
using boost::asio::awaitable;
using server::Request;
using server::Response;
using server::http::status;
using server::http::verb;

namespace {

constexpr std::string_view kThorchainKey = "FloatWallet.ThorchainHost";
constexpr std::string_view kKyberSwapKey = "FloatWallet.KyberSwapUrl";
constexpr std::string_view kMaxCostKey = "FloatWallet.SwapMaxCostBps";
constexpr std::string_view kBitcoinNodeKey = "FloatWallet.BitcoinApiUrl";
constexpr std::string_view kEthereumNodeKey = "FloatWallet.EthereumRpcUrl";
// The float's hub message: the page refreshes on it.
constexpr int kFloatChangedMessage = 17;
// Sent swaps are asked after this often in the background, a few at a time.
constexpr auto kTrackEvery = std::chrono::seconds(60);
// Applies to each venue, so one pass asks about up to 20 swaps.
constexpr std::int64_t kTrackedPerPass = 10;
constexpr auto kStatusTimeout = std::chrono::seconds(5);
// A payment THORChain has still not seen this long after the quote expired will not be swapped.
constexpr std::int64_t kUnseenGraceSeconds = 6 * 3600;

// Shared by the three routes and the background tracker, which is what lets the tracking flag keep
// them from running two passes together.
struct SwapState {
    std::shared_ptr<FloatContext> f;
    bool tracking = false;  // one tracking pass at a time; all on the engine's own thread
};

struct SwapAsk {
    SwapCoin from;
    SwapCoin to;
    int venue = 0;
    // In base units of the From coin. make_quote may lower it in its own copy, so the amount to
    // pay is QuoteOutcome's, not this one.
    Wei amount = 0;
    int slippage_bps = 0;
};

std::string_view venue_name(int venue) {
    // Any venue number other than KyberSwap's is taken as THORChain, here and in venue_key; a
    // third venue would need both changed.
    return venue == kVenueKyberSwap ? "KyberSwap" : "THORChain";
}

std::string_view venue_key(int venue) {
    return venue == kVenueKyberSwap ? kKyberSwapKey : kThorchainKey;
}

std::expected<SwapCoin, Response> coin_member(const json::object& body, std::string_view name) {
    const auto* v = body.if_contains(name);
    // A missing member, one that is not text and an unknown coin all end in the same refusal.
    auto coin = v && v->is_string() ? swap_coin(v->as_string()) : std::nullopt;
    if (!coin)
        return std::unexpected(server::problem(
            status::bad_request, "Choose one of the float's coins.", "float.bad_asset"));
    return *coin;
}

// Checks the request's shape without touching the vault or the network. The order decides which
// error is seen: coins, then the pair, destination, amount and slippage.
std::expected<SwapAsk, Response> parse_ask(const json::object& body) {
    auto from = coin_member(body, "From");
    if (!from) return std::unexpected(from.error());
    auto to = coin_member(body, "To");
    if (!to) return std::unexpected(to.error());
    auto venue = venue_for_pair(from->coin, to->coin);
    if (!venue) {
        // venue_for_pair gives the sentence; these tests only choose the code that goes with it.
        // Equal coins come first, so a Tron coin swapped for itself is reported as the same coin.
        if (from->coin == to->coin)
            return std::unexpected(
                server::problem(status::bad_request, venue.error(), "float.same_coins"));
        if (from->chain == Chain::Tron || to->chain == Chain::Tron)
            return std::unexpected(
                server::problem(status::bad_request, venue.error(), "float.swap_tron"));
        // Names the coin that limits the pair: From if it is one of these two, else To. From PAXG
        // to another coin names PAXG.
        const bool from_limited = from->coin == "PAXG" || from->coin == "AVA";
        return std::unexpected(server::problem(
            status::bad_request, venue.error(), "float.swap_pair",
            json::object{{"coin", std::string(from_limited ? from->coin : to->coin)}}));
    }
    // An explicit null counts as absent; any other value is refused rather than ignored, so nobody
    // believes a swap will pay out elsewhere.
    const auto* destination = body.if_contains("DestinationAllowlistId");
    if (destination && !destination->is_null())
        return std::unexpected(server::problem(status::bad_request,
                                               "Swaps pay out only to the float's own address.",
                                               "float.swap_destination"));
    const auto* amount = body.if_contains("Amount");
    // Boost.JSON keeps a number in one of three kinds, so each is tested. A number sent as text is
    // none of them and is refused.
    const bool positive = amount && ((amount->is_int64() && amount->as_int64() > 0) ||
                                     (amount->is_uint64() && amount->as_uint64() > 0) ||
                                     (amount->is_double() && amount->as_double() > 0));
    if (!positive)
        return std::unexpected(server::problem(status::bad_request, "The amount must be above 0.",
                                               "float.bad_amount"));
    // The number goes back to text so that it is read digit by digit: 0.1 is written as 1E-1,
    // which with 8 decimals is 10,000,000 units.
    auto units = decimal_to_units(json::serialize(*amount), from->decimals);
    if (!units || *units == 0)
        return std::unexpected(server::problem(
            status::bad_request,
            fmt::format("The amount has more decimals than {} has.", from->coin),
            "float.amount_precision", json::object{{"coin", std::string(from->coin)}}));
    const auto* slippage = body.if_contains("SlippageBps");
    // The upper bound here merely makes the cast to int fit. A slippage between kMaxSlippageBps
    // and this bound passes, and make_quote answers it with a refused quote that explains the
    // limit.
    if (!slippage || !slippage->is_int64() || slippage->as_int64() < kMinSlippageBps ||
        slippage->as_int64() > 1'000'000)
        return std::unexpected(server::problem(
            status::bad_request, "The slippage must be a whole number of basis points, at least 1.",
            "float.bad_slippage"));
    return SwapAsk{*from, *to, *venue, *units, static_cast<int>(slippage->as_int64())};
}

std::string own_address(const WalletRow& w, Chain chain) {
    return chain == Chain::Btc   ? w.addresses.btc
           : chain == Chain::Eth ? w.addresses.eth
                                 : w.addresses.tron;
}

std::int64_t unix_now() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

json::value text_or_null(const std::optional<std::string>& v) {
    return v ? json::value(*v) : json::value(nullptr);
}

struct QuoteOutcome {
    // The JSON for the page. It is filled for refusals too, so quote can send it whatever was
    // decided.
    json::object answer;
    Wei amount = 0;  // what the quote is for: the ask, or less where the fee would not fit
    // To be tested before the fields below are used: a refusal made by refused_quote leaves the
    // amount at 0 and the venue, judgement and price empty.
    bool allowed = false;
    std::string reason;
    std::string code;
    json::object params;
    VenueQuote venue;
    JudgedQuote judged;
    // An allowed quote needs this set, since swap reads it without a test to work out the dollar
    // value.
    std::optional<std::string> from_price;
    std::string venue_base;  // the venue's address in the settings
};

json::object params_json(const std::vector<std::pair<std::string, std::string>>& params) {
    json::object out;
    for (const auto& [name, value] : params) out[name] = value;
    return out;
}

// Ends a quote early with a reason. The answer keeps what was filled in so far, such as the
// destination, and is otherwise null where no figure is known.
QuoteOutcome refused_quote(json::object answer, std::string_view code, std::string reason,
                           json::object params = {}) {
    answer["Allowed"] = false;
    answer["RejectReason"] = reason;
    answer["RejectCode"] = std::string(code);
    answer["RejectParams"] = params;
    // Filled by position, so a new QuoteOutcome member must be added here and at the end of
    // make_quote in the same place.
    return QuoteOutcome{std::move(answer), 0,  false, std::move(reason), std::string(code),
                        std::move(params), {}, {},    std::nullopt,      {}};
}

// Asks the pair's venue and applies the guards. The answer is the quote to show; the rest is
// what a swap needs to act on it.
awaitable<std::expected<QuoteOutcome, Response>> make_quote(FloatContext& ctx, SwapAsk ask) {
    // Two kinds of failure leave this function: an unexpected Response when the vault or wallet
    // cannot be read, and a QuoteOutcome with allowed false when the quote itself is refused.
    auto db = float_db(ctx);
    if (!db) co_return std::unexpected(db.error());
    auto wallet = require_wallet(**db);
    if (!wallet) co_return std::unexpected(wallet.error());
    // The payout address comes from the wallet by the To coin's chain; nothing in the request can
    // change it.
    const std::string destination = own_address(*wallet, ask.to.chain);
    json::object answer{{"From", std::string(ask.from.coin)},
                        {"To", std::string(ask.to.coin)},
                        {"AmountIn", units_text(ask.amount, ask.from.decimals)},
                        {"ExpectedOut", nullptr},
                        {"ExpectedOutUsd", nullptr},
                        {"MinOut", nullptr},
                        {"CostUsd", nullptr},
                        {"CostVsMidBps", nullptr},
                        {"Venue", std::string(venue_name(ask.venue))},
                        {"ThorchainFeeBps", nullptr},
                        {"Destination", destination},
                        {"EstimatedSeconds", nullptr},
                        {"Warnings", json::array{}},
                        {"Allowed", false},
                        {"RejectReason", ""},
                        {"RejectCode", nullptr},
                        {"RejectParams", json::object{}}};
    // Refused before the venue is asked, as no quote could make it acceptable.
    if (ask.slippage_bps > kMaxSlippageBps)
        co_return refused_quote(
            std::move(answer), "float.swap_slippage_high",
            fmt::format("A slippage above {} bps ({} %) is not allowed: the swap could lose too "
                        "much.",
                        kMaxSlippageBps, kMaxSlippageBps / 100),
            json::object{{"max", kMaxSlippageBps}, {"percent", kMaxSlippageBps / 100}});
    auto base = settings::effective_value(**db, venue_key(ask.venue));
    if (!base) co_return std::unexpected(vault_read_failure());
    if (base->empty())
        co_return refused_quote(
            std::move(answer), "float.no_venue",
            fmt::format("No {} address is set for the float (Settings, Float wallet), so no "
                        "quote can be made.",
                        venue_name(ask.venue)),
            json::object{{"venue", std::string(venue_name(ask.venue))}});
    // KyberSwap is given tokens by contract address, so both sides are checked; a native coin has
    // none and is let through.
    for (const auto* side : {&ask.from, &ask.to})
        if (ask.venue == kVenueKyberSwap && side->erc20.empty() && !side->native)
            co_return refused_quote(std::move(answer), "float.no_token_contract",
                                    fmt::format("No token contract of {} is known here, so no "
                                                "quote can be made.",
                                                side->coin),
                                    json::object{{"coin", std::string(side->coin)}});
    // The whole balance cannot also pay the network fee: such a swap is quoted for what fits.
    json::array warnings;
    const bool btc = ask.from.chain == Chain::Btc;
    auto node = vault::find_setting(**db, btc ? kBitcoinNodeKey : kEthereumNodeKey);
    if (!node) co_return std::unexpected(vault_read_failure());
    // Applies where the fee comes out of the same coin as the payment. A token's fee is paid in
    // ether, so its amount stays as asked, and without a node the balance cannot be looked up.
    if (ask.from.native && ask.from.chain != Chain::Tron && *node && !(*node)->empty()) {
        // The job owns copies of the address and flag, because it runs on a pool thread while this
        // coroutine is suspended.
        auto spendable_job = [url = **node, own = own_address(*wallet, ask.from.chain),
                              btc]() -> std::expected<Wei, std::string> {
            if (!btc) return eth_swap_spendable(url, own);
            auto sats = btc_swap_spendable(url, own);
            if (!sats) return std::unexpected(sats.error());
            return Wei(*sats);
        };
        auto spendable = co_await off_thread(ctx.s.pool, std::move(spendable_job));
        // The vault may have been closed or switched during the wait, so the earlier handle is not
        // used again.
        db = float_db(ctx);
        if (!db) co_return std::unexpected(db.error());
        // Lowers the amount and never raises it: asking 1 ether with 0.98 spendable quotes 0.98. A
        // failed lookup or a spendable amount of 0 leaves the ask as it was.
        if (spendable && *spendable > 0 && ask.amount > *spendable) {
            ask.amount = *spendable;
            answer["AmountIn"] = units_text(ask.amount, ask.from.decimals);
            warnings.emplace_back(
                btc ? "The amount was lowered to what the float's confirmed bitcoin covers after "
                      "the network fee."
                    : "The amount was lowered to what the float's ether covers after the network "
                      "fee.");
        }
    }
    auto from_rate = usd_rate(**db, std::string(ask.from.coin));
    auto to_rate = usd_rate(**db, std::string(ask.to.coin));
    if (!from_rate || !to_rate) co_return std::unexpected(vault_read_failure());
    // Filled by position with pairs of the same type, From before To. Exchanging the two coins or
    // the two prices would still compile and would judge the wrong trade. The amount is the one
    // possibly lowered above.
    QuoteCheck check{
        ask.from, ask.to, ask.amount, ask.slippage_bps, destination,
        swap_price(ask.from.coin, *from_rate), swap_price(ask.to.coin, *to_rate),
        static_cast<int>(settings::effective_integer(**db, kMaxCostKey, kDefaultMaxCostBps)),
        unix_now(),
        // Tokens are paid on Ethereum after an approval; Tron's are not swapped.
        ask.from.chain == Chain::Btc || ask.from.native ||
            (ask.from.chain == Chain::Eth && !ask.from.erc20.empty())};
    // Built after the amount was settled, so the venue is asked for exactly what will be paid. The
    // settings' address is copied in, and no database handle crosses to the pool thread.
    auto job = [url = *base, ask, destination] {
        return ask.venue == kVenueKyberSwap ? kyberswap_quote(url, ask.from, ask.to, ask.amount)
                                            : thorchain_quote(url, ask.from, ask.to, ask.amount,
                                                              destination, ask.slippage_bps);
    };
    auto venue = co_await off_thread(ctx.s.pool, std::move(job));
    // A silent venue is a refusal with a reason, not a server error, so the page can show it
    // beside the rest of the quote.
    if (!venue)
        co_return refused_quote(
            std::move(answer), "float.venue_unreachable",
            fmt::format("{} could not be reached or gave no quote ({}), so no swap can be made "
                        "now.",
                        venue_name(ask.venue), venue.error()),
            json::object{{"venue", std::string(venue_name(ask.venue))}, {"reason", venue.error()}});
    // KyberSwap builds the call for the recipient it is given: the float's own address.
    if (venue->venue == kVenueKyberSwap) venue->payout_to = destination;
    // Must come after payout_to is set, so that the guards see the address the swap would really
    // pay to.
    const JudgedQuote judged = judge_quote(check, *venue);
    answer["ExpectedOut"] = units_text(judged.expected_out, ask.to.decimals);
    answer["MinOut"] = units_text(judged.min_out, ask.to.decimals);
    answer["ExpectedOutUsd"] = text_or_null(judged.expected_out_usd);
    answer["CostUsd"] = text_or_null(judged.cost_usd);
    answer["CostVsMidBps"] = judged.cost_bps ? json::value(*judged.cost_bps) : json::value(nullptr);
    answer["ThorchainFeeBps"] =
        venue->fee_bps ? json::value(*venue->fee_bps) : json::value(nullptr);
    answer["EstimatedSeconds"] = venue->seconds;
    for (const auto& w : venue->warnings) warnings.emplace_back(w);
    answer["Warnings"] = std::move(warnings);
    answer["Allowed"] = judged.allowed;
    answer["RejectReason"] = judged.reject_reason;
    // The code is null for an allowed quote, which lets the page tell the two apart without
    // reading the sentence.
    answer["RejectCode"] = judged.allowed ? json::value(nullptr) : json::value(judged.reject_code);
    answer["RejectParams"] = params_json(judged.reject_params);
    // The amount returned is the lowered one, and venue is moved from here, so anything taken from
    // it for the answer has to be read above.
    co_return QuoteOutcome{std::move(answer),  ask.amount,
                           judged.allowed,     judged.reject_reason,
                           judged.reject_code, params_json(judged.reject_params),
                           std::move(*venue),  judged,
                           check.from_price,   *base};
}

awaitable<Response> quote(SwapState& st, Request& req) {
    auto body = server::parse_object_body(req);
    if (!body) co_return body.error();
    auto ask = parse_ask(*body);
    if (!ask) co_return ask.error();
    auto outcome = co_await make_quote(*st.f, *ask);
    if (!outcome) co_return outcome.error();
    // A refused quote is still a normal answer; its Allowed and RejectReason members carry the
    // verdict.
    co_return server::json_response(outcome->answer);
}

// KyberSwap builds the router call only now; it must still match the quote.
struct KyberOrder {
    std::string base;
    // Handed back to KyberSwap as the quote gave it, so that the call is built for the quoted
    // route.
    std::string route_summary;
    std::string router;
    std::string recipient;
    int slippage_bps = 0;
    // The least output the judged quote accepts; a built call that promises less is not sent.
    Wei min_out = 0;
};

// All that the pool thread needs to pay, so that it touches neither the vault nor the request. Of
// btc and eth the one matching chain is filled; kyber is set for KyberSwap and empty for
// THORChain. The seed makes the struct movable but not copyable, and is wiped when the last holder
// goes.
struct SwapJob {
    SecretBytes seed;
    Chain chain = Chain::Btc;
    BtcSwapPayment btc;
    EthSwapPayment eth;
    std::optional<KyberOrder> kyber;
    // Set when the swap pays in this ERC-20 token rather than in ether.
    std::optional<EvmAddress> token;
    std::string token_coin;
};

// The transaction id and its fee in the fee coin's base units.
struct SwapPaid {
    std::string tx_hash;
    Wei fee = 0;
};

// The shared last step of both Ethereum venues. The spender is the contract that takes the token;
// both callers pass the router they are calling. For ether it is not used.
std::expected<SwapPaid, SendRefusal> pay_eth_call(const SwapJob& job, EthCall call,
                                                  const EvmAddress& spender,
                                                  std::span<const std::uint8_t> key) {
    if (!job.token) {
        auto sent = send_eth_call(call, key);
        if (!sent) return std::unexpected(sent.error());
        return SwapPaid{sent->tx_hash, sent->fee};
    }
    auto sent = send_token_swap(
        TokenSwapCall{std::move(call), job.token_coin, *job.token, spender, job.eth.amount}, key);
    if (!sent) return std::unexpected(sent.error());
    return SwapPaid{sent->tx_hash, sent->fee};
}

// The THORChain router deposit: ether rides as the value, a token is named as the asset.
std::expected<SwapPaid, SendRefusal> pay_thorchain_eth(const SwapJob& job,
                                                       std::span<const std::uint8_t> key) {
    const auto& p = job.eth;
    // Both addresses come from the venue's quote as text, so they are parsed before anything is
    // signed.
    auto router = evm_address(p.router);
    auto vault = evm_address(p.vault);
    if (!router || !vault)
        return std::unexpected(SendRefusal{
            409,
            "THORChain's router or inbound address is not an Ethereum address, so nothing was "
            "sent.",
            "float.swap_inbound_bad_eth"});
    // With ether the default EvmAddress stands in the asset's place.
    const EvmAddress asset = job.token.value_or(EvmAddress{});
    // The amount is given to the deposit in both cases, but the call's own value is 0 for a token;
    // sending ether along with it would pay twice.
    return pay_eth_call(job,
                        EthCall{p.node_url, p.from_address, *router, job.token ? Wei(0) : p.amount,
                                thorchain_deposit_call(*vault, asset, p.amount, p.memo, p.expiry)},
                        *router, key);
}

constexpr auto kKyberDeadline = std::chrono::minutes(20);

std::expected<SwapPaid, SendRefusal> pay_kyberswap(const SwapJob& job,
                                                   std::span<const std::uint8_t> key) {
    const auto& k = *job.kyber;
    // The deadline is 1200 seconds from now, taken when the call is built and not when the quote
    // was made.
    const auto deadline = unix_now() + std::chrono::seconds(kKyberDeadline).count();
    auto built = kyberswap_build(k.base, k.route_summary, job.eth.from_address, k.recipient,
                                 k.slippage_bps, deadline);
    if (!built)
        return std::unexpected(
            SendRefusal{409,
                        fmt::format("KyberSwap did not build the swap ({}), so nothing was sent.",
                                    built.error()),
                        "float.venue_build_failed", json::object{{"reason", built.error()}}});
    // Hexadecimal addresses may carry a checksum in their letter case, so the same router can come
    // back spelt differently.
    auto lower = [](std::string t) {
        for (auto& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return t;
    };
    auto router = evm_address(built->router);
    // A token swap carries no ether; an ether swap carries exactly the amount.
    const Wei value = job.token ? Wei(0) : job.eth.amount;
    // The call's data comes from outside and is not decoded here, so what can be compared is: the
    // router must be the quoted one, the ether exactly the expected value, and the output at least
    // min_out. Equal to min_out passes.
    if (!router || lower(built->router) != lower(k.router) || built->value != value ||
        built->amount_out < k.min_out)
        return std::unexpected(
            SendRefusal{409, "KyberSwap's swap call does not match its quote, so nothing was sent.",
                        "float.venue_build_mismatch"});
    return pay_eth_call(job,
                        EthCall{job.eth.node_url, job.eth.from_address, *router, built->value,
                                std::move(built->data)},
                        *router, key);
}

// Runs on a pool thread. It takes the job by value, so the seed in it is wiped when this function
// returns, whether or not the payment went out.
std::expected<SwapPaid, SendRefusal> run_swap_payment(SwapJob job) {
    // Both chains use the key at index 0, which must belong to the address the wallet row holds,
    // since that address is named as the payer.
    auto key = derive_path(job.seed.view(), job.chain == Chain::Btc ? btc_path(0) : eth_path(0));
    if (!key) return std::unexpected(SendRefusal{500, key.error(), "float.sign_failed"});
    if (job.chain == Chain::Btc) {
        auto sent = send_btc_swap(job.btc, key->key.view());
        if (!sent) return std::unexpected(sent.error());
        return SwapPaid{sent->txid, sent->fee};
    }
    return job.kyber ? pay_kyberswap(job, key->key.view())
                     : pay_thorchain_eth(job, key->key.view());
}

Response refusal_answer(const SendRefusal& e) {
    // Some refusals carry no code; those use the shorter form and drop the params.
    if (e.code.empty()) return server::problem(static_cast<status>(e.status), e.detail);
    return server::problem(static_cast<status>(e.status), e.detail, e.code, e.params);
}

awaitable<Response> swap(SwapState& st, Request& req) {
    FloatContext& ctx = *st.f;
    // Comes first, so a caller without the write right learns nothing about the vault or the
    // request's validity.
    if (auto refused = entities::refuse_unless(req, entities::Right::Write)) co_return *refused;
    auto body = server::parse_object_body(req);
    if (!body) co_return body.error();
    auto ask = parse_ask(*body);
    if (!ask) co_return ask.error();
    auto pass = passphrase_member(*body);
    if (!pass) co_return pass.error();
    // Whatever path this takes, the passphrase does not outlive the request.
    struct Wipe {
        std::string& text;
        ~Wipe() { wipe_text(text); }
    } wipe{*pass};

    auto db = float_db(ctx);
    if (!db) co_return db.error();
    auto wallet = require_wallet(**db);
    if (!wallet) co_return wallet.error();
    // Decides the node, the key path and the fee coin; the To coin's chain matters only for the
    // payout.
    const Chain source = ask->from.chain;
    auto node =
        vault::find_setting(**db, source == Chain::Btc ? kBitcoinNodeKey : kEthereumNodeKey);
    if (!node) co_return vault_read_failure();
    if (source != Chain::Tron && (!*node || (*node)->empty()))
        co_return server::problem(
            status::conflict,
            fmt::format("No {} node is set for the float (Settings, Float wallet), so nothing "
                        "can be sent.",
                        chain_name(source)),
            "float.no_node", json::object{{"chain", std::string(chain_name(source))}});
    // Taken before the first wait. It is compared after the quote and again before the row is
    // stored, so a swap of one vault is neither paid nor recorded under another.
    const auto generation = ctx.s.vaults.generation();

    // A fresh quote: the one the page showed may have moved or expired.
    auto outcome = co_await make_quote(ctx, *ask);
    if (!outcome) co_return outcome.error();
    // The same refusal that the quote route shows as a normal answer is a conflict here, because a
    // swap was asked for.
    if (!outcome->allowed)
        co_return server::problem(status::conflict, outcome->reason, outcome->code,
                                  outcome->params);
    db = float_db(ctx);
    if (!db) co_return db.error();
    if (ctx.s.vaults.generation() != generation)
        co_return server::problem(status::conflict,
                                  "The vault was switched meanwhile, so nothing was sent.",
                                  "float.vault_switched");
    // Cap, payment and record all use this amount. The request's own may be higher than what the
    // balance covers after the fee.
    const Wei amount = outcome->amount;
    const auto cents = usd_cents(amount, ask->from.decimals, *outcome->from_price);
    if (!cents)
        co_return server::problem(
            status::conflict,
            "The dollar value of this swap could not be figured, so nothing was sent.");
    const Wei cap = daily_cap_cents(**db);
    auto used = cents_out_today(**db);
    if (!used) co_return used.error();
    // Wei has no negative values, so a cap already passed must give 0; cap - used would wrap round
    // to a huge allowance.
    const Wei left = *used >= cap ? 0 : cap - *used;
    // Reaching the cap exactly is allowed: with 2000 cents left, a swap of 2000 goes through and
    // one of 2001 does not.
    if (*cents > left)
        co_return server::problem(
            status::conflict,
            fmt::format("This swap of about ${} would pass the daily cap of ${} (${} left today), "
                        "so nothing was sent.",
                        cents_text(*cents), cents_text(cap), cents_text(left)),
            "float.swap_over_cap",
            json::object{{"amount", cents_text(*cents)},
                         {"cap", cents_text(cap)},
                         {"left", cents_text(left)}});

    // Network fees are paid in the chain's own coin, whatever the swap pays in.
    auto fee_rate = usd_rate(**db, std::string(chain_name(source)));
    if (!fee_rate) co_return vault_read_failure();
    const auto fee_price = swap_price(chain_name(source), *fee_rate);

    // Held as a local until swap returns, so the turn covers the unlocking, the payment and the
    // storing of the row.
    auto turn = take_send_turn(ctx);
    if (!turn) co_return turn.error();
    // Left until the checks above have passed, since it takes the passphrase and brings the seed
    // into memory.
    auto seed = co_await unlock_seed(ctx, wallet->sealed, std::move(*pass));
    if (!seed) co_return seed.error();
    // Tells the mirror as soon as the seed is open; a payment that fails later does not undo it.
    note_keys_loaded(ctx);
    // SwapJob cannot be copied because of the seed. Held by a shared pointer, it leaves the lambda
    // below copyable.
    auto order = std::make_shared<SwapJob>();
    order->seed = std::move(*seed);
    order->chain = source;
    // The venue's inbound address plays two parts: for bitcoin it is where the coins are sent, for
    // ether and tokens it is the vault named in the router deposit.
    if (source == Chain::Btc)
        order->btc = BtcSwapPayment{**node, wallet->addresses.btc, outcome->venue.inbound_address,
                                    outcome->venue.memo, static_cast<std::uint64_t>(amount)};
    else
        order->eth = EthSwapPayment{**node,
                                    wallet->addresses.eth,
                                    outcome->venue.router,
                                    outcome->venue.inbound_address,
                                    outcome->venue.memo,
                                    amount,
                                    static_cast<std::uint64_t>(outcome->venue.expiry_unix)};
    if (!ask->from.native) {
        auto token = evm_address(ask->from.erc20);
        // An unreadable contract must stop here; without the token set, the job would pay in ether
        // instead.
        if (!token)
            co_return server::problem(status::internal_server_error,
                                      "The token's contract address is unreadable.");
        order->token = *token;
        order->token_coin = std::string(ask->from.coin);
    }
    const bool kyber = outcome->venue.venue == kVenueKyberSwap;
    // Carries the quote's router and min_out along, so that the built call can be held against
    // what was judged. The recipient is the float's own Ethereum address.
    if (kyber)
        order->kyber = KyberOrder{outcome->venue_base,   outcome->venue.route_summary,
                                  outcome->venue.router, wallet->addresses.eth,
                                  ask->slippage_bps,     outcome->judged.min_out};
    auto job = [j = std::move(order)]() mutable { return run_swap_payment(std::move(*j)); };
    auto sent = co_await off_thread(ctx.s.pool, std::move(job));
    if (!sent) co_return refusal_answer(sent.error());

    // The node took it: from here on it is recorded, whatever else happens.
    const int fee_decimals = native_decimals(source);
    // A missing fee price counts the fee as 0 cents. The payment is already out, so a gap in the
    // prices must not keep it from being recorded.
    const auto fee_cents = usd_cents(sent->fee, fee_decimals, fee_price.value_or("0"));
    Wei fees_cents = fee_cents.value_or(0);
    // A swap better than the mid price has a cost starting with "-", and adds nothing. Otherwise
    // the dollars become cents: a cost of "1.25" adds 125, so with a fee of 40 cents the row shows
    // 1.65.
    if (outcome->judged.cost_usd && !outcome->judged.cost_usd->starts_with("-"))
        fees_cents += decimal_to_units(*outcome->judged.cost_usd, 2).value_or(0);
    SwapRow row;
    row.created_at = utc_now();
    row.from_asset = std::string(ask->from.coin);
    row.to_asset = std::string(ask->to.coin);
    row.amount_in = units_text(amount, ask->from.decimals);
    row.expected_out = units_text(outcome->judged.expected_out, ask->to.decimals);
    // The first state of a row; track_swaps moves it on from here.
    row.status = kSwapBroadcast;
    row.message = kyber ? "The swap is waiting to be mined."
                        : "Sent to THORChain; waiting for it to see the payment.";
    row.network_fee = units_text(sent->fee, fee_decimals);
    row.network_fee_asset = std::string(chain_name(source));
    row.fees_usd = cents_text(fees_cents);
    row.venue = outcome->venue.venue;
    row.inbound_tx_hash = sent->tx_hash;
    // For KyberSwap this column holds the router that was called, as there is no inbound address
    // or memo.
    row.inbound_address = kyber ? outcome->venue.router : outcome->venue.inbound_address;
    if (!kyber) row.memo = outcome->venue.memo;
    // Without an expiry the column stays empty, and track_swaps then never marks the swap as
    // expired.
    if (outcome->venue.expiry_unix > 0)
        row.expires_at = utc_text(std::chrono::system_clock::time_point(
            std::chrono::seconds(outcome->venue.expiry_unix)));
    // The same rounded-up cents that were tested against the cap.
    row.usd_value = cents_text(*cents);
    db = float_db(ctx);
    // The conditions run in order: no usable database or another vault stops before the insert.
    // The empty answer inside serves just to give an ok status to compare; it is not what the page
    // receives.
    const bool recorded = db && ctx.s.vaults.generation() == generation &&
                          entities::in_transaction(**db, [&] {
                              if (!insert_swap(**db, row)) return vault_write_failure();
                              return server::json_response(json::object{});
                          }).status == status::ok;
    // The money has moved, so the error names the transaction; without a row it is the one trace
    // the user gets.
    if (!recorded)
        co_return server::problem(
            status::internal_server_error,
            fmt::format("The swap was sent (transaction {}) but could not be recorded in the "
                        "vault.",
                        sent->tx_hash));
    ctx.s.hub.broadcast(kFloatChangedMessage, "swaps");
    co_return server::json_response(json::object{{"InboundTxHash", sent->tx_hash},
                                                 {"AmountIn", row.amount_in},
                                                 {"ExpectedOut", *row.expected_out},
                                                 {"NetworkFee", *row.network_fee}});
}

// Keeps a row with its own result, so that one venue's failure does not affect the other rows.
struct Checked {
    SwapRow row;
    std::expected<SwapProgress, std::string> progress;
};

// THORChain's swaps are asked at thornode, KyberSwap's (one Ethereum transaction) at the node.
std::vector<Checked> ask_venues(const std::string& thorchain, const std::string& ethereum,
                                std::vector<SwapRow> rows) {
    // Runs on a pool thread and asks one swap after another. Each row must have a transaction
    // hash, which swap stores.
    std::vector<Checked> out;
    for (auto& r : rows) {
        auto progress = r.venue == kVenueKyberSwap
                            ? eth_swap_progress(ethereum, *r.inbound_tx_hash)
                            : thorchain_status(thorchain, *r.inbound_tx_hash, kStatusTimeout);
        out.push_back({std::move(r), std::move(progress)});
    }
    return out;
}

std::int64_t unix_of(const std::string& utc) {
    std::tm tm{};
    // Reads the first 19 characters, as in 2024-01-02T03:04:05, and ignores what follows. Shorter
    // or unreadable text gives 0.
    if (utc.size() < 19 || !strptime(utc.c_str(), "%Y-%m-%dT%H:%M:%S", &tm)) return 0;
    // timegm reads the fields as UTC; mktime would shift them by the machine's own time zone.
    return static_cast<std::int64_t>(timegm(&tm));
}

// Asks THORChain about the swaps still on their way and stores what changed; the page hears of
// a change through the hub.
awaitable<void> track_swaps(SwapState& st) {
    // A second caller does not wait for the pass under way. The history then shows the rows as
    // they are stored at that moment.
    if (st.tracking) co_return;
    st.tracking = true;
    // Clears the flag on every way out, including an exception; if it stayed set, no swap would be
    // followed again.
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{st.tracking};
    FloatContext& ctx = *st.f;
    if (!ctx.s.vaults.current()) co_return;
    auto db = float_db(ctx);
    if (!db) co_return;
    auto thorchain = settings::effective_value(**db, kThorchainKey);
    auto ethereum = vault::find_setting(**db, kEthereumNodeKey);
    if (!thorchain || !ethereum) co_return;
    std::vector<SwapRow> rows;
    // A node that is not set becomes an empty address, which the loop below skips, so one missing
    // setting does not stop the other venue's swaps.
    const std::string eth_url = *ethereum ? **ethereum : std::string();
    for (const auto& [venue, url] :
         {std::pair{kVenueThorchain, *thorchain}, std::pair{kVenueKyberSwap, eth_url}}) {
        if (url.empty()) continue;
        auto some = swaps_in_flight(**db, venue, kTrackedPerPass);
        if (some) rows.insert(rows.end(), some->begin(), some->end());
    }
    if (rows.empty()) co_return;
    // Taken with the rows, before the wait, so the comparison afterwards covers the time in which
    // the venues are asked.
    const auto generation = ctx.s.vaults.generation();
    auto job = [t = *thorchain, e = eth_url, r = std::move(rows)]() mutable {
        return ask_venues(t, e, std::move(r));
    };
    auto checked = co_await off_thread(ctx.s.pool, std::move(job));
    // The vault may have been switched while THORChain answered: these rows are not its own.
    if (ctx.s.vaults.generation() != generation) co_return;
    db = float_db(ctx);
    if (!db) co_return;
    const auto now = utc_now();
    bool changed = false;
    for (const auto& c : checked) {
        if (!c.progress) continue;  // unreachable now: asked again next time
        // A copy, because the expiry rule below may replace its status and message.
        SwapProgress p = *c.progress;
        std::optional<std::string> out_amount;
        const auto to = swap_coin(c.row.to_asset);
        // THORChain counts each coin in 1e-8 steps, so its figure is converted to the coin's own
        // decimals first: 150,000,000 is 1.5, or 1.5 × 10^18 units of a coin with 18.
        if (p.status == kSwapDone && p.out_e8 && to)
            out_amount = units_text(from_thorchain_units(*p.out_e8, to->decimals), to->decimals);
        // Needs the payment to be both pending and unseen. A quote that expired at 12:00 gives up
        // its swap after 18:00; one that THORChain has seen stays pending however long it takes.
        if (p.status == kSwapPending && !p.seen && c.row.expires_at &&
            unix_of(*c.row.expires_at) + kUnseenGraceSeconds < unix_now()) {
            p.status = kSwapExpired;
            p.message =
                "THORChain never saw the payment before its quote expired; look the transaction "
                "up in the tracker.";
        }
        // Compared before storing, to tell the page about real changes. An output amount that is
        // not known this time does not count as one.
        const bool differs = p.status != c.row.status || p.message != c.row.message.value_or("") ||
                             (out_amount && out_amount != c.row.out_amount);
        // Stored even when nothing differs, with the time of this check. If one row fails, the
        // rest are still handled.
        if (!update_swap_progress(**db, c.row.id, p.status, out_amount, p.message, now)) {
            log::warn("[Float] A swap's new status could not be stored");
            continue;
        }
        changed = changed || differs;
    }
    // One message for the whole pass, however many rows changed.
    if (changed) ctx.s.hub.broadcast(kFloatChangedMessage, "swaps");
}

// Holds its own share of the state, so the state lives as long as the loop does.
awaitable<void> tracker(std::shared_ptr<SwapState> st) {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    for (;;) {
        // Set again after each pass, so the 60 seconds run from the end of one to the start of the
        // next, and the first pass comes a minute after the start.
        timer.expires_after(kTrackEvery);
        co_await timer.async_wait(asio::use_awaitable);
        co_await track_swaps(*st);
    }
}

// The page's view of a row: missing values are sent as null rather than left out, while the
// inbound address, memo, expiry and dollar value are not sent at all.
json::object swap_json(const SwapRow& r) {
    return json::object{{"CreatedAt", r.created_at},
                        {"FromAsset", r.from_asset},
                        {"ToAsset", r.to_asset},
                        {"AmountIn", r.amount_in},
                        {"OutAmount", text_or_null(r.out_amount)},
                        {"ExpectedOut", text_or_null(r.expected_out)},
                        {"Status", r.status},
                        {"Message", text_or_null(r.message)},
                        {"NetworkFee", text_or_null(r.network_fee)},
                        {"NetworkFeeAsset", text_or_null(r.network_fee_asset)},
                        {"FeesUsd", text_or_null(r.fees_usd)},
                        {"Venue", r.venue},
                        {"InboundTxHash", text_or_null(r.inbound_tx_hash)}};
}

// The history, after asking the venue about swaps still on their way: the page's Refresh is
// where a user expects the newest word.
awaitable<Response> list_swaps(SwapState& st, Request& req) {
    auto count = history_count(req);
    if (!count) co_return count.error();
    // Reports nothing back, so a venue that cannot be reached does not keep the stored history
    // from being shown.
    co_await track_swaps(st);
    // Fetched after the wait, so the rows come from the vault that is open now.
    auto db = float_db(*st.f);
    if (!db) co_return db.error();
    auto rows = load_swaps(**db, *count);
    if (!rows) co_return vault_read_failure();
    json::array out;
    for (const auto& r : *rows) out.push_back(swap_json(r));
    co_return server::json_response(out);
}

}  // namespace

std::expected<void, std::string> register_swap_endpoints(server::Router& router,
                                                         std::shared_ptr<FloatContext> ctx) {
    // One state for the routes and the tracker; separate ones would each have their own flag and
    // allow passes side by side.
    auto st = std::make_shared<SwapState>(SwapState{std::move(ctx)});
    const StateRoute<SwapState> routes[] = {
        {verb::post, "/api/float/swap/quote", &quote},
        {verb::post, "/api/float/swap", &swap},
        {verb::get, "/api/float/swaps", &list_swaps},
    };
    // The tracker starts after this succeeded, so a failed registration leaves no loop running.
    if (auto added = add_state_routes(router, st, routes); !added) return added;
    // An exception out of a pass ends the loop for this run; it is logged here, and swaps are then
    // followed when the history is read.
    asio::co_spawn(st->f->s.io, tracker(st), [](std::exception_ptr e) {
        if (e) log::error("[Float] The swap tracker stopped unexpectedly");
    });
    return {};
}

}  // namespace brevant::engine::float_wallet
