#pragma once

#include <boost/json/object.hpp>
#include <chrono>
#include <concepts>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "statements/money.hpp"

namespace brevant::engine::statements {

// Statements larger than this are refused before any parsing.
constexpr std::size_t kMaxStatementBytes = 10'485'760;
// Reasons kept per file; the count of skipped lines goes on beyond it.
constexpr std::size_t kMaxProblemsKept = 200;

using CalendarDate = std::chrono::year_month_day;

enum class StatementFormat { Delimited, Ofx, Qfx, Qif, Camt053, Mt940 };

// The wire name of a format ("CSV" for delimited text).
std::string_view format_name(StatementFormat format);

struct StatementRow {
    std::string bank_id;  // the bank's own transaction id, empty when the file has none
    CalendarDate booked_on{};
    Decimal amount;  // negative for money out
    std::string currency;
    std::string payee;
    std::string memo;
    std::string account;   // the statement's account, when the file names it
    std::size_t line = 0;  // where the row starts in the file, from 1
};

// Why a line was left out: the English sentence, and a stable code with the values it names
// (quoted as the file has them), so the screen can say it in the user's language.
struct Reason {
    std::string text;
    std::string code;
    boost::json::object params;
};

struct LineProblem {
    LineProblem() = default;
    LineProblem(std::size_t line, std::string reason, std::string code = {},
                boost::json::object params = {})
        : line(line), reason(std::move(reason)), code(std::move(code)), params(std::move(params)) {}
    LineProblem(std::size_t line, Reason why)
        : LineProblem(line, std::move(why.text), std::move(why.code), std::move(why.params)) {}

    std::size_t line = 0;  // 0 when the problem is not tied to one line
    std::string reason;
    std::string code;  // empty for readers that give the sentence only
    boost::json::object params;
};

// "Line 12: the amount "x" is not a number" — the text the preview lists.
std::string problem_text(const LineProblem& problem);

// The reasons every reader gives for a line it cannot book.
Reason amount_not_a_number(std::string_view amount);

// A statement's booked balances as the file states them, for checking its movements.
struct StatementBalances {
    std::string account;
    std::string currency;
    std::optional<Decimal> opening;
    std::optional<Decimal> closing;
};

struct ParsedStatement {
    StatementFormat format = StatementFormat::Delimited;
    std::vector<std::string> headers;  // delimited text: column titles or the first row
    std::vector<StatementRow> rows;
    std::vector<LineProblem> problems;  // the first kMaxProblemsKept
    std::size_t rows_skipped = 0;
    std::size_t statements = 0;               // statements (accounts or periods) found in the file
    std::vector<StatementBalances> balances;  // one per statement where the format states them

    void skip(std::size_t line, Reason why);
    // The same for readers of long files, where every line may miss: the reason is only made
    // while it is still kept.
    template <std::invocable Make>
    void skip(std::size_t line, Make&& make) {
        if (problems.size() < kMaxProblemsKept) return skip(line, std::forward<Make>(make)());
        ++rows_skipped;
    }
};

// A whole file refused (not a statement, too large, truncated) carries the sentence why, with
// its code and values like a skipped line's reason.
using Refusal = Reason;
using ParseResult = std::expected<ParsedStatement, Refusal>;

// The refusal of a file larger than kMaxStatementBytes.
Refusal file_too_large();
Refusal could_not_read();

std::string iso_date(CalendarDate date);
std::optional<CalendarDate> make_date(int year, int month, int day);

// Line numbers of byte offsets (XML parsers report offsets; messages name lines).
class LineIndex {
  public:
    explicit LineIndex(std::string_view text);
    std::size_t line_at(std::ptrdiff_t offset) const;  // from 1; 0 for an unknown offset

  private:
    std::vector<std::size_t> starts_;
};

// Text helpers shared by the readers.
std::string_view trim(std::string_view s);
std::string collapse_blanks(std::string_view s);  // runs of blanks and line breaks to one space
bool iequals(std::string_view a, std::string_view b);
std::string ascii_upper(std::string_view s);

// Runs a reader and turns any escaping exception into a refusal, so none crosses the boundary.
// Readers whose refusals are plain sentences get the sentence alone.
template <typename F>
auto guarded(F&& read) noexcept -> decltype(read()) {
    using Error = typename decltype(read())::error_type;
    const auto as_error = [](Refusal why) -> Error {
        if constexpr (std::is_same_v<Error, std::string>) {
            return std::move(why.text);
        } else {
            return why;
        }
    };
    try {
        return read();
    } catch (const std::bad_alloc&) {
        return std::unexpected(as_error(
            Refusal{"The file is too complex to read.", "import.unreadable.too_complex", {}}));
    } catch (...) {
        return std::unexpected(as_error(could_not_read()));
    }
}

}  // namespace brevant::engine::statements
