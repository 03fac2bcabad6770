/*
 * Reads a QIF file in two passes. The first walks the lines, follows the section headers and
 * gathers raw text records, each with the account in force when it ended. The second turns the
 * records into rows or skips. Dates must wait for the second pass, because whether the day or the
 * month comes first is decided from all the records together.
 */
#include "statements/qif.hpp"

#include <fmt/format.h>

#include "statements/text_encoding.hpp"

namespace brevant::engine::statements {
namespace {

// A date split into numbers but not yet interpreted. Normally a and b are the first two numbers in
// file order, with day and month undecided; if year_first is set, a is the month and b the day.
struct RawDate {
    int a = 0, b = 0, year = 0;
    bool year_first = false;
};

// "6/ 1/94", "01/06/2010", "1/ 1'00" (an apostrophe marks 2000 on), "2010-06-01", "1.6.2010".
std::optional<RawDate> split_date(std::string_view v) {
    int parts[3] = {0, 0, 0};
    int digits[3] = {0, 0, 0};
    bool apostrophe_year = false;
    int p = 0;
    bool in_number = false;
    for (char c : trim(v)) {
        if (c >= '0' && c <= '9') {
            // The next part starts at a digit, not at a separator, so a run of separators counts
            // as one: "6/ 1/94" gives 6, 1 and 94. A fourth number or a fifth digit in one number
            // rejects the value.
            if (!in_number && digits[p] > 0) {
                if (++p > 2) return std::nullopt;
            }
            in_number = true;
            if (++digits[p] > 4) return std::nullopt;
            parts[p] = parts[p] * 10 + (c - '0');
        } else if (c == '/' || c == '.' || c == '-' || c == '\'' || c == ' ') {
            // Counts only after the second number, where the year follows.
            if (c == '\'' && p == 1) apostrophe_year = true;
            in_number = false;
        } else {
            return std::nullopt;
        }
    }
    if (p != 2 || digits[2] == 0) return std::nullopt;
    RawDate d;
    if (digits[0] == 4) {
        d.year_first = true;
        d.year = parts[0];
        d.a = parts[1];
        d.b = parts[2];
        return d;
    }
    d.a = parts[0];
    d.b = parts[1];
    d.year = parts[2];
    // Years of one or two digits get a century: 94 becomes 1994 and 69 becomes 2069, but after an
    // apostrophe 94 becomes 2094. Longer years stay as written.
    if (digits[2] <= 2) d.year += apostrophe_year || d.year < 70 ? 2000 : 1900;
    return d;
}

// Field texts as they stand in the file. line is the 1-based line the record starts on, and any
// tells a record with content from a stray separator.
struct Record {
    std::size_t line = 0;
    std::string date, amount, payee, memo, number;
    bool investment = false;
    bool any = false;
};

// Ends lines at LF, CR LF or a lone CR and keeps empty lines, so index + 1 is the line number in
// the file. The views point into s, which must outlive them.
std::vector<std::string_view> split_lines(std::string_view s) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\n' || s[i] == '\r') {
            lines.push_back(s.substr(start, i - start));
            if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
            start = i + 1;
        }
    }
    if (start < s.size()) lines.push_back(s.substr(start));
    return lines;
}

ParseResult read(std::string_view bytes, QifOptions options) {
    if (bytes.size() > kMaxStatementBytes) return std::unexpected(file_too_large());
    DecodedText text = decode_text(bytes);
    auto lines = split_lines(text.utf8);

    enum class Section { None, Transactions, Investment, Account, List };
    Section section = Section::None;
    bool saw_type = false;
    std::string account, pending_account;
    std::vector<Record> records;
    std::vector<std::string> record_accounts;
    Record current;
    // Closes the current record, judging it by the section it was read in. Records of lists and
    // accounts are dropped, and those before any header are kept only if they have a date. records
    // and record_accounts grow together, so one index serves both.
    auto finish = [&] {
        if (current.any && (section == Section::Transactions || section == Section::Investment ||
                            (section == Section::None && !current.date.empty()))) {
            records.push_back(current);
            record_accounts.push_back(account);
        }
        if (section == Section::Account && !pending_account.empty()) account = pending_account;
        current = {};
    };
    for (std::size_t i = 0; i < lines.size(); ++i) {
        auto line = trim(lines[i]);
        if (line.empty()) continue;
        if (line.front() == '!') {
            // Must run before section changes. Otherwise the last record before a header without a
            // closing ^ would be judged by the new section, and a pending account name would be
            // lost.
            finish();
            std::string upper = ascii_upper(line);
            if (upper.starts_with("!TYPE:")) {
                saw_type = true;
                auto type = trim(std::string_view(upper).substr(6));
                if (type == "BANK" || type == "CASH" || type == "CCARD" || type == "OTH A" ||
                    type == "OTH L") {
                    section = Section::Transactions;
                } else if (type == "INVST") {
                    section = Section::Investment;
                } else {
                    // Other types, such as category lists, use the same letter codes, so their
                    // lines are still gathered but finish discards them.
                    section = Section::List;
                }
            } else if (upper.starts_with("!ACCOUNT")) {
                section = Section::Account;
                pending_account.clear();
            }
            continue;
        }
        if (line.front() == '^') {
            finish();
            continue;
        }
        if (!current.any) current.line = i + 1;
        current.any = true;
        char code = line.front();
        auto value = trim(line.substr(1));
        if (section == Section::Account) {
            // Only the name is taken from an account block. It comes into force when finish runs,
            // so it applies to the transactions that follow.
            if (code == 'N') pending_account = std::string(value);
            continue;
        }
        current.investment = section == Section::Investment;
        switch (code) {
            case 'D':
                current.date = std::string(value);
                break;
            case 'T':
                current.amount = std::string(value);
                break;
            case 'U':
                // U only fills a gap, while T overwrites, so T wins whichever comes first.
                if (current.amount.empty()) current.amount = std::string(value);
                break;
            case 'P':
                current.payee = std::string(value);
                break;
            case 'M':
                current.memo = std::string(value);
                break;
            case 'N':
                current.number = std::string(value);
                break;
            default:
                break;  // categories, splits, addresses, cleared marks
        }
    }
    finish();
    // A file without a type header is still accepted if it gave at least one dated record.
    if (!saw_type && records.empty())
        return std::unexpected(Refusal{"The file is not a QIF statement: it has no !Type header.",
                                       "import.unreadable.not_qif",
                                       {}});

    ParsedStatement out;
    out.format = StatementFormat::Qif;
    out.statements = 1;
    // Day or month first is a property of the whole file.
    bool day_first = options.day_first.value_or(false);
    // A number above 12 cannot be a month, so one such date settles the order for the rest: with
    // 25/04/2010 in the file, 03/04/2010 is 3 April. Without such a date, or with evidence for
    // both orders, the month comes first. A caller's choice skips this search.
    if (!options.day_first) {
        bool any_day_first = false, any_month_first = false;
        for (const auto& r : records) {
            auto d = split_date(r.date);
            if (!d || d->year_first) continue;
            any_day_first |= d->a > 12;
            any_month_first |= d->b > 12;
        }
        day_first = any_day_first && !any_month_first;
    }
    for (std::size_t k = 0; k < records.size(); ++k) {
        const Record& r = records[k];
        // Tested before the date and amount, so an investment record is reported as such even if
        // those are unreadable too.
        if (r.investment) {
            out.skip(r.line, {"investment transactions are not read from QIF files",
                              "import.skip.investment",
                              {}});
            continue;
        }
        auto raw = split_date(r.date);
        std::optional<CalendarDate> date;
        if (raw) {
            // make_date takes year, month and day, so a and b are swapped only for day-first
            // dates.
            date = raw->year_first ? make_date(raw->year, raw->a, raw->b)
                                   : (day_first ? make_date(raw->year, raw->b, raw->a)
                                                : make_date(raw->year, raw->a, raw->b));
        }
        if (!date) {
            out.skip(r.line, r.date.empty()
                                 ? Reason{"the record has no date", "import.skip.no_date", {}}
                                 : Reason{fmt::format("the date \"{}\" is not a date", r.date),
                                          "import.skip.date",
                                          {{"date", r.date}}});
            continue;
        }
        auto amount = parse_amount_any_separator(r.amount);
        if (!amount) {
            out.skip(r.line, r.amount.empty()
                                 ? Reason{"the record has no amount", "import.skip.no_amount", {}}
                                 : amount_not_a_number(r.amount));
            continue;
        }
        StatementRow row;
        row.line = r.line;
        row.booked_on = *date;
        row.amount = *amount;
        row.payee = collapse_blanks(r.payee);
        row.memo = collapse_blanks(r.memo);
        row.account = record_accounts[k];
        out.rows.push_back(std::move(row));
    }
    return out;
}

}  // namespace

// Goes through guarded because read can throw, for instance when memory runs out, and nothing may
// escape a noexcept function.
ParseResult parse_qif(std::string_view bytes, QifOptions options) noexcept {
    return guarded([&] { return read(bytes, options); });
}

}  // namespace brevant::engine::statements
