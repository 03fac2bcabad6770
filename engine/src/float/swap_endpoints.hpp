#pragma once
// The float's swaps under /api/float: quotes, swaps and their history, and the tracker that
// follows sent swaps at their venue and tells the page when one changes.
#include <expected>
#include <memory>
#include <string>

#include "float/float_context.hpp"
#include "server/router.hpp"

namespace brevant::engine::float_wallet {

std::expected<void, std::string> register_swap_endpoints(server::Router& router,
                                                         std::shared_ptr<FloatContext> ctx);

}  // namespace brevant::engine::float_wallet
