// The engine's start-up line protocol, how raw output becomes lines, and the restart delays.
#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "base/text.hpp"
#include "engine_link/output_lines.hpp"
#include "supervisor/settings.hpp"

namespace brevant {
namespace {

using namespace std::chrono_literals;

// One row of the parser table. An expected value of nullopt means the line is not recognised. The
// name also ends up in the gtest test name, so it must be unique in the table and hold only
// letters, digits and underscores.
struct ProtocolCase {
    const char* name;
    std::string line;
    std::optional<contract::StartupLine> expected;
    // Test names show the case's name rather than its bytes.
    friend void PrintTo(const ProtocolCase& c, std::ostream* os) { *os << c.name; }
};

class ProtocolLineTable : public ::testing::TestWithParam<ProtocolCase> {};

// Comparing whole optionals checks at once whether the line was recognised, which kind it is and
// what it carries. The line itself is printed because PrintTo gives only the case's name.
TEST_P(ProtocolLineTable, Recognises) {
    EXPECT_EQ(contract::parse_startup_line(GetParam().line), GetParam().expected)
        << GetParam().line;
}

// Blanks around the ready word are dropped, Unicode ones included, but a second word makes the
// line unknown. A phase name is trimmed at its ends and keeps inner blanks, so "open vault"
// survives. A port may carry a plus sign and must fit 16 bits: 65535 passes, while 70000, -1, an
// empty value and 2020x give nullopt.
INSTANTIATE_TEST_SUITE_P(
    Lines, ProtocolLineTable,
    ::testing::Values(
        ProtocolCase{"Ready", "BREVANT_READY", contract::ReadyLine{}},
        ProtocolCase{"ReadyWithBlanksAfter", "BREVANT_READY  ", contract::ReadyLine{}},
        ProtocolCase{"ReadyWithBlanksBefore", "  BREVANT_READY", contract::ReadyLine{}},
        ProtocolCase{"ReadyWithUnicodeBlank", "BREVANT_READY\u00a0\u3000", contract::ReadyLine{}},
        ProtocolCase{"ReadyWithASecondWord", "BREVANT_READY now", std::nullopt},
        ProtocolCase{"ReadyLowerCase", "brevant_ready", std::nullopt},
        ProtocolCase{"Phase", "BREVANT_PHASE migrating-vault",
                     contract::PhaseLine{"migrating-vault"}},
        ProtocolCase{"PhaseWithBlanksAroundTheName", "BREVANT_PHASE   init ",
                     contract::PhaseLine{"init"}},
        ProtocolCase{"PhaseWithOnlyBlanks", "BREVANT_PHASE    ", std::nullopt},
        ProtocolCase{"PhaseWithoutItsSpace", "BREVANT_PHASEinit", std::nullopt},
        ProtocolCase{"PhaseWithTwoWords", "BREVANT_PHASE open vault",
                     contract::PhaseLine{"open vault"}},
        ProtocolCase{"Listening2020", "BREVANT_LISTENING port=2020", contract::ListeningLine{2020}},
        ProtocolCase{"ListeningWithPlus", "BREVANT_LISTENING port=+2020",
                     contract::ListeningLine{2020}},
        ProtocolCase{"ListeningHighestPort", "BREVANT_LISTENING port=65535",
                     contract::ListeningLine{65535}},
        ProtocolCase{"Listening70000", "BREVANT_LISTENING port=70000", std::nullopt},
        ProtocolCase{"ListeningMinusOne", "BREVANT_LISTENING port=-1", std::nullopt},
        ProtocolCase{"ListeningWithoutPortKey", "BREVANT_LISTENING 2020", std::nullopt},
        ProtocolCase{"ListeningEmptyPort", "BREVANT_LISTENING port=", std::nullopt},
        ProtocolCase{"ListeningTrailingText", "BREVANT_LISTENING port=2020x", std::nullopt},
        ProtocolCase{"Unknown", "BREVANT_SOMETHING", std::nullopt},
        ProtocolCase{"Empty", "", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// One row of the reader table: the chunks stand for separate reads, whose borders need not match
// line borders. The same name rules hold as for ProtocolCase.
struct ReaderCase {
    const char* name;
    std::vector<std::string> chunks;
    std::vector<std::string> lines;       // as logged
    std::vector<std::string> candidates;  // as passed to the supervisor
    // Test names show the case's name rather than its bytes.
    friend void PrintTo(const ReaderCase& c, std::ostream* os) { *os << c.name; }
};

class OutputReaderTable : public ::testing::TestWithParam<ReaderCase> {};

// Runs the chunks through splitter, cleaner and filter in that order and records both results, so
// a row shows what is logged and what goes on to the supervisor.
TEST_P(OutputReaderTable, SplitsCleansAndFilters) {
    std::vector<std::string> lines, candidates;
    const auto on_raw = [&](std::string_view raw) {
        std::string line = clean_output_line(raw);
        // The filter looks at the cleaned line, not the raw one. The candidate has to be copied
        // here, before the next statement moves the line away.
        if (is_protocol_candidate(line)) candidates.push_back(line);
        lines.push_back(std::move(line));
    };
    OutputLineSplitter splitter;
    // One splitter serves all chunks of a row, because it has to carry an unfinished line from one
    // feed to the next.
    for (const auto& chunk : GetParam().chunks) splitter.feed(chunk, on_raw);
    // Hands over a last line that had no line feed. When the output already ended in one, no extra
    // empty line may appear, as the CrLfIsTrimmed row shows.
    splitter.finish(on_raw);
    EXPECT_EQ(lines, GetParam().lines);
    EXPECT_EQ(candidates, GetParam().candidates);
}

// The filter is stricter than the parser at the start of a line: two leading blanks keep a ready
// line from being a candidate, though parse_startup_line would accept it. In the split row the CR
// ends one read and the LF starts the next, and the CR must still go. In the NUL row, 6 bytes in
// become 7 out: the line feed is dropped and the one invalid byte turns into the three bytes of
// U+FFFD.
INSTANTIATE_TEST_SUITE_P(
    Output, OutputReaderTable,
    ::testing::Values(
        ReaderCase{"CrLfIsTrimmed", {"BREVANT_READY\r\n"}, {"BREVANT_READY"}, {"BREVANT_READY"}},
        ReaderCase{"SeveralCarriageReturns",
                   {"BREVANT_PHASE init\r\r\n"},
                   {"BREVANT_PHASE init"},
                   {"BREVANT_PHASE init"}},
        ReaderCase{"LeadingBlanksAreNotPassedOn", {"  BREVANT_READY\n"}, {"  BREVANT_READY"}, {}},
        ReaderCase{"TrailingBlanksArePassedOn",
                   {"BREVANT_READY  \n"},
                   {"BREVANT_READY  "},
                   {"BREVANT_READY  "}},
        ReaderCase{"OtherLinesOnlyLogged", {"Now listening\n\n"}, {"Now listening", ""}, {}},
        ReaderCase{"PrefixAloneIsACandidate", {"BREVANT_\n"}, {"BREVANT_"}, {"BREVANT_"}},
        ReaderCase{"ShorterThanThePrefix", {"BREVANT\n"}, {"BREVANT"}, {}},
        ReaderCase{"InvalidUtf8Replaced", {"caf\xe9 \xff\n"}, {"caf\uFFFD \uFFFD"}, {}},
        ReaderCase{"NulBytesAreTextAndStay",
                   {std::string("a\0b\xff\0\n", 6)},
                   {std::string("a\0b\uFFFD\0", 7)},
                   {}},
        ReaderCase{"LineSplitAcrossReads",
                   {"BREVANT_RE", "ADY\r", "\nnext"},
                   {"BREVANT_READY", "next"},
                   {"BREVANT_READY"}},
        ReaderCase{"LastLineWithoutLineFeed",
                   {"BREVANT_PHASE init"},
                   {"BREVANT_PHASE init"},
                   {"BREVANT_PHASE init"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The second argument counts doublings of the 2s base, so 0 gives the base itself. The huge counts
// make sure that the arithmetic ends at the cap instead of wrapping round to a short delay.
TEST(RestartDelay, DoublesFromTheBaseUpToTheCap) {
    const SupervisorSettings defaults;
    EXPECT_EQ(restart_delay(defaults, 0), 2s);
    EXPECT_EQ(restart_delay(defaults, 1), 4s);
    EXPECT_EQ(restart_delay(defaults, 2), 8s);
    EXPECT_EQ(restart_delay(defaults, 3), 16s);
    // Four doublings of 2s would give 32s, the first value past the 30s cap.
    EXPECT_EQ(restart_delay(defaults, 4), 30s);
    EXPECT_EQ(restart_delay(defaults, 31), 30s);
    EXPECT_EQ(restart_delay(defaults, 32),
              30s);  // multiplier saturates, product overflows: the cap
    EXPECT_EQ(restart_delay(defaults, 4000000000u), 30s);
}

// The unit follows the duration's own type, not its size: 500ms is not rewritten as a fraction of
// a second.
TEST(CompactDuration, WritesTheUnitRightAfterTheNumber) {
    EXPECT_EQ(text::compact_duration(5s), "5s");
    EXPECT_EQ(text::compact_duration(8s), "8s");
    EXPECT_EQ(text::compact_duration(500ms), "500ms");
    EXPECT_EQ(text::compact_duration(250us), "250us");
}

// Durations shrink by the factor, as in 500ms / 20 = 25ms or 8s / 20 = 400ms. The counts must stay
// out of it, since 3 / 20 in whole numbers would be 0.
TEST(SupervisorSettings, ScaledDownDividesEveryDurationAndKeepsTheCounts) {
    const SupervisorSettings s = SupervisorSettings{}.scaled_down(20);
    EXPECT_EQ(s.watchdog_period, 25ms);
    EXPECT_EQ(s.stall_limit, 3s);
    EXPECT_EQ(s.stop_wait, 400ms);
    EXPECT_EQ(s.restart_budget, 3u);
    EXPECT_EQ(s.health_failure_threshold, 3u);
}

}  // namespace
}  // namespace brevant
