#include "statements/delimited.hpp"

#include <fmt/format.h>

#include <array>

namespace brevant::engine::statements {
namespace {

// Past this many fields a line is not a statement row.
constexpr std::size_t kMaxFields = 512;
constexpr std::size_t kGuessRows = 20;

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
bool is_token(char c) {
    return c == 'y' || c == 'M' || c == 'd';
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::optional<std::size_t> column_index(const std::optional<std::string>& key,
                                        const std::vector<std::string>& headers, bool has_header) {
    if (!key || trim(*key).empty()) return std::nullopt;
    if (has_header) {
        for (std::size_t i = 0; i < headers.size(); ++i) {
            if (headers[i] == *key) return i;
        }
        for (std::size_t i = 0; i < headers.size(); ++i) {
            if (iequals(trim(headers[i]), trim(*key))) return i;
        }
    }
    auto k = trim(*key);
    if (k.empty() || k.size() > 4) return std::nullopt;
    std::size_t n = 0;
    for (char c : k) {
        if (!is_digit(c)) return std::nullopt;
        n = n * 10 + static_cast<std::size_t>(c - '0');
    }
    return n;
}

}  // namespace

std::optional<CalendarDate> parse_date_pattern(std::string_view text, std::string_view pattern) {
    text = trim(text);
    int year = -1, month = -1, day = -1;
    std::size_t t = 0, p = 0;
    while (p < pattern.size()) {
        char f = pattern[p];
        if (!is_token(f)) {
            if (t >= text.size() || text[t] != f) return std::nullopt;
            ++t;
            ++p;
            continue;
        }
        std::size_t run = 1;
        while (p + run < pattern.size() && pattern[p + run] == f) ++run;
        bool fixed = p + run < pattern.size() && is_token(pattern[p + run]);
        std::size_t want_max = f == 'y' ? (run >= 4 ? 4 : 2) : 2;
        std::size_t want_min = fixed || f == 'y' ? want_max : 1;
        std::size_t digits = 0;
        int value = 0;
        while (digits < want_max && t + digits < text.size() && is_digit(text[t + digits])) {
            value = value * 10 + (text[t + digits] - '0');
            ++digits;
        }
        if (digits < want_min) return std::nullopt;
        t += digits;
        p += run;
        if (f == 'y') year = run >= 4 ? value : (value < 70 ? 2000 + value : 1900 + value);
        if (f == 'M') month = value;
        if (f == 'd') day = value;
    }
    // A time of day may follow the date.
    if (t < text.size() && text[t] != ' ' && text[t] != 'T') return std::nullopt;
    return make_date(year, month, day);
}

std::vector<DelimitedRecord> split_records(std::string_view s, char delimiter,
                                           std::size_t max_records) {
    std::vector<DelimitedRecord> records;
    std::size_t line = 1;
    std::size_t i = 0;
    while (i < s.size() && records.size() < max_records) {
        DelimitedRecord rec;
        rec.line = line;
        std::string field;
        bool quoted = false;
        bool field_started_quoted = false;
        bool end_of_record = false;
        while (i < s.size() && !end_of_record) {
            char c = s[i];
            if (quoted) {
                if (c == '"') {
                    if (i + 1 < s.size() && s[i + 1] == '"') {
                        field += '"';
                        i += 2;
                        continue;
                    }
                    quoted = false;
                    ++i;
                    continue;
                }
                if (c == '\n') ++line;
                field += c;
                ++i;
                continue;
            }
            if (c == '"' && (field.empty() || trim(field).empty()) && !field_started_quoted) {
                quoted = true;
                field_started_quoted = true;
                field.clear();
                ++i;
                continue;
            }
            if (c == delimiter) {
                if (rec.fields.size() < kMaxFields) rec.fields.push_back(std::move(field));
                field.clear();
                field_started_quoted = false;
                ++i;
                continue;
            }
            if (c == '\r' || c == '\n') {
                if (c == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
                ++i;
                ++line;
                end_of_record = true;
                continue;
            }
            field += c;
            ++i;
        }
        if (rec.fields.size() < kMaxFields) rec.fields.push_back(std::move(field));
        bool blank = true;
        for (const auto& f : rec.fields) blank = blank && trim(f).empty();
        if (!blank) records.push_back(std::move(rec));
    }
    return records;
}

namespace {

ParseResult read(std::string_view bytes, const DelimitedProfile& profile) {
    if (bytes.size() > kMaxStatementBytes) return std::unexpected("The file is larger than 10 MB.");
    if (profile.delimiter == '"' || profile.delimiter == '\n' || profile.delimiter == '\r') {
        return std::unexpected("The delimiter cannot be a quote or a line break.");
    }
    DecodedText text = decode_text(bytes, profile.encoding);
    auto records = split_records(text.utf8, profile.delimiter);
    ParsedStatement out;
    out.format = StatementFormat::Delimited;
    out.statements = 1;
    if (records.empty()) return out;
    out.headers = records.front().fields;
    for (auto& h : out.headers) h = std::string(trim(h));
    std::size_t first = profile.has_header ? 1 : 0;

    const ColumnMap& map = profile.columns;
    auto date_col = column_index(map.date, out.headers, profile.has_header);
    auto amount_col = column_index(map.amount, out.headers, profile.has_header);
    auto debit_col = column_index(map.debit, out.headers, profile.has_header);
    auto credit_col = column_index(map.credit, out.headers, profile.has_header);
    auto payee_col = column_index(map.payee, out.headers, profile.has_header);
    auto memo_col = column_index(map.memo, out.headers, profile.has_header);
    auto id_col = column_index(map.id, out.headers, profile.has_header);
    bool signed_mode = profile.sign_mode == SignMode::Signed;
    if (!date_col || (signed_mode && !amount_col) || (!signed_mode && !debit_col && !credit_col))
        return out;

    AmountStyle style{.decimal_separator = profile.decimal_separator, .allow_grouping = true};
    for (std::size_t r = first; r < records.size(); ++r) {
        const auto& rec = records[r];
        auto cell = [&](std::optional<std::size_t> col) -> std::string_view {
            if (!col || *col >= rec.fields.size()) return {};
            return trim(rec.fields[*col]);
        };
        std::size_t needed = *date_col;
        if (signed_mode) needed = std::max(needed, *amount_col);
        // One of a debit and credit pair may sit past a short line's end: it is then empty.
        if (!signed_mode)
            needed = std::max(
                needed, std::min(debit_col.value_or(SIZE_MAX), credit_col.value_or(SIZE_MAX)));
        if (rec.fields.size() <= needed) {
            out.skip(rec.line, fmt::format("the line has {} columns, {} expected",
                                           rec.fields.size(), needed + 1));
            continue;
        }
        auto date_text = cell(date_col);
        auto date = parse_date_pattern(date_text, profile.date_format);
        if (!date) {
            out.skip(rec.line, fmt::format("the date \"{}\" does not match {}", date_text,
                                           profile.date_format));
            continue;
        }
        Decimal amount;
        if (signed_mode) {
            auto a = parse_amount(cell(amount_col), style);
            if (!a) {
                out.skip(rec.line,
                         cell(amount_col).empty()
                             ? std::string("the amount is empty")
                             : fmt::format("the amount \"{}\" is not a number", cell(amount_col)));
                continue;
            }
            amount = *a;
        } else {
            auto debit_text = cell(debit_col);
            auto credit_text = cell(credit_col);
            if (debit_text.empty() && credit_text.empty()) {
                out.skip(rec.line, "the line has neither a debit nor a credit amount");
                continue;
            }
            auto debit = debit_text.empty() ? std::optional<Decimal>(Decimal())
                                            : parse_amount(debit_text, style);
            auto credit = credit_text.empty() ? std::optional<Decimal>(Decimal())
                                              : parse_amount(credit_text, style);
            if (!debit || !credit) {
                out.skip(rec.line, fmt::format("the amount \"{}\" is not a number",
                                               !debit ? debit_text : credit_text));
                continue;
            }
            // Debits are money out whichever sign the bank gives them.
            amount = Decimal::from_micros(credit->abs().micros() - debit->abs().micros());
        }
        StatementRow row;
        row.line = rec.line;
        row.booked_on = *date;
        row.amount = amount;
        row.payee = collapse_blanks(cell(payee_col));
        row.memo = collapse_blanks(cell(memo_col));
        row.bank_id = std::string(cell(id_col));
        out.rows.push_back(std::move(row));
    }
    return out;
}

// Header words that name each field, in the order they are tried.
struct FieldWords {
    std::optional<std::string> ColumnMap::*member;
    std::array<std::string_view, 8> words;
};

const std::array<FieldWords, 7> kFieldWords = {{
    {&ColumnMap::id, {"transaction id", "fitid", "transaktions-id", "reference number", "id"}},
    {&ColumnMap::date,
     {"booking date", "buchungstag", "posting date", "transaction date", "date", "datum", "fecha",
      "data"}},
    {&ColumnMap::debit, {"debit", "withdrawal", "soll", "paid out", "money out", "ausgang"}},
    {&ColumnMap::credit, {"credit", "deposit", "haben", "paid in", "money in", "eingang"}},
    {&ColumnMap::amount, {"amount", "betrag", "montant", "importe", "bedrag", "value", "sum"}},
    {&ColumnMap::payee,
     {"payee", "counterparty", "beneficiary", "empf", "name", "merchant", "auftraggeber"}},
    {&ColumnMap::memo,
     {"memo", "description", "details", "purpose", "verwendungszweck", "narrative", "reference",
      "text"}},
}};

}  // namespace

ParseResult parse_delimited(std::string_view bytes, const DelimitedProfile& profile) noexcept {
    return guarded([&] { return read(bytes, profile); });
}

DelimitedProfile guess_profile(std::string_view bytes) noexcept {
    DelimitedProfile profile;
    try {
        DecodedText text =
            decode_text(bytes.substr(0, std::min<std::size_t>(bytes.size(), 64 * 1024)));
        // The delimiter that splits the first lines into the same number of fields, most of them.
        std::size_t best_score = 0, best_fields = 0;
        for (char d : {',', ';', '\t', '|'}) {
            auto recs = split_records(text.utf8, d, kGuessRows);
            if (recs.empty()) continue;
            std::size_t fields = recs.front().fields.size();
            if (fields < 2) continue;
            std::size_t score = 0;
            for (const auto& r : recs) score += r.fields.size() == fields;
            if (score > best_score || (score == best_score && fields > best_fields)) {
                best_score = score;
                best_fields = fields;
                profile.delimiter = d;
            }
        }
        auto recs = split_records(text.utf8, profile.delimiter, kGuessRows);
        if (recs.empty()) return profile;
        // A first row with no figure in it is a header.
        bool header = true;
        for (const auto& f : recs.front().fields) {
            if (!trim(f).empty() && parse_amount_any_separator(f)) header = false;
        }
        profile.has_header = header;
        if (header) {
            std::vector<bool> used(recs.front().fields.size(), false);
            for (const auto& fw : kFieldWords) {
                for (auto word : fw.words) {
                    if (word.empty() || profile.columns.*fw.member) continue;
                    for (std::size_t i = 0; i < recs.front().fields.size(); ++i) {
                        std::string h = lower(trim(recs.front().fields[i]));
                        if (used[i]) continue;
                        bool hit = word.size() <= 3 ? h == word : h.find(word) != std::string::npos;
                        if (hit) {
                            profile.columns.*fw.member = std::string(trim(recs.front().fields[i]));
                            used[i] = true;
                            break;
                        }
                    }
                }
            }
            if (!profile.columns.amount && (profile.columns.debit || profile.columns.credit)) {
                profile.sign_mode = SignMode::DebitCredit;
            }
        }
        std::vector<std::string> headers = recs.front().fields;
        for (auto& h : headers) h = std::string(trim(h));
        auto sample = [&](const std::optional<std::string>& key) {
            std::vector<std::string> values;
            auto col = column_index(key, headers, profile.has_header);
            if (!col) return values;
            for (std::size_t r = profile.has_header ? 1 : 0; r < recs.size(); ++r) {
                if (*col < recs[r].fields.size() && !trim(recs[r].fields[*col]).empty()) {
                    values.emplace_back(trim(recs[r].fields[*col]));
                }
            }
            return values;
        };
        // The pattern that reads the most dates of the sample, so a stray line that is no
        // booking does not hide the bank's format; the earlier pattern wins a tie.
        auto dates = sample(profile.columns.date);
        std::size_t best = 0;
        for (std::string_view pattern :
             {"yyyy-MM-dd", "dd.MM.yyyy", "dd/MM/yyyy", "MM/dd/yyyy", "d.M.yyyy", "yyyyMMdd",
              "dd-MM-yyyy", "yyyy/MM/dd", "dd.MM.yy", "M/d/yyyy"}) {
            std::size_t read = 0;
            for (const auto& d : dates) read += parse_date_pattern(d, pattern).has_value() ? 1 : 0;
            if (read > best) {
                best = read;
                profile.date_format = std::string(pattern);
            }
        }
        std::vector<std::string> amounts = sample(profile.columns.amount);
        for (const auto& v : sample(profile.columns.debit)) amounts.push_back(v);
        for (const auto& v : sample(profile.columns.credit)) amounts.push_back(v);
        auto all_parse = [&](char sep) {
            for (const auto& a : amounts) {
                if (!parse_amount(a, {.decimal_separator = sep, .allow_grouping = true}))
                    return false;
            }
            return true;
        };
        // A semicolon file is usually a comma-decimal one.
        if (profile.delimiter == ';') {
            profile.decimal_separator = all_parse(',') ? ',' : '.';
        } else {
            profile.decimal_separator = all_parse('.') ? '.' : (all_parse(',') ? ',' : '.');
        }
    } catch (...) {
        // A guess that fails leaves the defaults.
    }
    return profile;
}

}  // namespace brevant::engine::statements
