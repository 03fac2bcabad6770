/*
 * Checks that message frames are read from JSON with optional members filled in, refused when a
 * member has the wrong type, and written back with all members present.
 */
#include "hub/envelope.hpp"

#include <gtest/gtest.h>

namespace brevant::engine::hub {
namespace {

TEST(Envelope, ParsesTheUiFrames) {
    auto e = parse_envelope(R"({"Type":2,"From":"","Message":"","Key":""})");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->type, 2);
    EXPECT_EQ(e->key, "");
    auto minimal = parse_envelope(R"({"Type":1})");
    ASSERT_TRUE(minimal);
    EXPECT_EQ(minimal->message, "");
    // A missing key stays distinct from the empty key above, while a missing message simply
    // becomes empty text.
    EXPECT_FALSE(minimal->key);
}

TEST(Envelope, RefusesMalformedFrames) {
    for (const char* bad :
         {"", "not json", "[]", "{}", R"({"Type":"2"})", R"({"Type":-1})", R"({"Type":2.5})",
          R"({"Type":2,"Message":{}})", R"({"Type":2,"Key":3})"})
        EXPECT_FALSE(parse_envelope(bad)) << bad;
}

TEST(Envelope, SerializesEveryMember) {
    // The absent key is written as empty text.
    EXPECT_EQ(serialize_envelope({0, "Brevant", "line \"x\"", std::nullopt}),
              R"({"Type":0,"From":"Brevant","Message":"line \"x\"","Key":""})");
}

}  // namespace
}  // namespace brevant::engine::hub
