#pragma once
// The connection to the exchange: rate limits per family, the clock offset the signed calls
// need, retries of idempotent calls with backoff, and order placement that is never sent twice.
// Blocking: every call runs on the pool; the shared state sits behind one mutex.
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <chrono>
#include <expected>
#include <mutex>
#include <optional>
#include <string>

#include "exchange/exchange_http.hpp"
#include "exchange/kucoin_request.hpp"
#include "exchange/rate_bucket.hpp"

namespace brevant::engine::exchange {

struct ConnectorConfig {
    std::string spot_base;
    std::string futures_base;
    Credentials credentials;
    HttpOptions http;
};

struct Fault {
    enum class Kind {
        Unreachable,  // no answer: the request may or may not have arrived
        Exchange,     // the exchange answered with an error
        RateLimited,  // the budget is spent for longer than a caller should wait
    };
    Kind kind = Kind::Unreachable;
    std::string message{};
    std::string code{};
    boost::json::object params{};
    long http_status = 0;  // of the answer, when one came
};

struct Tuning {
    int attempts = 3;                                // idempotent calls
    std::chrono::milliseconds backoff{250};          // doubled after each failed attempt
    std::chrono::milliseconds longest_wait{10'000};  // for the rate limit before giving up
};

// How a placement ended.
struct Placement {
    enum class Outcome { Placed, Rejected, Unknown };
    Outcome outcome = Outcome::Rejected;
    std::string order_id;
    std::string client_oid;
    std::string message;
    bool confirmed_by_lookup = false;
};

class Connector {
  public:
    explicit Connector(Tuning tuning = {}) : tuning_(tuning) {}

    std::expected<boost::json::value, Fault> call(const ConnectorConfig& config, const Call& call);

    // Sends `order` (without its client order id, which this adds) once. When the answer is
    // lost the order is looked up by its client order id instead of being sent again.
    // `path` is where the order goes: plain orders, spot stop orders, futures orders with their
    // take profit and stop loss.
    Placement place(const ConnectorConfig& config, Market market, boost::json::object order,
                    const std::string& path = "/api/v1/orders");

  private:
    using Millis = std::chrono::milliseconds;
    Millis now() const;
    long long signing_time(const ConnectorConfig& config, bool resync);
    void note_limits(Family family, const HttpAnswer& answer);
    std::optional<Fault> wait_for_budget(Family family);

    Tuning tuning_;
    std::mutex mutex_;
    RateBucket buckets_[kFamilyCount];
    std::optional<long long> offset_ms_;
};

std::string new_client_oid();

}  // namespace brevant::engine::exchange
