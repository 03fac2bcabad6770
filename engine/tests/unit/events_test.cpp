/*
 * Checks how event input from JSON bodies is turned into clean records or refused with a reason
 * code. Times come first, because an event's Happentime is expected in the same normalised form
 * that normalize_utc gives. The record tests then cover defaults, trimming, ranges and field
 * types, and each refusal is a ready HTTP answer whose body carries the code.
 */
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "events/event_records.hpp"
#include "events/event_time.hpp"

namespace brevant::engine::events {
namespace {

namespace json = boost::json;

TEST(EventTime, AcceptedFormsBecomeOneUtcText) {
    // Fractions of a second are cut off, missing seconds become 00, and text without a zone is
    // taken as UTC. An offset is subtracted: 01:30 at +02:00 is 23:30 on the day before, and 23:30
    // at -01:00 is 00:30 in the next year.
    const std::pair<const char*, const char*> cases[] = {
        {"2026-12-21T10:15:00Z", "2026-12-21T10:15:00Z"},
        {"2026-12-21T10:15:30.123Z", "2026-12-21T10:15:30Z"},
        {"2026-12-21T10:15", "2026-12-21T10:15:00Z"},
        {"2026-12-21 10:15:05", "2026-12-21T10:15:05Z"},
        {"2026-12-21T01:30:00+02:00", "2026-12-20T23:30:00Z"},
        {"2026-12-31T23:30:00-01:00", "2027-01-01T00:30:00Z"},
        {"2024-02-29T00:00:00Z", "2024-02-29T00:00:00Z"},
    };
    for (const auto& [in, out] : cases) {
        const auto got = normalize_utc(in);
        ASSERT_TRUE(got) << in;
        EXPECT_EQ(*got, out) << in;
    }
}

TEST(EventTime, AnythingElseIsRefused) {
    // The list mixes impossible dates (2023 has no February 29th) with near misses in form: a dot
    // without digits, an offset without its colon, a trailing space.
    for (const char* bad :
         {"", "2026-12-21", "2023-02-29T00:00:00Z", "2026-13-01T00:00Z", "2026-12-21T24:00Z",
          "2026-12-21T10:60Z", "2026-12-21T10:15:00.Z", "2026-12-21T10:15:00ZZ",
          "2026-12-21T10:15:00+0200", "21.12.2026 10:15", "2026-12-21T10:15:00 "})
        EXPECT_FALSE(normalize_utc(bad)) << bad;
}

// Test input must be a valid JSON object; json::parse and as_object throw on anything else.
json::object body(std::string_view text) {
    return json::parse(text).as_object();
}

TEST(EventInput, AnEventIsReadWithItsDefaults) {
    // The name is trimmed and the time loses its milliseconds; Typ, Importance and Raised are
    // absent and take their defaults.
    auto e = event_from(body(R"({"Name":" NFP ","Happentime":"2026-12-04T13:30:00.000Z"})"));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->name, "NFP");
    EXPECT_EQ(e->happentime, "2026-12-04T13:30:00Z");
    EXPECT_EQ(e->typ, kDefaultType);
    EXPECT_EQ(e->importance, 1);
    EXPECT_FALSE(e->raised);
}

TEST(EventInput, RefusalsNameTheirReason) {
    // A name of blanks counts as missing, importance runs from 1 to 3 as far as 0 and 4 are
    // refused, and a wrong JSON type has its own code, even for a required field.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"Happentime":"2026-12-04T13:30Z"})", "events.name"},
        {R"({"Name":"  ","Happentime":"2026-12-04T13:30Z"})", "events.name"},
        {R"({"Name":"a"})", "events.time"},
        {R"({"Name":"a","Happentime":"soon"})", "events.time"},
        {R"({"Name":"a","Happentime":"2026-12-04T13:30Z","Importance":4})", "events.importance"},
        {R"({"Name":"a","Happentime":"2026-12-04T13:30Z","Importance":0})", "events.importance"},
        {R"({"Name":"a","Happentime":"2026-12-04T13:30Z","Typ":"x"})", "events.field_type"},
        {R"({"Name":"a","Happentime":"2026-12-04T13:30Z","Raised":"yes"})", "events.field_type"},
        {R"({"Name":7,"Happentime":"2026-12-04T13:30Z"})", "events.field_type"},
    };
    for (const auto& [text, code] : cases) {
        auto e = event_from(body(text));
        ASSERT_FALSE(e) << text;
        EXPECT_NE(e.error().body.find(code), std::string::npos) << text << e.error().body;
        EXPECT_EQ(e.error().status, server::http::status::bad_request);
    }
}

TEST(EventInput, TypesNeedANameAndAColourOfTheFormRrggbb) {
    auto t = event_type_from(body(R"({"Name":"Earnings","Color":"#1f77b4","Retired":true})"));
    ASSERT_TRUE(t);
    EXPECT_EQ(t->color, "#1f77b4");
    EXPECT_TRUE(t->retired);
    EXPECT_FALSE(event_type_from(body(R"({"Name":"Earnings","Color":"red"})")));
    EXPECT_FALSE(event_type_from(body(R"({"Color":"#1f77b4"})")));
    // One character over the limit, the shortest name that must be refused.
    const std::string long_name(kMaxNameChars + 1, 'n');
    auto too_long = event_type_from(json::object{{"Name", long_name}});
    ASSERT_FALSE(too_long);
    EXPECT_NE(too_long.error().body.find("events.too_long"), std::string::npos);
}

}  // namespace
}  // namespace brevant::engine::events
