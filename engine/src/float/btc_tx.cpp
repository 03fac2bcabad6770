/*
 * Builds, sizes and signs the Bitcoin transactions that spend P2WPKH outputs.
 * esplora_confirmed_utxos turns a node's list into spendable outputs, plan_btc_send chooses among
 * them and lays out an unsigned transaction, and sign_p2wpkh_plan computes a digest per input,
 * signs it and returns the raw hexadecimal. The digest, the id and the final bytes share the same
 * small writers for outpoints and outputs, so a change to one of those writers affects all three.
 * No state is kept between calls.
 */
#include "float/btc_tx.hpp"

#include <secp256k1.h>

#include <algorithm>
#include <boost/json.hpp>
#include <cctype>

#include "float/encoding.hpp"
#include "float/hd_keys.hpp"

namespace brevant::engine::float_wallet {

namespace {

// Least significant byte first, as Bitcoin writes its integers: 0x01020304 becomes 04 03 02 01.
void put_u32(Bytes& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void put_u64(Bytes& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
// Bitcoin's variable-length count: 34 is the one byte 22, while 300 becomes fd 2c 01. The last
// form holds four bytes, so n must fit in 32 bits.
void put_varint(Bytes& out, std::uint64_t n) {
    if (n < 0xfd) {
        out.push_back(static_cast<std::uint8_t>(n));
    } else if (n <= 0xffff) {
        out.push_back(0xfd);
        out.push_back(static_cast<std::uint8_t>(n));
        out.push_back(static_cast<std::uint8_t>(n >> 8));
    } else {
        out.push_back(0xfe);
        put_u32(out, static_cast<std::uint32_t>(n));
    }
}
void put_bytes(Bytes& out, std::span<const std::uint8_t> b) {
    out.insert(out.end(), b.begin(), b.end());
}
// Used for the transaction body as well as for the signature digest, which must agree byte for
// byte on the output being spent.
void put_outpoint(Bytes& out, const BtcInput& in) {
    out.insert(out.end(), in.txid.rbegin(), in.txid.rend());
    put_u32(out, in.vout);
}
void put_output(Bytes& out, const BtcOutput& o) {
    put_u64(out, o.value);
    put_varint(out, o.script.size());
    put_bytes(out, o.script);
}

// The 0x14 pushes exactly 20 bytes, so the hash must have that length. The script serves both as
// the output of a P2PKH address and as the script code when a P2WPKH input is signed.
Bytes p2pkh_script_of_hash(std::span<const std::uint8_t> hash) {
    Bytes s{0x76, 0xa9, 0x14};
    put_bytes(s, hash);
    s.push_back(0x88);
    s.push_back(0xac);
    return s;
}

Bytes body_without_witness(const BtcTx& tx) {
    Bytes out;
    put_u32(out, tx.version);
    put_varint(out, tx.inputs.size());
    for (const auto& in : tx.inputs) {
        put_outpoint(out, in);
        out.push_back(0);  // empty scriptSig: segwit spends carry their proof in the witness
        put_u32(out, in.sequence);
    }
    put_varint(out, tx.outputs.size());
    for (const auto& o : tx.outputs) put_output(out, o);
    put_u32(out, tx.locktime);
    return out;
}

}  // namespace

// The lowercase copy just picks the branch, so "BC1..." is recognised as well; the decoder gets
// the address as it was given.
std::optional<Bytes> btc_script_for_address(std::string_view address) {
    std::string lower(address);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower.starts_with("bc1")) {
        auto program = segwit_decode("bc", address);
        if (!program) return std::nullopt;
        Bytes s;
        // Version 0 is the opcode 0x00, while versions from 1 up start at 0x51, so a taproot
        // output begins 51 20 followed by its 32 bytes.
        s.push_back(program->version == 0 ? 0x00
                                          : static_cast<std::uint8_t>(0x50 + program->version));
        s.push_back(static_cast<std::uint8_t>(program->program.size()));
        put_bytes(s, program->program);
        return s;
    }
    auto payload = base58check_decode(address);
    // One version byte and a 20-byte hash; the version byte then tells P2PKH from P2SH.
    if (!payload || payload->size() != 21) return std::nullopt;
    const std::span<const std::uint8_t> hash(payload->data() + 1, 20);
    if ((*payload)[0] == 0x00) return p2pkh_script_of_hash(hash);
    if ((*payload)[0] == 0x05) {
        Bytes s{0xa9, 0x14};
        put_bytes(s, hash);
        s.push_back(0x87);
        return s;
    }
    // Other version bytes, such as the test network's 0x6f, give no script, so no payment to them
    // can be built.
    return std::nullopt;
}

Bytes p2wpkh_script(std::span<const std::uint8_t> compressed_key) {
    const auto hash = hash160(compressed_key);
    Bytes s{0x00, 0x14};
    put_bytes(s, hash);
    return s;
}

// Empty data gives 6a 00. At the limit of 80 bytes the script is 6a 4c 50 and the data, 83 bytes
// in all.
std::optional<Bytes> op_return_script(std::span<const std::uint8_t> data) {
    if (data.size() > kMaxOpReturnData) return std::nullopt;
    Bytes s{0x6a};
    // Pushes up to 75 bytes name their size in the opcode; longer ones need OP_PUSHDATA1.
    if (data.size() > 75) s.push_back(0x4c);
    s.push_back(static_cast<std::uint8_t>(data.size()));
    put_bytes(s, data);
    return s;
}

// The digest commits to all inputs and all outputs through three hashes, which is the form for
// kSighashAll. The index must be below the number of inputs, as it is not checked.
Hash32 bip143_sighash(const BtcTx& tx, std::size_t index, std::span<const std::uint8_t> script_code,
                      std::uint32_t sighash_type) {
    Bytes prevouts, sequences, outputs;
    for (const auto& in : tx.inputs) {
        put_outpoint(prevouts, in);
        put_u32(sequences, in.sequence);
    }
    for (const auto& o : tx.outputs) put_output(outputs, o);
    const auto& in = tx.inputs[index];
    Bytes pre;
    // The order and width of these fields are fixed by BIP 143; any difference yields a signature
    // the network rejects.
    put_u32(pre, tx.version);
    put_bytes(pre, sha256d(prevouts));
    put_bytes(pre, sha256d(sequences));
    put_outpoint(pre, in);
    put_varint(pre, script_code.size());
    put_bytes(pre, script_code);
    // The spent amount is part of what is signed, so a wrong value makes the signature invalid
    // instead of silently changing the fee.
    put_u64(pre, in.value);
    put_u32(pre, in.sequence);
    put_bytes(pre, sha256d(outputs));
    put_u32(pre, tx.locktime);
    // Four bytes go into the digest, though btc_sign appends just one to the signature.
    put_u32(pre, sighash_type);
    return sha256d(pre);
}

std::expected<Bytes, std::string> btc_sign(std::span<const std::uint8_t> key, const Hash32& digest,
                                           std::uint32_t sighash_type) {
    // The library reads 32 bytes from the bare pointer without knowing the length, so it is
    // checked first.
    if (key.size() != 32) return std::unexpected(std::string("the key is not 32 bytes"));
    secp256k1_ecdsa_signature sig;
    // The call fails when the key is zero or not below the curve order.
    if (!secp256k1_ecdsa_sign(secp_context(), &sig, digest.data(), key.data(), nullptr, nullptr))
        return std::unexpected(std::string("the transaction could not be signed"));
    std::array<std::uint8_t, 72> der{};
    // Goes in as the room available and comes back as the length written, which varies from one
    // signature to the next.
    size_t len = der.size();
    secp256k1_ecdsa_signature_serialize_der(secp_context(), der.data(), &len, &sig);
    Bytes out(der.begin(), der.begin() + static_cast<std::ptrdiff_t>(len));
    out.push_back(static_cast<std::uint8_t>(sighash_type));
    return out;
}

// The same fields as body_without_witness, with marker and flag after the version and the witness
// stacks before the locktime.
Bytes btc_serialize(const BtcTx& tx, const std::vector<std::vector<Bytes>>& witnesses) {
    Bytes out;
    put_u32(out, tx.version);
    out.push_back(0x00);  // segwit marker
    out.push_back(0x01);  // and flag
    put_varint(out, tx.inputs.size());
    for (const auto& in : tx.inputs) {
        put_outpoint(out, in);
        out.push_back(0);
        put_u32(out, in.sequence);
    }
    put_varint(out, tx.outputs.size());
    for (const auto& o : tx.outputs) put_output(out, o);
    for (std::size_t i = 0; i < tx.inputs.size(); ++i) {
        // An input without a given stack is written with a count of zero, since the format expects
        // one stack per input.
        const auto& stack = i < witnesses.size() ? witnesses[i] : std::vector<Bytes>{};
        put_varint(out, stack.size());
        for (const auto& item : stack) {
            put_varint(out, item.size());
            put_bytes(out, item);
        }
    }
    put_u32(out, tx.locktime);
    return out;
}

// Witnesses are left out of the hash, so the id is the same before and after signing.
std::string btc_txid(const BtcTx& tx) {
    auto h = sha256d(body_without_witness(tx));
    std::reverse(h.begin(), h.end());
    return to_hex(h);
}

std::uint64_t p2wpkh_vsize(std::size_t inputs, std::span<const std::size_t> output_scripts) {
    // Version and locktime take 4 bytes each, and the two counts 1 each. An input takes 41: 36 for
    // the outpoint, 1 for the empty script's length and 4 for the sequence.
    std::uint64_t base = 4 + 4 + 1 + 1 + 41 * inputs;
    for (auto s : output_scripts) base += 8 + 1 + s;
    // Marker and flag, then per input: item count, a signature of at most 72 bytes and the key.
    const std::uint64_t witness = 2 + inputs * (1 + 1 + 72 + 1 + 33);
    // Witness bytes weigh a quarter of the others, rounded up. One input and one 22-byte script
    // give a base of 82 and a witness of 110, so (328 + 110 + 3) / 4 = 110.
    return (base * 4 + witness + 3) / 4;
}

std::expected<BtcPlan, std::string> plan_btc_send(std::vector<Utxo> utxos,
                                                  std::optional<std::uint64_t> amount,
                                                  const Bytes& to_script,
                                                  const Bytes& change_script,
                                                  std::uint64_t rate_millisat_per_vbyte,
                                                  std::span<const BtcOutput> extra_outputs) {
    std::uint64_t extra_value = 0;
    for (const auto& o : extra_outputs) extra_value += o.value;
    auto fee_for = [&](std::size_t inputs, bool with_change) {
        std::vector<std::size_t> outs{to_script.size()};
        for (const auto& o : extra_outputs) outs.push_back(o.script.size());
        if (with_change) outs.push_back(change_script.size());
        // Rounds up to a whole satoshi: 110 virtual bytes at 1501 thousandths cost 165.11, charged
        // as 166.
        return (p2wpkh_vsize(inputs, outs) * rate_millisat_per_vbyte + 999) / 1000;
    };
    // Taking the largest first keeps the number of inputs, and so the fee, low. The chosen outputs
    // are then simply the first `used` of the sorted list.
    std::sort(utxos.begin(), utxos.end(),
              [](const Utxo& a, const Utxo& b) { return a.value > b.value; });
    if (utxos.empty())
        return std::unexpected(std::string("The float holds no confirmed bitcoin to send."));
    BtcPlan plan;
    std::uint64_t total = 0;
    std::size_t used = 0;
    if (!amount) {
        for (const auto& u : utxos) total += u.value;
        used = utxos.size();
        plan.fee = fee_for(used, false);
        // The first comparison guards the second: with unsigned numbers the subtraction would wrap
        // round when the total is too small.
        if (total <= plan.fee + extra_value || total - plan.fee - extra_value < kDustSats)
            return std::unexpected(
                std::string("The float's bitcoin does not cover the network fee."));
        plan.amount = total - plan.fee - extra_value;
    } else {
        if (*amount < kDustSats)
            return std::unexpected(
                std::string("The amount is too small to send on the Bitcoin network."));
        plan.amount = *amount;
        const std::uint64_t wanted = *amount + extra_value;
        bool covered = false;
        for (const auto& u : utxos) {
            total += u.value;
            ++used;
            // Each further input raises the fee, so it is worked out anew on every turn, at first
            // without a change output.
            if (total >= wanted + fee_for(used, false)) {
                covered = true;
                break;
            }
        }
        if (!covered)
            return std::unexpected(std::string(
                "The float's confirmed bitcoin does not cover the amount and the network fee."));
        const std::uint64_t with_change = fee_for(used, true);
        // Change has to pay for its own output and still reach kDustSats. With 22-byte scripts, a
        // rate of 1000 and 50000 wanted from one input, the fee with change is 141, so a total of
        // 100000 returns 49859, while 50300 is below 50435 and the whole 300 becomes the fee.
        if (total >= wanted + with_change + kDustSats) {
            plan.fee = with_change;
            plan.change = total - wanted - with_change;
        } else {
            plan.fee = total - wanted;  // the small rest goes to the miners
        }
    }
    // A sequence of 0xfffffffd marks the transaction as replaceable by one with a higher fee. The
    // value is carried along because the digest needs it.
    for (std::size_t i = 0; i < used; ++i)
        plan.tx.inputs.push_back(
            BtcInput{utxos[i].txid, utxos[i].vout, 0xfffffffdu, utxos[i].value});
    plan.tx.outputs.push_back(BtcOutput{plan.amount, to_script});
    for (const auto& o : extra_outputs) plan.tx.outputs.push_back(o);
    // Zero means that no change was planned. The inputs then equal the outputs plus plan.fee in
    // either case.
    if (plan.change > 0) plan.tx.outputs.push_back(BtcOutput{plan.change, change_script});
    return plan;
}

std::expected<std::vector<Utxo>, std::string> esplora_confirmed_utxos(std::string_view answer,
                                                                      std::size_t most) {
    namespace json = boost::json;
    boost::system::error_code ec;
    auto v = json::parse(answer, ec);
    if (ec || !v.is_array()) return std::unexpected(std::string("the output list is not JSON"));
    std::vector<Utxo> out;
    for (const auto& item : v.as_array()) {
        const auto* o = item.if_object();
        if (!o) return std::unexpected(std::string("an output is not an object"));
        const auto* txid = o->if_contains("txid");
        const auto* vout = o->if_contains("vout");
        const auto* value = o->if_contains("value");
        // The bounds make the casts below lossless. One malformed entry rejects the whole list
        // rather than being skipped.
        if (!txid || !txid->is_string() || !vout || !vout->is_int64() || !value ||
            !value->is_int64() || value->as_int64() <= 0 || vout->as_int64() < 0 ||
            vout->as_int64() > 0xffffffffLL)
            return std::unexpected(std::string("an output lacks its txid, vout or value"));
        const auto* status = o->if_contains("status");
        const auto* confirmed =
            status && status->is_object() ? status->as_object().if_contains("confirmed") : nullptr;
        // A missing or odd status counts as unconfirmed, and the entry is passed over without an
        // error.
        if (!confirmed || !confirmed->is_bool() || !confirmed->as_bool()) continue;
        auto id = from_hex(std::string_view(txid->as_string()));
        if (!id || id->size() != 32)
            return std::unexpected(std::string("an output's txid is malformed"));
        Utxo u;
        // The bytes stay in the order shown; put_outpoint reverses them when writing.
        std::copy(id->begin(), id->end(), u.txid.begin());
        u.vout = static_cast<std::uint32_t>(vout->as_int64());
        u.value = static_cast<std::uint64_t>(value->as_int64());
        out.push_back(u);
        // The cut follows the node's order, before plan_btc_send sorts by value.
        if (out.size() == most) break;
    }
    return out;
}

std::expected<std::string, std::string> sign_p2wpkh_plan(const BtcPlan& plan,
                                                         std::span<const std::uint8_t> key) {
    auto pub = public_key(key, true);
    if (!pub) return std::unexpected(pub.error());
    // One script code serves all inputs, so every output in the plan must belong to this key.
    const Bytes script_code = p2pkh_script_of_hash(hash160(*pub));
    std::vector<std::vector<Bytes>> witnesses;
    for (std::size_t i = 0; i < plan.tx.inputs.size(); ++i) {
        auto sig = btc_sign(key, bip143_sighash(plan.tx, i, script_code, kSighashAll), kSighashAll);
        if (!sig) return std::unexpected(sig.error());
        // P2WPKH expects the signature first and the public key second; p2wpkh_vsize counts on
        // these two items.
        witnesses.push_back({std::move(*sig), *pub});
    }
    return to_hex(btc_serialize(plan.tx, witnesses));
}

}  // namespace brevant::engine::float_wallet
