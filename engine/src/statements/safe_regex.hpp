#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevant::engine::statements {

// Limits that keep a user's pattern cheap on any text: matching time grows with
// pattern size × text length and never more (no backtracking).
constexpr std::size_t kMaxPatternLength = 256;
constexpr std::size_t kMaxProgramSize = 4096;
constexpr std::size_t kMaxSubjectLength = 1024;  // code points looked at in a text

// A regular expression matched by simulating all alternatives at once. It reads the common
// syntax: literals, '.', classes with ranges and \d \w \s, anchors ^ $ \b, groups, (?:...),
// alternation, * + ? {n} {n,} {n,m} (lazy forms accepted). Back references and look-around,
// which need backtracking, are refused.
class SafeRegex {
  public:
    static std::expected<SafeRegex, std::string> compile(std::string_view pattern,
                                                         bool ignore_case = true);

    // Whether the pattern matches anywhere in the first kMaxSubjectLength code points.
    bool search(std::string_view text) const;
    bool search(const std::u32string& code_points) const;

    struct Range {
        char32_t from, to;
    };
    struct CharClass {
        std::vector<Range> ranges;
        bool negated = false;
    };
    enum class Op : std::uint8_t {
        Char,
        Any,
        Class,
        Split,
        Jump,
        Match,
        LineStart,
        LineEnd,
        WordBoundary,
        NotWordBoundary
    };
    struct Instruction {
        Op op;
        char32_t ch = 0;
        int x = 0, y = 0;  // jump targets, or the class index in x
    };

  private:
    SafeRegex() = default;
    bool class_matches(const CharClass& cls, char32_t c) const;

    std::vector<Instruction> program_;
    std::vector<CharClass> classes_;
    bool ignore_case_ = true;
    bool anchored_ = false;  // starts with ^: matches begin at the start or after a line break
    std::optional<char32_t> first_char_;  // every match begins with this (folded) character
};

}  // namespace brevant::engine::statements
