/*
 * Reads the address, model name and key of the AI model from the vault's settings into the
 * connection that ask_model takes.
 */
#include "brain/model_settings.hpp"

#include "brain/brain_requests.hpp"
#include "log/log.hpp"
#include "settings/settings_schema.hpp"
#include "settings/settings_store.hpp"

namespace brevant::engine::brain {

std::expected<ModelConnection, BrainFault> model_connection(vault::Database& db) {
    ModelConnection c;
    // Each setting is paired with the field it fills; the first failed read ends the loop and no
    // partial connection is returned.
    for (auto [key, out] : {std::pair{settings::kBrainBaseUrlKey, &c.base_url},
                            std::pair{settings::kBrainModelKey, &c.model},
                            std::pair{settings::kBrainApiKeyKey, &c.api_key}}) {
        auto v = settings::effective_value(db, key);
        if (!v) {
            log::error("[Brain] The AI model settings could not be read: {}", v.error());
            return std::unexpected(
                BrainFault{500, "vault.read_failed", "The vault could not be read.", {}});
        }
        *out = std::move(*v);
    }
    // An empty key is accepted, and the call then goes out without an Authorization header.
    if (c.base_url.empty() || c.model.empty()) return std::unexpected(not_configured());
    return c;
}

}  // namespace brevant::engine::brain
