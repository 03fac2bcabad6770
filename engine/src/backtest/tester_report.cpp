/*
 * Turns a saved Strategy Tester report into a RunRecord in two stages. html_rows, spreadsheet_rows
 * and workbook_rows reduce their formats to the same CellRows, with white space collapsed and
 * cells trimmed, so run_from_report needs no knowledge of the source format. It then reads the
 * rows once, top to bottom: labels and inputs until the deals header, then deals until a row is
 * too short. The summary is filled after that pass from the collected labels. Problems with the
 * input come back as a Refusal, and nothing is kept between calls.
 */
#include "backtest/tester_report.hpp"

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <boost/json/array.hpp>
#include <cctype>
#include <charconv>
#include <cmath>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <pugixml.hpp>

#include "backtest/zip_archive.hpp"

namespace brevant::engine::backtest {

namespace json = boost::json;

namespace {

// Reaching this many rows ends the reading and keeps what was read, whereas passing the workbook
// cell limit below refuses the file.
constexpr std::size_t kMaxRows = 2'000'000;
// Cells of a workbook, counting the empty ones a sparse row is padded with.
constexpr std::size_t kMaxWorkbookCells = 4'000'000;
// Bounds the padding as well as the cells: one cell with a far-off column reference would
// otherwise grow its row to that column.
constexpr int kMaxColumns = 1024;

// Looks at the last character already in out, so white space collapses across separate calls too,
// and leading white space is dropped because out is still empty. " a \n b" becomes "a b". One
// trailing space can remain, which trimmed removes. The bytes of a no-break space are not treated
// as white space here.
void append_collapsed(std::string& out, std::string_view text) {
    for (char c : text) {
        const bool space = c == ' ' || c == '\t' || c == '\r' || c == '\n';
        if (space) {
            if (!out.empty() && out.back() != ' ') out.push_back(' ');
        } else {
            out.push_back(c);
        }
    }
}

std::string trimmed(std::string s) {
    // U+00A0 (no-break space) is what the terminal puts between thousands.
    while (!s.empty() && s.back() == ' ') s.pop_back();
    std::size_t b = 0;
    while (b < s.size() && s[b] == ' ') ++b;
    return s.substr(b);
}

// Visits node, its later siblings and their descendants in document order, so text split over
// nested tags joins into one string. A br counts as a space; without it "a<br>b" would read as
// "ab".
void node_text(xmlNode* node, std::string& out) {
    for (xmlNode* n = node; n; n = n->next) {
        if (n->type == XML_TEXT_NODE && n->content)
            append_collapsed(out, reinterpret_cast<const char*>(n->content));
        else if (n->type == XML_ELEMENT_NODE) {
            if (xmlStrcasecmp(n->name, BAD_CAST "br") == 0) append_collapsed(out, " ");
            node_text(n->children, out);
        }
    }
}

bool is_element(xmlNode* n, const char* name) {
    return n->type == XML_ELEMENT_NODE && xmlStrcasecmp(n->name, BAD_CAST name) == 0;
}

// Searches the whole tree for rows, so the rows of separate tables end up in one list in document
// order, which run_from_report relies on to meet the settings before the deals. It does not
// descend into a tr: a table nested in a cell becomes part of that cell's text. Column spans are
// not expanded, so an index counts cells, not visual columns.
void collect_rows(xmlNode* node, CellRows& rows) {
    for (xmlNode* n = node; n && rows.size() < kMaxRows; n = n->next) {
        if (is_element(n, "tr")) {
            std::vector<std::string> cells;
            for (xmlNode* c = n->children; c; c = c->next)
                if (is_element(c, "td") || is_element(c, "th")) {
                    std::string text;
                    node_text(c->children, text);
                    cells.push_back(trimmed(std::move(text)));
                }
            rows.push_back(std::move(cells));
        } else if (n->type == XML_ELEMENT_NODE) {
            collect_rows(n->children, rows);
        }
    }
}

// "1 000.00", "157.26 (14.00%)", "-0.05": the first number, thousands spaces removed.
std::optional<double> leading_number(std::string_view text) {
    // The two UTF-8 bytes of a no-break space, C2 and A0, are skipped one at a time, as are plain
    // spaces, so a grouped thousand reaches from_chars as 1000.00. The first other character, such
    // as "(" or "%", ends the collection.
    std::string digits;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '+' ||
            c == 'e' || c == 'E')
            digits.push_back(c);
        else if (c == ' ' || c == '\xC2' || c == '\xA0')
            continue;
        else
            break;
    }
    double out = 0;
    auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
    // Text without a usable number, including an empty cell, gives nullopt rather than zero, so
    // callers can leave the key out.
    if (ec != std::errc() || p == digits.data() || !std::isfinite(out)) return std::nullopt;
    return out;
}

// The number in parentheses: "157.26 (14.00%)" gives 14.
std::optional<double> bracketed_number(std::string_view text) {
    const auto open = text.find('(');
    if (open == std::string_view::npos) return std::nullopt;
    return leading_number(text.substr(open + 1));
}

// The cast to unsigned char is required: toupper is undefined for the negative values a plain char
// can hold in UTF-8 text.
std::string upper(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Checks the shape only, as in "2024.12.25 10:00:00". The length test comes first because
// positions 4 and 7 are read without further checks.
bool parses_as_time(std::string_view s) {
    return s.size() >= 10 && std::isdigit(static_cast<unsigned char>(s[0])) &&
           (s[4] == '.' || s[4] == '-') && (s[7] == '.' || s[7] == '-');
}

// Positions of the named columns within a deals row. -1 means the header lacks that column, and
// run_from_report then reads its cell as an empty string.
struct DealColumns {
    int time = -1, deal = -1, symbol = -1, type = -1, direction = -1, volume = -1, price = -1,
        order = -1, commission = -1, fee = -1, swap = -1, profit = -1, balance = -1, comment = -1;
};

// Recognises the header by its first two cells and at least eight columns, then maps the rest by
// name, so column order and an absent Fee column do not matter. Unknown headings are ignored.
std::optional<DealColumns> deal_header(const std::vector<std::string>& row) {
    if (row.size() < 8 || row[0] != "Time" || row[1] != "Deal") return std::nullopt;
    DealColumns c;
    for (int i = 0; i < static_cast<int>(row.size()); ++i) {
        const auto& h = row[i];
        if (h == "Time")
            c.time = i;
        else if (h == "Deal")
            c.deal = i;
        else if (h == "Symbol")
            c.symbol = i;
        else if (h == "Type")
            c.type = i;
        else if (h == "Direction")
            c.direction = i;
        else if (h == "Volume")
            c.volume = i;
        else if (h == "Price")
            c.price = i;
        else if (h == "Order")
            c.order = i;
        else if (h == "Commission")
            c.commission = i;
        else if (h == "Fee")
            c.fee = i;
        else if (h == "Swap")
            c.swap = i;
        else if (h == "Profit")
            c.profit = i;
        else if (h == "Balance")
            c.balance = i;
        else if (h == "Comment")
            c.comment = i;
    }
    // run_from_report measures the length of later rows against these two positions, converted to
    // an unsigned size, so both must be present.
    if (c.type < 0 || c.profit < 0) return std::nullopt;
    return c;
}

// The report's labels under the tester's own statistic names (those an expert reads with
// TesterStatistics), so runs from reports and from our expert carry the same keys; a figure in
// parentheses goes to the second name. Other numeric labels keep their label.
struct StatName {
    std::string_view label, first, bracketed;
};
// Labels must match exactly, including case. In the two Relative rows the percentage stands
// outside the parentheses, so the percent name comes first: "14.00% (157.26)" stores 14 under the
// first name and 157.26 under the second. An empty second name means the parenthesised figure is
// not stored.
constexpr StatName kStatNames[] = {
    {"Initial Deposit", "STAT_INITIAL_DEPOSIT", ""},
    {"Total Net Profit", "STAT_PROFIT", ""},
    {"Gross Profit", "STAT_GROSS_PROFIT", ""},
    {"Gross Loss", "STAT_GROSS_LOSS", ""},
    {"Profit Factor", "STAT_PROFIT_FACTOR", ""},
    {"Expected Payoff", "STAT_EXPECTED_PAYOFF", ""},
    {"Recovery Factor", "STAT_RECOVERY_FACTOR", ""},
    {"Sharpe Ratio", "STAT_SHARPE_RATIO", ""},
    {"OnTester result", "STAT_CUSTOM_ONTESTER", ""},
    {"Balance Drawdown Maximal", "STAT_BALANCE_DD", "STAT_BALANCEDD_PERCENT"},
    {"Balance Drawdown Relative", "STAT_BALANCE_DDREL_PERCENT", "STAT_BALANCE_DD_RELATIVE"},
    {"Equity Drawdown Maximal", "STAT_EQUITY_DD", "STAT_EQUITYDD_PERCENT"},
    {"Equity Drawdown Relative", "STAT_EQUITY_DDREL_PERCENT", "STAT_EQUITY_DD_RELATIVE"},
    {"Total Trades", "STAT_TRADES", ""},
    {"Total Deals", "STAT_DEALS", ""},
    {"Short Trades (won %)", "STAT_SHORT_TRADES", ""},
    {"Long Trades (won %)", "STAT_LONG_TRADES", ""},
    {"Profit Trades (% of total)", "STAT_PROFIT_TRADES", ""},
    {"Loss Trades (% of total)", "STAT_LOSS_TRADES", ""},
    {"Largest profit trade", "STAT_MAX_PROFITTRADE", ""},
    {"Largest loss trade", "STAT_MAX_LOSSTRADE", ""},
    {"Maximum consecutive wins ($)", "STAT_MAX_CONWINS", "STAT_CONPROFITMAX"},
    {"Maximum consecutive losses ($)", "STAT_MAX_CONLOSSES", "STAT_CONLOSSMAX"},
};

// A known label returns from inside the loop even when its value holds no number, so it is never
// also stored under its own text. The label fallback is reached only by labels absent from the
// table, and text values there are dropped.
void add_statistic(json::object& stats, const std::string& label, std::string_view value) {
    const auto first = leading_number(value);
    for (const auto& s : kStatNames) {
        if (s.label != label) continue;
        if (first) stats[s.first] = *first;
        if (!s.bracketed.empty())
            if (const auto second = bracketed_number(value)) stats[s.bracketed] = *second;
        return;
    }
    if (first) stats[label] = *first;
}

// "AB12" gives column 27 (1-based); 0 when the reference names no column.
int reference_column(std::string_view ref) {
    // For "AB12", A makes 1, B makes 1 * 26 + 2 = 28, and the digit ends the loop. The early
    // return gives one more than the limit, which the caller recognises as out of range, and also
    // stops a long run of letters from overflowing the int.
    int column = 0;
    for (char c : ref) {
        if (c < 'A' || c > 'Z') break;
        column = column * 26 + (c - 'A' + 1);
        if (column > kMaxColumns) return kMaxColumns + 1;
    }
    return column;
}

// load_buffer parses a private copy, so the returned document stays valid after the unpacked bytes
// are released at the end of this function.
std::expected<pugi::xml_document, Refusal> workbook_part(ZipArchive& zip, std::string_view name) {
    auto bytes = zip.read(name);
    if (!bytes) return std::unexpected(bytes.error());
    pugi::xml_document doc;
    // The tester writes its parts in UTF-16 with a byte order mark; others write UTF-8.
    if (!doc.load_buffer(bytes->data(), bytes->size(), pugi::parse_default, pugi::encoding_auto))
        return std::unexpected(
            file_refusal("The workbook's " + std::string(name) + " could not be read.",
                         "workbook_part_unreadable", {{"part", name}}));
    return doc;
}

// Text of a string item: plain <t>, or the runs of rich text; phonetic hints left out.
std::string item_text(const pugi::xml_node& si) {
    // A direct t child wins; otherwise the r runs are joined in order, so "Net " and "Profit" give
    // "Net Profit". Phonetic text sits in other elements and is never visited.
    std::string text;
    if (const auto t = si.child("t")) return t.text().get();
    for (const auto& r : si.children("r")) text += r.child("t").text().get();
    return text;
}

// The worksheet the workbook lists first, by its relationship; the usual name when the workbook
// names none. A part that is there but damaged is an error, not a reason to guess.
std::expected<std::string, Refusal> first_sheet_name(ZipArchive& zip) {
    std::string fallback = "xl/worksheets/sheet1.xml";
    auto book = workbook_part(zip, "xl/workbook.xml");
    if (!book) return std::unexpected(book.error());
    // The sheet's r:id leads to a Relationship with the same Id, whose Target is the part name.
    // The fallback also applies when the relationships part is absent or holds no matching Id.
    const auto id = book->child("workbook").child("sheets").child("sheet").attribute("r:id");
    if (!id || !zip.contains("xl/_rels/workbook.xml.rels")) return fallback;
    auto rels = workbook_part(zip, "xl/_rels/workbook.xml.rels");
    if (!rels) return std::unexpected(rels.error());
    for (const auto& rel : rels->child("Relationships").children("Relationship")) {
        if (std::string_view(rel.attribute("Id").value()) != id.value()) continue;
        std::string_view target = rel.attribute("Target").value();
        // A target with a leading slash is relative to the archive root, others to the xl folder:
        // "/xl/worksheets/a.xml" and "worksheets/a.xml" both give "xl/worksheets/a.xml".
        if (target.starts_with('/')) return std::string(target.substr(1));
        return "xl/" + std::string(target);
    }
    return fallback;
}

}  // namespace

std::expected<CellRows, Refusal> html_rows(std::string_view utf8) {
    // htmlReadMemory takes its length as an int, so a larger size has to be refused before the
    // cast below.
    if (utf8.size() > static_cast<std::size_t>(INT32_MAX))
        return std::unexpected(file_refusal("The report is too large.", "report_too_large"));
    // The unique_ptr frees the libxml2 tree on each return path. Recovery mode accepts broken
    // markup, and NONET forbids network access while parsing. The cell texts are copied out, so
    // rows do not depend on the tree.
    std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> doc(
        htmlReadMemory(utf8.data(), static_cast<int>(utf8.size()), nullptr, "UTF-8",
                       HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                           HTML_PARSE_NONET | HTML_PARSE_NOBLANKS),
        &xmlFreeDoc);
    if (!doc)
        return std::unexpected(
            file_refusal("The HTML report could not be read.", "html_unreadable"));
    CellRows rows;
    // A document without table rows gives an empty list, not an error; run_from_report then
    // refuses it for lacking a report title and Expert label.
    collect_rows(xmlDocGetRootElement(doc.get()), rows);
    return rows;
}

std::expected<CellRows, Refusal> spreadsheet_rows(std::string_view utf8) {
    pugi::xml_document doc;
    const auto parsed =
        doc.load_buffer(utf8.data(), utf8.size(), pugi::parse_default, pugi::encoding_utf8);
    if (!parsed)
        return std::unexpected(file_refusal(
            std::string("The XML report could not be read (") + parsed.description() + ").",
            "xml_unreadable", {{"reason", parsed.description()}}));
    CellRows rows;
    // Rows of all worksheets are appended to one list, unlike workbook_rows, which reads a single
    // sheet.
    for (const auto& ws : doc.child("Workbook").children("Worksheet"))
        for (const auto& row : ws.child("Table").children("Row")) {
            if (rows.size() >= kMaxRows) break;
            std::vector<std::string> cells;
            for (const auto& cell : row.children("Cell")) {
                // ss:Index is 1-based and marks a jump over empty cells. With two cells read and
                // an index of 5, the row grows to four, so this cell lands at position 4 counting
                // from zero. Without the padding, later values would slide under the wrong deal
                // columns. The upper bound limits how far an index can stretch a row.
                if (const auto index = cell.attribute("ss:Index").as_int(0);
                    index > static_cast<int>(cells.size()) && index <= 1024)
                    cells.resize(static_cast<std::size_t>(index - 1));
                std::string text;
                append_collapsed(text, cell.child("Data").text().get());
                cells.push_back(trimmed(std::move(text)));
            }
            rows.push_back(std::move(cells));
        }
    if (rows.empty())
        return std::unexpected(
            file_refusal("The XML file is not a spreadsheet report.", "not_spreadsheet"));
    return rows;
}

std::expected<CellRows, Refusal> workbook_rows(std::string_view bytes) {
    auto zip = ZipArchive::open(bytes);
    if (!zip) return std::unexpected(zip.error());
    if (!zip->contains("xl/workbook.xml"))
        return std::unexpected(
            file_refusal("The file is a zip archive but not an Excel workbook.", "not_workbook"));
    // Cells of type "s" hold an index into this list, so it has to be complete, with empty items
    // kept in place, before the sheet is read.
    std::vector<std::string> shared;
    if (zip->contains("xl/sharedStrings.xml")) {
        auto strings = workbook_part(*zip, "xl/sharedStrings.xml");
        if (!strings) return std::unexpected(strings.error());
        for (const auto& si : strings->child("sst").children("si")) {
            if (shared.size() >= kMaxWorkbookCells)
                return std::unexpected(
                    file_refusal("The workbook has too many strings.", "workbook_strings"));
            std::string text;
            append_collapsed(text, item_text(si));
            shared.push_back(trimmed(std::move(text)));
        }
    }
    const auto sheet_name = first_sheet_name(*zip);
    if (!sheet_name) return std::unexpected(sheet_name.error());
    auto sheet = workbook_part(*zip, *sheet_name);
    if (!sheet) return std::unexpected(sheet.error());
    CellRows rows;
    std::size_t cells_total = 0;
    for (const auto& row : sheet->child("worksheet").child("sheetData").children("row")) {
        if (rows.size() >= kMaxRows) break;
        std::vector<std::string> cells;
        for (const auto& cell : row.children("c")) {
            const int column = reference_column(cell.attribute("r").value());
            // Cells past the last column kept are dropped, so no row outgrows the bound.
            if (column > kMaxColumns || cells.size() >= static_cast<std::size_t>(kMaxColumns))
                continue;
            // Missing cells are filled with empty strings so positions match the sheet: after A, a
            // cell in D resizes the row to three and is then appended as the fourth. A reference
            // without a column gives 0 and the cell simply follows the previous one.
            if (column > static_cast<int>(cells.size()) + 1)
                cells.resize(static_cast<std::size_t>(column - 1));
            const std::string_view type = cell.attribute("t").value();
            std::string raw;
            if (type == "s") {
                // The list size serves as the default, so a missing index fails the range test
                // just as one past the end does, and the cell stays empty.
                const auto index = cell.child("v").text().as_ullong(shared.size());
                if (index < shared.size()) raw = shared[index];
            } else if (type == "inlineStr") {
                raw = item_text(cell.child("is"));
            } else {
                raw = cell.child("v").text().get();
            }
            std::string text;
            append_collapsed(text, raw);
            cells.push_back(trimmed(std::move(text)));
        }
        // The extra one charges for the row itself, so a sheet made of empty rows also runs into
        // the limit.
        cells_total += cells.size() + 1;
        if (cells_total > kMaxWorkbookCells)
            return std::unexpected(
                file_refusal("The workbook has too many cells.", "workbook_cells"));
        rows.push_back(std::move(cells));
    }
    if (rows.empty())
        return std::unexpected(
            file_refusal("The workbook's first sheet is empty.", "workbook_sheet_empty"));
    return rows;
}

// Fills a run from rows of any of the three readers. An absent optional figure leaves its key out
// instead of storing zero, while a missing deals table or symbol is refused. key_source takes no
// part in the parsing; it goes into the run key.
std::expected<RunRecord, Refusal> run_from_report(const CellRows& rows,
                                                  std::string_view key_source) {
    std::map<std::string, std::string> fields;
    json::object params;
    json::array deals;
    json::array equity;
    json::object stats;
    std::optional<DealColumns> columns;
    // Kept across rows because the inputs continue on later rows whose first cell is empty; the
    // last label seen tells that those rows still belong to "Inputs".
    std::string last_label;
    bool strategy_report = false;

    // Positions are paired to their closing deals first in, first out per symbol, so the costs of
    // an opening deal travel with the trade.
    std::map<std::string, std::deque<std::pair<std::int64_t, double>>> open;
    double open_volume = 0;

    for (const auto& row : rows) {
        for (const auto& cell : row)
            if (cell == "Strategy Tester Report") strategy_report = true;
        if (!columns) {
            // The header row itself is consumed here. Once columns is set, no later row is
            // searched for labels.
            if ((columns = deal_header(row))) continue;
            for (std::size_t i = 0; i < row.size(); ++i) {
                const auto& cell = row[i];
                std::string label;
                if (cell.size() > 1 && cell.back() == ':') {
                    label = cell.substr(0, cell.size() - 1);
                    last_label = label;
                } else if (cell.empty() && i + 1 < row.size() && last_label == "Inputs") {
                    label = "Inputs";
                } else {
                    continue;
                }
                // Empty cells between a label and its value are skipped. A label with nothing
                // after it is passed over, leaving the rest of the row to be examined.
                std::size_t v = i + 1;
                while (v < row.size() && row[v].empty()) ++v;
                if (v >= row.size()) continue;
                const auto& value = row[v];
                if (label == "Inputs") {
                    const auto eq = value.find('=');
                    // An input needs a name before its "=", so a value without one is ignored.
                    // "Lots=0.1" becomes the number 0.1, while "Step=10 points" stays text because
                    // the characters after 10 cannot belong to a number.
                    if (eq != std::string::npos && eq > 0 && value[0] != '=') {
                        const auto name = value.substr(0, eq);
                        const auto text = value.substr(eq + 1);
                        const auto n = leading_number(text);
                        if (n && text.find_first_not_of("0123456789.-+eE") == std::string::npos)
                            params[name] = *n;
                        else
                            params[name] = text;
                    }
                } else if (!fields.contains(label)) {
                    fields[label] = value;
                    add_statistic(stats, label, value);
                }
                // Continues after the value, so a value that itself ends in a colon is not taken
                // for another label.
                i = v;
            }
            continue;
        }
        // Inside the deals table: rows until one that is not a deal.
        if (row.size() <= static_cast<std::size_t>(std::max(columns->type, columns->profit))) break;
        const auto cell = [&](int i) -> std::string {
            return i >= 0 && i < static_cast<int>(row.size()) ? row[i] : std::string();
        };
        // A row that is long enough but has no time, such as a totals line, is skipped without
        // ending the table.
        if (!parses_as_time(cell(columns->time))) continue;
        json::object deal;
        const auto ticket = leading_number(cell(columns->deal));
        if (ticket) deal["ticket"] = static_cast<std::int64_t>(*ticket);
        deal["time"] = cell(columns->time);
        deal["type"] = upper(cell(columns->type));
        deal["entry"] = upper(cell(columns->direction));
        deal["symbol"] = cell(columns->symbol);
        for (auto [key, col] : {std::pair{"volume", columns->volume},
                                {"price", columns->price},
                                {"profit", columns->profit},
                                {"commission", columns->commission},
                                {"swap", columns->swap},
                                {"fee", columns->fee}})
            if (const auto n = leading_number(cell(col))) deal[key] = *n;
        if (!deal.contains("fee")) deal["fee"] = 0.0;
        deal["magic"] = 0;
        deal["comment"] = cell(columns->comment);
        // These are references into deal. Adding a key can move the object's storage, so both are
        // read before "position" is added, and volume is held as a copy.
        const auto& type = deal["type"].get_string();
        const auto& entry = deal["entry"].get_string();
        const double volume = deal.contains("volume") ? deal["volume"].as_double() : 0.0;
        if ((type == "BUY" || type == "SELL") && ticket) {
            // An opening deal's ticket becomes the position number its closing deals carry. If
            // ticket 2 opens 0.30 and ticket 3 closes 0.10, ticket 3 gets position 2 and the queue
            // keeps 0.20 for the next close. A close with no queued opening gets no position.
            auto& queue = open[cell(columns->symbol)];
            if (entry == "IN") {
                queue.emplace_back(static_cast<std::int64_t>(*ticket), volume);
                deal["position"] = static_cast<std::int64_t>(*ticket);
                open_volume += volume;
            } else if (!queue.empty()) {
                deal["position"] = queue.front().first;
                queue.front().second -= volume;
                open_volume -= volume;
                // Repeated subtraction of fractional lots can leave a tiny remainder instead of
                // exact zero, so anything up to 1e-9 counts as fully closed.
                if (queue.front().second <= 1e-9) queue.pop_front();
            }
        }
        // Equity equals balance exactly when no position is open; only those moments are kept.
        const auto balance = leading_number(cell(columns->balance));
        // open_volume sums over all symbols, so a point is taken only when the account as a whole
        // is flat. A deposit row before the first trade qualifies too, which gives the curve its
        // starting point.
        if (balance && std::fabs(open_volume) < 1e-9)
            equity.push_back(json::object{
                {"t", cell(columns->time)}, {"equity", *balance}, {"balance", *balance}});
        deals.push_back(std::move(deal));
    }

    // Either sign is enough: the title cell or an "Expert" label. This test precedes the one for
    // the deals table so that an unrelated file gets the more fitting message.
    if (!strategy_report && !fields.contains("Expert"))
        return std::unexpected(
            file_refusal("The file is not a Strategy Tester report.", "not_tester_report"));
    if (!columns)
        return std::unexpected(file_refusal("The report has no deals table.", "no_deals_table"));

    RunRecord run;
    auto& sum = run.summary;
    auto& res = run.results;
    auto text = [&](const char* label) -> std::optional<std::string> {
        auto it = fields.find(label);
        if (it == fields.end() || it->second.empty()) return std::nullopt;
        return it->second;
    };
    auto number = [&](const char* label) -> std::optional<double> {
        auto t = text(label);
        return t ? leading_number(*t) : std::nullopt;
    };
    if (auto e = text("Expert")) sum["runName"] = *e;
    if (auto s = text("Symbol")) sum["symbol"] = *s;
    if (auto period = text("Period")) {
        // "H4 (2024.12.25 - 2026.06.22)"
        const auto open_at = period->find('(');
        // With no parenthesis open_at is npos, and substr then takes the whole text as the
        // timeframe. In the example, open_at is 3, the dash 14 and the closing parenthesis 27,
        // which yields two ten-character dates. Dates that do not fit this shape are left out.
        sum["timeframe"] = trimmed(period->substr(0, open_at));
        if (open_at != std::string::npos) {
            const auto dash = period->find(" - ", open_at);
            const auto close = period->find(')', open_at);
            if (dash != std::string::npos && close != std::string::npos && dash < close) {
                sum["from"] = trimmed(period->substr(open_at + 1, dash - open_at - 1));
                sum["to"] = trimmed(period->substr(dash + 3, close - dash - 3));
            }
        }
    }
    if (!sum.contains("symbol"))
        return std::unexpected(
            file_refusal("The report does not name its symbol.", "report_no_symbol"));
    if (auto n = number("Initial Deposit")) sum["deposit"] = *n;
    if (auto c = text("Currency")) res["Currency"] = *c;
    if (auto n = number("Total Net Profit")) sum["netProfit"] = *n;
    if (auto n = number("Profit Factor")) sum["profitFactor"] = *n;
    if (auto n = number("Recovery Factor")) sum["recoveryFactor"] = *n;
    if (auto n = number("Sharpe Ratio")) sum["sharpe"] = *n;
    if (auto n = number("Expected Payoff")) sum["expectedPayoff"] = *n;
    if (auto n = number("OnTester result")) sum["onTester"] = *n;
    if (auto t = text("Equity Drawdown Maximal")) {
        // "157.26 (14.00%)" gives an amount of 157.26 and a percentage of 14, not 0.14.
        if (auto n = leading_number(*t)) sum["maxDrawdown"] = *n;
        if (auto p = bracketed_number(*t)) sum["maxDrawdownPct"] = *p;
    }
    const auto trades = number("Total Trades");
    if (trades) sum["trades"] = static_cast<std::int64_t>(*trades);
    // The rate is a fraction: 60 winning trades of 100 give 0.6. The test for a positive count
    // prevents a division by zero.
    if (auto t = text("Profit Trades (% of total)"); t && trades && *trades > 0)
        if (auto wins = leading_number(*t)) sum["winRate"] = *wins / *trades;
    if (!params.empty()) {
        sum["paramCount"] = static_cast<std::int64_t>(params.size());
        res["setParams"] = std::move(params);
    }
    res["TesterStats"] = std::move(stats);
    res["Deals"] = std::move(deals);
    // A single point makes no curve, so Equity is left out unless there are at least two.
    if (equity.size() >= 2) res["Equity"] = std::move(equity);
    for (auto [from, to] : {std::pair{"from", "From"}, {"to", "To"}})
        if (const auto* v = sum.if_contains(from)) res[to] = *v;
    // The key is made from key_source, not from the parsed rows. complete_and_check runs last
    // because it needs the filled record, and its refusal is passed on unchanged.
    run.run_key = content_key("report", key_source);
    if (auto ok = complete_and_check(run); !ok) return std::unexpected(ok.error());
    return run;
}

}  // namespace brevant::engine::backtest
