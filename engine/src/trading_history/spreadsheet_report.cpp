/*
 * Reads an XML spreadsheet with pugixml into the same grid as the HTML report and leaves its
 * meaning to interpret_history_grid. The whole document is loaded as a tree and walked from
 * Workbook down to Data, and the rows of all worksheets and tables join one list. While a row is
 * read, a running column number lets skipped columns be filled with empty cells, so that the row
 * keeps its width.
 */
#include "trading_history/spreadsheet_report.hpp"

#include <pugixml.hpp>

#include "statements/statement.hpp"
#include "statements/text_encoding.hpp"
#include "trading_history/report_grid.hpp"

namespace brevant::engine::trading_history {
namespace {

// A report of 50,000 deals has about 60,000 rows; a cell index past this is no report.
constexpr std::size_t kMaxRows = 2'000'000;
// Bounds the filling of skipped columns, so a cell index of 1000000 adds at most 256 empty cells
// to a row.
constexpr int kMaxColumn = 256;

// Writers use the default namespace or the "ss:" prefix for the same elements.
std::string_view local_name(const pugi::xml_node& n) {
    std::string_view name = n.name();
    const auto colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// If neither name is present the result is a null attribute, whose as_int gives the default passed
// to it.
pugi::xml_attribute ss_attribute(const pugi::xml_node& n, const char* prefixed, const char* bare) {
    auto a = n.attribute(prefixed);
    return a ? a : n.attribute(bare);
}

// Visits direct child elements only. A return inside f ends the work on that child, not the walk.
template <typename F>
void each_child(const pugi::xml_node& parent, std::string_view name, F&& f) {
    for (auto c = parent.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element && local_name(c) == name) f(c);
}

// Goes down into nested elements because a text may be split by formatting: a bold "1" followed by
// a plain "2" gives "12".
void append_text(const pugi::xml_node& n, std::string& out) {
    for (auto c = n.first_child(); c; c = c.next_sibling()) {
        if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata)
            out += c.value();
        else if (c.type() == pugi::node_element)
            append_text(c, out);
    }
}

Refusal not_spreadsheet() {
    return {
        "The file is not a spreadsheet report.", "trading.history.unreadable.not_spreadsheet", {}};
}

HistoryResult read(std::string_view bytes) {
    if (bytes.size() > kMaxReportBytes) return std::unexpected(report_too_large());
    const auto text = statements::decode_text(bytes);
    pugi::xml_document doc;
    // The encoding is stated outright because the text is UTF-8 by now, whatever the XML
    // declaration says.
    const auto parsed = doc.load_buffer(text.utf8.data(), text.utf8.size(), pugi::parse_default,
                                        pugi::encoding_utf8);
    if (!parsed)
        return std::unexpected(Refusal{"The spreadsheet report could not be read.",
                                       "trading.history.unreadable.spreadsheet_failed",
                                       {}});
    pugi::xml_node workbook;
    each_child(doc, "Workbook", [&](const pugi::xml_node& w) { workbook = w; });
    if (!workbook) return std::unexpected(not_spreadsheet());

    bool tester = false;
    each_child(workbook, "DocumentProperties", [&](const pugi::xml_node& props) {
        each_child(props, "Title", [&](const pugi::xml_node& title) {
            std::string t;
            append_text(title, t);
            // "strategy tester" has 15 characters, so a title that goes on after those words
            // matches too.
            if (statements::iequals(t.substr(0, 15), "strategy tester")) tester = true;
        });
    });
    if (tester) return std::unexpected(tester_report());

    std::vector<GridRow> rows;
    bool too_many = false;
    each_child(workbook, "Worksheet", [&](const pugi::xml_node& sheet) {
        each_child(sheet, "Table", [&](const pugi::xml_node& table) {
            each_child(table, "Row", [&](const pugi::xml_node& row) {
                // The walk cannot be broken off from here, so further rows are dropped and the
                // flag becomes a refusal afterwards.
                if (rows.size() >= kMaxRows) {
                    too_many = true;
                    return;
                }
                // The line is the row's running number over all tables, from 1, not a line of the
                // XML text.
                GridRow grid{.line = rows.size() + 1, .cells = {}};
                int column = 1;  // where the next cell starts, 1-based
                each_child(row, "Cell", [&](const pugi::xml_node& cell) {
                    // With column at 3 and an index of 6, three empty cells fill columns 3 to 5.
                    // An index at or below column fills nothing.
                    const int index = ss_attribute(cell, "ss:Index", "Index").as_int(0);
                    // A cell may skip columns; the skipped ones are empty.
                    while (index > column && column <= kMaxColumn) {
                        grid.cells.push_back(
                            {.text = "", .heading = true, .hidden = false, .span = 1});
                        ++column;
                    }
                    // MergeAcross counts the extra columns, so 13 gives a span of 14. Zero,
                    // negative and oversized values give 1.
                    const int merge = ss_attribute(cell, "ss:MergeAcross", "MergeAcross").as_int(0);
                    const int span = merge > 0 && merge < kMaxColumn ? merge + 1 : 1;
                    if (column > kMaxColumn) return;
                    std::string raw;
                    each_child(cell, "Data",
                               [&](const pugi::xml_node& data) { append_text(data, raw); });
                    for (std::size_t i = 0; i + 1 < raw.size(); ++i)  // no-break spaces as blanks
                        if (raw[i] == '\xC2' && raw[i + 1] == '\xA0') raw.replace(i, 2, " ");
                    grid.cells.push_back({.text = statements::collapse_blanks(raw),
                                          .heading = true,
                                          .hidden = false,
                                          .span = span});
                    // A merged cell moves the position by its whole span but stays one cell in the
                    // grid, where the section widths count cells.
                    column += span;
                });
                // Rows without cells are kept too, so the running numbers stay in step.
                rows.push_back(std::move(grid));
            });
        });
    });
    if (too_many)
        return std::unexpected(Refusal{"The spreadsheet report has too many rows.",
                                       "trading.history.unreadable.too_many_rows",
                                       {}});
    if (rows.empty()) return std::unexpected(not_spreadsheet());
    return interpret_history_grid(rows);
}

}  // namespace

HistoryResult parse_history_spreadsheet(std::string_view bytes) noexcept {
    return statements::guarded([&] { return read(bytes); });
}

}  // namespace brevant::engine::trading_history
