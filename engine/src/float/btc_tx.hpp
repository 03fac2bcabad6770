#pragma once
// Bitcoin transactions the float sends: spending its own P2WPKH outputs (segwit version 0 digest,
// signatures from libsecp256k1), coin selection over its confirmed outputs and the fee from a
// rate in satoshis per virtual byte. Pure: the node calls live elsewhere.
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "float/hashes.hpp"
#include "float/secret.hpp"

namespace brevant::engine::float_wallet {

inline constexpr std::uint32_t kSighashAll = 1;
// Below this a P2WPKH output costs more to spend than it holds; such change goes to the fee.
inline constexpr std::uint64_t kDustSats = 294;

struct BtcInput {
    Hash32 txid{};  // as shown (big-endian); serialised reversed
    std::uint32_t vout = 0;
    std::uint32_t sequence = 0xffffffffu;
    std::uint64_t value = 0;  // the spent output's satoshis, signed over
};

struct BtcOutput {
    std::uint64_t value = 0;
    Bytes script;
};

struct BtcTx {
    std::uint32_t version = 2;
    std::vector<BtcInput> inputs;
    std::vector<BtcOutput> outputs;
    std::uint32_t locktime = 0;
};

// The output script an address pays to: P2WPKH, P2WSH, taproot, P2PKH or P2SH of the main network.
std::optional<Bytes> btc_script_for_address(std::string_view address);
// "0014" and the key's hash: what the float's own outputs look like.
Bytes p2wpkh_script(std::span<const std::uint8_t> compressed_key);

// Relays carry at most this much data after OP_RETURN.
inline constexpr std::size_t kMaxOpReturnData = 80;
// OP_RETURN with one push of `data` (a swap memo, say); nullopt past kMaxOpReturnData bytes.
std::optional<Bytes> op_return_script(std::span<const std::uint8_t> data);

// The segwit version 0 signature digest of one input; `script_code` is the P2PKH-form script
// of the key (for P2WPKH: 76a914{hash}88ac).
Hash32 bip143_sighash(const BtcTx& tx, std::size_t index, std::span<const std::uint8_t> script_code,
                      std::uint32_t sighash_type);
// DER signature (low S, deterministic nonce) with the sighash byte appended.
std::expected<Bytes, std::string> btc_sign(std::span<const std::uint8_t> key, const Hash32& digest,
                                           std::uint32_t sighash_type);
// The serialised transaction with one witness stack per input (empty stacks allowed).
Bytes btc_serialize(const BtcTx& tx, const std::vector<std::vector<Bytes>>& witnesses);
// The transaction id as shown: double SHA-256 of the form without witnesses, reversed.
std::string btc_txid(const BtcTx& tx);

struct Utxo {
    Hash32 txid{};
    std::uint32_t vout = 0;
    std::uint64_t value = 0;
};

struct BtcPlan {
    BtcTx tx;
    std::uint64_t amount = 0;
    std::uint64_t fee = 0;
    std::uint64_t change = 0;
};

// Virtual size of a transaction spending `inputs` P2WPKH outputs into outputs of these script
// sizes.
std::uint64_t p2wpkh_vsize(std::size_t inputs, std::span<const std::size_t> output_scripts);

// Picks outputs largest first until the amount and the fee are covered; `amount` nullopt sends
// everything less the fee. The rate is in thousandths of a satoshi per virtual byte. Change
// back to `change_script` unless it would be dust. `extra_outputs` (a memo, say) follow the
// payment, before the change, and are paid for in the fee. Otherwise the sentence to show.
std::expected<BtcPlan, std::string> plan_btc_send(std::vector<Utxo> utxos,
                                                  std::optional<std::uint64_t> amount,
                                                  const Bytes& to_script,
                                                  const Bytes& change_script,
                                                  std::uint64_t rate_millisat_per_vbyte,
                                                  std::span<const BtcOutput> extra_outputs = {});

// The outputs an Esplora-style node lists for an address, confirmed ones only (an unconfirmed
// one may still vanish), at most `most`; otherwise why the list cannot be read.
std::expected<std::vector<Utxo>, std::string> esplora_confirmed_utxos(std::string_view answer,
                                                                      std::size_t most);

// Signs every input of a plan that spends the float's own P2WPKH outputs and returns the raw
// transaction as hexadecimal.
std::expected<std::string, std::string> sign_p2wpkh_plan(const BtcPlan& plan,
                                                         std::span<const std::uint8_t> key);

}  // namespace brevant::engine::float_wallet
