// The pure rules applied to every request: address parsing, Host and Origin checks.
#include <gtest/gtest.h>

#include "server/guard.hpp"
#include "server/url.hpp"

namespace brevant::engine::server {
namespace {

// Both %20 and + become a space in the query, and a name without an equals sign gets an empty
// value. A cut-off or non-hex escape refuses the whole address, as does an encoded zero byte,
// which would end the text early in C functions.
TEST(Target, DecodesPathAndQuery) {
    auto t = parse_target("/api/config/features?buildType=desk%20top&x=a+b&flag");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->path, "/api/config/features");
    EXPECT_EQ(t->query.at("buildType"), "desk top");
    EXPECT_EQ(t->query.at("x"), "a b");
    EXPECT_EQ(t->query.at("flag"), "");
    for (const char* bad : {"", "api/x", "/a%2", "/a%zz", "/a%00b", "/a?x=%0"})
        EXPECT_FALSE(parse_target(bad)) << bad;
}

// The whole value has to match, port included, so a longer name that merely starts with an
// accepted one fails.
TEST(Guard, OnlyTheLoopbackNamesWithThePortAreAccepted) {
    for (const char* ok : {"127.0.0.1:2020", "localhost:2020", "LOCALHOST:2020"})
        EXPECT_TRUE(host_allowed(ok)) << ok;
    for (const char* bad :
         {"", "127.0.0.1", "evil.example:2020", "127.0.0.1:2021", "localhost:2020.evil"})
        EXPECT_FALSE(host_allowed(bad)) << bad;
}

// The dev flag admits port 4200 and nothing else. Browsers send "null" for pages without an origin
// of their own, which is not the same as sending no header.
TEST(Guard, OriginsOfTheUiAreAllowedOthersRefused) {
    struct Case {
        const char* origin;
        bool dev;
        OriginVerdict verdict;
    };
    const Case cases[] = {
        {"", false, OriginVerdict::Absent},
        {"brevant://app", false, OriginVerdict::Allowed},
        {"http://127.0.0.1:2020", false, OriginVerdict::Allowed},
        {"http://localhost:2020", false, OriginVerdict::Allowed},
        {"http://localhost:4200", true, OriginVerdict::Allowed},
        {"http://localhost:4200", false, OriginVerdict::Refused},
        {"https://evil.example", true, OriginVerdict::Refused},
        {"null", true, OriginVerdict::Refused},
        {"http://127.0.0.1:2020.evil.example", true, OriginVerdict::Refused},
    };
    for (const auto& c : cases) EXPECT_EQ(check_origin(c.origin, c.dev), c.verdict) << c.origin;
}

}  // namespace
}  // namespace brevant::engine::server
