// The exchange's answers as a server (or someone in between) may send them: the envelope, then
// every reader of its data, which must never crash or loop and keep figures as decimal text.
#include <boost/json/parse.hpp>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "exchange/kucoin_answers.hpp"
#include "exchange/kucoin_market.hpp"
#include "fuzz_support.hpp"

using namespace brevant::engine::exchange;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto answer = unwrap(200, text);
    if (!answer) {
        FUZZ_CHECK(!answer.error().code.empty());
        FUZZ_CHECK(!answer.error().message.empty());
        return 0;
    }
    const auto& v = *answer;
    for (const auto& row : spot_holding_rows(v))
        FUZZ_CHECK(brevant::engine::wallets::Decimal::parse(row.at("Lots").as_string()));
    (void)order_rows(v, "spot");
    for (const auto& row : futures_position_rows(v))
        FUZZ_CHECK(!row.at("Lots").as_string().empty());
    (void)balance_statistics(v, v, v);
    (void)parse_candles(Market::Spot, v);
    (void)parse_candles(Market::Futures, v);
    (void)instruments("BTC", v, v);
    (void)stats_row(v);
    return 0;
}
