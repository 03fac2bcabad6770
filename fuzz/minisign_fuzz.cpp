// Minisign signature text from the release server: never accepted without the key's signature,
// never a crash. The input is the signature file's base64 text, a NUL, then the package.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "fuzz_support.hpp"
#include "update/signature.hpp"

namespace {
// A throwaway key pair's public half; its secret is not kept anywhere.
constexpr std::string_view kPublicKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgRTQzQTdBNUM3NDlFQTA2NgpSV1Jtb0o1MFhIbzY1"
    "Q3AzRHN1bldEVjFHYndLREVTRU1UZHZrSXZHQk1qN3R0ZFdnSThMQnp1OQo=";
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto* split = static_cast<const std::uint8_t*>(std::memchr(data, 0, size));
    const std::size_t sig_size = split ? static_cast<std::size_t>(split - data) : size;
    const std::string_view signature(reinterpret_cast<const char*>(data), sig_size);
    const std::span<const std::uint8_t> package =
        split ? std::span<const std::uint8_t>(split + 1, size - sig_size - 1)
              : std::span<const std::uint8_t>();
    (void)brevant::update::decode_base64(signature);
    // Forging an Ed25519 signature is out of reach: acceptance here is a broken check.
    FUZZ_CHECK(!brevant::update::verify_package(package, signature, kPublicKey, "1.0.0"));
    return 0;
}
