/*
 * Reads delimited bank text into statement rows under a DelimitedProfile, and guesses such a
 * profile for a file not seen before. RecordScanner cuts the decoded text into views; read gathers
 * them in RecordViews, resolves the columns and has records turned into rows in parts, which are
 * then joined. The views point into the decoded text and into the scanner's owned_, so both must
 * outlive the row reading. guess_profile tries its candidates with the same splitting, date and
 * column code, so a guess is judged by the rules it will be used under.
 */
#include "statements/delimited.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <deque>
#include <exception>
#include <span>

#include "statements/in_parts.hpp"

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

// Lowers ASCII letters and leaves other bytes alone, so UTF-8 sequences stay whole but a capital
// umlaut stays a capital.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Tries the exact title, then the title without regard to case or outer blanks, then the key as an
// index from 0. With headers name and Name, the key Name gives 1, because the exact pass runs
// first. A header titled 3 wins over column 3. The index is not compared with the width of the
// file, so callers must bound it.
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
    // Four digits at most keep n at 9999 or below, so the sum cannot overflow.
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
        // With no separator before the next token, the digit count must be exact: in yyyyMMdd the
        // text 20240301 splits as 2024, 03, 01. Where a literal or the end follows, one digit is
        // enough for a day or month, so dd.MM.yyyy also reads 1.3.2024.
        bool fixed = p + run < pattern.size() && is_token(pattern[p + run]);
        std::size_t want_max = f == 'y' ? (run >= 4 ? 4 : 2) : 2;
        std::size_t want_min = fixed || f == 'y' ? want_max : 1;
        std::size_t digits = 0;
        int value = 0;
        // Takes no more digits than the token allows. dd.MM.yy on 01.03.2024 stops after 20, and
        // the leftover 24 is then turned down by the check behind the loop.
        while (digits < want_max && t + digits < text.size() && is_digit(text[t + digits])) {
            value = value * 10 + (text[t + digits] - '0');
            ++digits;
        }
        if (digits < want_min) return std::nullopt;
        t += digits;
        p += run;
        // Two-digit years turn at 70: 69 is 2069 and 70 is 1970.
        if (f == 'y') year = run >= 4 ? value : (value < 70 ? 2000 + value : 1900 + value);
        if (f == 'M') month = value;
        if (f == 'd') day = value;
    }
    // A time of day may follow the date.
    if (t < text.size() && text[t] != ' ' && text[t] != 'T') return std::nullopt;
    return make_date(year, month, day);
}

namespace {

// Reads records one at a time. Most fields are views into the text; a field whose quotes have
// to be taken apart (a doubled quote, text after the closing quote) is built in `owned_`, which
// lives as long as the scanner.
class RecordScanner {
  public:
    RecordScanner(std::string_view text, char delimiter) : s_(text), delimiter_(delimiter) {
        stops_.fill(false);
        stops_[static_cast<unsigned char>(delimiter)] = true;
        stops_[static_cast<unsigned char>('"')] = true;
        stops_[static_cast<unsigned char>('\r')] = true;
        stops_[static_cast<unsigned char>('\n')] = true;
    }

    // The next record that is not blank, into `line` and `fields`; false at the end.
    bool next(std::size_t& line, std::vector<std::string_view>& fields) {
        while (i_ < s_.size()) {
            // Taken before the fields are read, since a line break inside quotes moves line_ on
            // while the record still belongs to its first line.
            line = line_;
            fields.clear();
            bool blank = true;
            for (;;) {
                const std::string_view f = field();
                // Fields past the limit are still scanned but dropped; stopping early would leave
                // i_ in the middle of the record and start the next one there.
                if (fields.size() < kMaxFields) {
                    blank = blank && trim(f).empty();
                    fields.push_back(f);
                }
                if (i_ >= s_.size()) break;
                if (s_[i_] == delimiter_) {
                    // After a delimiter there is one more field, even at the end of the text: a,b,
                    // gives three, the last empty.
                    ++i_;
                    continue;
                }
                if (s_[i_] == '\r' && i_ + 1 < s_.size() && s_[i_ + 1] == '\n') ++i_;
                ++i_;
                ++line_;
                break;
            }
            if (!blank) return true;
        }
        return false;
    }

  private:
    bool ends_field(std::size_t at) const {
        return at >= s_.size() || s_[at] == delimiter_ || s_[at] == '\r' || s_[at] == '\n';
    }

    // One field; leaves `i_` on the delimiter or line break after it, or at the end. A quote
    // opens a quoted field only where the field so far is blank.
    std::string_view field() {
        const std::size_t start = i_;
        for (;;) {
            while (i_ < s_.size() && !stops_[static_cast<unsigned char>(s_[i_])]) ++i_;
            if (i_ >= s_.size() || s_[i_] != '"') return s_.substr(start, i_ - start);
            // A quote after other text is an ordinary character, as in 5" pipe; blanks before an
            // opening quote are dropped.
            if (trim(s_.substr(start, i_ - start)).empty()) return quoted();
            ++i_;
        }
    }

    // A quoted field from its opening quote at `i_`.
    std::string_view quoted() {
        const std::size_t open = ++i_;
        const auto close = s_.find('"', open);
        const std::size_t stop = close == std::string_view::npos ? s_.size() : close;
        // The search jumped over these characters, so the line breaks among them are counted here
        // to keep line_ right for later records.
        line_ += static_cast<std::size_t>(std::count(s_.begin() + static_cast<std::ptrdiff_t>(open),
                                                     s_.begin() + static_cast<std::ptrdiff_t>(stop),
                                                     '\n'));
        i_ = stop;
        if (close == std::string_view::npos) return s_.substr(open);
        const bool doubled = close + 1 < s_.size() && s_[close + 1] == '"';
        // The usual case: nothing to take apart, so the field is a view and no string is made. A
        // doubled quote or text after the closing one goes to built, with i_ still on that quote.
        if (!doubled && ends_field(close + 1)) {
            i_ = close + 1;
            return s_.substr(open, close - open);
        }
        return built(std::string(s_.substr(open, close - open)));
    }

    // The rest of a field that began quoted, character by character from the quote at `i_`.
    std::string_view built(std::string field) {
        // i_ is on the first quote after the opening one, so reading starts in the quoted state
        // and this quote is judged as doubled or closing. "a""b" gives a"b; "ab"cd gives abcd.
        // Once closed, further quotes are plain text and a delimiter or line break ends the field.
        bool quoted = true;
        while (i_ < s_.size()) {
            const char c = s_[i_];
            if (quoted) {
                if (c == '"') {
                    if (i_ + 1 < s_.size() && s_[i_ + 1] == '"') {
                        field += '"';
                        i_ += 2;
                        continue;
                    }
                    quoted = false;
                    ++i_;
                    continue;
                }
                if (c == '\n') ++line_;
                field += c;
                ++i_;
                continue;
            }
            if (c == delimiter_ || c == '\r' || c == '\n') break;
            field += c;
            ++i_;
        }
        // A deque does not move its elements when it grows at the back, so views handed out
        // earlier stay valid; in a vector short strings would move with their characters.
        owned_.push_back(std::move(field));
        return owned_.back();
    }

    std::string_view s_;
    char delimiter_;
    std::array<bool, 256> stops_{};
    std::size_t i_ = 0;
    std::size_t line_ = 1;
    std::deque<std::string> owned_;
};

}  // namespace

// Copies the views into strings, so the records outlive both the text and the scanner.
std::vector<DelimitedRecord> split_records(std::string_view s, char delimiter,
                                           std::size_t max_records) {
    std::vector<DelimitedRecord> records;
    RecordScanner scanner(s, delimiter);
    std::size_t line = 0;
    std::vector<std::string_view> fields;
    while (records.size() < max_records && scanner.next(line, fields)) {
        DelimitedRecord rec;
        rec.line = line;
        rec.fields.assign(fields.begin(), fields.end());
        records.push_back(std::move(rec));
    }
    return records;
}

namespace {

// Every record of a text as views, in one list of fields.
struct RecordViews {
    struct Record {
        std::size_t line = 0;
        std::size_t first = 0;  // index into `fields`
        std::size_t count = 0;
    };
    // All fields lie end to end here. After a record of 3 fields, one of 4 has first 3 and count
    // 4. Indexes stay right while the list grows; a span from of may not, so spans are taken once
    // the list is full.
    std::vector<std::string_view> fields;
    std::vector<Record> records;

    std::span<const std::string_view> of(const Record& r) const {
        return std::span(fields).subspan(r.first, r.count);
    }
};

// Columns of a profile resolved against the headers.
struct Columns {
    std::optional<std::size_t> date, amount, debit, credit, payee, memo, id;
};

// Records per thread below which the rows are read on the caller's thread alone.
constexpr std::size_t kRecordsPerThread = 16'384;

// Adds one row to out or records one skip. The caller must have made sure that cols.date is set,
// and cols.amount in signed mode or at least one of debit and credit otherwise, because the code
// below relies on it.
void read_row(std::size_t line, std::span<const std::string_view> fields, const Columns& cols,
              const DelimitedProfile& profile, ParsedStatement& out) {
    const bool signed_mode = profile.sign_mode == SignMode::Signed;
    const AmountStyle style{.decimal_separator = profile.decimal_separator, .allow_grouping = true};
    auto cell = [&](std::optional<std::size_t> col) -> std::string_view {
        if (!col || *col >= fields.size()) return {};
        return trim(fields[*col]);
    };
    // The highest index the line must reach. With date 0, debit 3 and credit 4 it is 3, so four
    // fields will do; an unmapped side counts as SIZE_MAX and loses the min.
    std::size_t needed = *cols.date;
    if (signed_mode) needed = std::max(needed, *cols.amount);
    // One of a debit and credit pair may sit past a short line's end: it is then empty.
    if (!signed_mode)
        needed = std::max(needed,
                          std::min(cols.debit.value_or(SIZE_MAX), cols.credit.value_or(SIZE_MAX)));
    if (fields.size() <= needed) {
        out.skip(line, [&] {
            return Reason{
                fmt::format("the line has {} columns, {} expected", fields.size(), needed + 1),
                "import.skip.columns",
                {{"count", fields.size()}, {"expected", needed + 1}}};
        });
        return;
    }
    auto date_text = cell(cols.date);
    auto date = parse_date_pattern(date_text, profile.date_format);
    if (!date) {
        out.skip(line, [&] {
            return Reason{
                fmt::format("the date \"{}\" does not match {}", date_text, profile.date_format),
                "import.skip.date_pattern",
                {{"date", date_text}, {"pattern", profile.date_format}}};
        });
        return;
    }
    Decimal amount;
    if (signed_mode) {
        auto a = parse_amount(cell(cols.amount), style);
        if (!a) {
            out.skip(line, [&] {
                return cell(cols.amount).empty()
                           ? Reason{"the amount is empty", "import.skip.amount_empty", {}}
                           : amount_not_a_number(cell(cols.amount));
            });
            return;
        }
        amount = *a;
    } else {
        auto debit_text = cell(cols.debit);
        auto credit_text = cell(cols.credit);
        if (debit_text.empty() && credit_text.empty()) {
            out.skip(line, [] {
                return Reason{"the line has neither a debit nor a credit amount",
                              "import.skip.no_debit_credit",
                              {}};
            });
            return;
        }
        // An empty side counts as zero, but a filled side that is no number skips the line even if
        // the other one reads well. The result is credit less debit, both without sign: debit
        // -20.00 and no credit gives -20.00; debit 20.00 and credit 5.00 gives -15.00.
        auto debit = debit_text.empty() ? std::optional<Decimal>(Decimal())
                                        : parse_amount(debit_text, style);
        auto credit = credit_text.empty() ? std::optional<Decimal>(Decimal())
                                          : parse_amount(credit_text, style);
        if (!debit || !credit) {
            out.skip(line, [&] { return amount_not_a_number(!debit ? debit_text : credit_text); });
            return;
        }
        // Debits are money out whichever sign the bank gives them.
        amount = Decimal::from_micros(credit->abs().micros() - debit->abs().micros());
    }
    // Appended after the last check, so a skipped line leaves no half-filled row. Currency and
    // account are not set, since the profile has no column for them.
    StatementRow& row = out.rows.emplace_back();
    row.line = line;
    row.booked_on = *date;
    row.amount = amount;
    row.payee = collapse_blanks(cell(cols.payee));
    row.memo = collapse_blanks(cell(cols.memo));
    row.bank_id = std::string(cell(cols.id));
}

// Reads records [from, to) into `out`; a failure is kept to be raised on the caller's thread.
void read_rows(const RecordViews& views, std::size_t from, std::size_t to, const Columns& cols,
               const DelimitedProfile& profile, ParsedStatement& out, std::exception_ptr& failed) {
    try {
        out.rows.reserve(to - from);
        for (std::size_t r = from; r < to; ++r) {
            const auto& rec = views.records[r];
            read_row(rec.line, views.of(rec), cols, profile, out);
        }
    } catch (...) {
        // An exception that left a thread's function would end the program. The rows read so far
        // stay in out, but read rethrows before it takes them.
        failed = std::current_exception();
    }
}

ParseResult read(std::string_view bytes, const DelimitedProfile& profile) {
    if (bytes.size() > kMaxStatementBytes) return std::unexpected(file_too_large());
    if (profile.delimiter == '"' || profile.delimiter == '\n' || profile.delimiter == '\r') {
        return std::unexpected(Refusal{
            "The delimiter cannot be a quote or a line break.", "import.unreadable.delimiter", {}});
    }
    DecodedText text = decode_text(bytes, profile.encoding);
    // Record boundaries depend on every quote before them, so the text is split on one thread;
    // the rows, which stand alone, are then read by a few.
    RecordScanner scanner(text.utf8, profile.delimiter);
    RecordViews views;
    views.fields.reserve(text.utf8.size() / 16);
    views.records.reserve(text.utf8.size() / 64);
    {
        std::size_t line = 0;
        std::vector<std::string_view> fields;
        while (scanner.next(line, fields)) {
            // Pushed before the insert, while views.fields.size() is still the index of this
            // record's first field.
            views.records.push_back({line, views.fields.size(), fields.size()});
            views.fields.insert(views.fields.end(), fields.begin(), fields.end());
        }
    }
    ParsedStatement out;
    out.format = StatementFormat::Delimited;
    out.statements = 1;
    if (views.records.empty()) return out;
    for (auto h : views.of(views.records.front())) out.headers.emplace_back(trim(h));
    const std::size_t first = profile.has_header ? 1 : 0;

    const ColumnMap& map = profile.columns;
    const Columns cols{column_index(map.date, out.headers, profile.has_header),
                       column_index(map.amount, out.headers, profile.has_header),
                       column_index(map.debit, out.headers, profile.has_header),
                       column_index(map.credit, out.headers, profile.has_header),
                       column_index(map.payee, out.headers, profile.has_header),
                       column_index(map.memo, out.headers, profile.has_header),
                       column_index(map.id, out.headers, profile.has_header)};
    const bool signed_mode = profile.sign_mode == SignMode::Signed;
    if (!cols.date || (signed_mode && !cols.amount) ||
        (!signed_mode && !cols.debit && !cols.credit))
        return out;

    // Zero for a file with nothing but its header. pieces[0] is used below all the same, so parts
    // must be at least 1.
    const std::size_t total = views.records.size() - first;
    const std::size_t parts = parts_for(total, kRecordsPerThread);
    // One slot per part, made before the work starts: each part writes to its own, so no lock is
    // needed.
    std::vector<ParsedStatement> pieces(parts);
    std::vector<std::exception_ptr> failures(parts);
    in_parts(total, parts, [&](std::size_t k, std::size_t from, std::size_t to) {
        read_rows(views, first + from, first + to, cols, profile, pieces[k], failures[k]);
    });
    for (const auto& f : failures)
        if (f) std::rethrow_exception(f);
    // The pieces are joined by part number, which gives file order as long as in_parts hands out
    // ascending ranges.
    out.rows = std::move(pieces[0].rows);
    out.problems = std::move(pieces[0].problems);
    out.rows_skipped = pieces[0].rows_skipped;
    for (std::size_t k = 1; k < parts; ++k) {
        auto& p = pieces[k];
        out.rows.insert(out.rows.end(), std::make_move_iterator(p.rows.begin()),
                        std::make_move_iterator(p.rows.end()));
        for (auto& problem : p.problems) {
            // Stops the list at its cap, while rows_skipped below still adds the part's full
            // count.
            if (out.problems.size() >= kMaxProblemsKept) break;
            out.problems.push_back(std::move(problem));
        }
        out.rows_skipped += p.rows_skipped;
    }
    return out;
}

// Header words that name each field, in the order they are tried.
struct FieldWords {
    std::optional<std::string> ColumnMap::*member;
    std::array<std::string_view, 8> words;
};

// The order matters because a claimed title is not offered again: Debit amount goes to debit
// before amount can take it, and Reference number to id before memo sees the word reference.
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

// Works in the order the later steps need: delimiter, header row, columns by title, then date
// pattern and decimal separator from values in those columns. Without a header row no column is
// mapped, so the last two have no sample to go by.
DelimitedProfile guess_profile(std::string_view bytes) noexcept {
    DelimitedProfile profile;
    try {
        DecodedText text =
            decode_text(bytes.substr(0, std::min<std::size_t>(bytes.size(), 64 * 1024)));
        // The delimiter that splits the first lines into the same number of fields, most of them.
        std::size_t best_score = 0, best_fields = 0;
        // Scores a delimiter by how many records have as many fields as the first. One that leaves
        // the first record whole is no candidate. If 20 lines split into 4 fields at semicolons
        // and the first holds no comma, the semicolon wins with 20.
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
        // 2024-03-01,Shop,-12.50 holds a figure and counts as data; Date,Payee,Amount does not. An
        // empty cell says nothing either way.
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
                        // Short words must be the whole title: id would otherwise be found inside
                        // paid out and claim it before debit is tried.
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
        // Starts at 0, so a sample that no pattern reads leaves the default. 03/04/2024 fits both
        // slash orders, and day first wins unless other rows tell them apart.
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
        // True for an empty sample, so without values a semicolon file gets a comma and the others
        // a point.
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
