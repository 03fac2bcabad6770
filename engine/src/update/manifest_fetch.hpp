#pragma once
// Fetches the release manifest over HTTP(S) with libcurl. Blocking: run it on the pool.
#include <chrono>
#include <expected>
#include <string>

#include "update/release_view.hpp"

namespace brevant::engine::update {

inline constexpr std::chrono::seconds kFetchTimeout{20};
inline constexpr std::size_t kMaxManifestBytes = 1 << 20;

// The body of a 2xx answer, or why there is none.
std::expected<std::string, UpdateFault> fetch_manifest(
    const std::string& url, std::chrono::seconds timeout = kFetchTimeout);

}  // namespace brevant::engine::update
