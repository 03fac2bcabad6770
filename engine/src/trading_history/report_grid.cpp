/*
 * Turns grid rows into a HistoryReport in one pass, driven by three pieces of state: the current
 * section, whether a column row is due, and whether any title has been seen. Rows before the first
 * title can fill the account header. A title makes the next row the column row, whose visible
 * width picks the section, and later rows that begin with a time are read through a RowReader. A
 * row with a bad field is skipped with a reason and the rest of the report is still read.
 */
#include "trading_history/report_grid.hpp"

#include <fmt/format.h>

namespace brevant::engine::trading_history {
namespace {

using statements::trim;

// None holds until the first title. Unknown holds between a title and its column row, and stays
// when that row's width matches no section.
enum class Section { None, Positions, Orders, Deals, OpenPositions, Unknown };

constexpr std::string_view section_name(Section s) {
    switch (s) {
        case Section::Positions:
            return "Positions";
        case Section::Orders:
            return "Orders";
        case Section::Deals:
            return "Deals";
        case Section::OpenPositions:
            return "Open positions";
        default:
            return "Report";
    }
}

// The four widths must stay different from each other, since nothing else tells the sections
// apart. They are repeated as the expected widths in interpret_history_grid, so a change here
// needs the same change there.
Section section_of_columns(std::size_t visible) {
    switch (visible) {
        case 13:
            return Section::Positions;
        case 11:
            return Section::Orders;
        case 14:
            return Section::Deals;
        case 12:
            return Section::OpenPositions;
        default:
            return Section::Unknown;
    }
}

// Dropping hidden cells keeps the column numbers fixed: one left in the middle of a row would
// shift each later field by one.
std::vector<std::string> visible_texts(const GridRow& row) {
    std::vector<std::string> out;
    for (const auto& c : row.cells) {
        if (!c.hidden) out.push_back(c.text);
    }
    return out;
}

// Gives the first hidden cell that has text. Closed positions take their comment from it; the
// spreadsheet reader marks no cell hidden, so positions read from there have an empty comment.
std::string hidden_text(const GridRow& row) {
    for (const auto& c : row.cells) {
        if (c.hidden && !c.text.empty()) return c.text;
    }
    return {};
}

// The limit on the span sets a title apart from other one-cell rows, which matters most for
// spreadsheets, where each cell counts as a heading.
bool is_title_row(const GridRow& row) {
    return row.cells.size() == 1 && row.cells[0].heading && row.cells[0].span >= 10 &&
           !row.cells[0].text.empty();
}

// "70358000 (EUR, MetaQuotes-Demo, demo, Hedge)"
void read_account_value(std::string_view v, AccountHeader& h) {
    // The login is what stands before the parenthesis. Without one, substr takes the whole value
    // and the other fields stay empty.
    auto open = v.find('(');
    h.login = std::string(trim(v.substr(0, open)));
    if (open == std::string_view::npos) return;
    // The search runs from the end, so parentheses inside the list stay part of it. If the closing
    // one is missing or comes before the opening one, the list runs to the end of the value.
    auto close = v.rfind(')');
    auto inner =
        v.substr(open + 1, close == std::string_view::npos || close < open ? std::string_view::npos
                                                                           : close - open - 1);
    std::vector<std::string> parts;
    std::size_t start = 0;
    // The test is <= so that a list ending in a comma yields a last, empty part: "EUR," gives
    // "EUR" and "". The loop ends at the part with no comma after it.
    while (start <= inner.size()) {
        auto comma = inner.find(',', start);
        parts.emplace_back(trim(inner.substr(
            start, comma == std::string_view::npos ? std::string_view::npos : comma - start)));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    // Parts are assigned by position, so a shorter list leaves the later fields empty and anything
    // past the fourth part is ignored.
    if (parts.size() > 0) h.currency = parts[0];
    if (parts.size() > 1) h.server = parts[1];
    if (parts.size() > 2) h.kind = parts[2];
    if (parts.size() > 3) h.margin_mode = parts[3];
}

// A failed field names itself; the row is then skipped with that reason. Only the first
// failure of a row is kept, so the reason is made once per skipped row.
struct RowReader {
    // Only a reference: the vector of cells must outlive the reader.
    const std::vector<std::string>& cells;
    // Empty while all fields read so far are good. The readers below return a filler value on
    // failure, so the caller must check this before keeping the record.
    std::optional<Reason> error;

    // A reference into the row, so views of it stay valid.
    const std::string& text(std::size_t i) const {
        // A static empty string gives an index past the row something to refer to, so a short row
        // reads as empty cells.
        static const std::string none;
        return i < cells.size() ? cells[i] : none;
    }
    // `what` reads "the time \"{}\" is not a date and time" and the like.
    void fail(std::string_view code, fmt::format_string<std::string_view> what,
              std::string_view value) {
        if (error) return;
        error = Reason{
            fmt::format(what, std::string_view(value)), std::string(code), {{"value", value}}};
    }
    std::string time(std::size_t i) {
        auto t = report_time(text(i));
        if (!t)
            fail("trading.history.skip.time", "the time \"{}\" is not a date and time", text(i));
        return t.value_or("");
    }
    // An empty cell counts as zero by default, as for a deal with no commission. Text that is not
    // a number also returns zero, but sets the error.
    Decimal number(std::size_t i, bool empty_is_zero = true) {
        auto s = trim(text(i));
        if (s.empty() && empty_is_zero) return {};
        auto n = report_number(s);
        if (!n) fail("trading.history.skip.number", "\"{}\" is not a number", s);
        return n.value_or(Decimal());
    }
    // No value means two things here: the cell was empty, which is fine, or it was unreadable,
    // which sets the error and costs the row.
    std::optional<Decimal> optional_number(std::size_t i) {
        auto s = trim(text(i));
        if (s.empty()) return std::nullopt;
        auto n = report_number(s);
        if (!n) fail("trading.history.skip.number", "\"{}\" is not a number", s);
        return n;
    }
    // An unreadable type is an empty optional and equals neither side, so it ends at fail like any
    // other deal type. The 0 returned then is a filler, not a buy.
    int side(std::size_t i) {
        auto t = deal_type_from(text(i));
        if (t == DealType::Buy) return 0;
        if (t == DealType::Sell) return 1;
        fail("trading.history.skip.side", "the type \"{}\" is neither buy nor sell", text(i));
        return 0;
    }
};

// "Deals: the time "x" is not a date and time": the section is the report's own, named in
// English here and by the screen in the user's language.
Reason in_section(Section section, Reason why) {
    why.text = fmt::format("{}: {}", section_name(section), why.text);
    why.params["section"] = section_name(section);
    return why;
}

// Closed and open positions begin with the same eight columns.
template <typename Position>
void read_position_opening(RowReader& r, Position& p) {
    // Stops at column 7 because the layouts part at column 8: the close time for a closed
    // position, the market price for an open one.
    p.open_time = r.time(0);
    p.position_id = r.text(1);
    p.symbol = r.text(2);
    p.type = r.side(3);
    p.volume = r.number(4);
    p.open_price = r.number(5);
    p.stop_loss = r.optional_number(6);
    p.take_profit = r.optional_number(7);
}

}  // namespace

HistoryResult interpret_history_grid(const std::vector<GridRow>& rows) {
    HistoryReport report;
    Section section = Section::None;
    // True for just one row, the one after a title.
    bool expect_columns = false;
    // Header values are told apart by their order, not by their labels, so the labels' language
    // does not matter.
    std::size_t header_pairs = 0;
    // Never goes back to false, so header pairs are read only above the first title.
    bool any_section = false;
    for (const auto& row : rows) {
        // Tested before anything else, so a new title ends the section before it, whatever that
        // was. The section stays Unknown until the column row is measured.
        if (is_title_row(row)) {
            section = Section::Unknown;
            expect_columns = true;
            any_section = true;
            continue;
        }
        if (!any_section) {
            if (row.cells.size() == 2 && row.cells[0].heading && row.cells[1].heading) {
                const std::string& value = row.cells[1].text;
                // The count rises with each two-cell heading row, even when its value is empty;
                // pairs after the fourth are ignored.
                switch (header_pairs++) {
                    case 0:
                        report.account.name = value;
                        break;
                    case 1:
                        read_account_value(value, report.account);
                        break;
                    case 2:
                        report.account.company = value;
                        break;
                    case 3:
                        // The value is tried as it stands. If that fails and it has at least 16
                        // characters, the length of "2023.06.08 23:03", it is tried again with
                        // seconds added. Failing both leaves the field empty and does not refuse
                        // the report.
                        if (auto t = report_time(value)) {
                            report.account.report_time = *t;
                        } else if (value.size() >= 16) {
                            report.account.report_time = report_time(value + ":00").value_or("");
                        }
                        break;
                    default:
                        break;
                }
            }
            continue;
        }
        auto cells = visible_texts(row);
        if (expect_columns) {
            // Only the number of visible cells counts; the column names are not read.
            section = section_of_columns(cells.size());
            expect_columns = false;
            continue;
        }
        // This test decides what is a data row at all. A row that fails it is passed over without
        // a skip reason.
        if (cells.empty() || !report_time(cells[0])) continue;  // totals, spacers, summary lines
        // Zero stands for a section that is not known, whose rows are passed over.
        std::size_t expected = section == Section::Positions       ? 13
                               : section == Section::Orders        ? 11
                               : section == Section::Deals         ? 14
                               : section == Section::OpenPositions ? 12
                                                                   : 0;
        if (expected == 0) continue;
        // The fields below are read by fixed index, so a row of another width would put values in
        // the wrong fields. A deals row of 13 visible cells is skipped with "Deals: the row has 13
        // columns, 14 expected".
        if (cells.size() != expected) {
            report.skip(row.line,
                        in_section(section, {fmt::format("the row has {} columns, {} expected",
                                                         cells.size(), expected),
                                             "trading.history.skip.columns",
                                             {{"count", cells.size()}, {"expected", expected}}}));
            continue;
        }
        RowReader r{cells, {}};
        switch (section) {
            case Section::Positions: {
                ClosedPosition p;
                read_position_opening(r, p);
                p.close_time = r.time(8);
                p.close_price = r.number(9);
                p.commission = r.number(10);
                p.swap = r.number(11);
                p.profit = r.number(12);
                // All 13 visible columns are taken by other fields, so the comment comes from a
                // hidden cell.
                p.comment = hidden_text(row);
                p.line = row.line;
                if (!r.error) report.positions.push_back(std::move(p));
                break;
            }
            case Section::Orders: {
                Order o;
                o.open_time = r.time(0);
                o.order_id = r.text(1);
                o.symbol = r.text(2);
                o.type = r.text(3);
                // "requested / filled"
                auto volume = r.text(4);
                auto slash = volume.find('/');
                o.volume = *report_number("0");
                // "1.00 / 0.50" gives a volume of 1.00 with 0.50 filled. A cell without a slash,
                // such as "1.00", sets both to the same figure.
                if (slash == std::string::npos) {
                    o.volume = r.number(4);
                    o.volume_filled = o.volume;
                } else {
                    auto a = report_number(volume.substr(0, slash));
                    auto b = report_number(volume.substr(slash + 1));
                    if (!a || !b) {
                        r.error.reset();  // the volume's reason outranks the time's
                        r.fail("trading.history.skip.volume", "the volume \"{}\" is not a number",
                               volume);
                    } else {
                        o.volume = *a;
                        o.volume_filled = *b;
                    }
                }
                o.price = r.optional_number(5);
                o.stop_loss = r.optional_number(6);
                o.take_profit = r.optional_number(7);
                o.done_time = r.time(8);
                o.state = r.text(9);
                o.comment = r.text(10);
                o.line = row.line;
                if (!r.error) report.orders.push_back(std::move(o));
                break;
            }
            case Section::Deals: {
                Deal d;
                d.time = r.time(0);
                d.deal_id = r.text(1);
                d.symbol = r.text(2);
                auto type = deal_type_from(r.text(3));
                if (!type) {
                    r.error.reset();  // an unknown deal type outranks the time's reason
                    r.fail("trading.history.skip.deal_type", "the deal type \"{}\" is not known",
                           r.text(3));
                }
                // Buy is only a filler that lets the remaining fields be read; the error set above
                // keeps the deal out of the report.
                d.type = type.value_or(DealType::Buy);
                // An empty direction is normal for a balance operation and leaves entry unset.
                // Text that is not a known direction also leaves it unset, but fails the row.
                if (!trim(r.text(4)).empty()) {
                    d.entry = deal_entry_from(r.text(4));
                    if (!d.entry)
                        r.fail("trading.history.skip.direction",
                               "the direction \"{}\" is not known", r.text(4));
                }
                d.volume = r.number(5);
                d.price = r.optional_number(6);
                d.order_id = r.text(7);
                d.commission = r.number(8);
                d.fee = r.number(9);
                d.swap = r.number(10);
                d.profit = r.number(11);
                // Optional, so a balance the report leaves out is not mistaken for a balance of
                // zero.
                d.balance = r.optional_number(12);
                d.comment = r.text(13);
                d.line = row.line;
                if (!r.error) report.deals.push_back(std::move(d));
                break;
            }
            case Section::OpenPositions: {
                OpenPosition p;
                read_position_opening(r, p);
                p.market_price = r.number(8);
                p.swap = r.number(9);
                p.profit = r.number(10);
                p.comment = r.text(11);
                p.line = row.line;
                if (!r.error) report.open_positions.push_back(std::move(p));
                break;
            }
            default:
                break;
        }
        // Each case stores its record only when there is no error, so a row ends up either in its
        // list or among the skipped, never in both.
        if (r.error) report.skip(row.line, in_section(section, std::move(*r.error)));
    }
    // A titled report without rows is still accepted if it names a login, as for an account with
    // no history, or if rows were skipped, so their reasons reach the caller. Without any title it
    // is refused whatever else was read.
    if (!any_section || (report.positions.empty() && report.deals.empty() &&
                         report.orders.empty() && report.open_positions.empty() &&
                         report.rows_skipped == 0 && report.account.login.empty())) {
        return std::unexpected(Refusal{
            "The file is not an account history report: it has no positions, orders or deals.",
            "trading.history.unreadable.not_history",
            {}});
    }
    return report;
}

}  // namespace brevant::engine::trading_history
