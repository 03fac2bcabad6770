/*
 * Turns bytes into hexadecimal, Base58Check and segwit text and back, keeping nothing between
 * calls. Each decoder gives nullopt at the first thing it cannot accept, so a caller never sees
 * partly decoded bytes. On the segwit side the encoder regroups bytes into 5-bit values and
 * computes a checksum over prefix and values, and the decoder verifies that checksum before it
 * regroups the values into bytes.
 */
#include "float/encoding.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include "float/hashes.hpp"

namespace brevant::engine::float_wallet {

namespace {

constexpr std::string_view kHexDigits = "0123456789abcdef";
constexpr std::string_view kBase58 = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
constexpr std::string_view kBech32 = "qpzry9x8gf2tvdw0s3jn54khce6mua7l";
constexpr std::size_t kMaxBase58Length = 128;
constexpr std::size_t kMaxBech32Length = 90;
constexpr std::uint32_t kBech32Const = 1;
constexpr std::uint32_t kBech32mConst = 0x2bc830a3;

// Keeps a 30-bit remainder: the top five bits are taken off, the next value is shifted in, and
// each bit taken off folds in one generator word. Values must be below 32, which hrp_expand and
// the 5-bit regrouping ensure.
std::uint32_t polymod(std::span<const std::uint8_t> values) {
    constexpr std::array<std::uint32_t, 5> gen{0x3b6a57b2, 0x26508e6d, 0x1ea119fa, 0x3d4233dd,
                                               0x2a1462b3};
    std::uint32_t chk = 1;
    for (auto v : values) {
        const std::uint32_t top = chk >> 25;
        chk = ((chk & 0x1ffffff) << 5) ^ v;
        for (int i = 0; i < 5; ++i)
            if ((top >> i) & 1) chk ^= gen[static_cast<std::size_t>(i)];
    }
    return chk;
}

// Spreads each prefix character over two values so that both fit in five bits: the high bits of
// all characters, a zero, then the low bits. "bc" becomes 3 3 0 2 3.
Bytes hrp_expand(std::string_view hrp) {
    Bytes out;
    for (char c : hrp) out.push_back(static_cast<std::uint8_t>(static_cast<unsigned char>(c) >> 5));
    out.push_back(0);
    for (char c : hrp) out.push_back(static_cast<std::uint8_t>(static_cast<unsigned char>(c) & 31));
    return out;
}

// Regroups bits from `from`-bit to `to`-bit values; strict (no padding allowed) when decoding.
std::optional<Bytes> convert_bits(std::span<const std::uint8_t> in, int from, int to, bool pad) {
    std::uint32_t acc = 0;
    int bits = 0;
    const std::uint32_t maxv = (1u << to) - 1;
    Bytes out;
    for (auto v : in) {
        // A value wider than `from` bits would spill into its neighbours in the accumulator.
        if ((v >> from) != 0) return std::nullopt;
        // Old bits may fall off the top of acc; only the lowest `bits` bits are still unread, and
        // those always fit.
        acc = (acc << from) | v;
        bits += from;
        while (bits >= to) {
            bits -= to;
            out.push_back(static_cast<std::uint8_t>((acc >> bits) & maxv));
        }
    }
    // 32 bytes are 256 bits: 51 groups of five and one bit over, which padding turns into a 52nd
    // group. On the way back those 260 bits give 32 bytes and four bits over; these must be zero,
    // and five or more would be a surplus group, so that one program has one spelling.
    if (pad) {
        if (bits > 0) out.push_back(static_cast<std::uint8_t>((acc << (to - bits)) & maxv));
    } else if (bits >= from || ((acc << (to - bits)) & maxv) != 0) {
        return std::nullopt;
    }
    return out;
}

}  // namespace

std::string to_hex(std::span<const std::uint8_t> data) {
    std::string out;
    out.reserve(data.size() * 2);
    for (auto b : data) {
        out.push_back(kHexDigits[b >> 4]);
        out.push_back(kHexDigits[b & 15]);
    }
    return out;
}

// Empty text is valid and gives empty bytes, not nullopt.
std::optional<Bytes> from_hex(std::string_view text) {
    if (text.size() % 2 != 0) return std::nullopt;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    Bytes out;
    out.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int hi = nibble(text[i]);
        const int lo = nibble(text[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
    }
    return out;
}

std::string base58check_encode(std::span<const std::uint8_t> payload) {
    Bytes data(payload.begin(), payload.end());
    const auto check = sha256d(payload);
    data.insert(data.end(), check.begin(), check.begin() + 4);
    // Repeated division of the big-endian number by 58.
    std::string digits;
    Bytes num = data;
    std::size_t start = 0;
    while (start < num.size() && num[start] == 0) ++start;
    // Leading zero bytes vanish in the division because they don't change the number, so they are
    // counted here and written as one '1' each.
    const std::size_t zeros = start;
    while (start < num.size()) {
        unsigned rem = 0;
        for (std::size_t i = start; i < num.size(); ++i) {
            // rem is at most 57, so cur is at most 57 * 256 + 255 = 14847 and the quotient, at
            // most 255, fits the byte.
            const unsigned cur = rem * 256 + num[i];
            num[i] = static_cast<std::uint8_t>(cur / 58);
            rem = cur % 58;
        }
        digits.push_back(kBase58[rem]);
        while (start < num.size() && num[start] == 0) ++start;
    }
    // Digits come out lowest first, so the ones for leading zeros go on the end before the whole
    // text is reversed.
    digits.append(zeros, '1');
    std::reverse(digits.begin(), digits.end());
    return digits;
}

std::optional<Bytes> base58check_decode(std::string_view text) {
    // The loop below takes time quadratic in the length, hence the limit before it.
    if (text.empty() || text.size() > kMaxBase58Length) return std::nullopt;
    std::size_t zeros = 0;
    while (zeros < text.size() && text[zeros] == '1') ++zeros;
    Bytes num;  // little-endian base-256 digits
    for (char c : text) {
        const auto pos = kBase58.find(c);
        if (pos == std::string_view::npos) return std::nullopt;
        // Each character multiplies the number so far by 58 and adds its digit. Leading '1'
        // characters add nothing to an empty number, which is why they are counted apart and put
        // back as zero bytes.
        unsigned carry = static_cast<unsigned>(pos);
        for (auto& b : num) {
            carry += static_cast<unsigned>(b) * 58;
            b = static_cast<std::uint8_t>(carry & 0xff);
            carry >>= 8;
        }
        while (carry > 0) {
            num.push_back(static_cast<std::uint8_t>(carry & 0xff));
            carry >>= 8;
        }
    }
    Bytes data(zeros, 0);
    data.insert(data.end(), num.rbegin(), num.rend());
    // Four checksum bytes and at least one payload byte are required.
    if (data.size() < 5) return std::nullopt;
    const std::span<const std::uint8_t> body(data.data(), data.size() - 4);
    const auto check = sha256d(body);
    if (!std::equal(check.begin(), check.begin() + 4, data.end() - 4)) return std::nullopt;
    return Bytes(body.begin(), body.end());
}

// The prefix is used as given and must be lower case for segwit_decode to match it later. The
// program's length is not checked here, only on decoding.
std::optional<std::string> segwit_encode(std::string_view hrp, int version,
                                         std::span<const std::uint8_t> program) {
    if (version < 0 || version > 16) return std::nullopt;
    auto five = convert_bits(program, 8, 5, true);
    if (!five) return std::nullopt;
    Bytes values{static_cast<std::uint8_t>(version)};
    values.insert(values.end(), five->begin(), five->end());
    Bytes check_input = hrp_expand(hrp);
    check_input.insert(check_input.end(), values.begin(), values.end());
    // Six zero values hold the checksum's place, so that the remainder XORed with the constant is
    // exactly what makes the finished text check out.
    check_input.insert(check_input.end(), 6, 0);
    const std::uint32_t mod = polymod(check_input) ^ (version == 0 ? kBech32Const : kBech32mConst);
    std::string out(hrp);
    out.push_back('1');
    for (auto v : values) out.push_back(kBech32[v]);
    // The 30-bit checksum is written from the top group down: shifts of 25, 20 and so on to 0.
    for (int i = 0; i < 6; ++i) out.push_back(kBech32[(mod >> (5 * (5 - i))) & 31]);
    return out;
}

std::optional<SegwitProgram> segwit_decode(std::string_view hrp, std::string_view address) {
    if (address.size() < 8 || address.size() > kMaxBech32Length) return std::nullopt;
    bool lower = false;
    bool upper = false;
    std::string text;
    for (char c : address) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 33 || u > 126) return std::nullopt;
        if (std::islower(u)) lower = true;
        if (std::isupper(u)) upper = true;
        text.push_back(static_cast<char>(std::tolower(u)));
    }
    if (lower && upper) return std::nullopt;
    // The data alphabet has no '1', so the last one must be the separator even if the prefix
    // contains others. At least one prefix character before it and six checksum characters after
    // it are needed.
    const auto sep = text.rfind('1');
    if (sep == std::string::npos || sep == 0 || sep + 7 > text.size()) return std::nullopt;
    if (std::string_view(text).substr(0, sep) != hrp) return std::nullopt;
    Bytes values;
    for (std::size_t i = sep + 1; i < text.size(); ++i) {
        const auto pos = kBech32.find(text[i]);
        if (pos == std::string_view::npos) return std::nullopt;
        values.push_back(static_cast<std::uint8_t>(pos));
    }
    Bytes check_input = hrp_expand(hrp);
    check_input.insert(check_input.end(), values.begin(), values.end());
    const std::uint32_t mod = polymod(check_input);
    if (values.empty()) return std::nullopt;
    const int version = values[0];
    if (version > 16) return std::nullopt;
    // The version picks the expected constant, so a version 0 address carrying the later checksum,
    // or the reverse, is refused.
    if (mod != (version == 0 ? kBech32Const : kBech32mConst)) return std::nullopt;
    // The version in front and six checksum values at the end are left out: a 42-character "bc1"
    // address has 39 values, of which 32 make a 20-byte program.
    auto program = convert_bits(std::span(values).subspan(1, values.size() - 7), 5, 8, false);
    if (!program || program->size() < 2 || program->size() > 40) return std::nullopt;
    // Version 0 defines just two programs: a 20-byte key hash and a 32-byte script hash.
    if (version == 0 && program->size() != 20 && program->size() != 32) return std::nullopt;
    return SegwitProgram{version, std::move(*program)};
}

}  // namespace brevant::engine::float_wallet
