/*
 * Sends requests to the exchange and turns each outcome into JSON data or a Fault. Each attempt in
 * call() waits for the budget of the call's family, takes a corrected time if the call is private,
 * builds and sends the request, then feeds the answer's limit headers back into the buckets.
 * place() builds on call() and follows a lost answer with a lookup by client order id. The buckets
 * and the clock offset are shared between threads and touched only under mutex_, which is released
 * before any sleep or network traffic.
 */
#include "exchange/kucoin_connector.hpp"

#include <fmt/format.h>
#include <sodium.h>

#include <boost/json/serialize.hpp>
#include <charconv>
#include <thread>

#include "exchange/kucoin_answers.hpp"
#include "log/log.hpp"

namespace brevant::engine::exchange {

namespace json = boost::json;

namespace {

// Reads the number at the start of the header, so "12abc" gives 12. A missing header, text with no
// leading number or a value too large for long long gives the fallback.
long long header_number(const HttpAnswer& answer, const std::string& name, long long fallback) {
    auto it = answer.headers.find(name);
    if (it == answer.headers.end()) return fallback;
    long long v = 0;
    auto [ptr, ec] = std::from_chars(it->second.data(), it->second.data() + it->second.size(), v);
    return ec == std::errc() ? v : fallback;
}

long long wall_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

const std::string& base_of(const ConnectorConfig& config, Market market) {
    return market == Market::Spot ? config.spot_base : config.futures_base;
}

}  // namespace

std::string new_client_oid() {
    unsigned char bytes[16];
    randombytes_buf(bytes, sizeof bytes);
    std::string out;
    // Padding each byte to two digits keeps the id at 32 characters: a byte of 10 becomes "0a",
    // not "a".
    for (unsigned char b : bytes) out += fmt::format("{:02x}", b);
    return out;
}

// Steady time, so a change of the system clock cannot stretch or shorten a bucket's wait; signed
// timestamps come from wall_ms() instead.
Connector::Millis Connector::now() const {
    return std::chrono::duration_cast<Millis>(std::chrono::steady_clock::now().time_since_epoch());
}

void Connector::note_limits(Family family, const HttpAnswer& answer) {
    const auto limit = header_number(answer, "gw-ratelimit-limit", 0);
    // The fallback of -1 tells a missing header from a real 0: an answer with nothing remaining
    // still reaches the bucket, one without the header does not.
    const auto remaining = header_number(answer, "gw-ratelimit-remaining", -1);
    const auto reset = header_number(answer, "gw-ratelimit-reset", 0);
    std::lock_guard lock(mutex_);
    auto& bucket = buckets_[static_cast<int>(family)];
    if (answer.status == 429)
        bucket.exhausted(reset > 0 ? reset : 1000, now());
    else if (limit > 0 && remaining >= 0)
        bucket.observe(limit, remaining, reset, now());
}

std::optional<Fault> Connector::wait_for_budget(Family family) {
    for (;;) {
        Millis wait{0};
        {
            // Checking and taking share one lock, so two threads cannot both claim the same piece
            // of budget.
            std::lock_guard lock(mutex_);
            auto& bucket = buckets_[static_cast<int>(family)];
            wait = bucket.wait_before(now());
            if (wait.count() == 0) {
                bucket.take(now());
                return std::nullopt;
            }
        }
        if (wait > tuning_.longest_wait) {
            // Rounded up so the message never names too short a wait: 10001 ms becomes 11 s.
            const auto seconds = (wait.count() + 999) / 1000;
            return Fault{
                Fault::Kind::RateLimited,
                fmt::format("The exchange's request limit is reached; try again in {} s.", seconds),
                "exchange.rate_limited",
                {{"seconds", seconds}}};
        }
        // Sleeps without the lock, then checks again, because another thread may have taken the
        // budget meanwhile.
        std::this_thread::sleep_for(wait);
    }
}

// Returns the local time plus the stored offset, asking the server only when there is no offset
// yet or `resync` is set. The question goes straight to send_request(), so it neither waits for
// nor takes budget.
long long Connector::signing_time(const ConnectorConfig& config, bool resync) {
    {
        std::lock_guard lock(mutex_);
        if (offset_ms_ && !resync) return wall_ms() + *offset_ms_;
    }
    // The exchange refuses signatures whose time is more than a few seconds off its own, so the
    // local clock is corrected by the offset to the server's time.
    PreparedRequest ask{"GET", config.spot_base + "/api/v1/timestamp", {}, {}};
    const long long before = wall_ms();
    auto answer = send_request(ask, config.http);
    const long long after = wall_ms();
    if (answer) {
        auto data = unwrap(answer->status, answer->body);
        if (data && data->is_int64()) {
            std::lock_guard lock(mutex_);
            // The server's time is compared with the middle of the round trip: sent at 1000,
            // answered at 1200 and a server time of 1150 give an offset of 50.
            offset_ms_ = data->get_int64() - (before + after) / 2;
            return wall_ms() + *offset_ms_;
        }
    }
    // Without a usable answer the earlier offset stays in use, or 0 if there was none; in that
    // case the next signed call asks again.
    std::lock_guard lock(mutex_);
    return wall_ms() + offset_ms_.value_or(0);
}

std::expected<json::value, Fault> Connector::call(const ConnectorConfig& config, const Call& call) {
    const Family family = family_of(call);
    // At least one attempt is made even if the tuning says 0; a call that is not idempotent gets
    // exactly one.
    const int attempts = call.idempotent ? std::max(1, tuning_.attempts) : 1;
    bool resynced = false;
    bool rejected_retry_used = false;
    auto backoff = tuning_.backoff;
    std::string last_reason;
    // The loop header does not count attempts; the branches below do, so that a clock correction
    // can go round without using one up.
    for (int attempt = 0; attempt < attempts;) {
        if (auto limited = wait_for_budget(family)) return std::unexpected(*limited);
        // Signed anew on each attempt and only after the budget wait, so the timestamp has not
        // aged while waiting.
        const long long ts = call.is_private ? signing_time(config, false) : 0;
        const auto request = prepare(call, base_of(config, call.market), config.credentials, ts);
        auto answer = send_request(request, config.http);
        if (!answer) {
            last_reason = answer.error();
            if (++attempt < attempts) {
                std::this_thread::sleep_for(backoff);
                backoff *= 2;
                continue;
            }
            return std::unexpected(
                Fault{Fault::Kind::Unreachable,
                      fmt::format("The exchange could not be reached ({}).", last_reason),
                      "exchange.unreachable",
                      {{"reason", last_reason}}});
        }
        note_limits(family, *answer);
        auto data = unwrap(answer->status, answer->body);
        if (data) return std::move(*data);
        const auto& error = data.error();
        // Both are definite refusals, so even a placement may go again once.
        if (error.code == kTimestampRejectedCode && !resynced && call.is_private) {
            // Not counted as an attempt, so a call limited to one can still go again; the flag
            // keeps this to a single repeat.
            resynced = true;
            signing_time(config, true);
            continue;
        }
        if ((answer->status == 429 || error.code == kTooManyRequestsCode) &&
            (attempt + 1 < attempts || !rejected_retry_used)) {
            if (!call.idempotent) rejected_retry_used = true;
            ++attempt;
            continue;
        }
        // Once the attempts are used up this falls through to the Exchange fault, whose
        // http_status lets place() recognise a server error.
        if (answer->status >= 500 && ++attempt < attempts) {
            std::this_thread::sleep_for(backoff);
            backoff *= 2;
            continue;
        }
        return std::unexpected(
            Fault{Fault::Kind::Exchange, error.message, error.code, {}, answer->status});
    }
    return std::unexpected(
        Fault{Fault::Kind::Unreachable,
              fmt::format("The exchange could not be reached ({}).", last_reason),
              "exchange.unreachable",
              {{"reason", last_reason}}});
}

Placement Connector::place(const ConnectorConfig& config, Market market, json::object order,
                           const std::string& path) {
    Placement out;
    out.client_oid = new_client_oid();
    // Set before serializing and kept in `out`, because the lookup after a lost answer depends on
    // the same id. It replaces any clientOid already in the order.
    order["clientOid"] = out.client_oid;
    Call send{.market = market,
              .method = "POST",
              .path = path,
              .body = json::serialize(order),
              .is_private = true,
              .idempotent = false};
    auto answer = call(config, send);
    if (answer) {
        // A successful answer counts as placed even without a text orderId; order_id and message
        // are then empty.
        out.outcome = Placement::Outcome::Placed;
        if (answer->is_object())
            if (const auto* id = answer->get_object().if_contains("orderId"); id && id->is_string())
                out.order_id = std::string(id->get_string());
        out.message = out.order_id;
        return out;
    }
    // A server error may come after the order was taken, so it is as good as no answer.
    const bool lost =
        answer.error().kind == Fault::Kind::Unreachable ||
        (answer.error().kind == Fault::Kind::Exchange && answer.error().http_status >= 500);
    // What remains here is a definite refusal or a spent budget, where the order was not sent on.
    if (!lost) {
        out.outcome = Placement::Outcome::Rejected;
        out.message = answer.error().message;
        return out;
    }
    log::warn("[Exchange] An order answer was lost; looking it up by its client order id");
    Call lookup{.market = market, .is_private = true};
    if (market == Market::Spot && path == "/api/v1/stop-order") {
        lookup.path = "/api/v1/stop-order/queryOrderByClientOid";
        lookup.query = {{"clientOid", out.client_oid}};
    } else if (market == Market::Spot) {
        // The id is only hex digits, so it can stand in the path, which prepare() does not
        // percent-encode.
        lookup.path = "/api/v1/order/client-order/" + out.client_oid;
    } else {
        lookup.path = "/api/v1/orders/byClientOid";
        lookup.query = {{"clientOid", out.client_oid}};
    }
    auto found = call(config, lookup);
    // The stop-order lookup answers a list.
    if (found && found->is_array())
        *found = found->get_array().empty() ? json::value(nullptr) : found->get_array().front();
    if (found && found->is_object()) {
        if (const auto* id = found->get_object().if_contains("id"); id && id->is_string()) {
            out.outcome = Placement::Outcome::Placed;
            out.order_id = std::string(id->get_string());
            out.confirmed_by_lookup = true;
            out.message = out.order_id;
            return out;
        }
    }
    if ((found && found->is_null()) || (!found && found.error().kind == Fault::Kind::Exchange)) {
        out.outcome = Placement::Outcome::Rejected;
        out.message = "The answer was lost and the exchange has no such order; it was not placed.";
        return out;
    }
    // Reached when the lookup got no answer, ran out of budget or returned something without a
    // usable id. The order may exist, so the caller must not take this for a refusal.
    out.outcome = Placement::Outcome::Unknown;
    out.message = "unknown — check the exchange";
    return out;
}

}  // namespace brevant::engine::exchange
