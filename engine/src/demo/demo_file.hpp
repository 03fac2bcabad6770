#pragma once
// The demo vault file: built whole under a temporary name and moved into place, or not at all.
#include <expected>
#include <filesystem>
#include <string>

#include "demo/demo_vault.hpp"
#include "vault/vault_creation.hpp"

namespace brevant::engine::demo {

// A plain vault at `path` with the schema, the token secret and the demo records. Runs anywhere;
// touches no state of the engine.
std::expected<void, vault::CreationError> build_demo_vault(const std::filesystem::path& path,
                                                           const std::filesystem::path& pending_dir,
                                                           const DemoOptions& options);

}  // namespace brevant::engine::demo
