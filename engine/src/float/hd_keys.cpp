/*
 * Derives secp256k1 key trees from a seed following BIP32 and writes keys as xprv or xpub text.
 * derive_path parses the path, builds the master key by HMAC-SHA512 and then applies derive_child
 * once per level, each step using the key and chain code of the one before. The curve operations
 * share the context from secp_context. Failures come back as error text, except in serialize_xpub,
 * which returns an empty string.
 */
#include "float/hd_keys.hpp"

#include <secp256k1.h>
#include <sodium.h>

#include <algorithm>
#include <charconv>

#include "float/encoding.hpp"
#include "float/hashes.hpp"

namespace brevant::engine::float_wallet {

namespace {

// Also keeps ExtendedKey::depth, a single byte, far from wrapping for keys made by derive_path.
constexpr std::size_t kMaxDepth = 10;
constexpr std::array<std::uint8_t, 4> kXprvVersion{0x04, 0x88, 0xAD, 0xE4};
constexpr std::array<std::uint8_t, 4> kXpubVersion{0x04, 0x88, 0xB2, 0x1E};

// Most significant byte first, as the serialized format requires: 0x80000054 becomes 80 00 00 54.
void put_u32(Bytes& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>((v >> shift) & 0xff));
}

// Splits the 64-byte MAC: the left half is the private key, the right half the chain code. A left
// half that is zero or not below the curve order is refused.
std::expected<ExtendedKey, std::string> from_hmac(const SecretBytes& mac) {
    ExtendedKey out;
    out.key = SecretBytes(mac.view().first(32));
    out.chain_code = SecretBytes(mac.view().subspan(32, 32));
    if (!secp256k1_ec_seckey_verify(secp_context(), out.key.data()))
        return std::unexpected("The derived key is not usable.");
    return out;
}

// Builds 78 bytes: version 4, depth 1, parent fingerprint 4, child number 4, chain code 32, key
// data 33. key_data must therefore be 33 bytes long for either kind of key.
Bytes serialize(const ExtendedKey& key, std::span<const std::uint8_t, 4> version,
                std::span<const std::uint8_t> key_data) {
    Bytes out(version.begin(), version.end());
    out.push_back(key.depth);
    out.insert(out.end(), key.parent_fingerprint.begin(), key.parent_fingerprint.end());
    put_u32(out, key.child_number);
    out.insert(out.end(), key.chain_code.data(), key.chain_code.data() + 32);
    out.insert(out.end(), key_data.begin(), key_data.end());
    return out;
}

}  // namespace

const secp256k1_context_struct* secp_context() {
    // Initialising a function-local static runs once even when threads race, so randomising
    // finishes before any caller can see the context. It is never destroyed and stays valid until
    // the process ends.
    static secp256k1_context* ctx = [] {
        auto* c = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
        std::array<unsigned char, 32> seed{};
        randombytes_buf(seed.data(), seed.size());
        // Blinding against side channels; a failure leaves the context usable, only unblinded.
        [[maybe_unused]] const int blinded = secp256k1_context_randomize(c, seed.data());
        sodium_memzero(seed.data(), seed.size());
        return c;
    }();
    return ctx;
}

// Accepts 16 to 64 bytes. The HMAC key text is fixed by BIP32; changing it would give different
// keys and addresses for the same seed.
std::expected<ExtendedKey, std::string> master_key(std::span<const std::uint8_t> seed) {
    if (seed.size() < 16 || seed.size() > 64) return std::unexpected("The seed has a wrong size.");
    return from_hmac(hmac_sha512(bytes_of("Bitcoin seed"), seed));
}

std::expected<ExtendedKey, std::string> derive_child(const ExtendedKey& parent,
                                                     std::uint32_t index) {
    // 33 bytes of key data followed by the 4-byte index.
    SecretBytes data(37);
    // A hardened child mixes in the private key, padded with a zero byte to 33 bytes, so it cannot
    // be derived from the parent's public key. A normal child uses the compressed public key,
    // which is 33 bytes already.
    if (index & kHardened) {
        data[0] = 0;
        std::copy(parent.key.data(), parent.key.data() + 32, data.data() + 1);
    } else {
        auto pub = public_key(parent.key.view(), true);
        if (!pub) return std::unexpected(pub.error());
        std::copy(pub->begin(), pub->end(), data.data());
    }
    for (int i = 0; i < 4; ++i)
        data[33 + static_cast<std::size_t>(i)] =
            static_cast<std::uint8_t>((index >> (24 - 8 * i)) & 0xff);
    auto mac = hmac_sha512(parent.chain_code.view(), data.view());
    ExtendedKey child;
    // The tweak is added in place, so the child starts as a copy and the parent stays unchanged.
    child.key = SecretBytes(parent.key.view());
    // child = parse256(IL) + parent (mod n); libsecp256k1 refuses IL >= n and a zero result.
    if (!secp256k1_ec_seckey_tweak_add(secp_context(), child.key.data(), mac.data()))
        return std::unexpected("The derived key is not usable.");
    child.chain_code = SecretBytes(mac.view().subspan(32, 32));
    child.depth = static_cast<std::uint8_t>(parent.depth + 1);
    child.child_number = index;
    // The fingerprint is the first 4 bytes of the hash160 of the parent's public key, needed for
    // hardened children too.
    auto parent_pub = public_key(parent.key.view(), true);
    if (!parent_pub) return std::unexpected(parent_pub.error());
    const auto id = hash160(*parent_pub);
    std::copy(id.begin(), id.begin() + 4, child.parent_fingerprint.begin());
    return child;
}

// An empty path or a bare "m" gives no steps, which derive_path turns into the master key.
// Example: "m/84'/0" gives 0x80000054 and 0.
std::expected<std::vector<std::uint32_t>, std::string> parse_path(std::string_view path) {
    std::vector<std::uint32_t> out;
    std::size_t start = 0;
    bool first = true;
    while (start <= path.size()) {
        auto end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        std::string_view part = path.substr(start, end - start);
        start = end + 1;
        if (first && (part == "m" || part == "M")) {
            first = false;
            continue;
        }
        first = false;
        // Empty parts are skipped, so "m/0/" and "m//0" both read as "m/0".
        if (part.empty()) {
            if (end == path.size()) break;
            continue;
        }
        bool hardened = false;
        if (part.back() == '\'' || part.back() == 'h' || part.back() == 'H') {
            hardened = true;
            part.remove_suffix(1);
        }
        std::uint32_t value = 0;
        // The whole part must be digits: a sign, a stray letter or a lone hardened mark fails.
        // Numbers from 0x80000000 up are refused because that bit is reserved for the hardened
        // mark.
        const auto [p, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
        if (ec != std::errc() || p != part.data() + part.size() || value >= kHardened)
            return std::unexpected("The derivation path is not valid.");
        out.push_back(hardened ? value | kHardened : value);
        if (out.size() > kMaxDepth) return std::unexpected("The derivation path is too long.");
        if (end == path.size()) break;
    }
    return out;
}

std::expected<ExtendedKey, std::string> derive_path(std::span<const std::uint8_t> seed,
                                                    std::string_view path) {
    auto steps = parse_path(path);
    if (!steps) return std::unexpected(steps.error());
    auto key = master_key(seed);
    if (!key) return key;
    for (auto index : *steps) {
        auto next = derive_child(*key, index);
        if (!next) return next;
        key = std::move(next);
    }
    return key;
}

std::expected<Bytes, std::string> public_key(std::span<const std::uint8_t> private_key,
                                             bool compressed) {
    if (private_key.size() != 32) return std::unexpected("The private key has a wrong size.");
    secp256k1_pubkey pub;
    if (!secp256k1_ec_pubkey_create(secp_context(), &pub, private_key.data()))
        return std::unexpected("The private key is not usable.");
    Bytes out(compressed ? 33 : 65);
    // In and out parameter: the buffer's capacity on entry, the bytes written on return.
    std::size_t len = out.size();
    secp256k1_ec_pubkey_serialize(secp_context(), out.data(), &len, &pub,
                                  compressed ? SECP256K1_EC_COMPRESSED : SECP256K1_EC_UNCOMPRESSED);
    return out;
}

// The returned text contains the private key and is an ordinary string, so the caller must treat
// it as a secret.
std::string serialize_xprv(const ExtendedKey& key) {
    SecretBytes data(33);
    // Starts at offset 1 because the 32-byte key shares a 33-byte field with compressed public
    // keys.
    std::copy(key.key.data(), key.key.data() + 32, data.data() + 1);
    auto raw = serialize(key, kXprvVersion, data.view());
    auto text = base58check_encode(raw);
    // raw is an ordinary byte vector holding the private key, so it is wiped by hand before it is
    // released.
    sodium_memzero(raw.data(), raw.size());
    return text;
}

std::string serialize_xpub(const ExtendedKey& key) {
    auto pub = public_key(key.key.view(), true);
    if (!pub) return {};
    return base58check_encode(serialize(key, kXpubVersion, *pub));
}

}  // namespace brevant::engine::float_wallet
