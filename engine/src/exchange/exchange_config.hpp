#pragma once
// The exchange connection as the open vault's settings describe it, and the one connector every
// exchange call shares, so its rate limits and clock offset hold across the areas that use it.
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "contract/services.hpp"
#include "exchange/kucoin_connector.hpp"

namespace brevant::engine::exchange {

inline constexpr std::string_view kNoKeys = "KuCoin API keys are not set in Settings.";

struct Offline {
    std::string reason;
    std::string code;
};

// Public market data needs no keys; everything else does.
std::expected<ConnectorConfig, Offline> read_config(Services& s, bool need_keys = true);

std::shared_ptr<Connector> shared_connector();

}  // namespace brevant::engine::exchange
