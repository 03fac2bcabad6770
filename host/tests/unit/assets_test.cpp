/*
 * Checks how an asset table turns request paths into files, decompresses them and labels them. A
 * fixture compresses a handful of small bodies with Brotli and builds tables from the results, so
 * lookup and serving run on known bytes. Other tests call content_type_for directly and compare
 * the content security policy, which is passed into each fixture table, with its full text.
 */
#include "shell/assets.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "base/config.hpp"

using namespace brevant;

namespace {

// A small table built the way the embedder builds the real one.
class Fixture {
  public:
    // Compresses each body and records its path and uncompressed length. The std::map parameter
    // yields its keys in ascending order, so the table's entries come out sorted by path.
    explicit Fixture(std::map<std::string, std::string> files) {
        for (auto& [path, body] : files) {
            // size goes in as the buffer's capacity and comes back as the compressed length, which
            // is why the buffer is resized twice.
            std::size_t size = BrotliEncoderMaxCompressedSize(body.size()) + 16;
            auto& packed = packed_[path];
            packed.resize(size);
            BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, body.size(),
                                  reinterpret_cast<const uint8_t*>(body.data()), &size,
                                  packed.data());
            // Cuts off the unused tail, so the stored bytes end where the Brotli stream ends.
            packed.resize(size);
            paths_.push_back(path);
            sizes_.push_back(body.size());
        }
    }
    // Entries are built from pointers into packed_, which nothing changes after the constructor,
    // so they stay valid as long as the fixture lives.
    AssetTable table() const {
        std::vector<EmbeddedFile> files;
        for (std::size_t i = 0; i < paths_.size(); ++i) {
            const auto& packed = packed_.at(paths_[i]);
            files.push_back({paths_[i], {packed.data(), packed.size()}, sizes_[i]});
        }
        return AssetTable(std::move(files), config::content_security_policy());
    }

  private:
    std::map<std::string, std::vector<unsigned char>> packed_;
    // paths_ and sizes_ run in step by index, while packed_ is looked up by path.
    std::vector<std::string> paths_;
    std::vector<std::size_t> sizes_;
};

const Fixture kUi({{"/index.html", "<!doctype html><title>start</title>"},
                   {"/main-UJC23ILI.js", "console.log(1)"},
                   {"/about.html", "<html>about</html>"},
                   {"/docs/index.html", "<html>docs</html>"},
                   {"/assets/i18n/de.json", "{}"},
                   {"/media/logo.png", "\x89PNG...."}});

}  // namespace

// An exact key wins, after the query and fragment are cut off. "/docs" is no key and neither is
// "/docs.html", so "/docs/index.html" answers; a path that matches nothing gets the start page.
TEST(AssetLookup, FollowsTheFallbackOrder) {
    const AssetTable table = kUi.table();
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "/index.html"},
        {"/", "/index.html"},
        {"/main-UJC23ILI.js", "/main-UJC23ILI.js"},
        {"/main-UJC23ILI.js?v=3#x", "/main-UJC23ILI.js"},
        {"/about", "/about.html"},
        {"/docs", "/docs/index.html"},
        {"/docs/", "/index.html"},  // "/docs/" + "/index.html" is no key either
        {"/no/such/file.js", "/index.html"},
        {"/assets/i18n/de.json", "/assets/i18n/de.json"},
    };
    for (const auto& [request, expected] : cases) {
        // Stops the test on an empty result, which the next line would otherwise dereference.
        ASSERT_TRUE(table.resolve(request)) << request;
        EXPECT_EQ(*table.resolve(request), expected) << request;
    }
}

TEST(AssetServing, DecompressesAndAddsThePolicyToHtmlOnly) {
    const AssetTable table = kUi.table();
    // No file matches this route, so the start page is served and must carry the policy, while the
    // script below must not.
    auto start = table.serve("/unknown/route");
    ASSERT_TRUE(start);
    EXPECT_EQ(start->body, "<!doctype html><title>start</title>");
    EXPECT_EQ(start->content_type, "text/html;charset=utf-8");
    ASSERT_TRUE(start->content_security_policy);
    EXPECT_EQ(*start->content_security_policy, config::content_security_policy());

    auto script = table.serve("/main-UJC23ILI.js");
    ASSERT_TRUE(script);
    EXPECT_EQ(script->body, "console.log(1)");
    EXPECT_FALSE(script->content_security_policy);
}

// Without "/index.html" the last fallback fails too, so lookup and serving both come back
// empty-handed.
TEST(AssetServing, TableWithoutStartPageAnswersAnError) {
    const AssetTable empty({}, "");
    EXPECT_FALSE(empty.resolve("/"));
    EXPECT_FALSE(empty.serve("/"));
}

TEST(ContentTypes, FromTheNameThenFromTheBytes) {
    // Rows with an empty body show that a known extension is enough, in either letter case. Names
    // without one are judged by their bytes. The binary row passes its length, 3, because a C
    // string starting with a zero byte would be read as empty.
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"/index.html", "", "text/html;charset=utf-8"},
        {"/chunk-C8iJns0C.js", "", "text/javascript;charset=utf-8"},
        {"/styles.CSS", "", "text/css;charset=utf-8"},
        {"/assets/i18n/ar.json", "", "application/json;charset=utf-8"},
        {"/media/logo.svg", "", "image/svg+xml;charset=utf-8"},
        {"/media/font.woff2", "", "font/woff2"},
        {"/favicon.ico", "", "image/x-icon"},
        {"/media/noext", "\x89PNG\r\n", "image/png"},
        {"/media/noext", "<!DOCTYPE html><p>", "text/html"},
        {"/media/noext", std::string("\x00\x01\x02", 3), "application/octet-stream"},
        {"/LICENSE", "plain words", "text/plain"},
    };
    for (const auto& [path, body, expected] : cases)
        EXPECT_EQ(content_type_for(path, body), expected) << path;
}

// Compares the whole text, so a reordered directive, a changed source or a lost separator fails
// here.
TEST(ContentSecurityPolicy, DirectivesInOrderWithTheAssetOrigin) {
    EXPECT_EQ(config::content_security_policy(),
              "default-src 'self' brevant://app; "
              "script-src 'self' 'unsafe-eval' 'unsafe-inline'; "
              "style-src 'self' 'unsafe-inline' https: data:; "
              "font-src 'self' https: data:; "
              "img-src 'self' https: data: blob:; "
              "connect-src 'self' brevant://app http://127.0.0.1:2020 ws://127.0.0.1:2020 "
              "ws://127.0.0.1:2021 http://localhost:8100 http://localhost:2020");
}
