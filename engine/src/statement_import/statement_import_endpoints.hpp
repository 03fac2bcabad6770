#pragma once
#include <expected>
#include <string>

#include "contract/services.hpp"
#include "server/router.hpp"

namespace brevant::engine::statement_import {

// /api/spending/import/* and /api/spending/rules*: statement previews and commits, the import
// history with undo, and the categorisation rules of the open vault.
std::expected<void, std::string> register_statement_import_endpoints(server::Router& router,
                                                                     Services& services);

}  // namespace brevant::engine::statement_import
