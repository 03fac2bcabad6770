// Statement import on the engine's side: reader throughput (OFX, camt.053, MT940, the
// terminal's history report), the preview of a 10 MB delimited file, 500 rules over 50,000
// rows, and duplicate matching of a 1,000-row preview against a 1,000,000-row ledger.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <random>
#include <string>
#include <vector>

#include "statements/camt053.hpp"
#include "statements/delimited.hpp"
#include "statements/duplicates.hpp"
#include "statements/mt940.hpp"
#include "statements/ofx.hpp"
#include "statements/rules.hpp"
#include "trading_history/html_report.hpp"

using namespace brevant::engine::statements;

namespace {

// Ten entries, which is why the builders below index with i % 10.
const char* kPayees[] = {"REWE Markt",   "Aral Tankstelle", "Amazon Mktp DE", "Stadtwerke",
                         "Netflix",      "Landlord GmbH",   "Deutsche Bahn",  "Apotheke am Markt",
                         "Cafe Central", "Employer AG"};

std::string amount_text(std::mt19937& rng, char sep) {
    // Ranges from -150000 to 49999 cents, so about three quarters of the amounts are debits. The
    // cast comes before the subtraction because the generator's type is unsigned and would wrap.
    long cents = static_cast<long>(rng() % 200000) - 150000;
    // The sign is written on its own because whole-number division loses it for small amounts: -5
    // cents divides to 0 and would read as 0.05, while this gives "-0.05". -12345 becomes
    // "-123.45".
    return fmt::format("{}{}{}{:02}", cents < 0 ? "-" : "", std::labs(cents) / 100, sep,
                       std::labs(cents) % 100);
}

std::string ofx_sgml(std::size_t transactions) {
    // The builders each have their own fixed seed, so one text does not change when another
    // benchmark is left out or run first.
    std::mt19937 rng(1);
    std::string s =
        "OFXHEADER:100\r\nDATA:OFXSGML\r\nVERSION:102\r\nSECURITY:NONE\r\nENCODING:"
        "USASCII\r\nCHARSET:1252\r\n"
        "COMPRESSION:NONE\r\nOLDFILEUID:NONE\r\nNEWFILEUID:NONE\r\n\r\n<OFX><BANKMSGSRSV1><"
        "STMTTRNRS><TRNUID>1<STMTRS>"
        "<CURDEF>EUR<BANKACCTFROM><BANKID>1<ACCTID>DE1234<ACCTTYPE>CHECKING</"
        "BANKACCTFROM><BANKTRANLIST>\r\n";
    for (std::size_t i = 0; i < transactions; ++i) {
        // Fields such as TRNTYPE and NAME carry no closing tag, as SGML allows, so the reader has
        // to find where a value ends by itself. Days stop at 28 and are valid in all months:
        // transaction 40 is posted on 20240513. The running number keeps FITID unique.
        s += fmt::format(
            "<STMTTRN>\r\n<TRNTYPE>DEBIT\r\n<DTPOSTED>2024{:02}{:02}120000\r\n<TRNAMT>{}\r\n<FITID>"
            "T{}\r\n<NAME>{}\r\n"
            "<MEMO>Card payment {}\r\n</STMTTRN>\r\n",
            1 + i % 12, 1 + i % 28, amount_text(rng, '.'), i, kPayees[i % 10], i);
    }
    return s + "</BANKTRANLIST></STMTRS></STMTTRNRS></BANKMSGSRSV1></OFX>\r\n";
}

std::string ofx_xml(std::size_t transactions) {
    std::mt19937 rng(2);
    std::string s =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<?OFX OFXHEADER=\"200\" "
        "VERSION=\"220\"?>\n<OFX><BANKMSGSRSV1><STMTTRNRS>"
        "<STMTRS><CURDEF>EUR</CURDEF><BANKACCTFROM><ACCTID>DE1234</ACCTID></"
        "BANKACCTFROM><BANKTRANLIST>\n";
    for (std::size_t i = 0; i < transactions; ++i) {
        // The same fields as in the SGML text, but with every element closed and the date without
        // a time, so parse_ofx is measured on both notations.
        s += fmt::format(
            "<STMTTRN><TRNTYPE>DEBIT</TRNTYPE><DTPOSTED>2024{:02}{:02}</DTPOSTED><TRNAMT>{}</"
            "TRNAMT><FITID>T{}</FITID>"
            "<NAME>{}</NAME><MEMO>Card payment {}</MEMO></STMTTRN>\n",
            1 + i % 12, 1 + i % 28, amount_text(rng, '.'), i, kPayees[i % 10], i);
    }
    return s + "</BANKTRANLIST></STMTRS></STMTTRNRS></BANKMSGSRSV1></OFX>\n";
}

std::string camt(std::size_t entries) {
    std::mt19937 rng(3);
    std::string s =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Document "
        "xmlns=\"urn:iso:std:iso:20022:tech:xsd:camt.053.001.02\">"
        "<BkToCstmrStmt><Stmt><Id>1</Id><Acct><Id><IBAN>DE02120300000000202051</IBAN></"
        "Id><Ccy>EUR</Ccy></Acct>\n";
    for (std::size_t i = 0; i < entries; ++i) {
        // Amounts here carry no sign, from 0.00 to 999.99; the direction stands in CdtDbtInd.
        long cents = static_cast<long>(rng() % 100000);
        // One entry in three, where i is divisible by 3, is a credit and the others are debits.
        // Booking and value date are the same day. The names and the invoice text sit several
        // levels deep, so the reader has to walk nested elements for each row.
        s += fmt::format(
            "<Ntry><Amt "
            "Ccy=\"EUR\">{}.{:02}</Amt><CdtDbtInd>{}</CdtDbtInd><Sts>BOOK</"
            "Sts><BookgDt><Dt>2024-{:02}-{:02}</Dt>"
            "</BookgDt><ValDt><Dt>2024-{:02}-{:02}</Dt></ValDt><AcctSvcrRef>REF{}</"
            "AcctSvcrRef><NtryDtls><TxDtls><RltdPties>"
            "<Cdtr><Nm>{}</Nm></Cdtr><Dbtr><Nm>Account "
            "Owner</Nm></Dbtr></RltdPties><RmtInf><Ustrd>Invoice {} of month {}"
            "</Ustrd></RmtInf></TxDtls></NtryDtls></Ntry>\n",
            cents / 100, cents % 100, i % 3 ? "DBIT" : "CRDT", 1 + i % 12, 1 + i % 28, 1 + i % 12,
            1 + i % 28, i, kPayees[i % 10], i, 1 + i % 12);
    }
    return s + "</Stmt></BkToCstmrStmt></Document>\n";
}

std::string mt940(std::size_t movements) {
    std::mt19937 rng(4);
    std::string s = ":20:STARTUMS\r\n:25:10020030/1234567\r\n:28C:0\r\n:60F:C240101EUR1000,00\r\n";
    for (std::size_t i = 0; i < movements; ++i) {
        // Field 61 opens with the value date including the year, followed by the booking day and
        // month without it: movement 40 starts with 2405130513. The letter D or C gives the
        // direction and alternates with i. Field 86 carries the purpose split over the subfields
        // ?20 and ?21, with a line break between them that the reader has to join, and the payee
        // in ?32.
        s += fmt::format(
            ":61:24{:02}{:02}{:02}{:02}{}{}NMSCNONREF//"
            "R{}\r\n:86:166?00UEBERWEISUNG?20SVWZ+Rechnung {} vom\r\n"
            "?21 Monat {}?32{}\r\n",
            1 + i % 12, 1 + i % 28, 1 + i % 12, 1 + i % 28, i % 2 ? "D" : "C",
            amount_text(rng, ',').substr(1), i, i, 1 + i % 12, kPayees[i % 10]);
    }
    return s + ":62F:C241231EUR1000,00\r\n-\r\n";
}

// About 10 MB: 100,000 rows of a semicolon export with comma decimals.
const std::string& delimited_10mb() {
    // Built on the first call and shared afterwards, so repeated calls of the benchmark do not
    // generate the text again.
    static const std::string text = [] {
        std::mt19937 rng(5);
        std::string s =
            "Buchungstag;Valuta;Empfaenger;Verwendungszweck;Betrag;Waehrung;Referenz\r\n";
        // The size ends the loop, not a row count. The last row is written whole, so the text ends
        // slightly above 10,000,000 bytes.
        for (int i = 0; s.size() < 10'000'000; ++i) {
            // Payee and purpose are quoted, so the reader has to handle quoting on each row. Row
            // 1000 is dated 21.05.2024 and names branch 23. The branch repeats after 977 rows and
            // the payee after 10, so their combinations recur only after 9,770 rows.
            s += fmt::format(
                "{:02}.{:02}.2024;{:02}.{:02}.2024;\"{}\";\"Kartenzahlung {} Filiale {} Danke fuer "
                "Ihren Einkauf\";{};EUR;"
                "REF-{:08}\r\n",
                1 + i % 28, 1 + i % 12, 1 + i % 28, 1 + i % 12, kPayees[i % 10], i, i % 977,
                amount_text(rng, ','), i);
        }
        return s;
    }();
    return text;
}

// Shared loop of the OFX, camt.053 and MT940 benchmarks. The reader comes as a plain function
// pointer, which is why the callers pass lambdas without captures.
void read_throughput(benchmark::State& state, const std::string& bytes,
                     ParseResult (*read)(std::string_view)) {
    std::size_t rows = 0;
    for (auto _ : state) {
        auto r = read(bytes);
        // A failed parse counts as 0 rows, so a text the reader rejects shows up as a zero in the
        // counters.
        rows = r ? r->rows.size() : 0;
        benchmark::DoNotOptimize(rows);
    }
    // The whole text is read once per iteration, so the total is its length times the number of
    // iterations.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
    state.counters["rows"] = static_cast<double>(rows);
    // The flag multiplies the value by the iterations and divides by the time: 20,000 rows over 10
    // iterations in 2 seconds give 100,000 rows/s.
    state.counters["rows/s"] = benchmark::Counter(static_cast<double>(rows),
                                                  benchmark::Counter::kIsIterationInvariantRate);
}

void BM_OfxSgml(benchmark::State& state) {
    // Static because the library may call the function several times while it looks for an
    // iteration count; the text is made once.
    static const std::string bytes = ofx_sgml(20'000);
    read_throughput(state, bytes, [](std::string_view b) { return parse_ofx(b); });
}
BENCHMARK(BM_OfxSgml)->Unit(benchmark::kMillisecond);

void BM_OfxXml(benchmark::State& state) {
    static const std::string bytes = ofx_xml(20'000);
    read_throughput(state, bytes, [](std::string_view b) { return parse_ofx(b); });
}
BENCHMARK(BM_OfxXml)->Unit(benchmark::kMillisecond);

void BM_Camt053(benchmark::State& state) {
    static const std::string bytes = camt(10'000);
    read_throughput(state, bytes, [](std::string_view b) { return parse_camt053(b); });
}
BENCHMARK(BM_Camt053)->Unit(benchmark::kMillisecond);

void BM_Mt940(benchmark::State& state) {
    static const std::string bytes = mt940(20'000);
    read_throughput(state, bytes, [](std::string_view b) { return parse_mt940(b); });
}
BENCHMARK(BM_Mt940)->Unit(benchmark::kMillisecond);

void BM_DelimitedPreview10MB(benchmark::State& state) {
    const std::string& bytes = delimited_10mb();
    // The profile has to agree with the text from delimited_10mb(): separator, decimal comma, date
    // pattern and the German column names of its header line. Valuta and Waehrung are left
    // unmapped.
    DelimitedProfile p;
    p.delimiter = ';';
    p.decimal_separator = ',';
    p.date_format = "dd.MM.yyyy";
    p.columns.date = "Buchungstag";
    p.columns.amount = "Betrag";
    p.columns.payee = "Empfaenger";
    p.columns.memo = "Verwendungszweck";
    p.columns.id = "Referenz";
    std::size_t rows = 0;
    for (auto _ : state) {
        auto r = parse_delimited(bytes, p);
        rows = r ? r->rows.size() : 0;
        benchmark::DoNotOptimize(rows);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["rows/s"] = benchmark::Counter(static_cast<double>(rows),
                                                  benchmark::Counter::kIsIterationInvariantRate);
}
// A fixed count replaces the library's search for one.
BENCHMARK(BM_DelimitedPreview10MB)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Rules500Over50000Rows(benchmark::State& state) {
    std::vector<Rule> rules;
    for (int i = 0; i < 500; ++i) {
        Rule r;
        r.id = i + 1;
        r.sort = i;
        // One rule in three looks at the memo, the others at the payee.
        r.field = i % 3 ? RuleField::Payee : RuleField::Memo;
        r.set_category_id = i % 40;
        // Mostly plain texts, one in ten a regular expression, none matching until the last.
        switch (i % 10) {
            // Of the 500 rules, 50 are regular expressions, 100 compare the whole text, 50 compare
            // its start and 300 search inside it.
            case 0:
                r.op = RuleOperator::Regex;
                r.value = fmt::format("^shop {}\\b.*(gmbh|ag)$", i);
                break;
            case 1:
            case 2:
                r.op = RuleOperator::Equals;
                r.value = fmt::format("Merchant {}", i);
                break;
            case 3:
                r.op = RuleOperator::StartsWith;
                r.value = fmt::format("Vendor {}", i);
                break;
            default:
                r.op = RuleOperator::Contains;
                r.value = fmt::format("store {}", i);
        }
        rules.push_back(r);
    }
    // Compiled before the loop, so the figures cover matching alone. A rule set that does not
    // compile ends the benchmark with its error.
    auto set = RuleSet::compile(rules);
    if (!set) {
        state.SkipWithError(set.error().c_str());
        return;
    }
    std::vector<std::pair<std::string, std::string>> rows;
    // Neither text contains shop, Merchant, Vendor or store, the words that open the rule values.
    // No rule therefore ends the search early for a row, which makes this the expensive case.
    for (int i = 0; i < 50'000; ++i) {
        rows.emplace_back(
            fmt::format("{} Filiale {}", kPayees[i % 10], i % 977),
            fmt::format("Kartenzahlung {} vom {:02}.{:02}.2024 Danke fuer Ihren Einkauf", i,
                        1 + i % 28, 1 + i % 12));
    }
    std::size_t matched = 0;
    for (auto _ : state) {
        // Reset on each pass, so the count is that of one pass over the rows and does not grow
        // with the iterations.
        matched = 0;
        for (const auto& [payee, memo] : rows) matched += set->first_match(payee, memo).has_value();
        benchmark::DoNotOptimize(matched);
    }
    state.counters["rows/s"] =
        benchmark::Counter(50'000.0, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Rules500Over50000Rows)->Unit(benchmark::kMillisecond);

struct Ledger {
    std::vector<StatementRow> preview;
    std::unique_ptr<LedgerIndex> index;
    // The index is built once, outside the timed loop, so its time is measured by hand and
    // reported as a counter.
    double build_seconds = 0;

    Ledger() {
        std::mt19937 rng(6);
        std::vector<LedgerEntry> entries;
        entries.reserve(1'000'000);
        for (std::int64_t i = 0; i < 1'000'000; ++i) {
            LedgerEntry e;
            e.id = i + 1;
            e.account = fmt::format("acc-{}", i % 8);
            // Days are spread over 2016-01-01 to 2025-12-28, the start plus 0 to 3,649 days.
            auto day = std::chrono::sys_days(std::chrono::year{2016} / 1 / 1) +
                       std::chrono::days(rng() % 3650);
            e.booked_on = std::chrono::year_month_day(day);
            // Cents with two decimals, from -500.00 to 499.99. With a million entries over so
            // narrow a range many amounts repeat, so amount alone does not single out an entry.
            e.amount = Decimal::from_minor(static_cast<std::int64_t>(rng() % 100000) - 50000, 2);
            e.payee = kPayees[i % 10];
            // Half of the entries, those with odd i, carry a bank id; the others have to be found
            // by their other fields.
            if (i % 2) e.bank_id = fmt::format("FIT{}", i);
            entries.push_back(std::move(e));
        }
        // The preview is drawn from the ledger itself, so part of it has a true counterpart. Rows
        // move 0 to 4 days later, and one in three gets a new random amount. Row 3 is 3 days late
        // with a new amount; row 4 is 4 days late, keeps its amount and takes over the bank id.
        for (int i = 0; i < 1000; ++i) {
            StatementRow r;
            const auto& e = entries[static_cast<std::size_t>(rng() % entries.size())];
            r.booked_on = std::chrono::year_month_day(std::chrono::sys_days(e.booked_on) +
                                                      std::chrono::days(i % 5));
            r.amount =
                i % 3 ? e.amount
                      : Decimal::from_minor(static_cast<std::int64_t>(rng() % 100000) - 50000, 2);
            r.payee = e.payee;
            r.account = e.account;
            // Copied for one row in four, and it has content only if the entry drawn has an id, so
            // matching by id covers a small part of the rows.
            if (i % 4 == 0) r.bank_id = e.bank_id;
            preview.push_back(r);
        }
        auto start = std::chrono::steady_clock::now();
        // The entries move into the index here, so the preview has to be complete before this
        // line.
        index = std::make_unique<LedgerIndex>(std::move(entries));
        build_seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
};

const Ledger& ledger() {
    // One instance for the whole program: a million entries are generated and indexed once,
    // however often the benchmark function is called.
    static const Ledger l;
    return l;
}

void BM_Duplicates1000Against1M(benchmark::State& state) {
    const Ledger& l = ledger();
    std::size_t found = 0;
    for (auto _ : state) {
        found = 0;
        for (std::size_t i = 0; i < l.preview.size(); ++i) {
            // Adds 1 for a row with at least one candidate, so found counts rows and not
            // candidates.
            found += !l.index->candidates(l.preview[i], l.preview[i].account).empty();
        }
        benchmark::DoNotOptimize(found);
    }
    state.counters["rows with candidates"] = static_cast<double>(found);
    state.counters["index build s"] = l.build_seconds;
}
BENCHMARK(BM_Duplicates1000Against1M)->Unit(benchmark::kMillisecond);

std::string history_html(std::size_t deals) {
    std::string s =
        "<html><head><meta name=\"generator\" content=\"client terminal\"></head><body><table>"
        "<tr><th colspan=\"4\">Name:</th><th colspan=\"10\"><b>Bench</b></th></tr>"
        "<tr><th colspan=\"4\">Account:</th><th "
        "colspan=\"10\"><b>1&nbsp;(USD,&nbsp;S,&nbsp;demo,&nbsp;Hedge)</b></th></tr>"
        "<tr><th colspan=\"14\"><div><b>Deals</b></div></th></tr><tr>";
    // Fifteen heading cells, the ninth hidden. The deal rows below hide their ninth cell too, so
    // headings and values line up by position.
    for (int i = 0; i < 15; ++i) s += i == 8 ? "<td class=\"hidden\">c</td>" : "<td>h</td>";
    s += "</tr>\n";
    for (std::size_t i = 0; i < deals; ++i) {
        // Even deals are sells that open and odd ones buys that close. Deal 123 is a buy out on
        // 2023.06.12 at 10:03 with profit 4.23. The balance has a space between its thousands,
        // which the reader has to accept in a number.
        s += fmt::format(
            "<tr bgcolor=\"#FFFFFF\" align=\"right\"><td nowrap>2023.06.{:02} 10:{:02}:00</td><td "
            "nowrap>{}</td><td nowrap>EURUSD</td>"
            "<td nowrap>{}</td><td nowrap>{}</td><td nowrap>0.1</td><td nowrap>1.0781{}</td><td "
            "nowrap>{}</td>"
            "<td nowrap class=\"hidden\"></td><td nowrap>0.00</td><td nowrap>0.00</td><td "
            "nowrap>0.00</td><td nowrap>{}.{:02}</td>"
            "<td nowrap>100 000.00</td><td nowrap>{}</td></tr>\n",
            1 + i % 28, i % 60, 5000000 + i, i % 2 ? "buy" : "sell", i % 2 ? "out" : "in", i % 10,
            7000000 + i, i % 7, i % 100, i);
    }
    return s + "</table></body></html>";
}

void BM_HistoryReportHtml(benchmark::State& state) {
    static const std::string bytes = history_html(50'000);
    std::size_t deals = 0;
    for (auto _ : state) {
        auto r = brevant::engine::trading_history::parse_history_html(bytes);
        // As with the statement readers, a failed parse counts as 0 deals and shows in the
        // counters.
        deals = r ? r->deals.size() : 0;
        benchmark::DoNotOptimize(deals);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
    state.counters["deals"] = static_cast<double>(deals);
    state.counters["deals/s"] = benchmark::Counter(static_cast<double>(deals),
                                                   benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_HistoryReportHtml)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
