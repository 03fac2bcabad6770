/*
 * Reads an MT940 bank statement into rows and balances. The decoded text is first cut into tagged
 * fields, then read walks them once in file order, because a field's meaning depends on those
 * before it: the current account and currency are copied into each new row, and details attach to
 * the movement just read. read_movement, read_details and balance_of each interpret the value of
 * one kind of field. A movement that cannot be read is recorded as skipped and the rest goes on; a
 * file with no opening balance or movement tag is refused whole.
 */
#include "statements/mt940.hpp"

#include <fmt/format.h>

#include "statements/text_encoding.hpp"

namespace brevant::engine::statements {
namespace {

// SWIFT lines hold at most 65 characters; a line that full was wrapped, not ended.
constexpr std::size_t kSwiftLineWidth = 65;

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

struct Field {
    std::string tag;    // "61", "86", "60F" ...
    std::string value;  // continuation lines joined with '\n'
    std::size_t line = 0;
};

// ":61:" or ":60F:" at the start of a line.
std::optional<std::pair<std::string, std::size_t>> tag_of(std::string_view line) {
    // The result is the tag without its colons and the offset where the value starts: ":61:" gives
    // "61" and 4, ":60F:" gives "60F" and 5. The size test guards line[3].
    if (line.size() < 4 || line[0] != ':' || !is_digit(line[1]) || !is_digit(line[2]))
        return std::nullopt;
    std::size_t end = 3;
    if (line[3] >= 'A' && line[3] <= 'Z') end = 4;
    if (end >= line.size() || line[end] != ':') return std::nullopt;
    return std::pair{std::string(line.substr(1, end - 1)), end + 1};
}

std::vector<Field> read_fields(std::string_view s) {
    std::vector<Field> fields;
    bool in_field = false;
    std::size_t line_no = 0;
    std::size_t start = 0;
    while (start <= s.size()) {
        auto nl = s.find('\n', start);
        auto raw =
            s.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
        start = nl == std::string_view::npos ? s.size() + 1 : nl + 1;
        ++line_no;
        while (!raw.empty() && (raw.back() == '\r' || raw.back() == '\x03')) raw.remove_suffix(1);
        // The envelope's control characters and the opening of the text block.
        while (!raw.empty() && (raw.front() == '\x01' || raw.front() == '\x03'))
            raw.remove_prefix(1);
        if (auto tag = tag_of(raw)) {
            fields.push_back({tag->first, std::string(raw.substr(tag->second)), line_no});
            in_field = true;
            continue;
        }
        // "-" or "-}" ends a statement; envelope blocks "{1:...}" and bank headers are no field.
        // A detail line may itself begin with '-', so only the bare marks count.
        if (trim(raw) == "-" || raw.starts_with("-}") || raw.starts_with("{") ||
            raw.starts_with("}")) {
            // Later lines are dropped until the next tag, so envelope headers between statements
            // do not end up in the last field's value.
            in_field = false;
            continue;
        }
        if (in_field && !fields.empty()) fields.back().value += "\n" + std::string(raw);
    }
    return fields;
}

std::optional<CalendarDate> yymmdd(std::string_view v) {
    if (v.size() < 6) return std::nullopt;
    for (int k = 0; k < 6; ++k) {
        if (!is_digit(v[static_cast<std::size_t>(k)])) return std::nullopt;
    }
    int yy = (v[0] - '0') * 10 + (v[1] - '0');
    int mm = (v[2] - '0') * 10 + (v[3] - '0');
    int dd = (v[4] - '0') * 10 + (v[5] - '0');
    // Two-digit years split at 80: "79" is 2079 and "80" is 1980.
    return make_date(yy < 80 ? 2000 + yy : 1900 + yy, mm, dd);
}

// Joins continuation lines: a full-width line was wrapped mid-word, a shorter one ended a phrase.
std::string join_lines(std::string_view value, bool subfields) {
    std::string out;
    std::size_t start = 0;
    std::size_t previous_width = 0;
    bool first = true;
    while (start <= value.size()) {
        auto nl = value.find('\n', start);
        auto part =
            value.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
        start = nl == std::string_view::npos ? value.size() + 1 : nl + 1;
        // A 65-character line ending in "INVOI" and followed by "CE 12" gives "INVOICE 12"; after
        // a shorter line a blank is put in. With subfields set no blank is added, since the break
        // may fall inside a "?21" code.
        if (!first && !subfields && previous_width < kSwiftLineWidth && !out.empty() &&
            out.back() != ' ')
            out += ' ';
        previous_width = part.size();
        out += part;
        first = false;
    }
    return out;
}

// Structured details: "?20...?32Name" (German banks) or "/NAME/.../REMI/..." (Dutch banks).
struct Details {
    std::string payee;
    std::string memo;
};

Details read_details(std::string_view raw) {
    Details d;
    bool german = raw.size() > 3 && is_digit(raw[0]) && is_digit(raw[1]) && is_digit(raw[2]) &&
                  raw.find("?20") != std::string_view::npos;
    if (german) {
        std::string joined = join_lines(raw, true);
        std::string purpose, name;
        std::size_t i = joined.find('?');
        // For "166?00CREDIT?20RENT?21 MAY?32EXAMPLE LTD" the purpose becomes "RENT MAY" and the
        // payee "EXAMPLE LTD"; "CREDIT" from code 00 stays the memo only if no purpose follows.
        // The bound guarantees two characters for the code.
        while (i != std::string::npos && i + 2 < joined.size()) {
            std::string code = joined.substr(i + 1, 2);
            auto next = joined.find('?', i + 3);
            // A '?' not followed by two digits is text.
            while (next != std::string::npos && next + 2 < joined.size() &&
                   !(is_digit(joined[next + 1]) && is_digit(joined[next + 2]))) {
                next = joined.find('?', next + 1);
            }
            std::string value =
                joined.substr(i + 3, next == std::string::npos ? std::string::npos : next - i - 3);
            int n = is_digit(code[0]) && is_digit(code[1]) ? (code[0] - '0') * 10 + (code[1] - '0')
                                                           : -1;
            if ((n >= 20 && n <= 29) || (n >= 60 && n <= 63)) purpose += value;
            if (n == 32 || n == 33) name += value;
            if (n == 0 && purpose.empty() && name.empty()) d.memo = value;
            i = next;
        }
        d.payee = collapse_blanks(name);
        if (!purpose.empty()) d.memo = collapse_blanks(purpose);
        return d;
    }
    std::string joined = join_lines(raw, false);
    if (joined.starts_with("/")) {
        // /CODE/value/CODE/value; values may be empty ("/BENM//NAME/...").
        std::vector<std::string> parts;
        std::size_t i = 1;
        while (i <= joined.size()) {
            auto next = joined.find('/', i);
            parts.push_back(
                joined.substr(i, next == std::string::npos ? std::string::npos : next - i));
            if (next == std::string::npos) break;
            i = next + 1;
        }
        // Every neighbouring pair is looked at rather than every second part, because empty values
        // and slashes inside a value shift the positions. "/NAME/EXAMPLE BV/REMI/INV 7/8/IBAN/X"
        // gives the payee "EXAMPLE BV" and the memo "INV 7/8".
        for (std::size_t k = 0; k + 1 < parts.size(); ++k) {
            if (parts[k] == "NAME") d.payee = collapse_blanks(parts[k + 1]);
            if (parts[k] == "REMI") {
                std::string remi;
                // The remittance text runs to the next known code.
                for (std::size_t m = k + 1; m < parts.size(); ++m) {
                    if (parts[m] == "ISDT" || parts[m] == "EREF" || parts[m] == "CSID" ||
                        parts[m] == "MARF" || parts[m] == "BENM" || parts[m] == "ORDP" ||
                        parts[m] == "NAME" || parts[m] == "IBAN") {
                        break;
                    }
                    // Puts back the slashes that the split removed, leaving out empty parts at the
                    // front.
                    if (!remi.empty() || !parts[m].empty())
                        remi += (remi.empty() ? "" : "/") + parts[m];
                }
                d.memo = collapse_blanks(remi);
            }
        }
        if (d.memo.empty()) d.memo = collapse_blanks(joined);
        return d;
    }
    d.memo = collapse_blanks(joined);
    return d;
}

struct Movement {
    CalendarDate booked_on;
    Decimal amount;
    std::string reference;
};

// :61: value date YYMMDD, optional entry date MMDD, mark C/D/RC/RD, optional funds code,
// amount with a decimal comma, transaction type, references.
std::expected<Movement, Reason> read_movement(std::string_view v) {
    // Only the first line is read; text on a continuation line is ignored. In
    // "2401020103C12,50NTRFREF1//B77" the value date is 2 January 2024, the entry date 3 January,
    // the amount a credit of 12.50 and the reference "B77".
    auto first_line = v.substr(0, v.find('\n'));
    auto value_date = yymmdd(first_line);
    if (!value_date)
        return std::unexpected(
            Reason{fmt::format("the value date in \"{}\" is not a date", first_line.substr(0, 6)),
                   "import.skip.value_date",
                   {{"date", first_line.substr(0, 6)}}});
    std::size_t i = 6;
    CalendarDate booked = *value_date;
    if (i + 4 <= first_line.size() && is_digit(first_line[i]) && is_digit(first_line[i + 1]) &&
        is_digit(first_line[i + 2]) && is_digit(first_line[i + 3])) {
        int mm = (first_line[i] - '0') * 10 + (first_line[i + 1] - '0');
        int dd = (first_line[i + 2] - '0') * 10 + (first_line[i + 3] - '0');
        int y = static_cast<int>(value_date->year());
        // The entry date's year is the one that puts it nearest the value date.
        std::optional<CalendarDate> best;
        long best_gap = 0;
        // Value date 2 January 2024 with entry date 1229: 29 December 2023 is 4 days away, the
        // same day in 2024 is 362, so 2023 wins. A year in which the day does not exist, as can
        // happen with 0229, is passed over.
        for (int cand : {y - 1, y, y + 1}) {
            auto d = make_date(cand, mm, dd);
            if (!d) continue;
            long gap = std::labs(static_cast<long>(
                (std::chrono::sys_days(*d) - std::chrono::sys_days(*value_date)).count()));
            if (!best || gap < best_gap) {
                best = d;
                best_gap = gap;
            }
        }
        // With no valid year the value date stands, yet the four digits are still stepped over to
        // reach the mark.
        if (best) booked = *best;
        i += 4;
    }
    bool credit = false;
    auto rest = first_line.substr(i);
    if (rest.starts_with("RC")) {
        credit = false;  // reversal of a credit takes money out
        i += 2;
    } else if (rest.starts_with("RD")) {
        credit = true;
        i += 2;
    } else if (rest.starts_with("C")) {
        credit = true;
        i += 1;
    } else if (rest.starts_with("D")) {
        i += 1;
    } else {
        return std::unexpected(
            Reason{"the movement has no debit or credit mark", "import.skip.no_mark", {}});
    }
    // The optional letter must be passed here, or the amount scan would stop at once with empty
    // text.
    if (i < first_line.size() && first_line[i] >= 'A' && first_line[i] <= 'Z') ++i;  // funds code
    std::size_t amount_start = i;
    while (i < first_line.size() && (is_digit(first_line[i]) || first_line[i] == ',')) ++i;
    auto amount_text = first_line.substr(amount_start, i - amount_start);
    // The scan let through digits and commas only, so the sign comes solely from the mark; "1234,"
    // with nothing after the comma is valid.
    auto amount = parse_amount(amount_text, {.decimal_separator = ',', .allow_grouping = false});
    if (!amount) return std::unexpected(amount_not_a_number(amount_text));
    Movement m{booked, credit ? *amount : amount->negated(), {}};
    // Type code (a letter and three characters), the customer's reference, then "//" and the
    // bank's.
    if (i + 4 <= first_line.size()) {
        auto refs = first_line.substr(i + 4);
        auto slash = refs.find("//");
        auto bank_ref =
            slash == std::string_view::npos ? std::string_view() : trim(refs.substr(slash + 2));
        // "NONREF" stands for no reference. Kept as a bank id, it would make unrelated movements
        // of an account look like the same transaction.
        if (!bank_ref.empty() && bank_ref != "NONREF") m.reference = std::string(bank_ref);
    }
    return m;
}

// C or D, YYMMDD, currency, amount with a decimal comma.
std::optional<Decimal> balance_of(std::string_view v) {
    v = trim(v.substr(0, v.find('\n')));
    // One mark, six date digits and three currency letters take ten characters, so eleven is the
    // least that leaves an amount: "D240102EUR5,00" gives -5.00.
    if (v.size() < 11 || (v[0] != 'C' && v[0] != 'D')) return std::nullopt;
    auto amount = parse_amount(v.substr(10), {.decimal_separator = ',', .allow_grouping = false});
    if (amount && v[0] == 'D') amount = amount->negated();
    return amount;
}

ParseResult read(std::string_view bytes) {
    // Checked here too because parse_mt940 can be called without going through parse_statement.
    if (bytes.size() > kMaxStatementBytes) return std::unexpected(file_too_large());
    DecodedText text = decode_text(bytes);
    auto fields = read_fields(text.utf8);
    bool has_statement_tags = false;
    for (const auto& f : fields)
        has_statement_tags |= f.tag == "61" || f.tag == "60F" || f.tag == "60M";
    if (!has_statement_tags)
        return std::unexpected(
            Refusal{"The file is not an MT940 statement: it has no balance or movement lines.",
                    "import.unreadable.not_mt940",
                    {}});

    ParsedStatement out;
    out.format = StatementFormat::Mt940;
    std::string account, currency;
    constexpr std::size_t kNone = SIZE_MAX;
    std::size_t last = kNone;  // the row a following :86: describes
    std::string last_tag;
    for (const auto& f : fields) {
        if (f.tag == "20") {
            // Account and currency carry over from the previous statement until :25: and the
            // opening balance replace them.
            ++out.statements;
            out.balances.push_back({account, currency, std::nullopt, std::nullopt});
            last = kNone;
        } else if (f.tag == "25") {
            account = collapse_blanks(f.value);
            if (!out.balances.empty()) out.balances.back().account = account;
        } else if (f.tag == "60F" || f.tag == "60M") {
            // A file may open with its balance and no :20:; a statement is started for it here,
            // which also makes the back() calls below valid.
            if (out.statements == 0) {
                out.statements = 1;
                out.balances.push_back({account, currency, std::nullopt, std::nullopt});
            }
            // C or D, YYMMDD, currency, amount.
            if (f.value.size() >= 10) currency = f.value.substr(7, 3);
            out.balances.back().currency = currency;
            out.balances.back().opening = balance_of(f.value);
        } else if (f.tag == "62F" || f.tag == "62M") {
            if (!out.balances.empty()) out.balances.back().closing = balance_of(f.value);
        } else if (f.tag == "61") {
            // Cleared before reading, so the details after a refused movement are not written onto
            // the row before it.
            last = kNone;
            auto m = read_movement(f.value);
            if (!m) {
                out.skip(f.line, std::move(m.error()));
            } else {
                StatementRow row;
                row.line = f.line;
                row.booked_on = m->booked_on;
                row.amount = m->amount;
                row.bank_id = m->reference;
                row.account = account;
                row.currency = currency;
                out.rows.push_back(std::move(row));
                last = out.rows.size() - 1;
            }
        } else if (f.tag == "86" && last != kNone && last_tag == "61") {
            // Only an :86: directly after its :61: gets here; one after a closing balance belongs
            // to no single row.
            auto d = read_details(f.value);
            out.rows[last].payee = d.payee;
            out.rows[last].memo = d.memo;
        }
        // Set for every field, so a second :86: in a row does not overwrite the first.
        last_tag = f.tag;
    }
    return out;
}

}  // namespace

ParseResult parse_mt940(std::string_view bytes) noexcept {
    // parse_mt940 is noexcept while read allocates and may throw, so read is to be called only
    // through guarded.
    return guarded([&] { return read(bytes); });
}

}  // namespace brevant::engine::statements
