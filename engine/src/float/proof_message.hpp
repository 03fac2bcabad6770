#pragma once
// The text a Ledger signs to prove an allowlist address is the user's: composed here, read back
// by the same rules the web UI uses.
#include <optional>
#include <string>
#include <string_view>

#include "float/addresses.hpp"

namespace brevant::engine::float_wallet {

inline constexpr std::string_view kProofTitle = "Brevant float allowlist";

// `float_id` names this float (its address on the chain), `nonce` the one-time value.
std::string compose_proof(Chain chain, std::string_view address, std::string_view float_id,
                          std::string_view nonce, std::string_view issued_utc);

struct ProofFields {
    std::string chain;
    std::string address;
    std::string float_id;
    std::string nonce;
};
std::optional<ProofFields> parse_proof(std::string_view text);

}  // namespace brevant::engine::float_wallet
