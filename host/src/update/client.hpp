#pragma once
// The updater's HTTPS side (libcurl): fetching the release manifest from the endpoints in order,
// and downloading a package with progress. Blocking calls: run them on the pool for blocking work.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "release.hpp"
#include "update/manifest.hpp"

namespace brevant::update {

// What the endpoint placeholders stand for on this machine.

// Replaces {{current_version}}, {{target}}, {{arch}} and {{bundle_type}}, also in their
// percent-encoded form (%7B%7B...%7D%7D).
std::string expand_endpoint(std::string_view endpoint, std::string_view current_version,
                            const release::Platform& platform);

struct HttpSettings {
    std::string ca_file;  // empty: the system's trust store
};

enum class CheckErrorKind {
    Network,          // connection, name resolution, TLS, reading the body
    InvalidManifest,  // not JSON of the expected shape
    NotPublished,     // every endpoint answered with a non-success status, or no entry for us
    TimedOut,         // the whole check ran past its limit
};

struct CheckError {
    CheckErrorKind kind;
    std::string message;
};

struct CheckRequest {
    std::vector<std::string> endpoints;
    std::string current_version;
    release::Platform platform;
    std::chrono::milliseconds limit;
    HttpSettings http;
};

// A newer release, nullopt for no update (not newer, or an endpoint answered 204), or why not.
[[nodiscard]] std::expected<std::optional<Release>, CheckError> fetch_release(
    const CheckRequest& request);

// Called after every received piece: bytes so far and the announced size, if any.
using ProgressFn =
    std::function<void(std::uint64_t downloaded, std::optional<std::uint64_t> total)>;

// Downloads a package with "Accept: application/octet-stream" and no time limit. Failures are
// network failures (a non-success status included).
[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> download_package(
    const std::string& url, const HttpSettings& http, const ProgressFn& progress);

}  // namespace brevant::update
