/*
 * Turns the bytes of a delimited export into deals or closed positions, in a single pass from text
 * to records to typed rows. The header row decides which of the two forms is read, and from then
 * on columns are found by name, not by place. Each data row gets its own Reader, which remembers
 * the first field that failed; a row with a failure is counted and reported with its line, and the
 * rows after it are still read. Only a file that is too large, empty or without the needed columns
 * is refused as a whole.
 */
#include "trading_history/deals_csv.hpp"

#include <fmt/format.h>

#include <map>

#include "statements/delimited.hpp"
#include "statements/text_encoding.hpp"

namespace brevant::engine::trading_history {
namespace {

using statements::trim;

// Reduces a header to the form the lookups use: trimmed, ASCII letters in lower case, spaces and
// underscores dropped. "Open Time", "open_time" and "OpenTime" all become "opentime", so keys
// passed to Columns and Reader must be written that way.
std::string key_of(std::string_view header) {
    std::string k;
    for (char c : trim(header)) {
        if (c == ' ' || c == '_') continue;
        k += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return k;
}

// Maps normalised header keys to field positions. A key that the header lacks gives no position,
// or the key itself as its title.
struct Columns {
    std::map<std::string, std::size_t> index;
    std::map<std::string, std::string> titles;  // as the header writes them, for messages
    std::string title(const std::string& key) const {
        auto it = titles.find(key);
        return it == titles.end() ? key : it->second;
    }
    std::optional<std::size_t> at(const std::string& key) const {
        auto it = index.find(key);
        return it == index.end() ? std::nullopt : std::optional(it->second);
    }
};

// The first failed field of a row gives the row's reason; the column is named as the header
// writes it.
struct Reader {
    const statements::DelimitedRecord& rec;
    const Columns& cols;
    std::optional<Reason> error;

    // A column missing from the header and a record too short to reach it both read as empty text,
    // so callers can't tell these from a blank cell.
    std::string text(const std::string& key) const {
        auto i = cols.at(key);
        return i && *i < rec.fields.size() ? std::string(trim(rec.fields[*i])) : std::string();
    }
    // Later failures are ignored, so the order in which fields are read decides which reason a row
    // reports.
    void fail(Reason why) {
        if (!error) error = std::move(why);
    }
    // Builds a message such as: Lots: "abc" is not a number. The same column and value also go
    // into the parameters beside the code.
    void fail_column(std::string_view code, std::string_view what, const std::string& key,
                     std::string_view value) {
        if (error) return;
        const auto column = cols.title(key);
        error = Reason{fmt::format("{}: \"{}\" {}", column, value, what),
                       std::string(code),
                       {{"column", column}, {"value", value}}};
    }
    // Blank text fails too, since report_time refuses it. The empty string returned on failure is
    // only a filler, because read drops a row that has an error.
    std::string time(const std::string& key) {
        auto v = text(key);
        auto t = report_time(v);
        if (!t) fail_column("trading.history.skip.csv_time", "is not a date and time", key, v);
        return t.value_or("");
    }
    // A blank or absent value gives a default Decimal without an error; only text that can't be
    // parsed fails the row. The point is the decimal separator whatever the file's delimiter is.
    Decimal number(const std::string& key) {
        auto v = text(key);
        if (v.empty()) return {};
        auto n = statements::parse_amount(v, {.decimal_separator = '.', .allow_grouping = true});
        if (!n) fail_column("trading.history.skip.csv_number", "is not a number", key, v);
        return n.value_or(Decimal());
    }
    // Keeps "no value given" apart from a number, which number alone would turn into a default
    // Decimal.
    std::optional<Decimal> optional_number(const std::string& key) {
        if (text(key).empty()) return std::nullopt;
        return number(key);
    }
};

// Reasons that name a fixed column of the export.
Reason quoted(std::string_view code, fmt::format_string<std::string_view> sentence,
              std::string_view value) {
    return {fmt::format(sentence, std::string_view(value)), std::string(code), {{"value", value}}};
}

// The columns that must be present for a file to count as a positions export, in the form key_of
// produces. Other columns that read asks for may be missing and then come out blank.
constexpr std::string_view kPositionColumns[] = {"positionid", "symbol",   "type",
                                                 "lots",       "opentime", "closetime"};
constexpr std::string_view kDealColumns[] = {"time", "dealid", "symbol", "type", "lots"};

DealsExportResult read(std::string_view bytes) {
    if (bytes.size() > kMaxReportBytes)
        return std::unexpected(Refusal{"The file is larger than 64 MB.",
                                       "trading.history.unreadable.too_large",
                                       {{"size", kMaxReportBytes / (1024 * 1024)}}});
    auto text = statements::decode_text(bytes);
    // Without a line break find returns npos, and the whole text is taken as the header line.
    auto head = text.utf8.substr(0, text.utf8.find('\n'));
    char delimiter = ',';
    // A comma anywhere in the header keeps the comma as delimiter. Without one a semicolon is
    // chosen, and a tab overrides the semicolon because it is tested last.
    if (head.find(';') != std::string::npos && head.find(',') == std::string::npos) delimiter = ';';
    if (head.find('\t') != std::string::npos && head.find(',') == std::string::npos)
        delimiter = '\t';
    auto records = statements::split_records(text.utf8, delimiter);
    if (records.empty()) return std::unexpected(empty_file());
    Columns cols;
    for (std::size_t i = 0; i < records[0].fields.size(); ++i) {
        // emplace keeps the first entry, so when two headers reduce to the same key the leftmost
        // column is read, and its title is the one kept.
        cols.index.emplace(key_of(records[0].fields[i]), i);
        cols.titles.emplace(key_of(records[0].fields[i]), std::string(trim(records[0].fields[i])));
    }
    auto has_all = [&](auto& names) {
        for (auto n : names) {
            if (!cols.at(std::string(n))) return false;
        }
        return true;
    };
    DealsExport out;
    // Deals are tested first, so a header that meets both lists is read as deals. Both forms may
    // carry PositionId, Symbol, Type and Lots; what tells them apart is Time and DealId against
    // OpenTime and CloseTime.
    if (has_all(kDealColumns)) {
        out.kind = ExportKind::Deals;
    } else if (has_all(kPositionColumns)) {
        out.kind = ExportKind::Positions;
    } else {
        return std::unexpected(Refusal{
            "The file is not a deals or positions export: its header lacks the expected columns.",
            "trading.history.unreadable.not_export",
            {}});
    }
    auto skip = [&](std::size_t line, Reason why) {
        ++out.rows_skipped;
        // The count covers every skipped row, while the stored reasons stop at the limit, so
        // rows_skipped can be larger than the number of problems.
        if (out.problems.size() < statements::kMaxProblemsKept)
            out.problems.emplace_back(line, std::move(why));
    };
    // Record 0 is the header. A file with nothing after it succeeds with no rows.
    for (std::size_t r = 1; r < records.size(); ++r) {
        Reader in{records[r], cols, std::nullopt};
        if (out.kind == ExportKind::Deals) {
            Deal d;
            d.time = in.time("time");
            d.deal_id = in.text("dealid");
            d.account = in.text("account");
            d.broker = in.text("broker");
            d.symbol = in.text("symbol");
            auto type = deal_type_from(in.text("type"));
            if (!type)
                in.fail(quoted("trading.history.skip.csv_deal_type",
                               "Type: \"{}\" is not a deal type", in.text("type")));
            // Buy is a filler for an unknown type; that row already holds an error and is not
            // stored.
            d.type = type.value_or(DealType::Buy);
            // A blank entry is accepted, but text that deal_entry_from doesn't know fails the row.
            if (auto e = in.text("entry"); !e.empty()) {
                d.entry = deal_entry_from(e);
                if (!d.entry)
                    in.fail(quoted("trading.history.skip.csv_entry",
                                   "Entry: \"{}\" is not a deal entry", e));
            }
            d.volume = in.number("lots");
            d.price = in.optional_number("price");
            d.profit = in.number("profit");
            d.commission = in.number("commission");
            d.swap = in.number("swap");
            d.fee = in.number("fee");
            d.reason = in.text("reason");
            d.position_id = in.text("positionid");
            d.order_id = in.text("orderid");
            d.magic = in.text("magic");
            d.comment = in.text("comment");
            d.line = records[r].line;
            // Checked after the other fields, so a row that also has a bad time or number reports
            // that instead.
            if (d.deal_id.empty())
                in.fail({"DealId is empty", "trading.history.skip.no_deal_id", {}});
            if (!in.error) out.deals.push_back(std::move(d));
        } else {
            ClosedPosition p;
            p.position_id = in.text("positionid");
            p.account = in.text("account");
            p.broker = in.text("broker");
            p.symbol = in.text("symbol");
            auto type = deal_type_from(in.text("type"));
            // An empty optional differs from both values, so unknown text fails here together with
            // known types such as balance.
            if (type != DealType::Buy && type != DealType::Sell)
                in.fail(quoted("trading.history.skip.csv_side",
                               "Type: \"{}\" is neither buy nor sell", in.text("type")));
            // The side is stored as 1 for sell and 0 for buy.
            p.type = type == DealType::Sell ? 1 : 0;
            p.volume = in.number("lots");
            p.open_time = in.time("opentime");
            p.open_price = in.number("openprice");
            p.close_time = in.time("closetime");
            p.close_price = in.number("closeprice");
            p.profit = in.number("profit");
            p.commission = in.number("commission");
            p.swap = in.number("swap");
            p.fee = in.number("fee");
            p.close_reason = in.text("closereason");
            p.magic = in.text("magic");
            p.comment = in.text("comment");
            p.line = records[r].line;
            if (p.position_id.empty())
                in.fail({"PositionId is empty", "trading.history.skip.no_position_id", {}});
            if (!in.error) out.positions.push_back(std::move(p));
        }
        // The row was moved into the result only when there was no error, so each record ends up
        // either stored or counted as skipped.
        if (in.error) skip(records[r].line, std::move(*in.error));
    }
    return out;
}

}  // namespace

// An exception leaving a noexcept function would end the program, so all the work runs inside
// guarded.
DealsExportResult parse_deals_csv(std::string_view bytes) noexcept {
    return statements::guarded([&] { return read(bytes); });
}

}  // namespace brevant::engine::trading_history
