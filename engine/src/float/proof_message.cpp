/*
 * Writes the proof text and reads it back from whatever line endings and outer blanks it returns
 * with. The two functions share kProofTitle and the "key:" prefixes, so a change to one must be
 * made in the other. Parsing checks form, not truth: comparing the fields with the expected
 * address, float and nonce is left to the caller.
 */
#include "float/proof_message.hpp"

#include <fmt/format.h>

#include <vector>

namespace brevant::engine::float_wallet {

std::string compose_proof(Chain chain, std::string_view address, std::string_view float_id,
                          std::string_view nonce, std::string_view issued_utc) {
    return fmt::format(
        "{}\nchain:{}\naddress:{}\nfloat:{}\nnonce:{}\nissued:{}\nSigning proves this address is "
        "yours. It moves no funds.",
        kProofTitle, chain_name(chain), address, float_id, nonce, issued_utc);
}

std::optional<ProofFields> parse_proof(std::string_view text) {
    std::string unified;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            unified.push_back('\n');
            // A "\r\n" pair becomes one newline and a lone "\r" also becomes one, so no line keeps
            // a stray carriage return.
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            unified.push_back(text[i]);
        }
    }
    const auto first = unified.find_first_not_of(" \t\n\v\f");
    if (first == std::string::npos) return std::nullopt;
    const auto last = unified.find_last_not_of(" \t\n\v\f");
    std::string_view body = std::string_view(unified).substr(first, last - first + 1);
    std::vector<std::string_view> lines;
    while (true) {
        const auto end = body.find('\n');
        lines.push_back(body.substr(0, end));
        if (end == std::string_view::npos) break;
        body.remove_prefix(end + 1);
    }
    if (lines.empty() || lines[0] != kProofTitle) return std::nullopt;
    std::optional<std::string> chain, address, float_id, nonce;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        auto take = [&](std::string_view key, std::optional<std::string>& field) {
            // The first line with a key wins and later repeats are ignored. Lines with other keys,
            // such as "issued:", are passed over.
            if (!field && lines[i].starts_with(key))
                field = std::string(lines[i].substr(key.size()));
        };
        take("chain:", chain);
        take("address:", address);
        take("float:", float_id);
        take("nonce:", nonce);
    }
    if (!chain || (*chain != "BTC" && *chain != "ETH" && *chain != "TRON")) return std::nullopt;
    // An empty value counts as missing, so a ProofFields that is returned has text in each of its
    // four fields.
    if (!address || address->empty() || !float_id || float_id->empty() || !nonce || nonce->empty())
        return std::nullopt;
    return ProofFields{*chain, *address, *float_id, *nonce};
}

}  // namespace brevant::engine::float_wallet
