/*
 * Gives the statement readers their common ground: dates checked before they are built, byte
 * offsets turned into line numbers, ASCII text clean-up that ignores the locale, and the wording
 * of skipped lines and refused files. A skipped line passes as a Reason through
 * ParsedStatement::skip into a LineProblem, from which problem_text makes the sentence.
 */
#include "statements/statement.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace brevant::engine::statements {

std::string_view format_name(StatementFormat format) {
    switch (format) {
        case StatementFormat::Delimited:
            return "CSV";
        case StatementFormat::Ofx:
            return "OFX";
        case StatementFormat::Qfx:
            return "QFX";
        case StatementFormat::Qif:
            return "QIF";
        case StatementFormat::Camt053:
            return "CAMT.053";
        case StatementFormat::Mt940:
            return "MT940";
    }
    return "CSV";
}

std::string problem_text(const LineProblem& problem) {
    if (problem.line == 0) return problem.reason;
    return fmt::format("Line {}: {}", problem.line, problem.reason);
}

Reason amount_not_a_number(std::string_view amount) {
    return {fmt::format("the amount \"{}\" is not a number", amount),
            "import.skip.amount",
            {{"amount", amount}}};
}

void ParsedStatement::skip(std::size_t line, Reason why) {
    ++rows_skipped;
    // Past the cap the reason is dropped but still counted: 250 skipped lines leave 200 problems
    // and rows_skipped at 250.
    if (problems.size() < kMaxProblemsKept) problems.emplace_back(line, std::move(why));
}

Refusal file_too_large() {
    // The 10 stands for kMaxStatementBytes in units of 1024 * 1024 bytes; the sentence, this value
    // and the constant have to change together.
    return {"The file is larger than 10 MB.", "import.unreadable.too_large", {{"size", 10}}};
}

Refusal could_not_read() {
    return {"The file could not be read.", "import.unreadable.failed", {}};
}

std::string iso_date(CalendarDate date) {
    return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(date.year()),
                       static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
}

std::optional<CalendarDate> make_date(int year, int month, int day) {
    // The ranges are checked while the values are still signed ints: a negative would wrap in the
    // casts below, and chrono leaves months and days above 255 unspecified.
    if (year < 1900 || year > 2200 || month < 1 || month > 12 || day < 1 || day > 31)
        return std::nullopt;
    CalendarDate d{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                   std::chrono::day{static_cast<unsigned>(day)}};
    // Catches what the ranges let through, such as day 31 of April or 29 February outside a leap
    // year.
    if (!d.ok()) return std::nullopt;
    return d;
}

LineIndex::LineIndex(std::string_view text) {
    starts_.push_back(0);
    for (std::size_t k = 0; k < text.size(); ++k) {
        // Starts are added in ascending order, which the binary search in line_at relies on.
        if (text[k] == '\n') starts_.push_back(k + 1);
    }
}

std::size_t LineIndex::line_at(std::ptrdiff_t offset) const {
    if (offset < 0) return 0;
    auto it = std::upper_bound(starts_.begin(), starts_.end(), static_cast<std::size_t>(offset));
    return static_cast<std::size_t>(it - starts_.begin());
}

std::string_view trim(std::string_view s) {
    auto blank = [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
    };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    // C2 A0 is the no-break space in UTF-8. Trimming starts over after each one, since ordinary
    // blanks may lie behind it.
    if (s.starts_with("\xC2\xA0")) return trim(s.substr(2));
    if (s.ends_with("\xC2\xA0")) return trim(s.substr(0, s.size() - 2));
    return s;
}

std::string collapse_blanks(std::string_view s) {
    s = trim(s);
    // Most texts have nothing to collapse: single spaces only, taken whole.
    const auto is_blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    // Length of the part that can be copied as it is: a space passes when a non-blank follows, any
    // other blank stops the scan. "a b  c" stops at 3, before the double space.
    std::size_t plain = 0;
    while (plain < s.size() && (s[plain] != ' ' ? !is_blank(s[plain])
                                                : plain + 1 < s.size() && !is_blank(s[plain + 1])))
        ++plain;
    if (plain == s.size()) return std::string(s);
    std::string out;
    out.reserve(s.size());
    out.append(s.data(), plain);
    s.remove_prefix(plain);
    bool blank = false;
    for (char c : s) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            blank = true;
            continue;
        }
        // A run of blanks is written when the next character arrives, so it becomes one space.
        if (blank && !out.empty()) out += ' ';
        blank = false;
        out += c;
    }
    return out;
}

// Folds A to Z and compares other bytes exactly, so accented capitals differ from their small
// letters; same_text_ignoring_case handles those.
bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

std::string ascii_upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

}  // namespace brevant::engine::statements
