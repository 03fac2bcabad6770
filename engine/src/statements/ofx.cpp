/*
 * Turns the bytes of an OFX file into statement rows. The text is decoded with the encoding the
 * header names and becomes a tree of Node values by one of two routes: pugixml if the body starts
 * with an XML declaration and parses, otherwise a tokenizer and a lenient SGML tree builder. Both
 * routes give upper-case element names, so the same functions collect statements, and then their
 * transactions, from either tree. A fault in the file as a whole returns a Refusal, while an
 * unreadable transaction is noted as skipped and the rest are still read.
 */
#include "statements/ofx.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <pugixml.hpp>

#include "statements/text_encoding.hpp"

namespace brevant::engine::statements {
namespace {

// Aggregates nest a few levels deep; anything deeper is not a statement.
constexpr std::size_t kMaxDepth = 48;

// Element of either tree. Names must be stored in upper case because lookups compare them exactly.
// Children are held by value, so the root owns the whole tree.
struct Node {
    std::string name;
    std::string text;
    std::size_t line = 0;
    std::vector<Node> children;

    // Looks at direct children only and returns the first match. The pointer leads into the
    // children vector, so it lasts only until that vector changes or the node is destroyed.
    const Node* child(std::string_view n) const {
        for (const auto& c : children) {
            if (c.name == n) return &c;
        }
        return nullptr;
    }
    // A missing child and an empty one both give an empty view. The view points into the child's
    // text, so the tree must outlive it.
    std::string_view value(std::string_view n) const {
        const Node* c = child(n);
        return c ? std::string_view(c->text) : std::string_view();
    }
};

// Works in one pass: i jumps to the semicolon after a replacement, so the result is not decoded a
// second time, and &amp;lt; ends up as &lt; and stays that way.
std::string decode_entities(std::string_view s) {
    if (s.find('&') == std::string_view::npos) return std::string(s);
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '&') {
            out += s[i];
            continue;
        }
        auto semi = s.find(';', i);
        // A bare ampersand, as in "A & B", is plain text. At most seven characters may stand
        // between the ampersand and its semicolon, so a semicolon further along the text is not
        // taken for the end of an entity.
        if (semi == std::string_view::npos || semi - i > 8) {
            out += s[i];
            continue;
        }
        auto ent = s.substr(i + 1, semi - i - 1);
        if (ent == "amp")
            out += '&';
        else if (ent == "lt")
            out += '<';
        else if (ent == "gt")
            out += '>';
        else if (ent == "quot")
            out += '"';
        else if (ent == "apos")
            out += '\'';
        else if (ent == "nbsp")
            out += ' ';
        else {
            // Unknown entities are copied as written, including the ampersand and the semicolon,
            // so no text is lost.
            out += s.substr(i, semi - i + 1);
        }
        i = semi;
    }
    return out;
}

// Start and End tokens carry a name, Text tokens carry text. The upper-case names let the tree
// builder match tags written in different letter cases.
struct Token {
    enum Kind { Start, End, Text } kind;
    std::string name;  // tag name, upper case
    std::string text;
    std::size_t line;
};

// Tags and text of the SGML body; `<!...>` and `<?...?>` are skipped, CDATA is text.
std::expected<std::vector<Token>, Refusal> tokenize(std::string_view s, std::size_t first_line) {
    std::vector<Token> tokens;
    tokens.reserve(s.size() / 12);  // about one tag or text per dozen bytes
    std::size_t line = first_line;
    std::size_t i = 0;
    // Adds the newlines in [from, to) to line. Each branch that moves i must count the stretch it
    // passes exactly once, or the line numbers of later tokens drift.
    auto count_lines = [&](std::size_t from, std::size_t to) {
        for (std::size_t k = from; k < to; ++k) line += s[k] == '\n';
    };
    while (i < s.size()) {
        if (s[i] != '<') {
            auto next = s.find('<', i);
            if (next == std::string_view::npos) next = s.size();
            auto text = trim(s.substr(i, next - i));
            // Blank runs give no token. Without this check, the line break after an aggregate's
            // start tag would count as text and make the aggregate look like a value.
            if (!text.empty()) tokens.push_back({Token::Text, {}, decode_entities(text), line});
            count_lines(i, next);
            i = next;
            continue;
        }
        if (s.substr(i).starts_with("<![CDATA[")) {
            auto end = s.find("]]>", i);
            if (end == std::string_view::npos)
                return std::unexpected(Refusal{
                    "The file ends inside a CDATA section.", "import.unreadable.open_cdata", {}});
            // The 9 steps over the opening marker. Entities are not decoded here, and even an
            // empty section yields a token, so the tag before it is still read as a value.
            tokens.push_back(
                {Token::Text, {}, std::string(trim(s.substr(i + 9, end - i - 9))), line});
            count_lines(i, end);
            i = end + 3;
            continue;
        }
        auto close = s.find('>', i);
        if (close == std::string_view::npos)
            return std::unexpected(
                Refusal{"The file ends inside a tag.", "import.unreadable.open_tag", {}});
        auto inner = s.substr(i + 1, close - i - 1);
        // Taken before the newlines inside the tag are counted, so a tag that spans lines reports
        // the line it opens on.
        std::size_t tag_line = line;
        count_lines(i, close);
        i = close + 1;
        if (inner.empty() || inner[0] == '!' || inner[0] == '?') continue;
        bool end = inner[0] == '/';
        if (end) inner.remove_prefix(1);
        auto stop = inner.find_first_of(" \t\r\n/");
        auto name = trim(inner.substr(0, stop));
        if (name.empty()) continue;
        tokens.push_back({end ? Token::End : Token::Start, ascii_upper(name), {}, tag_line});
        // <TAG/> closes itself.
        if (!end && inner.ends_with("/"))
            tokens.push_back({Token::End, ascii_upper(name), {}, tag_line});
    }
    return tokens;
}

// Builds the element tree of an SGML body: a tag directly followed by text is a value whose
// closing tag is optional; an aggregate opened again while open closes the earlier one (a
// missing end tag); an end tag closes up to its open aggregate and is ignored otherwise.
std::expected<Node, Refusal> build_sgml_tree(const std::vector<Token>& tokens) {
    Node root;
    root.name = "#root";
    // Open aggregates, outermost first, with the root at index 0. The pointers lead into children
    // vectors and stay valid because only the innermost open node gains children, so a vector that
    // holds an open node never grows.
    std::vector<Node*> stack{&root};
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const Token& t = tokens[i];
        if (t.kind == Token::Text) {
            // Text outside any value (between aggregates) is ignored.
            continue;
        }
        if (t.kind == Token::End) {
            // Searches from the innermost aggregate down to index 1, so the root cannot be closed.
            // With the root, OFX, STMTRS and STMTTRN open, an end tag for STMTRS matches at k = 2,
            // and the resize leaves the root and OFX.
            for (std::size_t k = stack.size(); k-- > 1;) {
                if (stack[k]->name == t.name) {
                    stack.resize(k);
                    break;
                }
            }
            continue;
        }
        bool has_text = i + 1 < tokens.size() && tokens[i + 1].kind == Token::Text;
        if (has_text) {
            stack.back()->children.push_back({t.name, tokens[i + 1].text, t.line, {}});
            ++i;
            // Uses up the value's own end tag. Left to the loop, it could close an open aggregate
            // that has the same name.
            if (i + 1 < tokens.size() && tokens[i + 1].kind == Token::End &&
                tokens[i + 1].name == t.name)
                ++i;
            continue;
        }
        for (std::size_t k = stack.size(); k-- > 1;) {
            if (stack[k]->name == t.name) {
                stack.resize(k);
                break;
            }
        }
        // The root counts towards the size, so 48 nested aggregates pass and a 49th is refused.
        // This also bounds the recursion of the functions that walk the tree and of its
        // destruction.
        if (stack.size() > kMaxDepth)
            return std::unexpected(Refusal{
                "The file nests its elements too deeply.", "import.unreadable.too_deep", {}});
        stack.back()->children.push_back({t.name, {}, t.line, {}});
        stack.push_back(&stack.back()->children.back());
    }
    return root;
}

// Copies a pugixml node and its descendants, so the result does not depend on the document. Text
// and CDATA children are joined first and trimmed once at the end. Elements beyond kMaxDepth are
// left out without an error, which bounds the recursion.
Node from_xml(const pugi::xml_node& x, std::size_t depth, const LineIndex& lines) {
    Node n;
    n.name = ascii_upper(x.name());
    n.line = lines.line_at(x.offset_debug());
    for (auto c : x.children()) {
        if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) {
            n.text += c.value();
        } else if (c.type() == pugi::node_element && depth < kMaxDepth) {
            n.children.push_back(from_xml(c, depth + 1, lines));
        }
    }
    n.text = std::string(trim(n.text));
    return n;
}

// Reads the first eight characters as year, month and day and ignores the time and zone after
// them: "20240305120000[-5:EST]" gives 2024, 3 and 5, with no shift to another zone. A shorter
// value, or a non-digit among those eight, gives nullopt.
std::optional<CalendarDate> ofx_date(std::string_view v) {
    v = trim(v);
    if (v.size() < 8) return std::nullopt;
    int parts[3] = {0, 0, 0};
    const int widths[3] = {4, 2, 2};
    std::size_t pos = 0;
    for (int p = 0; p < 3; ++p) {
        for (int k = 0; k < widths[p]; ++k, ++pos) {
            char c = v[pos];
            if (c < '0' || c > '9') return std::nullopt;
            parts[p] = parts[p] * 10 + (c - '0');
        }
    }
    return make_date(parts[0], parts[1], parts[2]);
}

// Values stated once per statement, passed down the recursion and copied into its rows.
struct StatementContext {
    std::string account;
    std::string currency;
};

// Ends in either one row or one skip with its reason. DTUSER is used only when DTPOSTED is empty;
// a malformed DTPOSTED is reported and not replaced.
void read_transaction(const Node& trn, const StatementContext& ctx, ParsedStatement& out) {
    auto posted = trn.value("DTPOSTED");
    auto date = ofx_date(posted.empty() ? trn.value("DTUSER") : posted);
    if (!date) {
        out.skip(
            trn.line,
            posted.empty()
                ? Reason{"the transaction has no posting date", "import.skip.no_posting_date", {}}
                : Reason{fmt::format("the posting date \"{}\" is not a date", posted),
                         "import.skip.posting_date",
                         {{"date", posted}}});
        return;
    }
    auto amount_text = trn.value("TRNAMT");
    auto amount = parse_amount_any_separator(amount_text);
    if (!amount) {
        out.skip(trn.line, amount_text.empty() ? Reason{"the transaction has no amount",
                                                        "import.skip.no_transaction_amount",
                                                        {}}
                                               : amount_not_a_number(amount_text));
        return;
    }
    StatementRow row;
    row.line = trn.line;
    row.booked_on = *date;
    row.amount = *amount;
    row.bank_id = std::string(trn.value("FITID"));
    std::string payee(trn.value("NAME"));
    if (payee.empty()) {
        if (const Node* p = trn.child("PAYEE")) payee = std::string(p->value("NAME"));
    }
    row.payee = collapse_blanks(payee);
    row.memo = collapse_blanks(trn.value("MEMO"));
    row.account = ctx.account;
    row.currency = ctx.currency;
    for (const char* agg : {"CURRENCY", "ORIGCURRENCY"}) {
        if (const Node* c = trn.child(agg); c && !trim(c->value("CURSYM")).empty()) {
            row.currency = std::string(trim(c->value("CURSYM")));
        }
    }
    out.rows.push_back(std::move(row));
}

// Finds STMTTRN at any depth, so the lists and wrappers around it need not be known. It does not
// descend into a transaction.
void collect_transactions(const Node& n, const StatementContext& ctx, ParsedStatement& out) {
    for (const auto& c : n.children) {
        if (c.name == "STMTTRN") {
            read_transaction(c, ctx, out);
        } else {
            collect_transactions(c, ctx, out);
        }
    }
}

// Gives each statement a fresh context, so an account or currency cannot carry over to the next
// one. A statement without transactions still counts, which keeps read from refusing such a file
// as empty.
void collect_statements(const Node& n, ParsedStatement& out) {
    for (const auto& c : n.children) {
        if (c.name == "STMTRS" || c.name == "CCSTMTRS" || c.name == "INVSTMTRS") {
            StatementContext ctx;
            ctx.currency = std::string(trim(c.value("CURDEF")));
            for (const char* from : {"BANKACCTFROM", "CCACCTFROM", "INVACCTFROM"}) {
                if (const Node* a = c.child(from))
                    ctx.account = std::string(trim(a->value("ACCTID")));
            }
            ++out.statements;
            collect_transactions(c, ctx, out);
        } else {
            collect_statements(c, out);
        }
    }
}

bool contains_ofx_root(const Node& n) {
    for (const auto& c : n.children) {
        if (c.name == "OFX") return true;
    }
    return false;
}

ParseResult read(std::string_view bytes, StatementFormat format) {
    // Checked first so that no oversized input is decoded or parsed.
    if (bytes.size() > kMaxStatementBytes) return std::unexpected(file_too_large());
    // OFX 1.x names its encoding in the header lines before the first tag.
    std::optional<TextEncoding> declared;
    auto first_tag = bytes.find('<');
    if (first_tag == std::string_view::npos)
        return std::unexpected(
            Refusal{"The file is not an OFX statement.", "import.unreadable.not_ofx", {}});
    auto header = bytes.substr(0, first_tag);
    std::string upper_header = ascii_upper(header);
    if (auto p = upper_header.find("ENCODING:UTF-8"); p != std::string::npos)
        declared = TextEncoding::Utf8;
    // A UTF-8 encoding line wins over the charset line. The label starts 8 characters after p, the
    // length of "CHARSET:", and runs to the end of the line, so "CHARSET:1252" gives "1252".
    if (auto p = upper_header.find("CHARSET:"); p != std::string::npos && !declared) {
        auto end = upper_header.find_first_of("\r\n", p);
        declared = encoding_from_label(
            upper_header.substr(p + 8, end == std::string::npos ? end : end - p - 8));
    }
    DecodedText text = decode_text(bytes, declared);
    std::string_view s = text.utf8;

    ParsedStatement out;
    out.format = format;
    std::optional<Node> root;
    // Searched again because first_tag is an offset into the raw bytes, and decoding can change
    // the length of what comes before the tag.
    auto body_start = s.find('<');
    if (s.substr(body_start).starts_with("<?xml")) {
        pugi::xml_document doc;
        auto ok = doc.load_buffer(s.data(), s.size(), pugi::parse_default, pugi::encoding_utf8);
        if (ok) {
            root = from_xml(doc, 0, LineIndex(s));
        }
        // Files that declare XML yet leave value tags open are read as SGML below.
    }
    if (!root) {
        std::size_t first_line = 1;
        for (std::size_t k = 0; k < body_start; ++k) first_line += s[k] == '\n';
        auto tokens = tokenize(s.substr(body_start), first_line);
        if (!tokens) return std::unexpected(tokens.error());
        auto tree = build_sgml_tree(*tokens);
        if (!tree) return std::unexpected(tree.error());
        root = std::move(*tree);
    }
    if (!contains_ofx_root(*root))
        return std::unexpected(Refusal{"The file is not an OFX statement: it has no OFX element.",
                                       "import.unreadable.no_ofx_element",
                                       {}});
    collect_statements(*root, out);
    if (out.statements == 0)
        return std::unexpected(
            Refusal{"The OFX file holds no bank, credit card or investment statement.",
                    "import.unreadable.ofx_empty",
                    {}});
    return out;
}

}  // namespace

// An exception leaving a noexcept function ends the program, so read, which allocates memory, runs
// inside guarded.
ParseResult parse_ofx(std::string_view bytes, StatementFormat format) noexcept {
    return guarded([&] { return read(bytes, format); });
}

}  // namespace brevant::engine::statements
