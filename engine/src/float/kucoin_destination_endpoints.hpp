#pragma once
// The float's KuCoin destinations under /api/float/allowlist/kucoin: the user's deposit addresses
// read from KuCoin, one made there on request, and one of them put on the allowlist.
#include <expected>
#include <memory>
#include <string>

#include "float/float_context.hpp"
#include "server/router.hpp"

namespace brevant::engine::float_wallet {

std::expected<void, std::string> register_kucoin_destination_endpoints(
    server::Router& router, const std::shared_ptr<FloatContext>& ctx);

// Whether the vault's settings hold complete KuCoin API keys and the exchange's address.
bool kucoin_configured(Services& s);
// Whether the settings let the float withdraw to KuCoin deposit addresses.
bool kucoin_destinations_enabled(vault::Database& db);

}  // namespace brevant::engine::float_wallet
