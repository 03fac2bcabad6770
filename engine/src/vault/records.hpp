#pragma once
// The rows of a vault that sign-in and configuration read: people, settings and the engine's
// secrets.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "vault/database.hpp"

namespace brevant::engine::vault {

struct Person {
    std::int64_t id = 0;
    std::string mail;
    std::string credential;  // Argon2id hash; empty when no password is set
    std::string privilege;
};

std::expected<std::optional<Person>, std::string> find_person(Database& db, std::string_view mail);
std::expected<std::int64_t, std::string> person_count(Database& db);
std::expected<void, std::string> insert_person(Database& db, std::string_view mail,
                                               std::string_view credential,
                                               std::string_view privilege);

std::expected<std::optional<std::string>, std::string> find_setting(Database& db,
                                                                    std::string_view name);

// The token signing key of this vault, made (32 random bytes) on first use.
std::expected<std::string, std::string> ensure_token_secret(Database& db);

}  // namespace brevant::engine::vault
