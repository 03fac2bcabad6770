#pragma once
#include <expected>
#include <string>

#include "contract/services.hpp"
#include "server/router.hpp"

namespace brevant::engine::spending {

// /api/spending/*: the household ledger of the open vault, and the daily run that turns due
// recurring items into pending or booked transactions.
std::expected<void, std::string> register_spending_endpoints(server::Router& router,
                                                             Services& services);

}  // namespace brevant::engine::spending
