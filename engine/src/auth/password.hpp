#pragma once
// Sign-in passwords are kept only as Argon2id hashes. Both calls are slow on purpose (tens of
// milliseconds); run them off the engine's request thread.
#include <expected>
#include <string>
#include <string_view>

namespace brevant::engine::auth {

std::expected<std::string, std::string> hash_password(std::string_view password);
bool verify_password(std::string_view password, std::string_view stored_hash);

// Costs what verify_password costs and is never true: what an attempt for an unknown name runs,
// so the time of the answer does not tell which names exist.
bool verify_against_nobody(std::string_view password);

}  // namespace brevant::engine::auth
