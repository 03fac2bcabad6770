/*
 * Checks that account history in an HTML report or a CSV export is read into the right records,
 * and that unreadable rows and unusable files are explained; spreadsheet input is covered by its
 * refusals. A parser gives back either a report with a list of problem rows or a refusal of the
 * whole file. Small inputs written in the code pin single rules, while sample reports on disk
 * check whole accounts by their counts and totals. Two helpers feed single rows to the grid and
 * CSV readers, and a table of cases compares the text, code and values of each resulting problem.
 */
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <tuple>

#include "statement_files.hpp"
#include "trading_history/deals_csv.hpp"
#include "trading_history/html_report.hpp"
#include "trading_history/report_grid.hpp"
#include "trading_history/spreadsheet_report.hpp"

namespace brevant::engine::trading_history {
namespace {

using test_files::read_bytes;

// The result is dereferenced without a check, so the text must be one that report_number accepts.
// Comparing Decimal values rather than text lets "2290" match a report's "2 290.00".
Decimal dec(std::string_view text) {
    return *report_number(text);
}

// UTF-16LE with a byte-order mark, as the terminal writes its reports.
std::string utf16le(std::string_view ascii_or_utf8) {
    // These two bytes are the byte-order mark in little-endian order. They are written as raw
    // bytes because the result is a byte string, just as a file would be read from disk.
    std::string out = "\xFF\xFE";
    std::u32string cps;
    for (std::size_t i = 0; i < ascii_or_utf8.size();) {
        auto c = static_cast<unsigned char>(ascii_or_utf8[i]);
        char32_t cp = c;
        std::size_t len = 1;
        // Only ASCII and two-byte UTF-8 sequences are decoded, which covers code points up to
        // 0x7FF. For a no-break space, C2 A0, this gives (0x02 << 6) | 0x20 = 0xA0. A lead byte
        // must have its second byte after it, and a longer sequence would be taken apart byte by
        // byte, so the input must not hold one.
        if (c >= 0xC0 && c < 0xE0) {
            cp = ((c & 0x1F) << 6) | (static_cast<unsigned char>(ascii_or_utf8[i + 1]) & 0x3F);
            len = 2;
        }
        // The low byte goes first. A code point of at most 0x7FF fits in one 16-bit unit, so no
        // surrogate pairs are needed: "A" becomes 41 00.
        out += static_cast<char>(cp & 0xFF);
        out += static_cast<char>(cp >> 8);
        i += len;
    }
    return out;
}

// A netting account's report with a deposit, a partial close and one open position.
constexpr std::string_view kNettingReport =
    R"(<!DOCTYPE html PUBLIC "-//W3C//DTD HTML 4.01 Transitional//EN">
<html><head><title>1234567: Demo Trader - Trade History Report</title><meta name="generator" content="client terminal"></head>
<body><div align="center"><table cellspacing="1" cellpadding="3" border="0">
<tr align="left"><th colspan="4">Name:</th><th colspan="10"><b>Demo Trader</b></th></tr>
<tr align="left"><th colspan="4">Account:</th><th colspan="10"><b>1234567&nbsp;(USD,&nbsp;Broker-Server,&nbsp;real,&nbsp;Netting)</b></th></tr>
<tr align="left"><th colspan="4">Company:</th><th colspan="10"><b>Broker Ltd.</b></th></tr>
<tr align="left"><th colspan="4">Date:</th><th colspan="10"><b>2024.05.02 18:30</b></th></tr>
<tr align="center"><th colspan="14"><div><b>Positions</b></div></th></tr>
<tr align="center" bgcolor="#E5F0FC"><td>Time</td><td>Position</td><td>Symbol</td><td>Type</td><td>Volume</td><td>Price</td><td>S / L</td><td>T / P</td><td>Time</td><td>Price</td><td>Commission</td><td>Swap</td><td colspan="2">Profit</td></tr>
<tr><td>2024.05.01 09:00:00</td><td>501</td><td>XAUUSD</td><td>buy</td><td class="hidden" colspan="8">scalp</td><td class="">0.5</td><td class="">2 301.50</td><td class="">2 290.00</td><td class=""></td><td class="">2024.05.01 15:45:10</td><td class="">2 310.25</td><td class="">-3.50</td><td class="">0.00</td><td colspan="2">437.50</td></tr>
<tr align="center"><th colspan="14"><div><b>Orders</b></div></th></tr>
<tr align="center" bgcolor="#E5F0FC"><td>Open Time</td><td>Order</td><td>Symbol</td><td>Type</td><td>Volume</td><td>Price</td><td>S / L</td><td>T / P</td><td>Time</td><td colspan="2">State</td><td colspan="3">Comment</td></tr>
<tr><td>2024.05.01 09:00:00</td><td>501</td><td>XAUUSD</td><td>buy</td><td>1 / 1</td><td>2 301.50</td><td>2 290.00</td><td></td><td>2024.05.01 09:00:00</td><td colspan="2">filled</td><td colspan="3">scalp</td></tr>
<tr><td>2024.05.01 15:45:10</td><td>502</td><td>XAUUSD</td><td>sell</td><td>0.5 / 0.5</td><td>2 310.25</td><td></td><td></td><td>2024.05.01 15:45:10</td><td colspan="2">filled</td><td colspan="3"></td></tr>
<tr align="center"><th colspan="14"><div><b>Deals</b></div></th></tr>
<tr align="center" bgcolor="#E5F0FC"><td>Time</td><td>Deal</td><td>Symbol</td><td>Type</td><td>Direction</td><td>Volume</td><td>Price</td><td>Order</td><td class="hidden">Cost</td><td>Commission</td><td>Fee</td><td>Swap</td><td>Profit</td><td>Balance</td><td>Comment</td></tr>
<tr><td>2024.04.30 08:00:00</td><td>900</td><td></td><td>balance</td><td></td><td></td><td></td><td></td><td class="hidden"></td><td>0.00</td><td>0.00</td><td>0.00</td><td>5 000.00</td><td>5 000.00</td><td>Deposit</td></tr>
<tr><td>2024.05.01 09:00:00</td><td>901</td><td>XAUUSD</td><td>buy</td><td>in</td><td>1</td><td>2 301.50</td><td>501</td><td class="hidden"></td><td>-3.50</td><td>0.00</td><td>0.00</td><td>0.00</td><td>4 996.50</td><td>scalp</td></tr>
<tr><td>2024.05.01 15:45:10</td><td>902</td><td>XAUUSD</td><td>sell</td><td>out</td><td>0.5</td><td>2 310.25</td><td>502</td><td class="hidden"></td><td>0.00</td><td>-0.25</td><td>0.00</td><td>437.50</td><td>5 433.75</td><td></td></tr>
<tr><td>2024.05.02 00:00:00</td><td>903</td><td></td><td>charge</td><td></td><td></td><td></td><td></td><td class="hidden"></td><td>0.00</td><td>0.00</td><td>0.00</td><td>-1.00</td><td>5 432.75</td><td>Data fee</td></tr>
<tr><td>2024.05.02 00:00:00</td><td>904</td><td></td><td>strange</td><td></td><td></td><td></td><td></td><td class="hidden"></td><td>0.00</td><td>0.00</td><td>0.00</td><td>1.00</td><td>5 433.75</td><td></td></tr>
<tr align="right"><td colspan="8"></td><td><b>-3.50</b></td><td><b>-0.25</b></td><td><b>0.00</b></td><td><b>5 436.50</b></td><td><b>5 432.75</b></td><td></td></tr>
<tr align="center"><th colspan="14"><div><b>Open Positions</b></div></th></tr>
<tr align="center" bgcolor="#E5F0FC"><td>Time</td><td>Position</td><td>Symbol</td><td>Type</td><td>Volume</td><td>Price</td><td>S / L</td><td>T / P</td><td>Market Price</td><td>Swap</td><td>Profit</td><td colspan="3">Comment</td></tr>
<tr><td>2024.05.01 09:00:00</td><td>501</td><td>XAUUSD</td><td>buy</td><td>0.5</td><td>2 301.50</td><td>2 290.00</td><td></td><td>2 305.00</td><td>-1.20</td><td>175.00</td><td colspan="3">scalp</td></tr>
</table></div></body></html>
)";

TEST(HistoryReportHtml, NettingAccountInUtf16WithBalanceOperationsAndAPartialClose) {
    // The whole fixture goes through the UTF-16 path here; the later tests pass the same text as
    // plain bytes, so both encodings are covered.
    auto r = parse_history_html(utf16le(kNettingReport));
    ASSERT_TRUE(r) << r.error().text;
    EXPECT_EQ(r->account.name, "Demo Trader");
    // Login, currency, server, kind and margin mode all come out of one header cell, "1234567
    // (USD, Broker-Server, real, Netting)", whose gaps are written as &nbsp; entities. They must
    // be split apart without the no-break spaces sticking to the values.
    EXPECT_EQ(r->account.login, "1234567");
    EXPECT_EQ(r->account.currency, "USD");
    EXPECT_EQ(r->account.server, "Broker-Server");
    EXPECT_EQ(r->account.kind, "real");
    EXPECT_EQ(r->account.margin_mode, "Netting");
    EXPECT_EQ(r->account.company, "Broker Ltd.");
    // The header gives the time only to the minute, as 2024.05.02 18:30, and the seconds are
    // filled in as zero.
    EXPECT_EQ(r->account.report_time, "2024-05-02T18:30:00");

    // A fatal assertion guards each index below: with a wrong count the test stops here instead of
    // reading past the end of the vector.
    ASSERT_EQ(r->positions.size(), 1u);
    const auto& p = r->positions[0];
    EXPECT_EQ(p.position_id, "501");
    EXPECT_EQ(p.volume, dec("0.5"));
    EXPECT_EQ(p.open_price, dec("2301.50"));
    EXPECT_EQ(p.stop_loss, dec("2290"));
    // An empty cell is a missing value, not zero, so a position without a target stays distinct
    // from one with a target of 0.
    EXPECT_EQ(p.take_profit, std::nullopt);
    EXPECT_EQ(p.close_time, "2024-05-01T15:45:10");
    EXPECT_EQ(p.profit, dec("437.50"));
    EXPECT_EQ(p.commission, dec("-3.50"));
    // The comment sits in a hidden cell between Type and Volume that has no column in the header
    // row. It has to be picked up without shifting the figures after it: the row has 13 visible
    // cells, matching the 13 header cells.
    EXPECT_EQ(p.comment, "scalp");

    ASSERT_EQ(r->orders.size(), 2u);
    // The cell reads "0.5 / 0.5", two figures in one column, so it can't be read as one plain
    // number.
    EXPECT_EQ(r->orders[1].volume, dec("0.5"));
    EXPECT_EQ(r->orders[1].state, "filled");

    // The table has five deal rows and a totals row. The row of type "strange" becomes a problem,
    // and the totals row is neither a deal nor a problem, which leaves 900, 901, 902 and 903.
    ASSERT_EQ(r->deals.size(), 4u);
    EXPECT_EQ(r->deals[0].type, DealType::Balance);
    EXPECT_FALSE(r->deals[0].entry);
    EXPECT_EQ(r->deals[0].profit, dec("5000"));
    EXPECT_EQ(r->deals[0].comment, "Deposit");
    EXPECT_EQ(r->deals[2].entry, DealEntry::Out);
    EXPECT_EQ(r->deals[2].fee, dec("-0.25"));
    // The balance follows from the rows before it: 4996.50 + 437.50 profit - 0.25 fee = 5433.75. A
    // mix-up of the fee, swap or profit columns, or a hidden Cost cell counted as a column, would
    // show in the figures around here.
    EXPECT_EQ(r->deals[2].balance, dec("5433.75"));
    EXPECT_EQ(r->deals[3].type, DealType::Charge);
    int balance_ops = 0;
    // The bool result adds 0 or 1 for each deal. The deposit and the charge count, the buy and the
    // sell don't, so the sum is 2.
    for (const auto& d : r->deals) balance_ops += is_balance_operation(d.type);
    EXPECT_EQ(balance_ops, 2);
    ASSERT_EQ(r->problems.size(), 1u);
    EXPECT_EQ(r->problems[0].reason, "Deals: the deal type \"strange\" is not known");

    ASSERT_EQ(r->open_positions.size(), 1u);
    EXPECT_EQ(r->open_positions[0].market_price, dec("2305"));
    EXPECT_EQ(r->open_positions[0].swap, dec("-1.20"));
}

TEST(HistoryReportHtml, RefusesWhatIsNoHistoryReport) {
    EXPECT_EQ(parse_history_html("just text").error().text, "The file is not an HTML report.");
    // This is valid markup with a table, so the refusal comes from the lack of any history section
    // and not from the format.
    EXPECT_EQ(parse_history_html("<html><body><table><tr><td>1</td></tr></table></body></html>")
                  .error()
                  .text,
              "The file is not an account history report: it has no positions, orders or deals.");
    std::string tester(kNettingReport);
    // The number 15 is the length of "client terminal", so exactly the generator's name is
    // replaced. Everything else is still a full history report, which shows that the generator
    // alone is enough to have the file refused.
    tester.replace(tester.find("client terminal"), 15, "strategy tester");
    EXPECT_EQ(parse_history_html(tester).error().text,
              "The file is a strategy tester report, not an account history report.");
    // A report cut off half way keeps what it holds.
    std::string cut(kNettingReport.substr(
        0, kNettingReport.find("<tr align=\"center\"><th colspan=\"14\"><div><b>Deals")));
    // The cut falls just before the title row of the deals, so the table, body and html tags are
    // never closed. Positions and orders read up to that point must survive, and a missing deals
    // section is no reason to refuse the file.
    auto partial = parse_history_html(cut);
    ASSERT_TRUE(partial);
    EXPECT_EQ(partial->positions.size(), 1u);
    EXPECT_TRUE(partial->deals.empty());
}

// Found by the fuzz driver under AddressSanitizer: a figure longer than the short-string buffer
// was read through a view of a destroyed copy.
TEST(HistoryReportHtml, LongFiguresAreReadWhole) {
    std::string report(kNettingReport);
    // The deposit row has 5 000.00 twice, as profit and as balance. Searching together with the
    // comment cell finds the balance, and the replacement below covers only that first cell, so
    // the comment stays in place.
    auto at = report.find("<td>5 000.00</td><td>Deposit</td>");
    ASSERT_NE(at, std::string::npos);
    report.replace(at, std::string_view("<td>5 000.00</td>").size(),
                   "<td>123 456 789 012.345678</td>");
    auto r = parse_history_html(report);
    ASSERT_TRUE(r) << r.error().text;
    // Without its spaces the figure has 19 characters, more than the 15 that libstdc++ keeps
    // inside a string object, so it needs heap storage. Use of at() makes an empty deal list throw
    // instead of being read out of bounds.
    EXPECT_EQ(r->deals.at(0).balance, dec("123456789012.345678"));
    EXPECT_EQ(r->deals.at(0).comment, "Deposit");
}

// Runs the HTML parser on whole sample reports. The directory is looked up anew for each test, and
// a skip in SetUp keeps the test body from running, so the tests may dereference dir_ without a
// check.
class SharedReports : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = test_files::shared_dir("reports");
        if (!dir_) GTEST_SKIP() << "shared/reports is not beside the source tree";
    }
    // GoogleTest's fatal assertions work only in functions that return void, so a refused file is
    // recorded as a failure here and an empty report is handed back.
    HistoryReport read(const std::string& name) {
        auto r = parse_history_html(read_bytes(*dir_ / name));
        EXPECT_TRUE(r) << name << ": " << (r ? "" : r.error().text);
        return r ? *r : HistoryReport{};
    }
    std::optional<std::filesystem::path> dir_;
};

// Adds up the profits in Decimal, so the sum is exact and can be compared with a printed total.
// The result of checked_add is dereferenced at once, so the sums must stay within range.
Decimal total(const std::vector<ClosedPosition>& ps) {
    Decimal t;
    for (const auto& p : ps) t = *statements::checked_add(t, p.profit);
    return t;
}

TEST_F(SharedReports, EnglishHedgingAccount) {
    auto r = read("ReportHistory-70358000.html");
    EXPECT_EQ(r.account.login, "70358000");
    EXPECT_EQ(r.account.currency, "EUR");
    EXPECT_EQ(r.account.server, "MetaQuotes-Demo");
    EXPECT_EQ(r.account.margin_mode, "Hedge");
    EXPECT_EQ(r.account.report_time, "2023-06-26T17:03:00");
    // The counts tie together: two orders for each of the 658 closed positions and one for each of
    // the 85 open ones make 1401, and the opening balance deal brings the deals to 1402. A lost or
    // doubled row would break this.
    EXPECT_EQ(r.positions.size(), 658u);
    EXPECT_EQ(r.orders.size(), 1401u);
    EXPECT_EQ(r.deals.size(), 1402u);
    EXPECT_EQ(r.open_positions.size(), 85u);
    // No row was dropped, so the counts above are the full tables and the totals below leave
    // nothing out.
    EXPECT_EQ(r.rows_skipped, 0u);
    // With the deposit of 10000 this leads to the deals' profit sum: 10000 - 50.45 = 9949.55. The
    // positions and deals tables are read separately, so they check each other.
    EXPECT_EQ(total(r.positions), dec("-50.45"));
    Decimal profit, swap;
    for (const auto& d : r.deals) {
        profit = *statements::checked_add(profit, d.profit);
        swap = *statements::checked_add(swap, d.swap);
    }
    // The deals table's own totals row.
    EXPECT_EQ(profit, dec("9949.55"));
    EXPECT_EQ(swap, dec("-0.39"));
    // The last running balance must equal the two sums above: 9949.55 - 0.39 = 9949.16.
    EXPECT_EQ(r.deals.back().balance, dec("9949.16"));
    const auto& first = r.deals.front();
    EXPECT_EQ(first.type, DealType::Balance);
    EXPECT_EQ(first.deal_id, "1719994675");
    EXPECT_EQ(first.time, "2023-06-07T11:14:49");
    EXPECT_EQ(first.profit, dec("10000"));
    const auto& second = r.deals[1];
    EXPECT_EQ(second.symbol, "GBPUSD");
    EXPECT_EQ(second.type, DealType::Sell);
    EXPECT_EQ(second.entry, DealEntry::In);
    EXPECT_EQ(second.volume, dec("0.02"));
    EXPECT_EQ(second.price, dec("1.27039"));
    EXPECT_EQ(second.order_id, "1771882094");
    EXPECT_EQ(second.comment, "200000");
    const auto& p = r.positions.front();
    EXPECT_EQ(p.position_id, "1771882106");
    EXPECT_EQ(p.type, 0);
    EXPECT_EQ(p.close_price, dec("1.27125"));
    EXPECT_EQ(p.profit, dec("1.50"));
    EXPECT_EQ(p.comment, "200011");
    EXPECT_EQ(r.open_positions.front().profit, dec("-1.65"));
}

TEST_F(SharedReports, BulgarianHedgingAccount) {
    auto r = read("ReportHistory-5014131788.html");
    EXPECT_EQ(r.account.name, "Miroslav Popov");
    EXPECT_EQ(r.account.login, "5014131788");
    EXPECT_EQ(r.account.currency, "USD");
    EXPECT_EQ(r.account.kind, "demo");
    // The same relations hold for this account: 2 x 18 + 1 = 37 orders, and one balance deal more
    // makes 38 deals.
    EXPECT_EQ(r.positions.size(), 18u);
    EXPECT_EQ(r.orders.size(), 37u);
    EXPECT_EQ(r.deals.size(), 38u);
    EXPECT_EQ(r.open_positions.size(), 1u);
    // The summary's total net profit.
    EXPECT_EQ(total(r.positions), dec("-3.30"));
    EXPECT_EQ(r.deals.front().profit, dec("100000"));
    // Deposit and closed profit give the last balance: 100000 - 3.30 = 99996.70.
    EXPECT_EQ(r.deals.back().balance, dec("99996.70"));
    EXPECT_EQ(r.orders.front().volume_filled, dec("0.1"));
}

TEST_F(SharedReports, TesterReportsAreRefused) {
    for (const auto& name : {"ReportTester-250013-XAUUSD-H4.html", "ReportTester-323911682.html"}) {
        auto r = parse_history_html(read_bytes(*dir_ / name));
        // This must be fatal, because reading error() from a result that holds a report is
        // undefined behaviour.
        ASSERT_FALSE(r) << name;
        EXPECT_EQ(r.error().code, "trading.history.unreadable.tester");
        EXPECT_EQ(r.error().text,
                  "The file is a strategy tester report, not an account history report.");
    }
}

TEST(DealsExportCsv, DealsFormReadsBack) {
    // Four data rows follow the header, each testing something different: a comment with a comma
    // and doubled quotes, a balance row with empty symbol, entry and price, a type written as
    // "TYPE 4", and a time that can't be read. Both the spaced and the "T" form of the time occur.
    // The rows aren't in order of time, and the deals are expected in the order of the file.
    std::string csv =
        "\"Time\",\"DealId\",\"Account\",\"Broker\",\"Symbol\",\"Type\",\"Entry\",\"Lots\","
        "\"Price\",\"Profit\",\"Commission\","
        "\"Swap\",\"Fee\",\"Reason\",\"PositionId\",\"OrderId\",\"Magic\",\"Comment\"\r\n"
        "\"2024-05-01 09:00:00\",\"901\",\"1234567\",\"Broker "
        "Ltd.\",\"XAUUSD\",\"BUY\",\"IN\",1,2301.5,0,-3.5,0,0,\"EXPERT\","
        "\"501\",\"501\",\"42\",\"scalp, \"\"fast\"\"\"\r\n"
        "\"2024-04-30 08:00:00\",\"900\",\"1234567\",\"Broker "
        "Ltd.\",\"\",\"BALANCE\",\"\",0,,5000,0,0,0,\"\",\"\",\"\",\"\",\"Deposit\"\r\n"
        "\"2024-05-02T00:00:00\",\"903\",\"1234567\",\"Broker Ltd.\",\"\",\"TYPE "
        "4\",\"\",0,,-1,0,0,0,\"\",\"\",\"\",\"\",\"\"\r\n"
        "\"yesterday\",\"904\",\"1\",\"b\",\"X\",\"SELL\",\"OUT\",1,1,1,0,0,0,\"\",\"\",\"\",\"\","
        "\"\"\r\n";
    auto r = parse_deals_csv(csv);
    ASSERT_TRUE(r) << r.error().text;
    EXPECT_EQ(r->kind, ExportKind::Deals);
    ASSERT_EQ(r->deals.size(), 3u);
    EXPECT_EQ(r->deals[0].time, "2024-05-01T09:00:00");
    EXPECT_EQ(r->deals[0].type, DealType::Buy);
    EXPECT_EQ(r->deals[0].entry, DealEntry::In);
    EXPECT_EQ(r->deals[0].price, dec("2301.5"));
    EXPECT_EQ(r->deals[0].commission, dec("-3.5"));
    // The comma inside the quotes doesn't split the field, and each doubled quote becomes a single
    // one.
    EXPECT_EQ(r->deals[0].comment, "scalp, \"fast\"");
    EXPECT_EQ(r->deals[0].magic, "42");
    EXPECT_EQ(r->deals[1].type, DealType::Balance);
    // The empty price field stays missing, although the lots of the same row are written as 0.
    EXPECT_FALSE(r->deals[1].price);
    EXPECT_EQ(r->deals[2].type, DealType::Charge);
    ASSERT_EQ(r->problems.size(), 1u);
    EXPECT_EQ(statements::problem_text(r->problems[0]),
              "Line 5: Time: \"yesterday\" is not a date and time");
}

TEST(DealsExportCsv, PositionsFormAndRefusals) {
    // The same parser reads this second form, and the header row tells it which form it has. The
    // three rows write the type as a word, as a number and as a value that is no side at all.
    std::string csv =
        "PositionId,Account,Broker,Symbol,Type,Lots,OpenTime,OpenPrice,CloseTime,ClosePrice,"
        "Duration,Profit,Commission,Swap,Fee,"
        "NetProfit,CloseReason,Magic,Comment\r\n"
        "501,1234567,Broker Ltd.,XAUUSD,Buy,0.5,2024-05-01 09:00:00,2301.5,2024-05-01 "
        "15:45:10,2310.25,6h 45m,437.5,-3.5,0,"
        "-0.25,433.75,TP,0,scalp\r\n"
        "502,1234567,Broker Ltd.,EURUSD,1,0.1,2024-05-01 10:00:00,1.07,2024-05-01 "
        "10:00:30,1.0702,30s,-2,0,0,0,-2,SL,0,\r\n"
        "503,1234567,Broker Ltd.,EURUSD,BALANCE,0.1,2024-05-01 10:00:00,1.07,2024-05-01 "
        "10:00:30,1.0702,30s,-2,0,0,0,-2,,0,\r\n";
    auto r = parse_deals_csv(csv);
    ASSERT_TRUE(r) << r.error().text;
    EXPECT_EQ(r->kind, ExportKind::Positions);
    ASSERT_EQ(r->positions.size(), 2u);
    EXPECT_EQ(r->positions[0].close_time, "2024-05-01T15:45:10");
    EXPECT_EQ(r->positions[0].fee, dec("-0.25"));
    EXPECT_EQ(r->positions[0].close_reason, "TP");
    // The second row gives its type as "1", so the numeric form is accepted next to the word "Buy"
    // of the first row.
    EXPECT_EQ(r->positions[1].type, 1);
    // BALANCE is a valid type in the deals form but not for a position, so the third row is
    // skipped while the other two are kept.
    EXPECT_EQ(r->rows_skipped, 1u);
    // A well-formed CSV with unknown columns is refused as a whole, not read as an export without
    // rows.
    EXPECT_FALSE(parse_deals_csv("Date,Amount\n2024-01-01,1\n"));
    EXPECT_EQ(parse_deals_csv("").error().text, "The file is empty.");
}

// A report of one section: its title row, its column row, and one row of figures.
std::vector<GridRow> one_section(std::size_t columns, std::vector<std::string> cells) {
    // The title and column names here are placeholders. The section is recognised by its number of
    // columns: 11 gives Orders, 12 Open positions, 13 Positions and 14 Deals, as the expected
    // texts further down show.
    std::vector<GridRow> rows;
    rows.push_back({1, {{.text = "Section", .heading = true, .hidden = false, .span = 14}}});
    rows.push_back(
        {2,
         std::vector<GridCell>(
             columns, GridCell{.text = "Column", .heading = false, .hidden = false, .span = 1})});
    // The data row may hold fewer cells than there are columns, and nothing is padded. That is how
    // the case with 4 cells under 13 columns is made.
    GridRow data{.line = 3, .cells = {}};
    for (auto& c : cells)
        data.cells.push_back({.text = std::move(c), .heading = false, .hidden = false, .span = 1});
    rows.push_back(std::move(data));
    return rows;
}

constexpr std::string_view kDealsHeader =
    "Time,DealId,Account,Broker,Symbol,Type,Entry,Lots,Price,Profit,Commission,Swap,Fee,Reason,"
    "PositionId,OrderId,Magic,Comment\n";
constexpr std::string_view kPositionsHeader =
    "PositionId,Account,Broker,Symbol,Type,Lots,OpenTime,OpenPrice,CloseTime,ClosePrice,Duration,"
    "Profit,Commission,Swap,Fee,NetProfit,CloseReason,Magic,Comment\n";

// One row of the table: the result of a parse, done while the table is built, and what its single
// problem should say. Keeping the result as an expected value lets the loop print the text of an
// unwanted refusal under the name of its case.
struct ReasonCase {
    std::string name;
    std::expected<std::vector<LineProblem>, Refusal> problems;
    std::string text, code;
    boost::json::object params;
};

// Starts at the grid and leaves out the HTML step, so a case can place exactly the cells it needs.
// Only the problems are kept; a refusal is passed on unchanged.
std::expected<std::vector<LineProblem>, Refusal> grid_problems(std::vector<GridRow> rows) {
    auto r = interpret_history_grid(rows);
    if (!r) return std::unexpected(r.error());
    return r->problems;
}

// Builds a complete one-row export and sends it through the public CSV parser, so header detection
// and field splitting run as they do for a real file.
std::expected<std::vector<LineProblem>, Refusal> csv_problems(std::string_view header,
                                                              std::string_view row) {
    auto r = parse_deals_csv(std::string(header) + std::string(row) + "\n");
    if (!r) return std::unexpected(r.error());
    return r->problems;
}

// Each skipped row's reason carries a code and, unchanged, the values the file wrote, so the
// screen can say it in the user's language.
TEST(HistoryReasons, EachReasonCarriesItsCodeAndValues) {
    const std::string t = "2024.05.01 09:00:00";
    // Each case has one fault in an otherwise acceptable row, so exactly one problem is due. In
    // the time case the first time is valid and "soon" stands in the ninth cell, the closing time,
    // which shows that both times are checked. "1 / x" shows that the second figure of an order's
    // volume must be a number as well. Grid reasons name the section, while CSV reasons name the
    // column, and params repeat the offending value as written. An empty id has no value to
    // repeat, so its params are empty.
    const std::vector<ReasonCase> cases = {
        {"columns",
         grid_problems(one_section(13, {t, "501", "XAUUSD", "buy"})),
         "Positions: the row has 4 columns, 13 expected",
         "trading.history.skip.columns",
         {{"section", "Positions"}, {"count", std::size_t{4}}, {"expected", std::size_t{13}}}},
        {"time",
         grid_problems(one_section(
             13, {t, "501", "XAUUSD", "buy", "0.5", "1", "", "", "soon", "1", "0", "0", "0"})),
         "Positions: the time \"soon\" is not a date and time",
         "trading.history.skip.time",
         {{"section", "Positions"}, {"value", "soon"}}},
        {"side",
         grid_problems(
             one_section(12, {t, "501", "XAUUSD", "hold", "0.5", "1", "", "", "1", "0", "0", ""})),
         "Open positions: the type \"hold\" is neither buy nor sell",
         "trading.history.skip.side",
         {{"section", "Open positions"}, {"value", "hold"}}},
        {"volume",
         grid_problems(
             one_section(11, {t, "501", "XAUUSD", "buy", "1 / x", "1", "", "", t, "filled", ""})),
         "Orders: the volume \"1 / x\" is not a number",
         "trading.history.skip.volume",
         {{"section", "Orders"}, {"value", "1 / x"}}},
        {"number",
         grid_problems(one_section(
             14, {t, "901", "XAUUSD", "buy", "in", "1", "2", "501", "n/a", "0", "0", "0", "", ""})),
         "Deals: \"n/a\" is not a number",
         "trading.history.skip.number",
         {{"section", "Deals"}, {"value", "n/a"}}},
        {"deal type",
         grid_problems(one_section(
             14, {t, "901", "", "strange", "", "", "", "", "0", "0", "0", "1", "", ""})),
         "Deals: the deal type \"strange\" is not known",
         "trading.history.skip.deal_type",
         {{"section", "Deals"}, {"value", "strange"}}},
        {"direction",
         grid_problems(one_section(14, {t, "901", "XAUUSD", "buy", "sideways", "1", "2", "501", "0",
                                        "0", "0", "0", "", ""})),
         "Deals: the direction \"sideways\" is not known",
         "trading.history.skip.direction",
         {{"section", "Deals"}, {"value", "sideways"}}},
        {"csv time",
         csv_problems(kDealsHeader, "later,901,1,b,X,BUY,IN,1,1,0,0,0,0,,,,,"),
         "Time: \"later\" is not a date and time",
         "trading.history.skip.csv_time",
         {{"column", "Time"}, {"value", "later"}}},
        {"csv number",
         csv_problems(kDealsHeader, "2024-05-01 09:00:00,901,1,b,X,BUY,IN,one,1,0,0,0,0,,,,,"),
         "Lots: \"one\" is not a number",
         "trading.history.skip.csv_number",
         {{"column", "Lots"}, {"value", "one"}}},
        {"csv deal type",
         csv_problems(kDealsHeader, "2024-05-01 09:00:00,901,1,b,X,GIFT,IN,1,1,0,0,0,0,,,,,"),
         "Type: \"GIFT\" is not a deal type",
         "trading.history.skip.csv_deal_type",
         {{"value", "GIFT"}}},
        {"csv entry",
         csv_problems(kDealsHeader, "2024-05-01 09:00:00,901,1,b,X,BUY,UP,1,1,0,0,0,0,,,,,"),
         "Entry: \"UP\" is not a deal entry",
         "trading.history.skip.csv_entry",
         {{"value", "UP"}}},
        {"csv deal id",
         csv_problems(kDealsHeader, "2024-05-01 09:00:00,,1,b,X,BUY,IN,1,1,0,0,0,0,,,,,"),
         "DealId is empty",
         "trading.history.skip.no_deal_id",
         {}},
        {"csv side",
         csv_problems(kPositionsHeader,
                      "501,1,b,X,BALANCE,0.1,2024-05-01 10:00:00,1,2024-05-01 10:00:30,1,30s,"
                      "0,0,0,0,0,,0,"),
         "Type: \"BALANCE\" is neither buy nor sell",
         "trading.history.skip.csv_side",
         {{"value", "BALANCE"}}},
        {"csv position id",
         csv_problems(
             kPositionsHeader,
             ",1,b,X,BUY,0.1,2024-05-01 10:00:00,1,2024-05-01 10:00:30,1,30s,0,0,0,0,0,,0,"),
         "PositionId is empty",
         "trading.history.skip.no_position_id",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The fatal checks guard the reads of the list and its front element. They also end the
        // whole test, so cases after the first one that fails here don't run.
        ASSERT_TRUE(c.problems) << c.problems.error().text;
        ASSERT_EQ(c.problems->size(), 1u);
        const auto& p = c.problems->front();
        EXPECT_GT(p.line, 0u);
        EXPECT_EQ(p.reason, c.text);
        EXPECT_EQ(p.code, c.code);
        // JSON objects compare by keys and values whatever their order, and the serialized form is
        // printed only on a mismatch.
        EXPECT_EQ(p.params, c.params) << boost::json::serialize(p.params);
    }
}

TEST(HistoryReasons, EachRefusalCarriesItsCode) {
    // error() is called while the list is built, so each input must be one that is refused. The
    // spreadsheet pair tells a missing Workbook element from a workbook whose tags are never
    // closed. The large inputs are one byte over the limit and hold no usable content either, yet
    // the size is the reason given.
    const std::vector<std::tuple<std::string, Refusal, std::string>> cases = {
        {"no markup", parse_history_html("just text").error(), "not_html"},
        {"no history",
         parse_history_html("<html><table><tr><td>1</td></tr></table></html>").error(),
         "not_history"},
        {"empty csv", parse_deals_csv("").error(), "empty"},
        {"other csv", parse_deals_csv("Date,Amount\n2024-01-01,1\n").error(), "not_export"},
        {"no workbook", parse_history_spreadsheet("<Table/>").error(), "not_spreadsheet"},
        {"broken xml", parse_history_spreadsheet("<Workbook><Table>").error(),
         "spreadsheet_failed"},
        {"large csv", parse_deals_csv(std::string(kMaxReportBytes + 1, ' ')).error(), "too_large"},
        {"large report", parse_history_html(std::string(kMaxReportBytes + 1, '<')).error(),
         "report_too_large"},
    };
    for (const auto& [name, refusal, code] : cases) {
        SCOPED_TRACE(name);
        // The table holds only the last part of the code, since all refusals share this prefix.
        // The text just has to be present; the wording of several refusals is compared in the
        // tests above.
        EXPECT_EQ(refusal.code, "trading.history.unreadable." + code);
        EXPECT_FALSE(refusal.text.empty());
    }
    EXPECT_EQ(parse_deals_csv(std::string(kMaxReportBytes + 1, ' ')).error().params,
              (boost::json::object{{"size", std::size_t{64}}}));
}

TEST(ReportValues, TimesAndNumbers) {
    // All accepted forms come out in one shape, with dashes, a "T" and seconds. Missing seconds
    // become 00, and a fraction and the trailing Z are cut off without shifting the time.
    EXPECT_EQ(report_time("2023.06.08 23:03:00"), "2023-06-08T23:03:00");
    EXPECT_EQ(report_time("2023-06-08T23:03"), "2023-06-08T23:03:00");
    EXPECT_EQ(report_time("2023-06-08T23:03:00.123Z"), "2023-06-08T23:03:00");
    // The date is checked against the calendar, not just for its digits: February has no 30th day.
    // Hour 24 and a date without a time are turned down too.
    EXPECT_EQ(report_time("2023.02.30 10:00:00"), std::nullopt);
    EXPECT_EQ(report_time("2023.06.08 24:00:00"), std::nullopt);
    EXPECT_EQ(report_time("2023.06.08"), std::nullopt);
    // Spaces that group thousands are dropped, and trailing zeros don't matter for equality, so
    // "-0.30" equals "-0.3".
    EXPECT_EQ(report_number("100 000.00"), dec("100000"));
    EXPECT_EQ(report_number("-0.30"), dec("-0.3"));
    EXPECT_EQ(report_number("1.07813"), dec("1.07813"));
    // A deal type may be written as a bare number, as "TYPE" with a number, or as a name in any
    // mix of case seen here. A number without a known type, such as 18, gives no value instead of
    // a default.
    EXPECT_EQ(deal_type_from("7"), DealType::Commission);
    EXPECT_EQ(deal_type_from("TYPE 12"), DealType::Interest);
    EXPECT_EQ(deal_type_from("Buy"), DealType::Buy);
    EXPECT_EQ(deal_type_from("18"), std::nullopt);
    EXPECT_EQ(deal_entry_from("out by"), DealEntry::OutBy);
    // The name and the number 2 must lead to the same entry, because reports write words and other
    // sources may write the number.
    EXPECT_EQ(deal_entry_from("in/out"), DealEntry::InOut);
    EXPECT_EQ(deal_entry_from("2"), DealEntry::InOut);
}

}  // namespace
}  // namespace brevant::engine::trading_history
