#include "trading_history/html_report.hpp"

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <memory>
#include <mutex>

#include "statements/text_encoding.hpp"
#include "trading_history/report_grid.hpp"

namespace brevant::engine::trading_history {
namespace {

struct DocFree {
    void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};

bool named(const xmlNode* n, const char* name) {
    return n->type == XML_ELEMENT_NODE &&
           xmlStrcasecmp(n->name, reinterpret_cast<const xmlChar*>(name)) == 0;
}

std::string attribute(const xmlNode* n, const char* name) {
    xmlChar* v = xmlGetProp(n, reinterpret_cast<const xmlChar*>(name));
    if (!v) return {};
    std::string out(reinterpret_cast<const char*>(v));
    xmlFree(v);
    return out;
}

// Text of a cell with no-break spaces as blanks and runs of blanks collapsed.
std::string cell_text(xmlNode* n) {
    xmlChar* v = xmlNodeGetContent(n);
    if (!v) return {};
    std::string raw(reinterpret_cast<const char*>(v));
    xmlFree(v);
    std::string spaced;
    spaced.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw.compare(i, 2, "\xC2\xA0") == 0) {
            spaced += ' ';
            ++i;
        } else {
            spaced += raw[i];
        }
    }
    return statements::collapse_blanks(spaced);
}

GridRow read_row(xmlNode* tr) {
    GridRow row;
    row.line = static_cast<std::size_t>(xmlGetLineNo(tr));
    for (xmlNode* c = tr->children; c; c = c->next) {
        if (!named(c, "td") && !named(c, "th")) continue;
        GridCell cell;
        cell.heading = named(c, "th");
        cell.text = cell_text(c);
        cell.hidden = attribute(c, "class").find("hidden") != std::string::npos;
        auto span = attribute(c, "colspan");
        if (!span.empty() && span.size() < 4 &&
            span.find_first_not_of("0123456789") == std::string::npos) {
            cell.span = std::stoi(span);
        }
        row.cells.push_back(std::move(cell));
    }
    return row;
}

HistoryResult read(std::string_view bytes) {
    if (bytes.size() > kMaxReportBytes) return std::unexpected("The report is larger than 64 MB.");
    // The parser's globals are set up once, before any thread uses it.
    static std::once_flag init;
    std::call_once(init, [] { xmlInitParser(); });
    auto text = statements::decode_text(bytes);
    if (text.utf8.find('<') == std::string::npos)
        return std::unexpected("The file is not an HTML report.");
    std::unique_ptr<xmlDoc, DocFree> doc(
        htmlReadMemory(text.utf8.data(), static_cast<int>(text.utf8.size()), nullptr, "UTF-8",
                       HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                           HTML_PARSE_NONET | HTML_PARSE_COMPACT));
    if (!doc || !xmlDocGetRootElement(doc.get()))
        return std::unexpected("The file is not an HTML report.");

    std::vector<GridRow> rows;
    std::string generator;
    // Depth-first over the document without recursion.
    std::vector<xmlNode*> stack{xmlDocGetRootElement(doc.get())};
    while (!stack.empty()) {
        xmlNode* n = stack.back();
        stack.pop_back();
        if (named(n, "meta") && statements::iequals(attribute(n, "name"), "generator"))
            generator = attribute(n, "content");
        if (named(n, "tr")) {
            rows.push_back(read_row(n));
            continue;
        }
        std::vector<xmlNode*> kids;
        for (xmlNode* c = n->children; c; c = c->next) {
            if (c->type == XML_ELEMENT_NODE) kids.push_back(c);
        }
        for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(*it);
    }
    if (statements::iequals(generator, "strategy tester")) {
        return std::unexpected(
            "The file is a strategy tester report, not an account history report.");
    }
    return interpret_history_grid(rows);
}

}  // namespace

HistoryResult parse_history_html(std::string_view bytes) noexcept {
    try {
        return read(bytes);
    } catch (const std::bad_alloc&) {
        return std::unexpected(std::string("The report is too complex to read."));
    } catch (...) {
        return std::unexpected(std::string("The report could not be read."));
    }
}

}  // namespace brevant::engine::trading_history
