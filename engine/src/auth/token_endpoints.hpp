#pragma once
#include <boost/json/object.hpp>
#include <chrono>
#include <cstddef>
#include <expected>
#include <string>

#include "contract/services.hpp"
#include "server/router.hpp"

namespace brevant::engine::auth {

inline constexpr std::chrono::seconds kTokenLifetime = std::chrono::hours(24);
// The longest e-mail address there can be; longer names are refused before anything is kept.
inline constexpr std::size_t kMaxUserNameBytes = 254;

// What a sign-in answers: a token for `user` signed with the vault's secret, and who it is.
boost::json::object session_answer(const std::string& secret, const std::string& user,
                                   const std::string& privilege);

// POST /api/token and GET /api/token/bootstrap.
std::expected<void, std::string> register_token_endpoints(server::Router& router,
                                                          Services& services);

}  // namespace brevant::engine::auth
