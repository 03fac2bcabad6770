/*
 * Keeps the table of tokens the float knows and answers from it, or from fixed rules for the
 * chains' own coins, what a coin's decimals, fee coin and fallback price are. It also builds the
 * call data for token balances and transfers and reads the word a call returns. Addresses go
 * through address_bytes first, which reduces both chains' formats to the same 20 bytes. No node is
 * contacted here; the one outside read is the rate that coin_price takes from the vault.
 */
#include "float/token.hpp"

#include <algorithm>

#include "float/encoding.hpp"
#include "float/float_store.hpp"

namespace brevant::engine::float_wallet {

namespace {

// Main-network contracts, from each issuer's published token page and the chains' explorers
// (Etherscan, Tronscan): Circle's USDC, Tether's USDT on Ethereum and on Tron, Paxos Gold, and
// Travala.com's AVA.
constexpr Token kTokens[] = {
    {"USDC", Chain::Eth, "0xA0b86991c6218b36c1d19D4a2e9Eb0cE3606eB48", 6},
    {"USDT", Chain::Eth, "0xdAC17F958D2ee523a2206206994597C13D831ec7", 6},
    {"PAXG", Chain::Eth, "0x45804880De22913dAFE09f4980848ECE6EcbAf78", 18},
    {"AVA", Chain::Eth, "0x442B153F6F61C0c99A33Aa4170DCb31e1ABDa1D0", 18},
    {"USDT-TRC20", Chain::Tron, "TR7NHqjeKQxGTCi8q8ZY4pL8otSzgjLj6t", 6},
};

constexpr std::array<std::uint8_t, 4> kBalanceOf = {0x70, 0xa0, 0x82, 0x31};
constexpr std::array<std::uint8_t, 4> kTransfer = {0xa9, 0x05, 0x9c, 0xbb};

// Pads on the left to 32 bytes, as the ABI does for addresses and unsigned numbers: a 20-byte
// address gets 12 zero bytes. `value` must not exceed 32 bytes, or the unsigned subtraction would
// wrap to a huge count.
void append_word(Bytes& out, std::span<const std::uint8_t> value) {
    out.insert(out.end(), 32 - value.size(), 0);
    out.insert(out.end(), value.begin(), value.end());
}

}  // namespace

std::span<const Token> float_tokens() {
    return kTokens;
}

// The match is exact, case included. The pointer leads into a static table, so it stays valid for
// the whole run.
const Token* find_token(std::string_view coin) {
    const auto* it = std::find_if(std::begin(kTokens), std::end(kTokens),
                                  [&](const Token& t) { return t.coin == coin; });
    return it == std::end(kTokens) ? nullptr : it;
}

std::optional<int> coin_decimals(std::string_view coin) {
    if (coin == "BTC") return 8;
    if (coin == "ETH") return 18;
    if (coin == "TRX") return 6;
    if (const auto* t = find_token(coin)) return t->decimals;
    return std::nullopt;
}

std::string_view fee_coin(Chain chain) {
    return chain == Chain::Btc ? "BTC" : chain == Chain::Eth ? "ETH" : "TRX";
}

bool usd_pegged(std::string_view coin) {
    return coin == "USDC" || coin == "USDT" || coin == "USDT-TRC20";
}

std::expected<std::optional<std::string>, std::string> coin_price(vault::Database& db,
                                                                  std::string_view coin) {
    auto rate = usd_rate(db, coin == "USDT-TRC20" ? std::string("USDT") : std::string(coin));
    // An error, a known rate, and a missing rate for a coin without a peg are returned unchanged.
    // A failed read is therefore never replaced by the price of 1.
    if (!rate || *rate || !usd_pegged(coin)) return rate;
    return std::optional<std::string>("1");
}

Bytes token_balance_call(const Address20& owner) {
    Bytes out(kBalanceOf.begin(), kBalanceOf.end());
    append_word(out, owner);
    return out;
}

Bytes token_transfer_call(const Address20& to, Wei amount) {
    Bytes out(kTransfer.begin(), kTransfer.end());
    append_word(out, to);
    std::array<std::uint8_t, 16> be{};
    // Fills the bytes from the last to the first to get big-endian order: 0x0102 puts 2 in be[15]
    // and 1 in be[14].
    for (int i = 15; i >= 0; --i, amount >>= 8) be[static_cast<std::size_t>(i)] = amount & 0xff;
    append_word(out, be);
    return out;
}

std::optional<Wei> abi_uint_word(std::string_view hex) {
    if (hex.starts_with("0x")) hex.remove_prefix(2);
    // An answer of just "0x" fails here, so it is not mistaken for a balance of zero.
    if (hex.size() != 64) return std::nullopt;
    auto bytes = from_hex(hex);
    if (!bytes) return std::nullopt;
    // Anything in the upper 16 bytes means 2^128 or more, which is refused and not cut down to the
    // lower half.
    if (std::any_of(bytes->begin(), bytes->begin() + 16, [](std::uint8_t b) { return b != 0; }))
        return std::nullopt;
    Wei v = 0;
    for (std::size_t i = 16; i < 32; ++i) v = (v << 8) | (*bytes)[i];
    return v;
}

std::optional<Address20> address_bytes(Chain chain, std::string_view address) {
    Bytes raw;
    if (chain == Chain::Tron) {
        auto decoded = base58check_decode(address);
        // The 21 bytes are the prefix and the 20 that are kept.
        if (!decoded || decoded->size() != 21 || (*decoded)[0] != 0x41) return std::nullopt;
        raw.assign(decoded->begin() + 1, decoded->end());
    } else {
        if (!address.starts_with("0x")) return std::nullopt;
        auto decoded = from_hex(address.substr(2));
        if (!decoded || decoded->size() != 20) return std::nullopt;
        raw = std::move(*decoded);
    }
    Address20 out{};
    std::copy(raw.begin(), raw.end(), out.begin());
    return out;
}

}  // namespace brevant::engine::float_wallet
