/*
 * Reads an ISO 20022 bank-to-customer statement in XML into rows and balances. read decodes the
 * bytes to UTF-8, has pugixml parse them, checks the root and walks each Stmt: first its account
 * and balances, then its Ntry elements, which read_entry turns into one row or one skip with a
 * reason. A fault in the file as a whole ends in a Refusal, while an unreadable entry leaves the
 * others standing. Lookups pass empty nodes along, so a missing element shows up as empty text.
 */
#include "statements/camt053.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <pugixml.hpp>

#include "statements/text_encoding.hpp"

namespace brevant::engine::statements {
namespace {

// Element names without their namespace prefix.
std::string_view local_name(const pugi::xml_node& n) {
    std::string_view name = n.name();
    auto colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// Looks at direct children and returns the first match. An empty n has no children and gives an
// empty node back, so calls can be nested without a check between them.
pugi::xml_node child(const pugi::xml_node& n, std::string_view name) {
    for (auto c : n.children()) {
        if (c.type() == pugi::node_element && local_name(c) == name) return c;
    }
    return {};
}

// A path of child names: path(n, {"Acct", "Id", "IBAN"}).
pugi::xml_node path(pugi::xml_node n, std::initializer_list<std::string_view> names) {
    for (auto name : names) {
        if (!n) return {};
        n = child(n, name);
    }
    return n;
}

// child_value gives text directly inside n, not that of nested elements, so a node that holds just
// elements reads as empty.
std::string text_of(const pugi::xml_node& n) {
    return n ? collapse_blanks(n.child_value()) : std::string();
}

// Reads the first ten characters and ignores the rest, so 2024-03-01T23:30:00+01:00 gives 1 March
// 2024 with no shift between time zones.
std::optional<CalendarDate> iso_day(std::string_view v) {
    v = trim(v);
    if (v.size() < 10 || v[4] != '-' || v[7] != '-') return std::nullopt;
    int y = 0, m = 0, d = 0;
    for (std::size_t k : {0u, 1u, 2u, 3u}) {
        if (v[k] < '0' || v[k] > '9') return std::nullopt;
        y = y * 10 + (v[k] - '0');
    }
    for (std::size_t k : {5u, 6u}) {
        if (v[k] < '0' || v[k] > '9') return std::nullopt;
        m = m * 10 + (v[k] - '0');
    }
    for (std::size_t k : {8u, 9u}) {
        if (v[k] < '0' || v[k] > '9') return std::nullopt;
        d = d * 10 + (v[k] - '0');
    }
    return make_date(y, m, d);
}

// A party's name: <Nm> directly (version 2 to 7) or under <Pty> (version 8 on).
std::string party_name(const pugi::xml_node& party) {
    if (!party) return {};
    if (auto nm = child(party, "Nm")) return text_of(nm);
    return text_of(path(party, {"Pty", "Nm"}));
}

void read_entry(const pugi::xml_node& ntry, const std::string& account,
                const std::string& account_currency, const LineIndex& lines, ParsedStatement& out) {
    // offset_debug counts into the buffer pugixml parsed, which is the same UTF-8 text that lines
    // was built from; an index over the raw bytes could point at other lines.
    std::size_t line = lines.line_at(ntry.offset_debug());
    auto status = text_of(child(ntry, "Sts"));
    // The status is either plain text in Sts or a code in Sts/Cd. An entry with neither counts as
    // booked.
    if (status.empty()) status = text_of(path(ntry, {"Sts", "Cd"}));
    if (!status.empty() && status != "BOOK") {
        out.skip(line, {fmt::format("the entry is not booked (status {})", status),
                        "import.skip.not_booked",
                        {{"status", status}}});
        return;
    }
    auto amt = child(ntry, "Amt");
    auto amount =
        parse_amount(amt.child_value(), {.decimal_separator = '.', .allow_grouping = false});
    if (!amount) {
        out.skip(line, amount_not_a_number(trim(amt.child_value())));
        return;
    }
    auto indicator = text_of(child(ntry, "CdtDbtInd"));
    if (indicator != "CRDT" && indicator != "DBIT") {
        out.skip(line,
                 {"the entry is marked neither credit nor debit", "import.skip.no_direction", {}});
        return;
    }
    // The mark is the booking's own direction, reversals included.
    bool credit = indicator == "CRDT";
    auto booking = child(ntry, "BookgDt");
    auto date = iso_day(text_of(child(booking, "Dt")));
    if (!date) date = iso_day(text_of(child(booking, "DtTm")));
    if (!date) {
        auto value = child(ntry, "ValDt");
        date = iso_day(text_of(child(value, "Dt")));
        if (!date) date = iso_day(text_of(child(value, "DtTm")));
    }
    if (!date) {
        out.skip(line, {"the entry has no booking date", "import.skip.no_booking_date", {}});
        return;
    }
    StatementRow row;
    row.line = line;
    row.booked_on = *date;
    // The sign comes from CdtDbtInd alone: 12.50 marked DBIT becomes -12.50, and a minus sign in
    // Amt would not turn it round.
    row.amount = amount->abs();
    if (!credit) row.amount = row.amount.negated();
    row.currency = amt.attribute("Ccy").value();
    if (row.currency.empty()) row.currency = account_currency;
    row.account = account;
    row.bank_id = text_of(child(ntry, "AcctSvcrRef"));

    // Counterparty and remittance from the first transaction's details; a batch keeps its
    // booked total as one row.
    auto tx = path(ntry, {"NtryDtls", "TxDtls"});
    if (tx) {
        auto parties = child(tx, "RltdPties");
        row.payee =
            credit ? party_name(child(parties, "Dbtr")) : party_name(child(parties, "Cdtr"));
        if (row.payee.empty())
            row.payee = credit ? party_name(child(parties, "UltmtDbtr"))
                               : party_name(child(parties, "UltmtCdtr"));
        // Some banks name only the other side's role; that name is still the counterparty.
        if (row.payee.empty())
            row.payee =
                credit ? party_name(child(parties, "Cdtr")) : party_name(child(parties, "Dbtr"));
        std::string memo;
        // Ustrd may repeat, so the pieces are joined with a blank: INV 12 and MAY give INV 12 MAY.
        // AddtlTxInf stands in when they yield nothing, and the entry's own AddtlNtryInf is the
        // last resort below.
        for (auto u : child(tx, "RmtInf").children()) {
            if (u.type() == pugi::node_element && local_name(u) == "Ustrd") {
                if (!memo.empty()) memo += ' ';
                memo += text_of(u);
            }
        }
        if (memo.empty()) memo = text_of(child(tx, "AddtlTxInf"));
        row.memo = memo;
        if (row.bank_id.empty()) row.bank_id = text_of(path(tx, {"Refs", "AcctSvcrRef"}));
    }
    if (row.memo.empty()) row.memo = text_of(child(ntry, "AddtlNtryInf"));
    out.rows.push_back(std::move(row));
}

ParseResult read(std::string_view bytes) {
    if (bytes.size() > kMaxStatementBytes) return std::unexpected(file_too_large());
    DecodedText text = decode_text(bytes);
    pugi::xml_document doc;
    // The text is already UTF-8, so the encoding is fixed here; otherwise an XML declaration that
    // names the file's former encoding could make pugixml convert it a second time.
    auto ok = doc.load_buffer(text.utf8.data(), text.utf8.size(), pugi::parse_default,
                              pugi::encoding_utf8);
    if (!ok)
        return std::unexpected(
            Refusal{fmt::format("The file is not well-formed XML: {}.", ok.description()),
                    "import.unreadable.xml",
                    {{"reason", ok.description()}}});
    auto document = doc.document_element();
    auto statements = child(document, "BkToCstmrStmt");
    if (local_name(document) != "Document" || !statements) {
        // These are sibling messages under the same Document root, so they get a refusal of their
        // own that tells the user which kind of file was picked.
        if (child(document, "BkToCstmrAcctRpt") || child(document, "BkToCstmrDbtCdtNtfctn")) {
            return std::unexpected(
                Refusal{"The file is an account report or notification, not an account statement "
                        "(camt.053).",
                        "import.unreadable.camt_report",
                        {}});
        }
        return std::unexpected(Refusal{
            "The file is not a camt.053 bank statement.", "import.unreadable.not_camt", {}});
    }
    LineIndex lines(text.utf8);
    ParsedStatement out;
    out.format = StatementFormat::Camt053;
    for (auto stmt : statements.children()) {
        if (stmt.type() != pugi::node_element || local_name(stmt) != "Stmt") continue;
        // Counted even when the statement has no entries, so a quiet month is accepted and the
        // check after the loop refuses only a file without a Stmt.
        ++out.statements;
        auto acct = child(stmt, "Acct");
        std::string account = text_of(path(acct, {"Id", "IBAN"}));
        if (account.empty()) account = text_of(path(acct, {"Id", "Othr", "Id"}));
        std::string currency = text_of(child(acct, "Ccy"));
        StatementBalances balances{account, currency, std::nullopt, std::nullopt};
        for (auto bal : stmt.children()) {
            if (bal.type() != pugi::node_element || local_name(bal) != "Bal") continue;
            auto code = text_of(path(bal, {"Tp", "CdOrPrtry", "Cd"}));
            auto amount = parse_amount(child(bal, "Amt").child_value(),
                                       {.decimal_separator = '.', .allow_grouping = false});
            if (!amount) continue;
            if (text_of(child(bal, "CdtDbtInd")) == "DBIT") amount = amount->negated();
            // OPBD replaces whatever is there, while PRCD fills in only when nothing is set, so
            // OPBD wins in either order of the two. Codes other than these and CLBD are passed
            // over.
            if (code == "OPBD" || (code == "PRCD" && !balances.opening)) balances.opening = amount;
            if (code == "CLBD") balances.closing = amount;
        }
        // Pushed even with both amounts unset, so balances has one item per Stmt, in file order.
        out.balances.push_back(balances);
        for (auto ntry : stmt.children()) {
            if (ntry.type() == pugi::node_element && local_name(ntry) == "Ntry")
                read_entry(ntry, account, currency, lines, out);
        }
    }
    if (out.statements == 0)
        return std::unexpected(
            Refusal{"The camt.053 file holds no statement.", "import.unreadable.camt_empty", {}});
    return out;
}

}  // namespace

// An exception that left this noexcept function would end the program, so all the work, allocation
// included, runs inside guarded.
ParseResult parse_camt053(std::string_view bytes) noexcept {
    return guarded([&] { return read(bytes); });
}

}  // namespace brevant::engine::statements
