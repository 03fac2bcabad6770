/*
 * Reads an HTML report with libxml2's push parser and keeps nothing but table rows. read decodes
 * the bytes to UTF-8 and feeds them in pieces; the callbacks on_start, on_text and on_end share
 * one Collector, which reaches them as the ctx pointer. A td or th opens a cell, its text gathers
 * in raw_text, and finish_cell stores it when the nesting depth is back at zero. The finished rows
 * go to interpret_history_grid, which finds the sections.
 */
#include "trading_history/html_report.hpp"

#include <libxml/HTMLparser.h>
#include <libxml/SAX2.h>

#include <memory>
#include <mutex>

#include "statements/text_encoding.hpp"
#include "trading_history/report_grid.hpp"

namespace brevant::engine::trading_history {
namespace {

bool is(const xmlChar* name, const char* want) {
    return xmlStrcasecmp(name, reinterpret_cast<const xmlChar*>(want)) == 0;
}

// attrs is a null-terminated run of name, value, name, value, and is null for an element without
// attributes. A missing attribute and one without a value both come back as an empty string.
std::string attribute(const xmlChar** attrs, const char* name) {
    for (std::size_t i = 0; attrs && attrs[i]; i += 2) {
        if (is(attrs[i], name))
            return attrs[i + 1] ? reinterpret_cast<const char*>(attrs[i + 1]) : "";
    }
    return {};
}

// Rows of cells straight from the parser's events: a report of 50,000 deals holds a million
// elements, and a document tree of them costs more than reading them.
struct Collector {
    // Set once the parser exists, because creating the parser already takes this collector's
    // address. on_start needs it for line numbers.
    htmlParserCtxtPtr parser = nullptr;
    std::vector<GridRow> rows;
    std::string generator;
    bool in_row = false;
    int cell_depth = 0;  // inside a cell (nested markup counts up)
    std::string raw_text;

    // Needs an open cell at the end of the last row; cell_depth rises above zero only after
    // on_start has pushed one. A no-break space is the two bytes C2 A0 in UTF-8, so both are
    // replaced by one blank before the blanks are collapsed.
    void finish_cell() {
        std::string spaced;
        spaced.reserve(raw_text.size());
        for (std::size_t i = 0; i < raw_text.size(); ++i) {
            if (raw_text[i] == '\xC2' && i + 1 < raw_text.size() && raw_text[i + 1] == '\xA0') {
                spaced += ' ';
                ++i;
            } else {
                spaced += raw_text[i];
            }
        }
        rows.back().cells.back().text = statements::collapse_blanks(spaced);
        raw_text.clear();
    }
};

void on_start(void* ctx, const xmlChar* name, const xmlChar** attrs) {
    auto* c = static_cast<Collector*>(ctx);
    // Inside a cell a new element only raises the depth, so a nested table adds no rows and its
    // text joins the outer cell. For a b element within a td the depth runs 1, 2, 1, 0.
    if (c->cell_depth > 0) {
        ++c->cell_depth;
        return;
    }
    if (is(name, "meta") && statements::iequals(attribute(attrs, "name"), "generator")) {
        c->generator = attribute(attrs, "content");
    } else if (is(name, "tr")) {
        c->in_row = true;
        c->rows.push_back({static_cast<std::size_t>(xmlSAX2GetLineNumber(c->parser)), {}});
    } else if (c->in_row && (is(name, "td") || is(name, "th"))) {
        GridCell cell;
        cell.heading = is(name, "th");
        cell.hidden = attribute(attrs, "class").find("hidden") != std::string::npos;
        auto span = attribute(attrs, "colspan");
        // At most three digits reach stoi, so it can neither throw nor overflow; "1000" or "50%"
        // leaves the span at 1.
        if (!span.empty() && span.size() < 4 &&
            span.find_first_not_of("0123456789") == std::string::npos) {
            cell.span = std::stoi(span);
        }
        c->rows.back().cells.push_back(std::move(cell));
        c->cell_depth = 1;
    }
}

void on_end(void* ctx, const xmlChar* name) {
    auto* c = static_cast<Collector*>(ctx);
    if (c->cell_depth > 0) {
        // Only the end tag that brings the depth to zero completes the cell; inner end tags just
        // count down.
        if (--c->cell_depth == 0) c->finish_cell();
        return;
    }
    if (is(name, "tr")) c->in_row = false;
}

void on_text(void* ctx, const xmlChar* text, int len) {
    auto* c = static_cast<Collector*>(ctx);
    if (c->cell_depth > 0)
        c->raw_text.append(reinterpret_cast<const char*>(text), static_cast<std::size_t>(len));
}

Refusal not_html() {
    return {"The file is not an HTML report.", "trading.history.unreadable.not_html", {}};
}

struct ParserFree {
    void operator()(htmlParserCtxtPtr p) const { htmlFreeParserCtxt(p); }
};

HistoryResult read(std::string_view bytes) {
    if (bytes.size() > kMaxReportBytes) return std::unexpected(report_too_large());
    // The parser's globals are set up once, before any thread uses it.
    static std::once_flag init;
    std::call_once(init, [] { xmlInitParser(); });
    auto text = statements::decode_text(bytes);
    // Recover mode accepts almost any text, so input without a single tag is turned away before
    // the parser sees it.
    if (text.utf8.find('<') == std::string::npos) return std::unexpected(not_html());

    htmlSAXHandler sax{};
    sax.startElement = on_start;
    sax.endElement = on_end;
    sax.characters = on_text;
    sax.cdataBlock = on_text;
    Collector collector;
    // The collector is declared before the parser and so outlives it, as the callbacks require. No
    // bytes are passed here, so no event fires before collector.parser is set.
    std::unique_ptr<htmlParserCtxt, ParserFree> parser(
        htmlCreatePushParserCtxt(&sax, &collector, nullptr, 0, nullptr, XML_CHAR_ENCODING_UTF8));
    if (!parser)
        return std::unexpected(
            Refusal{"The report could not be read.", "trading.history.unreadable.failed", {}});
    collector.parser = parser.get();
    htmlCtxtUseOptions(parser.get(), HTML_PARSE_RECOVER | HTML_PARSE_NOERROR |
                                         HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
    // Fed in pieces: the parser takes an int length.
    constexpr std::size_t kChunk = 1 << 20;
    std::string_view rest = text.utf8;
    while (!rest.empty()) {
        // The last-piece flag is worked out after the prefix is removed, so it is 1 for the final
        // piece alone: 2.5 MiB goes in as three calls with 0, 0 and 1. A cut may fall inside a
        // cell, which is why on_text appends.
        auto piece = rest.substr(0, kChunk);
        rest.remove_prefix(piece.size());
        htmlParseChunk(parser.get(), piece.data(), static_cast<int>(piece.size()),
                       rest.empty() ? 1 : 0);
    }
    // Input that stops inside a cell still gets that cell's text stored.
    if (collector.cell_depth > 0) collector.finish_cell();
    // Tested before the rows, so a tester report gets its own refusal even when it holds no table.
    if (statements::iequals(collector.generator, "strategy tester"))
        return std::unexpected(tester_report());
    if (collector.rows.empty()) return std::unexpected(not_html());
    return interpret_history_grid(collector.rows);
}

}  // namespace

HistoryResult parse_history_html(std::string_view bytes) noexcept {
    return statements::guarded([&] { return read(bytes); });
}

}  // namespace brevant::engine::trading_history
