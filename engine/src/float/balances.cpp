/*
 * Turns the answers of Bitcoin, Ethereum and Tron nodes into exact decimal amounts. Each balance
 * parser reads JSON, brings the figure to plain decimal digits in base units and lets
 * units_to_decimal place the point, so no floating-point number is involved. The two read
 * functions ask a node for the chain's own coin and hand that reading to with_tokens, which adds
 * one entry per token of the chain. Failures travel as text inside the expected values, so one
 * unreadable coin still gets its row.
 */
#include "float/balances.hpp"

#include <boost/json.hpp>
#include <cctype>

#include "float/chain_client.hpp"
#include "float/token.hpp"

namespace brevant::engine::float_wallet {

namespace json = boost::json;

namespace {

// Leaves room for a 256-bit number, whose largest value has 78 decimal digits.
constexpr std::size_t kMaxDigits = 80;

// The error-code overload reports bad syntax through ec instead of throwing, and callers get a
// fixed phrase rather than the parser's wording.
std::expected<json::value, std::string> parse(std::string_view answer) {
    boost::system::error_code ec;
    auto v = json::parse(answer, ec);
    if (ec) return std::unexpected(std::string("the node's answer is not JSON"));
    return v;
}

// A JSON integer (or digits in a string) as decimal digits.
std::optional<std::string> digits_of(const json::value* v) {
    // A null pointer means the member is absent. Negative numbers, fractions and strings also end
    // as nullopt.
    if (!v) return std::nullopt;
    // The parser stores an integer as int64 when it fits and as uint64 above that, so both kinds
    // must be tried.
    if (v->is_int64() && v->as_int64() >= 0) return std::to_string(v->as_int64());
    if (v->is_uint64()) return std::to_string(v->as_uint64());
    return std::nullopt;
}

// Subtracts two decimal digit strings, a >= b.
std::optional<std::string> subtract(const std::string& a, const std::string& b) {
    // Comparing text equals comparing numbers here because the lengths match and std::to_string
    // writes no leading zeros.
    if (a.size() < b.size() || (a.size() == b.size() && a < b)) return std::nullopt;
    std::string out = a;
    int borrow = 0;
    // Works from the last digit leftwards. For "1000" less "1" the digits become 9, 9, 9 with a
    // borrow each time, then 0, giving "0999", from which the leading zero is cut below.
    for (std::size_t i = 0; i < out.size(); ++i) {
        const std::size_t ia = out.size() - 1 - i;
        int d = (out[ia] - '0') - borrow - (i < b.size() ? b[b.size() - 1 - i] - '0' : 0);
        borrow = d < 0 ? 1 : 0;
        // d lies between -10 and 9, so adding 10 before the remainder keeps the digit in 0 to 9.
        out[ia] = static_cast<char>('0' + (d + 10) % 10);
    }
    const auto first = out.find_first_not_of('0');
    return first == std::string::npos ? "0" : out.substr(first);
}

// Hexadecimal (without "0x") to decimal digits, by repeated multiply-add on decimal digits.
std::optional<std::string> hex_to_decimal(std::string_view hex) {
    // Sixty-four digits are 256 bits; a bare "0x" arrives here empty and is refused rather than
    // read as zero.
    if (hex.empty() || hex.size() > 64) return std::nullopt;
    std::string dec = "0";
    for (char c : hex) {
        int v;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            v = c - 'A' + 10;
        else
            return std::nullopt;
        // Each hex digit multiplies the number so far by 16 and adds itself. For "ff" the text
        // goes from "0" to "15", then 5*16+15 leaves 5 carry 9, 1*16+9 leaves 5 carry 2, and the
        // result is "255".
        int carry = v;
        for (auto it = dec.rbegin(); it != dec.rend(); ++it) {
            const int d = (*it - '0') * 16 + carry;
            *it = static_cast<char>('0' + d % 10);
            carry = d / 10;
        }
        // The carry can reach 15, so it may add two digits in front.
        while (carry > 0) {
            dec.insert(dec.begin(), static_cast<char>('0' + carry % 10));
            carry /= 10;
        }
    }
    const auto first = dec.find_first_not_of('0');
    return first == std::string::npos ? "0" : dec.substr(first);
}

}  // namespace

// Expects plain digits and a decimals count that is not negative, since it is cast to an unsigned
// size.
std::string units_to_decimal(std::string_view digits, int decimals) {
    std::string d(digits);
    // Pads until one digit stands before the point: "5" with 8 decimals becomes "000000005", then
    // "0.00000005".
    if (d.size() <= static_cast<std::size_t>(decimals))
        d.insert(0, static_cast<std::size_t>(decimals) + 1 - d.size(), '0');
    std::string out = d.substr(0, d.size() - static_cast<std::size_t>(decimals));
    std::string frac = d.substr(d.size() - static_cast<std::size_t>(decimals));
    while (!frac.empty() && frac.back() == '0') frac.pop_back();
    if (!frac.empty()) out += "." + frac;
    return out;
}

std::expected<std::string, std::string> esplora_balance(std::string_view answer) {
    auto v = parse(answer);
    if (!v) return std::unexpected(v.error());
    const auto* stats = v->is_object() ? v->as_object().if_contains("chain_stats") : nullptr;
    if (!stats || !stats->is_object())
        return std::unexpected(std::string("the node's answer has no chain_stats"));
    auto funded = digits_of(stats->as_object().if_contains("funded_txo_sum"));
    auto spent = digits_of(stats->as_object().if_contains("spent_txo_sum"));
    if (!funded || !spent) return std::unexpected(std::string("the node's answer has no sums"));
    // What was ever received less what was spent is what remains; a spent sum above the funded one
    // is reported as an error instead of wrapping round.
    auto left = subtract(*funded, *spent);
    if (!left) return std::unexpected(std::string("the node's sums do not add up"));
    return units_to_decimal(*left, 8);
}

std::expected<std::string, std::string> eth_balance(std::string_view answer) {
    auto v = parse(answer);
    if (!v) return std::unexpected(v.error());
    const auto* result = v->is_object() ? v->as_object().if_contains("result") : nullptr;
    // An answer carrying an error instead of a result ends here too, with the same message.
    if (!result || !result->is_string() || !result->as_string().starts_with("0x"))
        return std::unexpected(std::string("the node answered no balance"));
    auto wei = hex_to_decimal(std::string_view(result->as_string()).substr(2));
    if (!wei || wei->size() > kMaxDigits)
        return std::unexpected(std::string("the node answered no balance"));
    return units_to_decimal(*wei, 18);
}

std::expected<std::string, std::string> tron_balance(std::string_view answer) {
    auto v = parse(answer);
    // Valid JSON that is not an object gets the same message as broken text.
    if (!v || !v->is_object()) return std::unexpected(std::string("the node's answer is not JSON"));
    const auto& o = v->as_object();
    // An address that never received anything has no account yet: the node answers {}.
    const auto* balance = o.if_contains("balance");
    if (!balance) return std::string("0");
    auto sun = digits_of(balance);
    if (!sun) return std::unexpected(std::string("the node answered no balance"));
    return units_to_decimal(*sun, 6);
}

namespace {

// The chain's coin, then each of its tokens; a node that cannot tell the coin is not asked for
// the tokens, which come back unread for the same reason.
std::vector<CoinRead> with_tokens(Chain chain, CoinRead native, const auto& read_token) {
    // The coin is copied in first, so native.amount can still be read in the loop and the coin
    // heads the list.
    std::vector<CoinRead> out{native};
    for (const auto& t : float_tokens()) {
        if (t.chain != chain) continue;
        if (!native.amount) {
            out.push_back({std::string(t.coin), native.amount});
            continue;
        }
        // A failed token read fills that token's entry with its error and the loop goes on to the
        // next.
        auto units = read_token(t.contract);
        out.push_back(
            {std::string(t.coin), units ? std::expected<std::string, std::string>(
                                              units_to_decimal(wei_digits(*units), t.decimals))
                                        : std::unexpected(units.error())});
    }
    return out;
}

}  // namespace

std::vector<CoinRead> read_ethereum_coins(const std::string& url, const std::string& owner) {
    const auto request = json::serialize(
        json::object{{"jsonrpc", "2.0"},
                     {"id", 1},
                     {"method", "eth_getBalance"},
                     {"params", json::array{json::value(owner), json::value("latest")}}});
    auto body = node_call(url, request);
    CoinRead ether{"ETH", body ? eth_balance(*body) : std::unexpected(body.error())};
    // The lambda may hold url and owner by reference because with_tokens calls it before
    // returning.
    return with_tokens(Chain::Eth, std::move(ether), [&](std::string_view contract) {
        return eth_token_balance(url, contract, owner);
    });
}

std::vector<CoinRead> read_tron_coins(const std::string& base, const std::string& owner) {
    // The visible flag tells the node that addresses are in their base58 form rather than
    // hexadecimal.
    auto body = node_call(base + "/wallet/getaccount",
                          json::serialize(json::object{{"address", owner}, {"visible", true}}));
    CoinRead trx{"TRX", body ? tron_balance(*body) : std::unexpected(body.error())};
    return with_tokens(Chain::Tron, std::move(trx), [&](std::string_view contract) {
        return tron_token_balance(base, contract, owner);
    });
}

}  // namespace brevant::engine::float_wallet
