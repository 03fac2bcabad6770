/*
 * Each statement reader is run on small inputs, on fixtures and on a shared corpus, and its rows,
 * skipped lines and refusals are compared with known figures. Two kinds of failure are kept apart:
 * a bad record becomes a problem with its line, reason, code and params while the rest is still
 * read, whereas an unreadable file gives an error in place of a statement. Delimited text also
 * needs a profile that says which column holds what, either written by the test or guessed from
 * the text. The other formats go straight from bytes to rows, and parse_statement picks the reader
 * from the file name and content.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>
#include <map>

#include "statement_files.hpp"
#include "statements/camt053.hpp"
#include "statements/delimited.hpp"
#include "statements/detect.hpp"
#include "statements/mt940.hpp"
#include "statements/ofx.hpp"
#include "statements/qif.hpp"

namespace brevant::engine::statements {
namespace {

using test_files::fixture;
using test_files::read_bytes;

// Meant for texts known to parse, written with a decimal point: the result is dereferenced without
// a check.
Decimal dec(std::string_view text) {
    return *parse_amount(text);
}

// Adds with the checked decimal addition, so totals are exact and can be compared for equality. A
// statement without rows gives a default Decimal.
Decimal sum_of(const ParsedStatement& s) {
    Decimal total;
    for (const auto& r : s.rows) total = *checked_add(total, r.amount);
    return total;
}

std::string day(const StatementRow& r) {
    return iso_date(r.booked_on);
}

TEST(DelimitedReader, BomCrlfCommaDecimalsDayFirstAndParentheses) {
    DelimitedProfile p;
    p.delimiter = ';';
    p.decimal_separator = ',';
    p.date_format = "dd.MM.yyyy";
    p.columns.date = "Buchungstag";
    p.columns.payee = "Empfänger";
    p.columns.memo = "Verwendungszweck";
    p.columns.amount = "Betrag";
    auto r = parse_delimited(read_bytes(fixture("statements/bom_crlf_comma.csv")), p);
    // The streamed text is evaluated only when the assertion fails, so error() is read only when
    // there is an error to read.
    ASSERT_TRUE(r) << r.error().text;
    EXPECT_EQ(r->headers,
              (std::vector<std::string>{"Buchungstag", "Empfänger", "Verwendungszweck", "Betrag"}));
    ASSERT_EQ(r->rows.size(), 3u);
    EXPECT_EQ(day(r->rows[0]), "2024-01-31");
    EXPECT_EQ(r->rows[0].amount, dec("-3.45"));
    EXPECT_EQ(r->rows[0].payee, "Bäckerei Müller");
    EXPECT_EQ(r->rows[1].amount, dec("1234.56"));
    EXPECT_EQ(r->rows[2].amount, dec("-89"));
    EXPECT_EQ(r->rows[2].line, 4u);
    // 30.02.2024 has the shape of the pattern but is no calendar day, so the line is left out and
    // reported while the three rows before it stay.
    ASSERT_EQ(r->rows_skipped, 1u);
    EXPECT_EQ(problem_text(r->problems[0]),
              "Line 5: the date \"30.02.2024\" does not match dd.MM.yyyy");
}

TEST(DelimitedReader, DebitCreditColumnsInWindows1252WithQuotedLineBreak) {
    DelimitedProfile p;
    // In this mode the column that is filled decides the sign, so columns.amount stays unmapped: a
    // debit of 4.50 is read as -4.50 and a credit of 12 as 12.
    p.sign_mode = SignMode::DebitCredit;
    p.date_format = "dd/MM/yyyy";
    p.columns.date = "Date";
    p.columns.debit = "Debit";
    p.columns.credit = "Credit";
    p.columns.payee = "Description";
    p.columns.id = "Reference";
    auto r = parse_delimited(read_bytes(fixture("statements/debit_credit_1252.csv")), p);
    ASSERT_TRUE(r) << r.error().text;
    ASSERT_EQ(r->rows.size(), 3u);
    EXPECT_EQ(r->rows[0].payee, "Café Crème, Paris");
    EXPECT_EQ(r->rows[0].amount, dec("-4.50"));
    EXPECT_EQ(day(r->rows[0]), "2024-03-13");
    EXPECT_EQ(r->rows[1].payee, "Refund from shop");
    EXPECT_EQ(r->rows[1].amount, dec("12"));
    EXPECT_EQ(r->rows[1].bank_id, "R2");
    EXPECT_EQ(r->rows[2].amount, dec("-1250"));
    EXPECT_EQ(r->rows[2].line, 6u);  // the quoted line break moved it one line down
    ASSERT_EQ(r->problems.size(), 1u);
    EXPECT_EQ(problem_text(r->problems[0]),
              "Line 5: the line has neither a debit nor a credit amount");
}

TEST(DelimitedReader, WithoutHeaderColumnsAreIndexesAndHeadersAreTheFirstRow) {
    DelimitedProfile p;
    p.has_header = false;
    p.date_format = "yyyyMMdd";
    // With no header the column names are zero-based positions written as text, so "2" is the
    // third field. The first record is returned as headers and also read as a row, which is why
    // two rows are expected from two lines.
    p.columns.date = "0";
    p.columns.amount = "2";
    p.columns.payee = "1";
    auto r = parse_delimited("20240105,Shop,-1.5\n20240106,Other,2\n", p);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->headers, (std::vector<std::string>{"20240105", "Shop", "-1.5"}));
    ASSERT_EQ(r->rows.size(), 2u);
    EXPECT_EQ(r->rows[0].amount, dec("-1.50"));
}

TEST(DelimitedRecords, QuotesTable) {
    // The entries in lines are the physical lines, counted from 1, on which the records begin. A
    // line break inside quotes or a dropped blank record therefore leaves a gap in the numbers.
    struct Case {
        std::string_view text;
        std::vector<std::vector<std::string>> fields;
        std::vector<std::size_t> lines;
    };
    // A quote opens a quoted field only at its start, after optional spaces that are dropped;
    // elsewhere, as in ab"c, it is plain text. Inside, two quotes stand for one. In the case with
    // five quotes between a and b, the first two pairs give two quotes, the fifth closes the
    // field, and the b and last quote are appended as they are, giving a""b". Text after a closing
    // quote is kept, even spaces, and a quote that is never closed runs to the end of the input.
    const Case cases[] = {
        {"a,b\r\nc,d\r\n", {{"a", "b"}, {"c", "d"}}, {1, 2}},
        {"a\rb\n", {{"a"}, {"b"}}, {1, 2}},
        {"\"x\"\"y\",z\n", {{"x\"y", "z"}}, {1}},
        {"  \"q\",1\n", {{"q", "1"}}, {1}},
        {"\"ab\"cd,1\n", {{"abcd", "1"}}, {1}},
        {"\"ab\"  ,1\n", {{"ab  ", "1"}}, {1}},
        {"ab\"c,\"d\n", {{"ab\"c", "d\n"}}, {1}},
        {"\"a\"\"\"\"\"b\"\n", {{"a\"\"b\""}}, {1}},
        {"\"one\ntwo\",x\nnext\n", {{"one\ntwo", "x"}, {"next"}}, {1, 3}},
        {"\"one\"\"\ntwo\"tail,x\r\nnext", {{"one\"\ntwotail", "x"}, {"next"}}, {1, 3}},
        {"a,\n,\n \n b,\n", {{"a", ""}, {" b", ""}}, {1, 4}},
        {"\"open\nnever closed", {{"open\nnever closed"}}, {1}},
        {"a,b,", {{"a", "b", ""}}, {1}},
    };
    for (const auto& c : cases) {
        auto records = split_records(c.text, ',');
        // The sizes must agree before the loop, which indexes the expected fields and lines by
        // record number.
        ASSERT_EQ(records.size(), c.fields.size()) << c.text;
        for (std::size_t i = 0; i < records.size(); ++i) {
            EXPECT_EQ(records[i].fields, c.fields[i]) << c.text;
            EXPECT_EQ(records[i].line, c.lines[i]) << c.text;
        }
    }
}

// Long enough to be read in several parts: quoted line breaks, doubled quotes and bad lines all
// along it keep their line numbers and their order.
TEST(DelimitedReader, ALongFileReadsAsOneWithBomCrlfAndQuotedLineBreaks) {
    std::string text =
        "\xEF\xBB\xBF"
        "Date,Payee,Memo,Amount\r\n";
    std::vector<std::size_t> row_lines, bad_lines;
    std::size_t line = 2;
    constexpr int kLines = 70'000;
    for (int i = 0; i < kLines; ++i) {
        // Month 13 makes the date invalid. This happens for i = 4, 9004 and so on up to 63004, so
        // 8 records are bad and 69,992 are good. The test comes before the one for i % 7 because
        // some numbers, such as 18004, meet both, and such a record must count as a bad one of a
        // single line. The checking loop below keeps the same order.
        if (i % 9000 == 4) {
            bad_lines.push_back(line);
            text += fmt::format("2024-13-01,Shop {},x,1.00\r\n", i);
            ++line;
            continue;
        }
        row_lines.push_back(line);
        if (i % 7 == 0) {
            text += fmt::format(
                "2024-02-{:02},\"Caf\xC3\xA9 \"\"{}\"\"\",\"first\r\nsecond\",-{}.50\r\n",
                1 + i % 28, i, i);
            line += 2;
        } else {
            text += fmt::format("2024-02-{:02},Shop {},plain,{}.25\r\n", 1 + i % 28, i, i);
            ++line;
        }
    }
    // Only the columns are set. The rest relies on the profile's defaults: a comma between fields,
    // a decimal point, dates as yyyy-MM-dd, a header line and one signed amount column.
    DelimitedProfile p;
    p.columns.date = "Date";
    p.columns.payee = "Payee";
    p.columns.memo = "Memo";
    p.columns.amount = "Amount";
    auto r = parse_delimited(text, p);
    ASSERT_TRUE(r) << r.error().text;
    EXPECT_EQ(r->headers, (std::vector<std::string>{"Date", "Payee", "Memo", "Amount"}));
    ASSERT_EQ(r->rows.size(), row_lines.size());
    // Counts the rows that were kept, while i counts the records written. It moves on only for
    // good records, so one row lost or out of place shows up as a wrong line number at once.
    std::size_t k = 0;
    for (int i = 0; i < kLines; ++i) {
        if (i % 9000 == 4) continue;
        const auto& row = r->rows[k];
        // Asserted, not just expected: after one shift nearly all of the following rows would
        // differ, and the test would report tens of thousands of failures.
        ASSERT_EQ(row.line, row_lines[k]) << i;
        if (i % 7 == 0) {
            ASSERT_EQ(row.payee, fmt::format("Caf\xC3\xA9 \"{}\"", i));
            // The CRLF inside the quoted memo comes out as a single space, and in the payee the
            // doubled quotes have become single ones.
            ASSERT_EQ(row.memo, "first second");
            ASSERT_EQ(row.amount, dec(fmt::format("-{}.50", i)));
        } else {
            ASSERT_EQ(row.payee, fmt::format("Shop {}", i));
            ASSERT_EQ(row.amount, dec(fmt::format("{}.25", i)));
        }
        ++k;
    }
    ASSERT_EQ(r->rows_skipped, bad_lines.size());
    // The reasons are capped at kMaxProblemsKept, so this equality needs the number of bad lines
    // written above to stay within that limit.
    ASSERT_EQ(r->problems.size(), bad_lines.size());
    for (std::size_t i = 0; i < bad_lines.size(); ++i) EXPECT_EQ(r->problems[i].line, bad_lines[i]);
}

// Past the reasons kept, skipped lines are still counted, and the reasons kept are the first.
TEST(DelimitedReader, ManyBadLinesKeepTheFirstReasonsAndCountTheRest) {
    std::string text = "Date,Amount\n";
    // Even i writes a bad line and odd i a good one, 25,000 of each. Record i is on line i + 2, so
    // the bad lines are 2, 4, 6 and so on, which the last loop checks as 2 + 2 * i.
    for (int i = 0; i < 50'000; ++i) text += i % 2 ? "2024-01-01,1\n" : "bad,1\n";
    DelimitedProfile p;
    p.columns.date = "Date";
    p.columns.amount = "Amount";
    auto r = parse_delimited(text, p);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->rows.size(), 25'000u);
    EXPECT_EQ(r->rows_skipped, 25'000u);
    // rows_skipped goes on counting after the list of reasons is full, so the two figures differ
    // here. The total must be taken from rows_skipped, not from the length of problems.
    ASSERT_EQ(r->problems.size(), kMaxProblemsKept);
    for (std::size_t i = 0; i < kMaxProblemsKept; ++i) EXPECT_EQ(r->problems[i].line, 2 + 2 * i);
}

TEST(DelimitedReader, AnUnmappedProfileReadsNothingAndSkipsNothing) {
    // With neither a date nor an amount column mapped, the data line is not judged at all: it
    // gives no row and is not counted as skipped either. The headers are still returned.
    auto r = parse_delimited("Date,Amount\n2024-01-01,1\n", DelimitedProfile{});
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->rows.empty());
    EXPECT_EQ(r->rows_skipped, 0u);
    EXPECT_EQ(r->headers.size(), 2u);
}

TEST(DelimitedReader, GuessesTheProfileOfACommonExport) {
    std::string csv =
        "\xEF\xBB\xBF"
        "Datum;Empf\xC3\xA4nger;Verwendungszweck;Betrag\r\n05.03.2024;Shop;Einkauf;-12,30\r\n";
    // The guess has to see past the byte order mark, or the first column would not be named plain
    // "Datum". 05.03.2024 could be read either way round, and day first is what is expected. The
    // guessed profile is then used to parse the same text, which shows that its settings work
    // together.
    auto p = guess_profile(csv);
    EXPECT_EQ(p.delimiter, ';');
    EXPECT_TRUE(p.has_header);
    EXPECT_EQ(p.columns.date, "Datum");
    EXPECT_EQ(p.columns.amount, "Betrag");
    EXPECT_EQ(p.columns.payee, "Empfänger");
    EXPECT_EQ(p.columns.memo, "Verwendungszweck");
    EXPECT_EQ(p.date_format, "dd.MM.yyyy");
    EXPECT_EQ(p.decimal_separator, ',');
    auto r = parse_delimited(csv, p);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->rows.size(), 1u);
    EXPECT_EQ(r->rows[0].amount, dec("-12.30"));
}

TEST(DelimitedReader, AStrayLineDoesNotHideTheDateFormat) {
    const std::string csv =
        "Buchungstag;Empfaenger;Betrag\r\n01.03.2024;Shop;-1,00\r\nkein Datum;Fehler;-2,00\r\n"
        "05.03.2024;Shop;-3,00\r\n";
    // One date in three fits no pattern. The format must still be found from the other two, and
    // the odd line is reported as skipped only when the text is parsed with the guessed profile.
    auto p = guess_profile(csv);
    EXPECT_EQ(p.date_format, "dd.MM.yyyy");
    auto r = parse_delimited(csv, p);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->rows.size(), 2u);
    EXPECT_EQ(r->rows_skipped, 1u);
}

// A pattern is lenient about width where separators divide the parts, so dd accepts "5", but
// yyyyMMdd needs all eight digits and refuses "2024030". The separators themselves must match,
// which rules out 2024/03/05 for yyyy-MM-dd. Text after the date, such as a time, is ignored, and
// the two-digit year 24 means 2024.
TEST(DatePattern, Table) {
    struct Case {
        std::string_view text, pattern;
        std::optional<std::string> iso;
    } cases[] = {
        {"2024-03-05", "yyyy-MM-dd", "2024-03-05"},
        {"05.03.2024", "dd.MM.yyyy", "2024-03-05"},
        {"5.3.2024", "d.M.yyyy", "2024-03-05"},
        {"5.3.2024", "dd.MM.yyyy", "2024-03-05"},
        {"03/05/2024", "MM/dd/yyyy", "2024-03-05"},
        {"20240305", "yyyyMMdd", "2024-03-05"},
        {"2024-03-05 10:15:00", "yyyy-MM-dd", "2024-03-05"},
        {"05/03/24", "dd/MM/yy", "2024-03-05"},
        {"31/02/2024", "dd/MM/yyyy", std::nullopt},
        {"2024-13-01", "yyyy-MM-dd", std::nullopt},
        {"2024/03/05", "yyyy-MM-dd", std::nullopt},
        {"", "yyyy-MM-dd", std::nullopt},
        {"2024030", "yyyyMMdd", std::nullopt},
    };
    for (const auto& c : cases) {
        auto d = parse_date_pattern(c.text, c.pattern);
        // Both sides are optional texts, so a date that is wrongly accepted fails against nullopt
        // just as a wrongly refused one fails against its ISO form.
        EXPECT_EQ(d ? std::optional(iso_date(*d)) : std::nullopt, c.iso)
            << c.text << " as " << c.pattern;
    }
}

TEST(OfxReader, SgmlWithoutClosingTagsAndAMissingTransactionEnd) {
    auto r = parse_ofx(read_bytes(fixture("statements/sgml_missing_close.ofx")));
    ASSERT_TRUE(r) << r.error().text;
    ASSERT_EQ(r->rows.size(), 2u);
    EXPECT_EQ(r->rows[0].payee, "Café du Coin");
    EXPECT_EQ(r->rows[0].memo, "Carte 1234");
    EXPECT_EQ(r->rows[0].amount, dec("-12.30"));
    EXPECT_EQ(r->rows[0].bank_id, "A1");
    EXPECT_EQ(r->rows[0].account, "FR7612345");
    EXPECT_EQ(r->rows[0].currency, "EUR");
    EXPECT_EQ(day(r->rows[1]), "2024-01-03");
    EXPECT_EQ(r->rows[1].amount, dec("250"));
    // The posting date has seven digits, so that transaction is reported and left out. The file as
    // a whole is still read, with two rows from the transactions around it.
    ASSERT_EQ(r->problems.size(), 1u);
    EXPECT_EQ(problem_text(r->problems[0]), "Line 16: the posting date \"2024013\" is not a date");
}

TEST(Mt940Reader, DetailsContinuedOverSeveralLinesAndAYearTurn) {
    auto r = parse_mt940(read_bytes(fixture("statements/continued_details.sta")));
    ASSERT_TRUE(r) << r.error().text;
    ASSERT_EQ(r->rows.size(), 2u);
    // The continuation lines of the details are joined into one memo with single spaces between
    // the parts.
    EXPECT_EQ(r->rows[0].memo,
              "Stadtwerke Musterstadt Abschlag Dezember Vertragsnummer 98765 Kundennummer 12345 "
              "Vielen Dank");
    EXPECT_EQ(r->rows[0].amount, dec("-45.50"));
    EXPECT_EQ(r->rows[0].bank_id, "B-1");
    EXPECT_EQ(r->rows[0].account, "DE44500105175407324931");
    // An entry date in a :61: line has a month and day but no year, so around New Year the year
    // has to be worked out from the value date beside it.
    EXPECT_EQ(day(r->rows[1]), "2025-01-02");
    EXPECT_EQ(r->rows[1].amount, dec("100"));
    ASSERT_EQ(r->balances.size(), 1u);
    // The figures agree with the two movements: 1000 - 45.50 + 100 = 1054.50.
    EXPECT_EQ(*r->balances[0].opening, dec("1000"));
    EXPECT_EQ(*r->balances[0].closing, dec("1054.50"));
}

TEST(Camt053Reader, TwoStatementsForTwoAccountsAndAPendingEntry) {
    auto r = parse_camt053(read_bytes(fixture("statements/two_statements.camt.xml")));
    ASSERT_TRUE(r) << r.error().text;
    // Both statements are counted although one entry is left out: the pending entry turns up in
    // problems, not in rows.
    EXPECT_EQ(r->statements, 2u);
    ASSERT_EQ(r->rows.size(), 2u);
    EXPECT_EQ(r->rows[0].account, "DE02120300000000202051");
    EXPECT_EQ(r->rows[0].payee, "Buchhandlung Weiß");
    EXPECT_EQ(r->rows[0].amount, dec("-40.99"));
    EXPECT_EQ(r->rows[1].account, "DE02500105170137075030");
    EXPECT_EQ(r->rows[1].payee, "Firma AG");
    EXPECT_EQ(r->rows[1].memo, "Lohn April");
    EXPECT_EQ(r->rows[1].bank_id, "R-2");
    ASSERT_EQ(r->problems.size(), 1u);
    EXPECT_EQ(r->problems[0].reason, "the entry is not booked (status PDNG)");
}

TEST(Mt940Reader, ADetailLineMayBeginWithADash) {
    // A line that holds nothing but a dash ends the message, while a dash followed by text
    // continues the details above it. Taking the first character alone as the end would lose
    // "Nachzahlung" and the closing balance after it.
    auto r = parse_mt940(
        ":20:S\n:25:A1\n:60F:C240101EUR10,00\n:61:240102D1,00NTRFNONREF\n:86:Miete "
        "Januar\n-Nachzahlung\n"
        ":62F:C240102EUR9,00\n-\n");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->rows.size(), 1u);
    EXPECT_EQ(r->rows[0].memo, "Miete Januar -Nachzahlung");
}

TEST(QifReader, DayFirstIsDecidedByTheWholeFile) {
    // 01/02/2024 can be read both ways, but 25 cannot be a month, so the second record makes the
    // whole file day first and the first record becomes 1 February. The order must therefore be
    // settled before dates are converted, not record by record.
    std::string day_first = "!Type:Bank\nD01/02/2024\nT-1.00\n^\nD25/02/2024\nT2.00\n^\n";
    auto r = parse_qif(day_first);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->rows.size(), 2u);
    EXPECT_EQ(day(r->rows[0]), "2024-02-01");
    // The same ambiguous date on its own: the option makes it 1 February, while without the
    // option, in the next call, it falls back to month first and gives 2 January.
    auto forced = parse_qif("!Type:Bank\nD01/02/2024\nT-1.00\n^\n", {.day_first = true});
    ASSERT_TRUE(forced);
    EXPECT_EQ(day(forced->rows[0]), "2024-02-01");
    auto us = parse_qif("!Type:Bank\nD01/02/2024\nT-1.00\n^\n");
    EXPECT_EQ(day(us->rows[0]), "2024-01-02");
    // An investment record counts as skipped. It does not make the file unreadable, so the parse
    // succeeds with no rows.
    auto invest = parse_qif("!Type:Invst\nD01/02/2024\nNBuy\nT-1.00\n^\n");
    ASSERT_TRUE(invest);
    EXPECT_TRUE(invest->rows.empty());
    EXPECT_EQ(invest->rows_skipped, 1u);
}

// Every reason a reader gives for a line it leaves out carries a code and the values it quotes.
TEST(StatementReaders, EachSkippedLineCarriesItsCodeAndValues) {
    DelimitedProfile signed_csv;
    signed_csv.columns.date = "Date";
    signed_csv.columns.amount = "Amount";
    // The copy keeps the mapping of Amount, yet in debit and credit mode the empty Amount field is
    // not what gets reported: the reason concerns the Debit and Credit columns.
    DelimitedProfile debit_credit = signed_csv;
    debit_credit.sign_mode = SignMode::DebitCredit;
    debit_credit.columns.debit = "Debit";
    debit_credit.columns.credit = "Credit";
    // A line needs to reach only as far as the last mapped column. For signed_csv that is Amount,
    // the third, so a line with two fields is told that 3 are expected, not 5, and lines with
    // three fields pass.
    const std::string csv = "Date,Payee,Amount,Debit,Credit\n";
    const std::string camt =
        "<?xml version=\"1.0\"?><Document "
        "xmlns=\"urn:iso:std:iso:20022:tech:xsd:camt.053.001.02\"><BkToCstmrStmt><Stmt>"
        "<Acct><Id><IBAN>DE02120300000000202051</IBAN></Id></Acct>\n<Ntry>";
    const std::string camt_end = "</Ntry></Stmt></BkToCstmrStmt></Document>";
    const std::string ofx =
        "OFXHEADER:100\n<OFX><BANKMSGSRSV1><STMTTRNRS><STMTRS><CURDEF>EUR<BANKTRANLIST>\n<STMTTRN>";
    const std::string ofx_end =
        "</STMTTRN></BANKTRANLIST></STMTRS></STMTTRNRS></BANKMSGSRSV1></OFX>";
    const std::string mt940 = ":20:S\n:25:A1\n:60F:C240101EUR10,00\n:61:";
    // name and bytes own their text because most bytes are joined from temporary strings, which a
    // view would outlive. The views point at literals. profile is null for formats that need no
    // column mapping.
    struct Case {
        std::string name, bytes;
        const DelimitedProfile* profile;
        std::size_t line;
        // reason is the English sentence, while code and params carry the same facts separately,
        // so a value quoted in the sentence must also appear in params.
        std::string_view reason, code, params;
    } cases[] = {
        {"a.csv", csv + "2024-01-01,Shop\n", &signed_csv, 2, "the line has 2 columns, 3 expected",
         "import.skip.columns", R"({"count":2,"expected":3})"},
        {"a.csv", csv + "01.02.2024,Shop,1\n", &signed_csv, 2,
         "the date \"01.02.2024\" does not match yyyy-MM-dd", "import.skip.date_pattern",
         R"({"date":"01.02.2024","pattern":"yyyy-MM-dd"})"},
        {"a.csv", csv + "2024-01-01,Shop,\n", &signed_csv, 2, "the amount is empty",
         "import.skip.amount_empty", "{}"},
        {"a.csv", csv + "2024-01-01,Shop,1.2.3x\n", &signed_csv, 2,
         "the amount \"1.2.3x\" is not a number", "import.skip.amount", R"({"amount":"1.2.3x"})"},
        {"a.csv", csv + "2024-01-01,Shop,,,\n", &debit_credit, 2,
         "the line has neither a debit nor a credit amount", "import.skip.no_debit_credit", "{}"},
        {"a.csv", csv + "2024-01-01,Shop,,x,\n", &debit_credit, 2,
         "the amount \"x\" is not a number", "import.skip.amount", R"({"amount":"x"})"},
        {"a.xml", camt + "<Amt>1.00</Amt><CdtDbtInd>DBIT</CdtDbtInd><Sts>PDNG</Sts>" + camt_end,
         nullptr, 2, "the entry is not booked (status PDNG)", "import.skip.not_booked",
         R"({"status":"PDNG"})"},
        {"a.xml", camt + "<Amt>1,00</Amt><Sts>BOOK</Sts>" + camt_end, nullptr, 2,
         "the amount \"1,00\" is not a number", "import.skip.amount", R"({"amount":"1,00"})"},
        {"a.xml", camt + "<Amt>1.00</Amt>" + camt_end, nullptr, 2,
         "the entry is marked neither credit nor debit", "import.skip.no_direction", "{}"},
        {"a.xml", camt + "<Amt>1.00</Amt><CdtDbtInd>CRDT</CdtDbtInd>" + camt_end, nullptr, 2,
         "the entry has no booking date", "import.skip.no_booking_date", "{}"},
        {"a.ofx", ofx + "<TRNAMT>1.00" + ofx_end, nullptr, 3, "the transaction has no posting date",
         "import.skip.no_posting_date", "{}"},
        {"a.ofx", ofx + "<DTPOSTED>2024013<TRNAMT>1.00" + ofx_end, nullptr, 3,
         "the posting date \"2024013\" is not a date", "import.skip.posting_date",
         R"({"date":"2024013"})"},
        {"a.ofx", ofx + "<DTPOSTED>20240103" + ofx_end, nullptr, 3, "the transaction has no amount",
         "import.skip.no_transaction_amount", "{}"},
        {"a.ofx", ofx + "<DTPOSTED>20240103<TRNAMT>ten" + ofx_end, nullptr, 3,
         "the amount \"ten\" is not a number", "import.skip.amount", R"({"amount":"ten"})"},
        {"a.qif", "!Type:Invst\nD01/02/2024\nNBuy\nT-1.00\n^\n", nullptr, 2,
         "investment transactions are not read from QIF files", "import.skip.investment", "{}"},
        {"a.qif", "!Type:Bank\nT-1.00\n^\n", nullptr, 2, "the record has no date",
         "import.skip.no_date", "{}"},
        {"a.qif", "!Type:Bank\nD31/31/2024\nT-1.00\n^\n", nullptr, 2,
         "the date \"31/31/2024\" is not a date", "import.skip.date", R"({"date":"31/31/2024"})"},
        {"a.qif", "!Type:Bank\nD01/02/2024\n^\n", nullptr, 2, "the record has no amount",
         "import.skip.no_amount", "{}"},
        {"a.qif", "!Type:Bank\nD01/02/2024\nTabc\n^\n", nullptr, 2,
         "the amount \"abc\" is not a number", "import.skip.amount", R"({"amount":"abc"})"},
        {"a.sta", mt940 + "24x102D1,00NTRFNONREF\n", nullptr, 4,
         "the value date in \"24x102\" is not a date", "import.skip.value_date",
         R"({"date":"24x102"})"},
        {"a.sta", mt940 + "240102X1,00NTRFNONREF\n", nullptr, 4,
         "the movement has no debit or credit mark", "import.skip.no_mark", "{}"},
        {"a.sta", mt940 + "240102D1,0,0NTRFNONREF\n", nullptr, 4,
         "the amount \"1,0,0\" is not a number", "import.skip.amount", R"({"amount":"1,0,0"})"},
    };
    // Some records lack several things, yet one problem is expected for each, so the order of the
    // checks matters. In camt.053 a bad amount is reported before a missing credit or debit mark,
    // and that mark before a missing booking date. The pending entry has no booking date either,
    // but its status is what is reported.
    for (const auto& c : cases) {
        StatementOptions options;
        if (c.profile) options.profile = *c.profile;
        auto r = parse_statement(c.name, c.bytes, options);
        ASSERT_TRUE(r) << c.reason << ": " << r.error().text;
        ASSERT_EQ(r->problems.size(), 1u) << c.reason;
        const LineProblem& p = r->problems[0];
        EXPECT_EQ(p.reason, c.reason);
        EXPECT_EQ(p.line, c.line) << c.reason;
        EXPECT_EQ(p.code, c.code) << c.reason;
        // Compared as serialized text, so here the order of the members counts, and so does
        // whether a value is a number or a string: "count" must come before "expected".
        EXPECT_EQ(boost::json::serialize(p.params), c.params) << c.reason;
    }
}

TEST(StatementDetection, ByContentAndName) {
    // nullopt in format means that the file is not recognised as a statement at all.
    struct Case {
        std::string_view name, head;
        std::optional<StatementFormat> format;
    } cases[] = {
        {"a.ofx", "OFXHEADER:100\nDATA:OFXSGML\n<OFX>", StatementFormat::Ofx},
        {"a.qfx", "OFXHEADER:100\n<OFX>", StatementFormat::Qfx},
        {"a.xml", "<?xml version=\"1.0\"?><?OFX OFXHEADER=\"200\"?><OFX>", StatementFormat::Ofx},
        {"a.xml",
         "<?xml version=\"1.0\"?><Document "
         "xmlns=\"urn:iso:std:iso:20022:tech:xsd:camt.053.001.02\">",
         StatementFormat::Camt053},
        {"a.xml",
         "<?xml version=\"1.0\"?><Document "
         "xmlns=\"urn:iso:std:iso:20022:tech:xsd:camt.052.001.02\">",
         std::nullopt},
        {"a.sta", ":20:X\n:25:1\n:60F:C240101EUR1,00\n", StatementFormat::Mt940},
        {"a.mt940", ":20:X\n:25:1\n:61:2401010101D1,00NTRFNONREF\n", StatementFormat::Mt940},
        {"a.txt", ":20:X\r\n:25:1\r\n:60F:C240101EUR1,00\r\n", StatementFormat::Mt940},
        {"a.xml", ":20:X\r\n:25:1\r\n:60F:C240101EUR1,00\r\n", StatementFormat::Mt940},
        {"a.txt", "Date,Amount\n", StatementFormat::Delimited},
        {"a.CSV", "Date;Amount\n", StatementFormat::Delimited},
        {"a.qif", "!Type:Bank\nD1/1/24\n", StatementFormat::Qif},
        {"a.txt", "!Type:CCard\n", StatementFormat::Qif},
        {"a.pdf", "%PDF-1.7", std::nullopt},
        {"statement", "Date,Amount\n", std::nullopt},
    };
    // Content outweighs the name: MT940 tags are recognised even in a.xml. The name matters where
    // content cannot decide, so .qfx turns the same kind of header into Qfx, and "Date,Amount"
    // counts as delimited text in a.txt but not in a file without an extension. The case of the
    // extension is ignored. A camt.052 document is turned down although only its namespace differs
    // from that of camt.053.
    for (const auto& c : cases)
        EXPECT_EQ(detect_format(c.name, c.head), c.format) << c.name << ": " << c.head;
}

TEST(StatementDetection, RefusalsCarryTheReasonAndItsCode) {
    // These failures concern the whole file, so they arrive as the error of the result and not as
    // entries in problems. The code tells apart cases that a user would see as similar, such as a
    // file that ends inside a tag and one that ends inside a CDATA section.
    struct Case {
        std::string_view name, bytes, reason, code, params;
    } cases[] = {
        {"x.pdf", "%PDF-1.7",
         "The file is not a bank statement in a format read here (CSV, OFX, QFX, QIF, camt.053 or "
         "MT940).",
         "import.unreadable.no_format", "{}"},
        {"x.xml",
         "<?xml version=\"1.0\"?><Document "
         "xmlns=\"urn:iso:std:iso:20022:tech:xsd:camt.053.001.02\"><BkToCstmrStmt>",
         "The file is not well-formed XML: Start-end tags mismatch.", "import.unreadable.xml",
         R"({"reason":"Start-end tags mismatch"})"},
        {"x.ofx", "OFXHEADER:100\n<OFX><SIGNONMSGSRSV1></SIGNONMSGSRSV1></OFX>",
         "The OFX file holds no bank, credit card or investment statement.",
         "import.unreadable.ofx_empty", "{}"},
        {"x.ofx", "OFXHEADER:100\n<OFX><BANKMSGSRSV1", "The file ends inside a tag.",
         "import.unreadable.open_tag", "{}"},
        {"x.ofx", "OFXHEADER:100\n<OFX><![CDATA[x", "The file ends inside a CDATA section.",
         "import.unreadable.open_cdata", "{}"},
        {"x.ofx", "OFXHEADER:100\n<BANKMSGSRSV1></BANKMSGSRSV1>",
         "The file is not an OFX statement: it has no OFX element.",
         "import.unreadable.no_ofx_element", "{}"},
        {"x.qif", "!Option:AutoSwitch\n",
         "The file is not a QIF statement: it has no !Type header.", "import.unreadable.not_qif",
         "{}"},
    };
    for (const auto& c : cases) {
        auto r = parse_statement(c.name, c.bytes);
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error().text, c.reason);
        EXPECT_EQ(r.error().code, c.code) << c.reason;
        EXPECT_EQ(boost::json::serialize(r.error().params), c.params) << c.reason;
    }
    DelimitedProfile quoted;
    // A quote cannot serve as delimiter because it already marks quoted fields, so the profile is
    // refused before any line is read.
    quoted.delimiter = '"';
    EXPECT_EQ(parse_delimited("a,b\n", quoted).error().code, "import.unreadable.delimiter");
    // An account report is well-formed XML but not a statement, and it has a code of its own
    // instead of passing as a statement without entries.
    EXPECT_EQ(parse_camt053("<?xml version=\"1.0\"?><Document><BkToCstmrAcctRpt/></Document>")
                  .error()
                  .code,
              "import.unreadable.camt_report");
    // One byte over the limit is refused. Removing that byte below leaves exactly
    // kMaxStatementBytes, which is still accepted, so the limit itself is allowed.
    std::string big(kMaxStatementBytes + 1, 'a');
    auto refused = parse_statement("big.csv", big);
    EXPECT_EQ(refused.error().text, "The file is larger than 10 MB.");
    EXPECT_EQ(refused.error().code, "import.unreadable.too_large");
    EXPECT_EQ(boost::json::serialize(refused.error().params), R"({"size":10})");
    big.pop_back();
    EXPECT_TRUE(parse_statement("big.csv", big));
}

// Every file of the shared statement corpus: read with the figures checked against the files,
// or refused with a reason.
class SharedStatements : public ::testing::Test {
  protected:
    void SetUp() override {
        // Skipping in SetUp keeps the test body from running, so the tests of this fixture can
        // dereference dir_ without checking it.
        dir_ = test_files::shared_dir("statements");
        if (!dir_) GTEST_SKIP() << "shared/statements is not beside the source tree";
    }
    // On failure the error is recorded and an empty statement returned, so the caller goes on.
    // Callers must therefore check the number of rows or use at() before they touch a row. Only
    // the file name, not the folder, is passed on for detection.
    ParsedStatement read(const std::string& relative) {
        auto path = *dir_ / relative;
        auto r = parse_statement(path.filename().string(), read_bytes(path));
        EXPECT_TRUE(r) << relative << ": " << (r ? "" : r.error().text);
        return r ? *r : ParsedStatement{};
    }
    std::optional<std::filesystem::path> dir_;
};

TEST_F(SharedStatements, EveryFileIsReadOrRefusedWithAReason) {
    std::size_t files = 0;
    for (const auto& sub : {"ofx", "qfx", "qif", "mt940", "camt053"}) {
        for (const auto& entry : std::filesystem::directory_iterator(*dir_ / sub)) {
            ++files;
            auto bytes = read_bytes(entry.path());
            auto r = parse_statement(entry.path().filename().string(), bytes);
            // A refusal is an accepted outcome as long as it gives a reason. A file that is read
            // must have rows and must not skip a single record.
            if (!r) {
                EXPECT_FALSE(r.error().text.empty()) << entry.path();
                continue;
            }
            EXPECT_FALSE(r->rows.empty()) << entry.path();
            EXPECT_EQ(r->rows_skipped, 0u)
                << entry.path() << ": "
                << (r->problems.empty() ? "" : problem_text(r->problems[0]));
            for (const auto& row : r->rows) EXPECT_TRUE(row.booked_on.ok()) << entry.path();
        }
    }
    // The exact count catches a folder that is empty or incomplete, for which the loop would
    // otherwise pass without checking much. Adding or removing a corpus file in these folders
    // means changing it.
    EXPECT_EQ(files, 39u);
}

// The sum is kept as text and converted by dec, so it stays exact even with four decimals, as in
// -1778.3952. statements can exceed rows, because a statement without transactions is counted too:
// one file has 16 statements and 15 rows.
struct Expected {
    std::string file;
    StatementFormat format;
    std::size_t statements, rows;
    std::string sum;
};

TEST_F(SharedStatements, CountsAndSums) {
    const Expected cases[] = {
        {"ofx/ofxparse-bank_medium.ofx", StatementFormat::Ofx, 1, 3, "-345.27"},
        {"ofx/asgrim-ofxdata-xml.ofx", StatementFormat::Ofx, 1, 3, "250.00"},
        {"ofx/asgrim-ofxdata-cmfr.ofx", StatementFormat::Ofx, 1, 42, "-13491.59"},
        {"ofx/asgrim-ofxdata-oneline.ofx", StatementFormat::Ofx, 1, 8, "-1977.10"},
        {"ofx/fnando-nd-amex-sample.ofx", StatementFormat::Ofx, 16, 15, "-764.39"},
        {"ofx/ofxparse-fidelity-savings.ofx", StatementFormat::Ofx, 1, 4, "-1778.3952"},
        {"ofx/ofxparse-anzcc.ofx", StatementFormat::Ofx, 1, 1, "-5.50"},
        {"ofx/ofxparse-empty_balance.ofx", StatementFormat::Ofx, 1, 1, "120.00"},
        {"qfx/actual-1252.qfx", StatementFormat::Qfx, 1, 1, "-20.00"},
        {"qif/qif2json-normalTransactions.qif", StatementFormat::Qif, 1, 3, "-935.00"},
        {"qif/qifrb-3_records_separator.qif", StatementFormat::Qif, 1, 3, "-31000.00"},
        {"mt940/jejik-abnamro.txt", StatementFormat::Mt940, 2, 10, "-345.93"},
        {"mt940/jejik-volksbankenraiffeisenbanken.txt", StatementFormat::Mt940, 8, 12, "745.00"},
        {"mt940/jejik-postfinance.txt", StatementFormat::Mt940, 2, 4, "159.40"},
        {"camt053/camtparser-valid_example.xml", StatementFormat::Camt053, 1, 4, "-10.00"},
        {"camt053/camtparser-valid_example_v4.xml", StatementFormat::Camt053, 1, 13, "537.61"},
        {"camt053/camtparser-valid_example_with_batch.xml", StatementFormat::Camt053, 1, 3,
         "2934.26"},
        {"camt053/genkgo-camt053.v2.multi.statement.xml", StatementFormat::Camt053, 2, 2, "1.85"},
    };
    for (const auto& c : cases) {
        auto r = read(c.file);
        EXPECT_EQ(r.format, c.format) << c.file;
        EXPECT_EQ(r.statements, c.statements) << c.file;
        EXPECT_EQ(r.rows.size(), c.rows) << c.file;
        // The total covers all statements of the file together, with signs. It catches a flipped
        // sign or a misread decimal that the row count alone would miss.
        EXPECT_EQ(sum_of(r), dec(c.sum)) << c.file;
    }
}

// Where a file states its balances, its movements lead from the first opening balance to the
// last closing one (these files hold statements of one account in sequence).
TEST_F(SharedStatements, MovementsLeadFromOpeningToClosingBalance) {
    for (const auto& file :
         {"mt940/jejik-sns.txt", "mt940/jejik-rabobank-iban.txt", "mt940/jejik-sparkasse.txt",
          "mt940/jejik-volksbankenraiffeisenbanken.txt", "camt053/camtparser-valid_example.xml",
          "camt053/camtparser-valid_example_v4.xml"}) {
        auto r = read(file);
        // One balance entry is required for each statement, so the first and last entries really
        // belong to the first and last statements.
        ASSERT_EQ(r.balances.size(), r.statements) << file;
        ASSERT_FALSE(r.balances.empty()) << file;
        // Both balances are optional and are dereferenced in the next check, so their presence has
        // to be asserted first.
        ASSERT_TRUE(r.balances.front().opening && r.balances.back().closing) << file;
        // For the Volksbanken file, whose movements add up to 745.00, the last closing balance
        // must be 745.00 above the first opening one, across all 8 statements.
        EXPECT_EQ(*checked_add(*r.balances.front().opening, sum_of(r)), *r.balances.back().closing)
            << file;
    }
}

TEST_F(SharedStatements, FieldsOfChosenTransactions) {
    auto medium = read("ofx/ofxparse-bank_medium.ofx");
    ASSERT_EQ(medium.rows.size(), 3u);
    EXPECT_EQ(medium.rows[0].bank_id, "0000123456782009040100001");
    EXPECT_EQ(iso_date(medium.rows[0].booked_on), "2009-04-01");
    EXPECT_EQ(medium.rows[0].payee, "MCDONALD'S #112");
    EXPECT_EQ(medium.rows[0].memo, "POS MERCHANDISE;MCDONALD'S #112");
    EXPECT_EQ(medium.rows[0].account, "12300 000012345678");
    EXPECT_EQ(medium.rows[0].currency, "CAD");

    // The two files differ in encoding but must give identical text, so the payee and memo are
    // compared with the same literals. The QIF pair below follows the same idea.
    for (const auto& file : {"qfx/actual-1252.qfx", "qfx/actual-utf-8.qfx"}) {
        auto q = read(file);
        ASSERT_EQ(q.rows.size(), 1u) << file;
        EXPECT_EQ(q.rows[0].payee, "Café Métro €uro") << file;
        EXPECT_EQ(q.rows[0].memo, "Paiement 5€ — débit") << file;
    }
    for (const auto& file : {"qif/qif2json-windows-1252.qif", "qif/qif2json-utf8.qif"}) {
        auto q = read(file);
        ASSERT_EQ(q.rows.size(), 1u) << file;
        EXPECT_EQ(q.rows[0].payee, "SOME £$™€ CHARACTERS") << file;
    }
    // Three ways of writing the dates must lead to the same days. The 29 in the last record cannot
    // be a month, so it settles the order of day and month for the earlier records as well.
    for (const auto& file : {"qif/qifrb-3_records_ddmmyyyy.qif", "qif/qifrb-3_records_mmddyy.qif",
                             "qif/qifrb-3_records_spaced.qif"}) {
        auto q = read(file);
        ASSERT_EQ(q.rows.size(), 3u) << file;
        EXPECT_EQ(iso_date(q.rows[1].booked_on), "2010-06-01") << file;
        EXPECT_EQ(iso_date(q.rows[2].booked_on), "2010-12-29") << file;
    }
    // at() throws when read has returned an empty statement, which fails the test cleanly where
    // plain indexing would reach past the end.
    EXPECT_EQ(iso_date(read("qif/quiffen-test_split.qif").rows.at(0).booked_on), "2000-01-01");

    auto vb = read("mt940/jejik-volksbankenraiffeisenbanken.txt");
    EXPECT_EQ(vb.rows.at(0).payee, "Olivia Dorn");
    EXPECT_EQ(vb.rows.at(0).account, "66642399/93387");
    EXPECT_EQ(vb.rows.at(0).currency, "EUR");
    auto sns = read("mt940/jejik-sns.txt");
    EXPECT_EQ(sns.rows.at(0).memo, "0987654321 marechal s dit is een test");
    auto storno = read("mt940/jejik-sparkasse2.txt");
    EXPECT_EQ(storno.rows.at(0).amount, dec("1027.25"));  // RD: a debit reversed
    // The same figure as in the file before but with the opposite sign, so the pair shows that the
    // mark decides the sign, not the digits.
    EXPECT_EQ(read("mt940/jejik-sparkasse3.txt").rows.at(0).amount, dec("-1027.25"));

    auto camt = read("camt053/camtparser-valid_example.xml");
    EXPECT_EQ(camt.rows.at(0).bank_id, "2013122710583450000");
    EXPECT_EQ(camt.rows.at(0).account, "DE14740618130000033626");
    EXPECT_EQ(camt.rows.at(0).payee, "Testkonto Nummer 2");
    auto dated = read("camt053/camtparser-valid_example_with_datetime.xml");
    EXPECT_EQ(iso_date(dated.rows.at(0).booked_on), "2023-06-21");
    EXPECT_EQ(dated.rows.at(0).currency, "USD");
}

}  // namespace
}  // namespace brevant::engine::statements
