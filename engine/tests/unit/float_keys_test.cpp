/*
 * Follows a wallet key from recovery words to seed, from seed and path to key, and from key to an
 * address or a message signature, comparing results with fixed text. Small helpers unwrap
 * intermediate results with value(), so they suit inputs that are known to be good, while refusals
 * are tested on the library calls directly. Seeds are derived afresh inside the helpers and tests,
 * so the tests share constants but no mutable state and can run in any order. Separate tests cover
 * sealing the seed under a passphrase, the proof text, and turning node answers into decimal
 * balances.
 */
#include <gtest/gtest.h>
#include <sodium.h>

#include <string>

#include "float/addresses.hpp"
#include "float/balances.hpp"
#include "float/encoding.hpp"
#include "float/hashes.hpp"
#include "float/hd_keys.hpp"
#include "float/message_signature.hpp"
#include "float/mnemonic.hpp"
#include "float/proof_message.hpp"
#include "float/seed_box.hpp"

namespace brevant::engine::float_wallet {
namespace {

// Twelve words, the encoding of sixteen zero bytes in the first vector below. mnemonic_to_seed
// accepts them as the source of test keys, but normalise_mnemonic refuses them because it wants
// twenty-four.
constexpr const char* kAbandonAbout =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";

// Unwraps without a check, so pass well-formed hex here and call from_hex directly to test a
// refusal.
Bytes hex(std::string_view text) {
    return from_hex(text).value();
}

// The seed stays in a named local so that view() refers to a live object while the hex text is
// built.
std::string seed_hex(std::string_view mnemonic, std::string_view passphrase) {
    auto seed = mnemonic_to_seed(mnemonic, passphrase);
    return to_hex(seed.view());
}

// A word's position in the list is the 11-bit value it stands for, so order matters as much as
// spelling. Hashing the whole list catches a changed, missing or swapped word, and the size is
// asserted first so that a short list is reported as a wrong count.
TEST(FloatWordList, IsThePublishedList) {
    const auto& words = english_words();
    ASSERT_EQ(words.size(), 2048u);
    std::string joined;
    // The newline follows the last word too and is part of the hashed bytes; dropping it would
    // change the digest.
    for (auto w : words) joined.append(w).push_back('\n');
    EXPECT_EQ(to_hex(sha256(bytes_of(joined))),
              "2f5eed53a4727b4bf8880d8f3f199efc90e58503646d9ff8eff3a2ed3b24dbda");
}

// The standard's vectors (passphrase "TREZOR").
struct MnemonicVector {
    // Hex, 16 or 32 bytes in the rows below. Sixteen bytes are 128 bits plus 4 checksum bits, 132
    // in all or 12 words of 11 bits; 32 bytes are 256 plus 8, or 24 words.
    const char* entropy;
    const char* words;
    const char* seed;
};
TEST(FloatMnemonic, MatchesThePublishedVectors) {
    const MnemonicVector vectors[] = {
        {"00000000000000000000000000000000", kAbandonAbout,
         "c55257c360c07c72029aebc1b53c05ed0362ada38ead3e3e9efa3708e53495531f09a6987599d18264c1e1c92"
         "f2cf141630c7a3c4ab7c81b2f001698e7463b04"},
        {"7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f",
         "legal winner thank year wave sausage worth useful legal winner thank yellow",
         "2e8905819b8723fe2c1d161860e5ee1830318dbf49a83bd451cfb8440c28bd6fa457fe1296106559a3c80937"
         "a1c1069be3a3a5bd381ee6260e8d9739fce1f607"},
        {"0000000000000000000000000000000000000000000000000000000000000000",
         "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
         "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
         "abandon art",
         "bda85446c68413707090a52022edd26a1c9462295029f2e60cd7c4f2bbd3097170af7a4d73245cafa9c3cca8d"
         "561a7c3de6f5d4a10be8ed2a5e608d68f92fcc8"},
        {"ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
         "zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo "
         "zoo vote",
         "dd48c104698c30cfe2b6142103248622fb7bb0ff692eebb00089b32d22484e1613912f0a5b694407be899ffd3"
         "1ed3992c456cdf60f5d4564b8ba3f05a69890ad"},
    };
    for (const auto& v : vectors) {
        SCOPED_TRACE(v.words);
        // The two steps are checked independently: the seed below comes from the row's own words,
        // not from this result, so an encoding error does not also show up as a seed error.
        EXPECT_EQ(mnemonic_from_entropy(hex(v.entropy)).value(), v.words);
        // The passphrase goes into the seed derivation, so these seeds differ from the ones
        // address_at gets for the same words without that argument.
        EXPECT_EQ(seed_hex(v.words, "TREZOR"), v.seed);
    }
}

TEST(FloatMnemonic, NormalisesTypedWordsAndChecksTheChecksum) {
    const std::string art =
        "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
        "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
        "abandon art";
    // The first 16 characters of art are two words with their spaces. They are replaced by an
    // upper-case and a lower-case word split by a tab and a newline, so the expected result is the
    // same 24 words in lower case with single spaces.
    std::string messy = "  ABANDON\tabandon\n" + art.substr(16) + "  ";
    EXPECT_EQ(normalise_mnemonic(messy).value(), art);
    // "abandon" × 24 has a wrong checksum; a word off the list and a wrong count are refused.
    std::string all_abandon;
    // The last of 24 words holds 3 entropy bits and 8 checksum bits. For zero entropy that word is
    // "art", so ending in "abandon" gives a checksum of zero, which does not match. The trailing
    // space left by the loop does not add a word.
    for (int i = 0; i < 24; ++i) all_abandon += "abandon ";
    EXPECT_EQ(normalise_mnemonic(all_abandon).error(),
              "The recovery words do not fit together. Check their order and spelling.");
    // Swaps the final "art" for "arts". The count stays at 24, so it is the word lookup that fails
    // and gives its own message.
    EXPECT_EQ(normalise_mnemonic(art.substr(0, art.size() - 3) + "arts").error(),
              "A recovery word is not on the standard word list.");
    // These words have a correct checksum, so the refusal comes from the count alone.
    EXPECT_EQ(normalise_mnemonic(kAbandonAbout).error(),
              "Enter the 24 recovery words, separated by spaces.");
    // One run of 5000 letters. Just the refusal is checked, not which message it gives.
    EXPECT_FALSE(normalise_mnemonic(std::string(5000, 'a')).has_value());
}

TEST(FloatMnemonic, GeneratesTwentyFourCheckedWords) {
    const auto words = generate_mnemonic();
    // Generated words must already be in normal form, with a valid checksum, lower case and single
    // spaces, so normalising them changes nothing.
    EXPECT_EQ(normalise_mnemonic(words).value(), words);
    // Twenty-four words carry 256 bits of entropy, so two equal results would mean a generator
    // that repeats itself, not chance.
    EXPECT_NE(generate_mnemonic(), words);
}

// The standard's test vector 1 (seed 000102…0f).
TEST(FloatHdKeys, MatchesTheDerivationVectors) {
    const auto seed = hex("000102030405060708090a0b0c0d0e0f");
    struct Case {
        const char* path;
        const char* xprv;
        const char* xpub;
    };
    // The rows cover the master key alone, then mixed hardened and plain steps. Hardening is
    // written both as "H" and as an apostrophe, so the parser has to accept either mark. The index
    // 1000000000 is large but still below 2^31, so it remains a plain step.
    const Case cases[] = {
        {"m",
         "xprv9s21ZrQH143K3QTDL4LXw2F7HEK3wJUD2nW2nRk4stbPy6cq3jPPqjiChkVvvNKmPGJxWUtg6LnF5kejMRNNU"
         "3TG"
         "tRBeJgk33yuGBxrMPHi",
         "xpub661MyMwAqRbcFtXgS5sYJABqqG9YLmC4Q1Rdap9gSE8NqtwybGhePY2gZ29ESFjqJoCu1Rupje8YtGqsefD26"
         "5TM"
         "g7usUDFdp6W1EGMcet8"},
        {"m/0H/1/2H",
         "xprv9z4pot5VBttmtdRTWfWQmoH1taj2axGVzFqSb8C9xaxKymcFzXBDptWmT7FwuEzG3ryjH4ktypQSAewRiNMjA"
         "NTt"
         "pgP4mLTj34bhnZX7UiM",
         "xpub6D4BDPcP2GT577Vvch3R8wDkScZWzQzMMUm3PWbmWvVJrZwQY4VUNgqFJPMM3No2dFDFGTsxxpG5uJh7n7epu"
         "4tr"
         "krX7x7DogT5Uv6fcLW5"},
        {"m/0'/1/2'/2/1000000000",
         "xprvA41z7zogVVwxVSgdKUHDy1SKmdb533PjDz7J6N6mV6uS3ze1ai8FHa8kmHScGpWmj4WggLyQjgPie1rFSruoU"
         "ihU"
         "ZREPSL39UNdE3BBDu76",
         "xpub6H1LXWLaKsWFhvm6RVpEL9P4KfRZSW7abD2ttkWP3SSQvnyA8FSVqNTEcYFgJS2UaFcxupHiYkro49S8yGasT"
         "vXE"
         "YBVPamhGW6cFJodrTHy"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto key = derive_path(seed, c.path);
        // The assertion guards the dereferences below and prints the error text. A failure leaves
        // the whole test, so later rows are not run.
        ASSERT_TRUE(key) << key.error();
        // The serialised text holds depth, parent fingerprint, child number and chain code besides
        // the key, so one comparison covers them all.
        EXPECT_EQ(serialize_xprv(*key), c.xprv);
        EXPECT_EQ(serialize_xpub(*key), c.xpub);
    }
}

TEST(FloatHdKeys, RefusesBadPaths) {
    // 2147483648 is 2^31, the bit that marks a hardened step, so the largest index that can be
    // written is 2147483647. The others are a non-number, a negative index and a path of eleven
    // levels.
    for (const char* path : {"m/2147483648", "m/x", "m/1/-2", "m/1/2/3/4/5/6/7/8/9/10/11"})
        EXPECT_FALSE(parse_path(path).has_value()) << path;
    // The leading "m/" may be left out. An apostrophe sets the top bit: 84 is 0x54, so 84' becomes
    // 0x80000054, while the two plain zeros stay 0.
    EXPECT_EQ(parse_path("84'/0'/0'/0/0").value(),
              (std::vector<std::uint32_t>{0x80000054, 0x80000000, 0x80000000, 0, 0}));
}

// Runs the full route from words to address text for one chain. Tron is the fall-through case, so
// a new chain would get a Tron address until it has a branch of its own.
std::string address_at(std::string_view mnemonic, Chain chain, std::string_view path) {
    auto seed = mnemonic_to_seed(mnemonic);
    auto key = derive_path(seed.view(), path);
    EXPECT_TRUE(key);
    // The flag asks for the compressed 33-byte key. A P2WPKH address hashes that form, while
    // Ethereum and Tron addresses hash the full point, so the wrong flag would give a different
    // address.
    auto pub = public_key(key->key.view(), chain == Chain::Btc);
    if (chain == Chain::Btc) return btc_p2wpkh_address(*pub);
    if (chain == Chain::Eth) return eth_address(*pub);
    return tron_address(*pub);
}

TEST(FloatAddresses, MatchTheStandardTestMnemonic) {
    // This path and the next differ in the last index alone, which shows that the final step
    // reaches the address. Bitcoin uses purpose 84 for P2WPKH; the other two chains use 44 with
    // their own coin numbers, 60 and 195.
    EXPECT_EQ(address_at(kAbandonAbout, Chain::Btc, "m/84'/0'/0'/0/0"),
              "bc1qcr8te4kr609gcawutmrza0j4xv80jy8z306fyu");
    EXPECT_EQ(address_at(kAbandonAbout, Chain::Btc, "m/84'/0'/0'/0/1"),
              "bc1qnjg0jd8228aq7egyzacy8cys3knf9xvrerkf9g");
    EXPECT_EQ(address_at(kAbandonAbout, Chain::Eth, "m/44'/60'/0'/0/0"),
              "0x9858EfFD232B4033E47d90003D41EC34EcaEda94");
    EXPECT_EQ(address_at(kAbandonAbout, Chain::Tron, "m/44'/195'/0'/0/0"),
              "TUEZSdKsoDHQMeZwihtdoBiN46zxhGWYdH");
}

TEST(FloatAddresses, Eip55ChecksumVectors) {
    for (const char* a : {"0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed",
                          "0xfB6916095ca1df60bB79Ce92cE3Ea74c37c5d359",
                          "0xdbF03B407c01E7cD3CBea99509d93f8DDDC8C6FB",
                          "0xD1220A0cf47c7B9Be7A2E6BA89F429762e7b9aDb"}) {
        // eip55 takes the 40 digits without "0x" and returns them with it, so the prefix is cut
        // here and put back for normalise_address below.
        std::string lower = std::string(a).substr(2);
        // The inner cast matters because std::tolower is undefined for negative values, which a
        // plain char can hold.
        for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_EQ(eip55(lower), a);
        // All-lower-case hex carries no checksum, so it is accepted and given the right capitals.
        // Once the case is mixed, the capitals are a checksum and must be correct.
        EXPECT_EQ(normalise_address(Chain::Eth, "0x" + lower).value(), a);
    }
    // One letter's case flipped breaks the checksum.
    EXPECT_FALSE(normalise_address(Chain::Eth, "0x5AAeb6053F3E94C9b9A09f33669435E7Ef1BeAed"));
}

TEST(FloatAddresses, NormaliseChecksEachChain) {
    struct Case {
        Chain chain;
        const char* in;
        const char* out;  // nullptr: refused
    };
    // Bech32 may be all upper case and comes back in lower case, but mixed case or a wrong last
    // letter is refused. Base58 is case-sensitive, so those addresses come back unchanged. The
    // Bitcoin address offered as a Tron one has a valid checksum but the wrong version byte, and
    // the first Ethereum row is one digit short at 39.
    const Case cases[] = {
        {Chain::Btc, "BC1QCR8TE4KR609GCAWUTMRZA0J4XV80JY8Z306FYU",
         "bc1qcr8te4kr609gcawutmrza0j4xv80jy8z306fyu"},
        {Chain::Btc, "bc1qcr8te4kr609gcawutmrza0j4xv80jy8z306fyv", nullptr},
        {Chain::Btc, "bc1qcr8te4kr609gcawutmrza0j4xv80jy8z306FYU", nullptr},
        {Chain::Btc, "1BvBMSEYstWetqTFn5Au4m4GFg7xJaNVN2", "1BvBMSEYstWetqTFn5Au4m4GFg7xJaNVN2"},
        {Chain::Btc, "3J98t1WpEZ73CNmQviecrnyiWrnqRhWNLy", "3J98t1WpEZ73CNmQviecrnyiWrnqRhWNLy"},
        {Chain::Btc, "1BvBMSEYstWetqTFn5Au4m4GFg7xJaNVN3", nullptr},
        {Chain::Tron, "TUEZSdKsoDHQMeZwihtdoBiN46zxhGWYdH", "TUEZSdKsoDHQMeZwihtdoBiN46zxhGWYdH"},
        {Chain::Tron, "1BvBMSEYstWetqTFn5Au4m4GFg7xJaNVN2", nullptr},
        {Chain::Eth, "0x9858effd232b4033e47d90003d41ec34ecaeda9", nullptr},
        {Chain::Eth, "", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        auto got = normalise_address(c.chain, c.in);
        // A null out means a refusal is expected. For the other rows the result is asserted before
        // it is dereferenced.
        if (c.out) {
            ASSERT_TRUE(got) << got.error();
            EXPECT_EQ(*got, c.out);
        } else {
            EXPECT_FALSE(got);
        }
    }
}

// Signatures made with the test mnemonic's keys, in each chain's wire form.
struct Signed {
    std::string address;
    // Base64 for Bitcoin, hex with a "0x" prefix for Ethereum and Tron.
    std::string signature;
};
// Derives the key, signs and returns the matching address, so the pair should verify together.
// Another account number gives an equally well-formed signature that belongs to a different
// address.
Signed sign_with(Chain chain, std::string_view message, std::uint32_t account = 0) {
    auto seed = mnemonic_to_seed(kAbandonAbout);
    const auto path = chain == Chain::Btc   ? btc_path(account)
                      : chain == Chain::Eth ? eth_path(account)
                                            : tron_path(account);
    auto key = derive_path(seed.view(), path).value();
    // The digest functions wrap the text in their chain's own prefix before hashing, so a
    // signature for one chain does not fit the same text on another.
    const auto digest = chain == Chain::Btc   ? bitcoin_message_digest(message)
                        : chain == Chain::Eth ? ethereum_message_digest(message)
                                              : tron_message_digest(message);
    auto sig = sign_digest(key.key.view(), digest).value();
    Signed out;
    if (chain == Chain::Btc) {
        out.address = btc_p2wpkh_address(public_key(key.key.view(), true).value());
        std::array<std::uint8_t, 65> raw{};
        // Bitcoin puts the header byte first, followed by 32 bytes of r and 32 of s. The base is
        // 27 plus 4 for a compressed key, so recovery id 0 gives 31 and id 1 gives 32.
        raw[0] = static_cast<std::uint8_t>(31 + sig.recovery_id);
        std::copy(sig.rs.begin(), sig.rs.end(), raw.begin() + 1);
        // The length macro counts the terminating zero: 65 bytes encode to 88 characters, so the
        // buffer has 89.
        std::string b64(sodium_base64_ENCODED_LEN(65, sodium_base64_VARIANT_ORIGINAL), '\0');
        sodium_bin2base64(b64.data(), b64.size(), raw.data(), raw.size(),
                          sodium_base64_VARIANT_ORIGINAL);
        // Cuts the string at the terminator. Otherwise the zero byte would stay part of the
        // signature text.
        b64.resize(b64.find('\0'));
        out.signature = b64;
    } else {
        auto pub = public_key(key.key.view(), false).value();
        out.address = chain == Chain::Eth ? eth_address(pub) : tron_address(pub);
        Bytes raw(sig.rs.begin(), sig.rs.end());
        // Here the recovery byte comes last, after r and s, as 27 plus the id.
        raw.push_back(static_cast<std::uint8_t>(27 + sig.recovery_id));
        out.signature = "0x" + to_hex(raw);
    }
    return out;
}

TEST(FloatMessageSignature, VerifiesEachChainAndRefusesForgeries) {
    const std::string message = "Brevant float allowlist\nchain:BTC\nnonce:abc";
    for (Chain chain : {Chain::Btc, Chain::Eth, Chain::Tron}) {
        SCOPED_TRACE(std::string(chain_name(chain)));
        const auto good = sign_with(chain, message);
        // The positive case comes first, so that the refusals below can be put down to the one
        // thing they change.
        EXPECT_TRUE(verify_message(chain, good.address, message, good.signature));
        // Wrong address (another account's), tampered message, mangled signature.
        const auto other = sign_with(chain, message, 1);
        // This signature is well formed, so the message must say that the address does not match
        // rather than that the signature is unreadable.
        EXPECT_EQ(verify_message(chain, other.address, message, good.signature).error(),
                  "The signature does not belong to this address.");
        EXPECT_FALSE(verify_message(chain, good.address, message + ".", good.signature));
        // For Bitcoin this removes the first base64 character; for the other chains it removes the
        // "0" of "0x", leaving text that starts with "x".
        EXPECT_FALSE(verify_message(chain, good.address, message, good.signature.substr(1)));
        EXPECT_FALSE(verify_message(chain, good.address, message, "not a signature"));
    }
}

TEST(FloatMessageSignature, AcceptsEthereumRecoveryIdsZeroAndOne) {
    const std::string message = "hello";
    auto good = sign_with(Chain::Eth, message);
    auto raw = from_hex(good.signature.substr(2)).value();
    // Byte 64 follows r and s. Subtracting 27 turns 27 or 28 into 0 or 1, the other form some
    // signers send.
    raw[64] = static_cast<std::uint8_t>(raw[64] - 27);
    EXPECT_TRUE(verify_message(Chain::Eth, good.address, message, "0x" + to_hex(raw)));
    // Lower-case address compares equal.
    std::string lower = good.address;
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_TRUE(verify_message(Chain::Eth, lower, message, good.signature));
}

// The personal_sign example published with web3.js (its documentation's sample key).
TEST(FloatMessageSignature, VerifiesAPublishedEthereumSignature) {
    // The digest is checked on its own first, so a wrong prefix or hash is told apart from a fault
    // in key recovery.
    EXPECT_EQ(to_hex(ethereum_message_digest("Some data")),
              "1da44b586eb0729ff70a73c326926f6ed5a25f5b056e7f47fbc6e58d86871655");
    // The last byte is 0x1c, or 28, which stands for recovery id 1.
    const std::string sig =
        "0xb91467e570a6466aa9e9876cbcd013baba02900b8979d43fe208a4a4f339f5fd6007e74cd82e037b800186"
        "422fc2da167c747ef045e5d18a5f5d4300f8e1a0291c";
    EXPECT_TRUE(
        verify_message(Chain::Eth, "0x2c7536E3605D9C16a7a3D7b1898e529396a65c23", "Some data", sig));
    // One letter changes case, which changes the digest, so the key recovered from it no longer
    // gives this address.
    EXPECT_FALSE(
        verify_message(Chain::Eth, "0x2c7536E3605D9C16a7a3D7b1898e529396a65c23", "Some datA", sig));
}

TEST(FloatSeedBox, OpensOnlyWithThePassphrase) {
    // Low cost, with 8 MiB of memory, keeps the key derivation fast in a test. The limits travel
    // inside the box, so open_seed needs no matching argument.
    const KdfLimits quick{1, 8 * 1024 * 1024};
    auto seed = mnemonic_to_seed(kAbandonAbout);
    auto box = seal_seed(seed.view(), "correct horse battery staple", quick).value();
    // 64 bytes of seed plus a 16-byte authentication tag.
    EXPECT_EQ(box.cipher.size(), 64u + 16u);
    auto opened = open_seed(box, "correct horse battery staple");
    ASSERT_TRUE(opened);
    EXPECT_EQ(to_hex(opened->view()), to_hex(seed.view()));
    EXPECT_EQ(open_seed(box, "wrong").error(), OpenError::WrongPassphrase);
    // Flipping one bit makes authentication fail. That cannot be told apart from a wrong key, so
    // the correct passphrase now reports WrongPassphrase as well.
    box.cipher[3] ^= 1;
    EXPECT_EQ(open_seed(box, "correct horse battery staple").error(), OpenError::WrongPassphrase);
    // Asks for 1 TiB of memory; the ull suffix is needed because shifting a 32-bit int by 40 is
    // undefined. Although the passphrase is wrong and the cipher altered too, the answer is
    // Damaged, so unacceptable limits take precedence.
    box.limits.mem_bytes = 1ull << 40;
    EXPECT_EQ(open_seed(box, "x").error(), OpenError::Damaged);
}

TEST(FloatProofMessage, ReadsBackAsTheWebUiReadsIt) {
    const auto text = compose_proof(Chain::Eth, "0xabc", "0xfloat", "n1", "2026-01-01T00:00:00Z");
    auto fields = parse_proof(text).value();
    // The chain goes in as an enum value and comes back as its text name.
    EXPECT_EQ(fields.chain, "ETH");
    EXPECT_EQ(fields.address, "0xabc");
    EXPECT_EQ(fields.float_id, "0xfloat");
    EXPECT_EQ(fields.nonce, "n1");
    // Rebuilds the proof with CRLF line ends and blank lines before and after it, as text may look
    // after passing through a form. The parser has to ignore these differences.
    std::string crlf = "\r\n\r\n";
    for (char c : text) {
        if (c == '\n')
            crlf += "\r\n";
        else
            crlf.push_back(c);
    }
    EXPECT_EQ(parse_proof(crlf + "\r\n\r\n")->nonce, "n1");
    std::string spaced = text;
    // Replaces the six characters of "chain:" with the same label and a space. Blank lines and
    // line ends are tolerated, but spacing inside a field is not.
    spaced.replace(spaced.find("chain:"), 6, "chain: ");
    EXPECT_FALSE(parse_proof(spaced));
    EXPECT_FALSE(parse_proof("Brevant float\nchain:BTC"));
}

}  // namespace
}  // namespace brevant::engine::float_wallet

namespace brevant::engine::float_wallet {
namespace {

TEST(FloatBalances, ReadTheNodesAnswersExactly) {
    // Funded minus spent is 150000000 - 1234500 = 148765500 satoshi. Divided by 10^8 that is
    // 1.48765500, and the trailing zeros are dropped. An empty mempool_stats object does no harm.
    EXPECT_EQ(esplora_balance(R"({"address":"bc1q","chain_stats":{"funded_txo_sum":150000000,)"
                              R"("spent_txo_sum":1234500},"mempool_stats":{}})")
                  .value(),
              "1.487655");
    // 0xde0b6b3a7640000 is 10^18 wei, exactly one ether. The next case is a single wei and needs
    // all 18 decimals, more than a double could keep for larger balances.
    EXPECT_EQ(eth_balance(R"({"jsonrpc":"2.0","id":1,"result":"0xde0b6b3a7640000"})").value(), "1");
    EXPECT_EQ(eth_balance(R"({"jsonrpc":"2.0","id":1,"result":"0x1"})").value(),
              "0.000000000000000001");
    // Tron counts in millionths, so 2500000 is 2.5.
    EXPECT_EQ(tron_balance(R"({"address":"T","balance":2500000})").value(), "2.5");
    // A node answers with an empty object for an account that has not been activated, so this
    // reads as zero and not as an error.
    EXPECT_EQ(tron_balance("{}").value(), "0");
    EXPECT_FALSE(esplora_balance("not json"));
    // More spent than funded would wrap around in unsigned arithmetic, so the answer is refused.
    EXPECT_FALSE(esplora_balance(R"({"chain_stats":{"funded_txo_sum":1,"spent_txo_sum":2}})"));
    EXPECT_FALSE(eth_balance(R"({"error":{"code":-32000}})"));
    // Seventy hex digits are 280 bits, more than the 256 an Ethereum balance can have.
    EXPECT_FALSE(eth_balance(R"({"result":"0x)" + std::string(70, 'f') + "\"}"));
    EXPECT_EQ(units_to_decimal("0", 8), "0");
    EXPECT_EQ(units_to_decimal("100000000", 8), "1");
}

}  // namespace
}  // namespace brevant::engine::float_wallet
