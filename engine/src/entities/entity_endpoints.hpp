#pragma once
#include <expected>
#include <string>

#include "contract/services.hpp"
#include "server/router.hpp"

namespace brevant::engine::entities {

// /api/wallets/GetObjects, GetChildObjects, InsertObject, UpdateObject, DeleteObject.
std::expected<void, std::string> register_entity_endpoints(server::Router& router,
                                                           Services& services);

}  // namespace brevant::engine::entities
