/*
 * Checks verify_package against keys and signatures that the minisign program makes during the
 * test. Each test gets a private folder with a package and two key pairs, release and other.
 * Signatures and public keys are passed as base64 of the complete minisign files, which base64_of
 * produces. A package is accepted only if the signature fits the key, the bytes and the trusted
 * comment, and that comment names the expected version.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sodium.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "test_files.hpp"
#include "update/signature.hpp"

namespace fs = std::filesystem;
using namespace brevant::update;

namespace {

// The length macro counts the terminating NUL, so the buffer starts one character longer than the
// text. Empty input gives an empty string.
std::string base64_of(const std::string& s) {
    std::string out(sodium_base64_ENCODED_LEN(s.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(s.data()),
                      s.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating NUL
    return out;
}

// Real minisign keys and signatures, made with the minisign program in a private folder.
class MinisignFixture : public ::testing::Test {
  protected:
    fs::path dir = fs::temp_directory_path() /
                   fmt::format("brevant-sig-test-{}-{}", ::getpid(),
                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::string package = "a package of bytes\n";

    void SetUp() override {
        fs::remove_all(dir);
        fs::create_directories(dir);
        std::ofstream(dir / "package.tar.gz", std::ios::binary) << package;
        make_key("release");
        make_key("other");
    }
    void TearDown() override { fs::remove_all(dir); }

    // The -W option makes a key without a password; otherwise minisign would ask for one and the
    // test could not run unattended.
    void make_key(const std::string& name) {
        run(fmt::format("minisign -G -W -p {0}.pub -s {0}.key", name));
    }
    // Runs the command inside the private folder, so the file names in it can be short and
    // relative. A failed ASSERT leaves only this function; the caller goes on with the failure
    // recorded.
    void run(const std::string& command) {
        const std::string line =
            fmt::format("cd '{}' && {} >/dev/null 2>&1", dir.string(), command);
        ASSERT_EQ(std::system(line.c_str()), 0) << line;
    }
    std::string public_key(const std::string& name) {
        return base64_of(read_text(dir / (name + ".pub")));
    }
    // Signs the package; `legacy` makes the unhashed form.
    std::string sign(const std::string& key, const std::string& trusted_comment,
                     bool legacy = false) {
        // Every call writes the same package.sig, so the file on disk belongs to the latest
        // signature. Earlier ones live on only in the returned strings.
        run(fmt::format("minisign -S {} -s {}.key -m package.tar.gz -t '{}' -x package.sig",
                        legacy ? "-l" : "", key, trusted_comment));
        return base64_of(read_text(dir / "package.sig"));
    }
    // A view of the package member, not a copy: it is valid only while the fixture lives and the
    // string is unchanged.
    std::span<const std::uint8_t> bytes() const {
        return {reinterpret_cast<const std::uint8_t*>(package.data()), package.size()};
    }
};

}  // namespace

// The version is found among other fields of the trusted comment as well as alone. Both the hashed
// and the legacy signature form are accepted.
TEST_F(MinisignFixture, AcceptsAPackageSignedByTheReleaseKey) {
    EXPECT_TRUE(verify_package(bytes(),
                               sign("release", "timestamp:1 version:1.0.128 file:b.tar.gz"),
                               public_key("release"), "1.0.128"));
    EXPECT_TRUE(verify_package(bytes(), sign("release", "version:1.0.128", true),
                               public_key("release"), "1.0.128"));
}

TEST_F(MinisignFixture, RefusesWhatDoesNotVerify) {
    const std::string good = sign("release", "version:1.0.128");
    const std::string other_key = sign("other", "version:1.0.128");
    const std::string other_version = sign("release", "version:1.0.129");
    // Must stay the last signature made before package.sig is read back, because the edit below
    // looks for this comment's timestamp.
    const std::string no_version = sign("release", "timestamp:12345 file:package.tar.gz");

    // The same signature file with its trusted comment edited: the global signature breaks.
    std::string edited = read_text(dir / "package.sig");
    // Both texts are 15 characters long, so the edited file differs in the comment text alone.
    edited.replace(edited.find("timestamp:12345"), 15, "version:1.0.128");

    // A named string, because the span below only points at its bytes and the table uses them
    // until the loop ends.
    const std::string tampered_package = package + "x";
    const std::span<const std::uint8_t> tampered(
        reinterpret_cast<const std::uint8_t*>(tampered_package.data()), tampered_package.size());
    // Each row starts from a valid combination and spoils one part of it. The reason then shows
    // that the refusal comes from that part and not from some other check.
    struct Case {
        std::string name;
        std::span<const std::uint8_t> package;
        std::string signature;
        std::string key;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"another key", bytes(), other_key, public_key("release"),
         "the signature was made with another key"},
        {"another version", bytes(), other_version, public_key("release"),
         "the signature is for version 1.0.129, the release is 1.0.128"},
        {"no version", bytes(), no_version, public_key("release"),
         "the trusted comment names no version"},
        {"edited comment", bytes(), base64_of(edited), public_key("release"),
         "the trusted comment does not match its signature"},
        {"changed package", tampered, good, public_key("release"),
         "the signature does not match the package"},
        {"signature not base64", bytes(), "@@not base64@@", public_key("release"),
         "the signature is not valid base64"},
        {"signature not minisign", bytes(), base64_of("hello\n"), public_key("release"),
         "the signature is not a minisign signature file"},
        {"corrupted signature line", bytes(),
         base64_of("untrusted comment: x\nRUQ=\ntrusted comment: version:1.0.128\nAAAA\n"),
         public_key("release"), "the signature line is not a minisign Ed25519 signature"},
        {"broken public key", bytes(), good, "AAAA",
         "the public key is not a minisign public key file"},
        {"empty public key", bytes(), good, "", "the public key is not a minisign public key file"},
    };
    // The expected version is 1.0.128 for all rows, so the row signed for 1.0.129 fails even
    // though its key and package are right.
    for (const auto& c : cases) {
        const auto result = verify_package(c.package, c.signature, c.key, "1.0.128");
        ASSERT_FALSE(result) << c.name;
        EXPECT_TRUE(result.error().starts_with(c.reason)) << c.name << ": " << result.error();
    }
}
