/*
 * Feeds run documents, tester reports and workbooks to read_run_file and checks the record or the
 * refusal that comes back. A good file becomes a RunRecord with a summary of key figures and
 * fuller results, whose deals closed_trade_results reduces to one profit per closed trade. A
 * refusal carries a readable text, a stable code and, for some, parameters, and the tests pin
 * these separately. Further tests cover the helpers around the import: the zip reader, text
 * decoding, the upload form and the naming and encoding of set files. Sample files come from the
 * fixtures folder, and one report from an optional shared folder.
 */
#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "backtest/deals.hpp"
#include "backtest/multipart.hpp"
#include "backtest/run_file.hpp"
#include "backtest/set_file.hpp"
#include "backtest/tester_report.hpp"
#include "backtest/text_decode.hpp"
#include "backtest/zip_archive.hpp"
#include "statement_files.hpp"

namespace brevant::engine::backtest {
namespace {

// The path is built from this source file's own location, and binary mode keeps the bytes
// unchanged. A missing file gives an empty string, not an error, which is why some tests first
// assert that the bytes are not empty.
std::string fixture(const char* name) {
    const auto path = std::filesystem::path(__FILE__).parent_path() / "../fixtures/backtest" / name;
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Uses EXPECT because the fatal ASSERT macros need a function returning void. After a failure, or
// when the file holds something other than a single run, the caller gets an empty record.
RunRecord run_of(const std::string& bytes) {
    auto file = read_run_file(bytes);
    EXPECT_TRUE(file) << (file ? "" : file.error().text);
    if (!file || !std::holds_alternative<RunRecord>(*file)) return {};
    return std::get<RunRecord>(*file);
}

// if_contains hands over a null pointer for an absent key, where at would throw. Going through
// number_of also lets integers and doubles be compared alike.
double num(const boost::json::object& o, const char* key) {
    return number_of(o.if_contains(key));
}

TEST(BacktestImport, ReadsTheRunDocument) {
    const auto run = run_of(fixture("run-us100-h4.json"));
    EXPECT_EQ(run.run_key, "US100-H4-20220101-20240101-base-7f3a");
    EXPECT_EQ(run.summary.at("symbol").as_string(), "US100");
    EXPECT_EQ(run.summary.at("paramCount").as_int64(), 4);
    EXPECT_DOUBLE_EQ(num(run.summary, "netProfit"), 410.5);
    EXPECT_EQ(run.summary.at("decisionTimeouts").as_int64(), 1);
    EXPECT_EQ(run.results.at("Deals").as_array().size(), 9u);
    EXPECT_EQ(run.results.at("output").at("findings").as_array().size(), 1u);
    EXPECT_EQ(run.results.at("output").at("journalTail").as_array().size(), 2u);
    EXPECT_EQ(run.results.at("DecisionStandDownSlots").as_int64(), 8);
    // Opening commissions travel with their trade.
    const auto trades = closed_trade_results(run.results.at("Deals").as_array());
    // Four closed trades that add up to the netProfit above: 200 - 300 + 710.5 - 200 = 410.5.
    EXPECT_EQ(trades, (std::vector<double>{200, -300, 710.5, -200}));
}

TEST(BacktestImport, RefusesBrokenRunDocuments) {
    struct Case {
        const char* file;
        const char* sentence;
        const char* code;
    };
    for (auto c : {Case{"run-no-deals.json", "The run has no deals.", "backtest.file.no_deals"},
                   Case{"run-infinite.json", "not finite", "backtest.file.not_finite"},
                   Case{"run-deposit-zero.json", "deposit must be above 0",
                        "backtest.file.deposit_not_positive"},
                   Case{"run-truncated.json", "not valid JSON", "backtest.file.not_json"}}) {
        auto file = read_run_file(fixture(c.file));
        ASSERT_FALSE(file) << c.file;
        // The sentence is only searched for as a fragment here, while the code must match in full.
        EXPECT_NE(file.error().text.find(c.sentence), std::string::npos)
            << c.file << ": " << file.error().text;
        EXPECT_EQ(file.error().code, c.code) << c.file;
    }
    // A bare NaN is not valid JSON, so this is refused although the text has a symbol and a deal.
    EXPECT_FALSE(
        read_run_file("{\"symbol\": \"X\", \"deals\": [{}], \"summary\": {\"deposit\": NaN}}"));
    EXPECT_FALSE(read_run_file("just some text"));
    EXPECT_FALSE(read_run_file(""));
    EXPECT_FALSE(read_run_file(std::string(200, '[')));
}

TEST(BacktestImport, RefusalsCarryTheirCodeAndValues) {
    struct Case {
        std::string bytes;
        const char* sentence;
        const char* code;
        boost::json::object params;
    };
    // Spliced into several cases so that the check for deals passes and a later one is reached.
    // The cases also pin the order of checks: an empty deals list or a deal that is no object is
    // reported even though the deposit is missing too.
    const std::string deal = R"("deals": [{"type": "buy"}])";
    for (const auto& c : {
             Case{"", "The file is empty.", "backtest.file.empty", {}},
             Case{" \r\n\t", "The file is empty.", "backtest.file.empty", {}},
             Case{"just some text",
                  "The file is neither a run document (JSON) nor a Strategy Tester report (HTML, "
                  "XML or Excel).",
                  "backtest.file.unknown_kind",
                  {}},
             Case{R"({"kind": "walkforward"})",
                  "The walk-forward study has no wfId.",
                  "backtest.file.no_wf_id",
                  {}},
             Case{"{" + deal + "}",
                  "The run does not name its symbol.",
                  "backtest.file.no_symbol",
                  {}},
             Case{R"({"symbol": "X", "summary": {"deposit": "1000"}, )" + deal + "}",
                  "The run's deposit must be a number.",
                  "backtest.file.deposit_number",
                  {}},
             Case{R"({"symbol": "X", "deals": []})",
                  "The run has no deals.",
                  "backtest.file.no_deals",
                  {}},
             Case{R"({"symbol": "X", "deals": [1]})",
                  "Every deal must be a JSON object.",
                  "backtest.file.deal_object",
                  {}},
             Case{R"({"symbol": "X", )" + deal + "}",
                  "The run does not name its initial deposit.",
                  "backtest.file.no_deposit",
                  {}},
             Case{"<?xml version=\"1.0\"?><Workbook><Worksheet>",
                  "",
                  "backtest.file.xml_unreadable",
                  {}},
             Case{"<?xml version=\"1.0\"?><Workbook></Workbook>",
                  "The XML file is not a spreadsheet report.",
                  "backtest.file.not_spreadsheet",
                  {}},
         }) {
        auto file = read_run_file(c.bytes);
        ASSERT_FALSE(file) << c.bytes;
        EXPECT_EQ(file.error().code, c.code) << c.bytes << ": " << file.error().text;
        // An empty sentence marks a case whose wording comes from the XML parser. Its text and
        // parameters are left to the loop below, which does not depend on that wording.
        if (*c.sentence) {
            EXPECT_EQ(file.error().text, c.sentence) << c.bytes;
            EXPECT_EQ(file.error().params, c.params) << c.bytes;
        }
    }
    // A parser's own words travel unchanged as the reason, inside the sentence too.
    for (const auto& bytes : {std::string(R"({"symbol": )"),
                              std::string("<?xml version=\"1.0\"?><Workbook><Worksheet>")}) {
        // The parser's message must appear twice: alone in the reason parameter, and in brackets
        // at the end of a sentence in the text.
        auto file = read_run_file(bytes);
        ASSERT_FALSE(file) << bytes;
        const auto* reason = file.error().params.if_contains("reason");
        ASSERT_TRUE(reason && reason->is_string()) << bytes;
        EXPECT_FALSE(reason->get_string().empty());
        EXPECT_NE(file.error().text.find("(" + std::string(reason->get_string()) + ")."),
                  std::string::npos)
            << file.error().text;
    }
    // Only text starting with '{' reaches the document reader through the file reader.
    auto array = read_run_document("[1]");
    ASSERT_FALSE(array);
    EXPECT_EQ(array.error().code, "backtest.file.not_object");
    // The content is blank as well as too long, so the expected code shows that the size limit is
    // tested before the check for an empty file.
    auto large = read_run_file(std::string(kMaxRunFileBytes + 1, ' '));
    ASSERT_FALSE(large);
    EXPECT_EQ(large.error().code, "backtest.file.too_large");
    EXPECT_EQ(large.error().params, (boost::json::object{{"size", 64}}));
}

TEST(BacktestImport, ReadsTheTestersHtmlReport) {
    const auto run = run_of(fixture("tester-report-xauusd-h4.html"));
    const auto& s = run.summary;
    EXPECT_EQ(s.at("runName").as_string(), "XAUUSD_OB_Liquidity_EA");
    EXPECT_EQ(s.at("symbol").as_string(), "XAUUSD");
    EXPECT_EQ(s.at("timeframe").as_string(), "H4");
    EXPECT_EQ(s.at("from").as_string(), "2024.12.25");
    EXPECT_EQ(s.at("to").as_string(), "2026.06.22");
    EXPECT_DOUBLE_EQ(num(s, "deposit"), 1000);
    EXPECT_DOUBLE_EQ(num(s, "netProfit"), 23.06);
    // The expected ratios have two decimals, like the amounts. Gross profit is 313.36 + 23.06 =
    // 336.42, and 336.42 / 313.36 is about 1.0736, hence 1.07; 23.06 / 184.06 is about 0.125,
    // hence 0.13.
    EXPECT_DOUBLE_EQ(num(s, "profitFactor"), 1.07);
    EXPECT_DOUBLE_EQ(num(s, "recoveryFactor"), 0.13);
    EXPECT_DOUBLE_EQ(num(s, "sharpe"), 0.75);
    EXPECT_DOUBLE_EQ(num(s, "maxDrawdown"), 184.06);
    EXPECT_DOUBLE_EQ(num(s, "maxDrawdownPct"), 16.05);
    EXPECT_EQ(s.at("trades").as_int64(), 30);
    // The win rate is a fraction of 1, not a percentage, and is not rounded: 11 winners out of 30
    // trades.
    EXPECT_NEAR(num(s, "winRate"), 11.0 / 30, 1e-12);
    EXPECT_EQ(run.results.at("Currency").as_string(), "USD");
    EXPECT_DOUBLE_EQ(num(run.results.at("setParams").as_object(), "InpMinRR"), 2.0);
    EXPECT_EQ(run.results.at("setParams").as_object().at("InpNotifyTrade").as_string(), "true");
    const auto& stats = run.results.at("TesterStats").as_object();
    EXPECT_DOUBLE_EQ(num(stats, "STAT_DEALS"), 60);
    EXPECT_DOUBLE_EQ(num(stats, "STAT_GROSS_LOSS"), -313.36);
    EXPECT_DOUBLE_EQ(num(stats, "STAT_BALANCE_DD"), 157.26);
    EXPECT_DOUBLE_EQ(num(stats, "STAT_BALANCEDD_PERCENT"), 14);
    EXPECT_DOUBLE_EQ(num(stats, "STAT_MAX_CONLOSSES"), 6);
    EXPECT_DOUBLE_EQ(num(stats, "STAT_CONLOSSMAX"), -100.3);
    EXPECT_DOUBLE_EQ(num(stats, "Bars"), 2291);
    const auto& deals = run.results.at("Deals").as_array();
    // Each of the 30 trades takes an opening and a closing deal, so 60 deals follow the balance
    // line at index 0.
    ASSERT_EQ(deals.size(), 61u);  // the balance deal and 60 trade deals
    EXPECT_EQ(deals[0].at("type").as_string(), "BALANCE");
    EXPECT_EQ(deals[2].at("entry").as_string(), "OUT");
    EXPECT_EQ(deals[2].at("position").as_int64(), 2);
    // The trades add up to the report's net profit.
    double sum = 0;
    const auto trades = closed_trade_results(deals);
    for (double t : trades) sum += t;
    EXPECT_EQ(trades.size(), 30u);
    // Adding 30 doubles gathers small rounding errors, so the total is compared with a tolerance.
    EXPECT_NEAR(sum, 23.06, 1e-9);
    EXPECT_GE(run.results.at("Equity").as_array().size(), 30u);
    // The same bytes give the same key, so a second import updates.
    EXPECT_EQ(run.run_key, run_of(fixture("tester-report-xauusd-h4.html")).run_key);
}

TEST(BacktestImport, ReadsTheXmlSpreadsheetReport) {
    const auto run = run_of(fixture("tester-report-eurusd-h1.xml"));
    const auto& s = run.summary;
    EXPECT_EQ(s.at("symbol").as_string(), "EURUSD");
    EXPECT_EQ(s.at("timeframe").as_string(), "H1");
    EXPECT_DOUBLE_EQ(num(s, "deposit"), 10000);
    EXPECT_DOUBLE_EQ(num(s, "maxDrawdownPct"), 0.4);
    EXPECT_EQ(s.at("paramCount").as_int64(), 2);
    EXPECT_EQ(run.results.at("Deals").as_array().size(), 7u);
    const auto trades = closed_trade_results(run.results.at("Deals").as_array());
    // One result per closed trade, in order, so the seven deals shrink to three numbers.
    EXPECT_EQ(trades, (std::vector<double>{49.2, -40, 46}));
}

TEST(BacktestImport, ReadsTheExcelWorkbookLikeTheXmlReport) {
    const auto xml = run_of(fixture("tester-report-eurusd-h1.xml"));
    const auto xlsx = run_of(fixture("tester-report-eurusd-h1.xlsx"));
    EXPECT_EQ(xlsx.summary.at("symbol").as_string(), "EURUSD");
    // Comparing the serialized text checks order, keys, values and number kinds in one step: a
    // field that is a string in one format and a number in the other would show up.
    EXPECT_EQ(boost::json::serialize(xlsx.results.at("Deals")),
              boost::json::serialize(xml.results.at("Deals")));
    EXPECT_EQ(boost::json::serialize(xlsx.results.at("TesterStats")),
              boost::json::serialize(xml.results.at("TesterStats")));
    // These go through num, so a figure stored as an integer for one format and as a double for
    // the other still counts as equal.
    for (const char* key : {"deposit", "netProfit", "maxDrawdownPct", "paramCount"})
        EXPECT_DOUBLE_EQ(num(xlsx.summary, key), num(xml.summary, key)) << key;
}

TEST(BacktestImport, ReadsTheSharedExcelTesterReport) {
    const auto dir = test_files::shared_dir("reports");
    // The shared folder is optional, so its absence skips the test and does not fail it.
    if (!dir) GTEST_SKIP() << "shared/reports is not beside the source tree";
    const auto run = run_of(test_files::read_bytes(*dir / "ReportTester-2MACDSTO-NZDUSD-H3.xlsx"));
    const auto& s = run.summary;
    // Figures read off the workbook's own cells.
    EXPECT_EQ(s.at("runName").as_string(), "2MACDSTO");
    EXPECT_EQ(s.at("symbol").as_string(), "NZDUSD_i");
    EXPECT_EQ(s.at("timeframe").as_string(), "H3");
    EXPECT_EQ(s.at("from").as_string(), "2020.01.01");
    EXPECT_EQ(s.at("to").as_string(), "2023.10.08");
    EXPECT_DOUBLE_EQ(num(s, "deposit"), 10000);
    EXPECT_DOUBLE_EQ(num(s, "netProfit"), 164015.67);
    EXPECT_DOUBLE_EQ(num(s, "profitFactor"), 4.416879);
    EXPECT_DOUBLE_EQ(num(s, "maxDrawdown"), 34503.62);
    EXPECT_DOUBLE_EQ(num(s, "maxDrawdownPct"), 24.45);
    EXPECT_EQ(s.at("trades").as_int64(), 296);
    EXPECT_EQ(s.at("paramCount").as_int64(), 28);
    EXPECT_EQ(run.results.at("Currency").as_string(), "USD");
    // The balance line and 592 trade deals.
    const auto& deals = run.results.at("Deals").as_array();
    // 592 trade deals make 296 open and close pairs, the same count as the summary's trades. Index
    // 592 is therefore the last deal.
    ASSERT_EQ(deals.size(), 593u);
    EXPECT_EQ(deals[0].at("type").as_string(), "BALANCE");
    EXPECT_EQ(deals[592].at("time").as_string(), "2023.10.06 15:37:40");
    EXPECT_DOUBLE_EQ(deals[592].at("profit").as_double(), 2381.40);
    EXPECT_EQ(closed_trade_results(deals).size(), 296u);
}

TEST(BacktestImport, RefusesDamagedAndOversizedWorkbooks) {
    const auto good = fixture("tester-report-eurusd-h1.xlsx");
    ASSERT_FALSE(good.empty());
    struct Case {
        std::string name, bytes, sentence, code;
    };
    // The searched name is 26 characters long, so offset 40 lands 14 bytes past its end. The first
    // match is the one in front of the entry's data, since a zip keeps its directory of names at
    // the end. XOR with a nonzero value is certain to change the byte.
    std::string flipped = good;
    // A byte inside the first deflated entry: the stream or its checksum fails.
    flipped[flipped.find("xl/_rels/workbook.xml.rels") + 40] ^= 0x55;
    // Half a workbook has lost the directory at its end, and the bare signature never had one, so
    // both fail on structure. The bomb is stopped by the limit on unpacked size, and the lying
    // size by comparing the declared size with what comes out.
    for (const auto& c : {
             Case{"truncated", good.substr(0, good.size() / 2), "zip structure",
                  "backtest.file.workbook_damaged"},
             Case{"bare signature", "PK\x03\x04rest", "zip structure",
                  "backtest.file.workbook_damaged"},
             Case{"bomb", fixture("workbook-bomb.xlsx"), "unpacks to more than 64 MB",
                  "backtest.file.workbook_unpacks_too_large"},
             Case{"lying size", fixture("workbook-lying-size.xlsx"), "does not unpack to its size",
                  "backtest.file.workbook_entry_size"},
             Case{"flipped", flipped, "damaged", ""},
         }) {
        auto file = read_run_file(c.bytes);
        ASSERT_FALSE(file) << c.name;
        EXPECT_NE(file.error().text.find(c.sentence), std::string::npos)
            << c.name << ": " << file.error().text;
        // The flipped byte may break either the stream or its checksum, so that case leaves its
        // code open and pins only the word "damaged".
        if (!c.code.empty()) {
            EXPECT_EQ(file.error().code, c.code) << c.name;
        }
    }
    // Every cut of a good workbook answers with a sentence.
    for (std::size_t cut = 1; cut < good.size(); cut += 37) {
        auto file = read_run_file(good.substr(0, cut));
        ASSERT_FALSE(file) << cut;
        EXPECT_FALSE(file.error().text.empty());
        EXPECT_TRUE(file.error().code.starts_with("backtest.file.")) << file.error().text;
    }
}

TEST(BacktestImport, WorkbookRowsStayWithinTheirColumns) {
    auto rows = workbook_rows(fixture("workbook-wide-row.xlsx"));
    ASSERT_TRUE(rows) << rows.error().text;
    ASSERT_EQ(rows->size(), 2u);
    EXPECT_EQ((*rows)[0].size(), 1024u);
    // Columns without a value come back as empty strings, so "7" keeps index 1 and the text keeps
    // index 3. Code that looks cells up by column relies on this.
    EXPECT_EQ((*rows)[1], (std::vector<std::string>{"", "7", "", "rich text"}));
}

TEST(BacktestZip, FindsEntriesOnlyByTheirNames) {
    const auto bytes = fixture("tester-report-eurusd-h1.xlsx");
    auto zip = ZipArchive::open(bytes);
    ASSERT_TRUE(zip) << zip.error().text;
    EXPECT_TRUE(zip->contains("xl/workbook.xml"));
    // This path would lead to the same part if it were normalized, but names are matched
    // literally.
    EXPECT_FALSE(zip->contains("xl/../xl/workbook.xml"));
    auto book = zip->read("xl/workbook.xml");
    ASSERT_TRUE(book) << book.error().text;
    EXPECT_NE(book->find("<sheets>"), std::string::npos);
    auto missing = zip->read("xl/worksheets/sheet9.xml");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text, "The workbook has no xl/worksheets/sheet9.xml.");
    EXPECT_EQ(missing.error().code, "backtest.file.workbook_part_missing");
    // The part's name is also passed as a parameter, so a message can be built from the code
    // without taking the English text apart.
    EXPECT_EQ(missing.error().params, (boost::json::object{{"part", "xl/worksheets/sheet9.xml"}}));
}

TEST(BacktestImport, DamagedFilesAnswerWithoutCrashing) {
    // Cut and scrambled copies of every kind of file: each gives a run or a sentence.
    std::uint64_t state = 12345;
    // A linear congruential generator with a fixed seed, so a failure can be repeated with the
    // same bytes. The multiplication wraps modulo 2^64, which is well defined for unsigned
    // numbers, and the shift drops the low bits, which are the least random ones.
    auto next = [&state] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return state >> 33;
    };
    for (auto name : {"run-us100-h4.json", "tester-report-xauusd-h4.html",
                      "tester-report-eurusd-h1.xml", "tester-report-eurusd-h1.xlsx"}) {
        const auto bytes = fixture(name);
        ASSERT_FALSE(bytes.empty()) << name;
        for (int i = 1; i <= 40; ++i) {
            // Multiplying before dividing matters, as i / 41 alone would be 0 in integer
            // arithmetic. The cuts run from 1/41 to 40/41 of the file: 4100 bytes would give
            // lengths 100, 200 and so on up to 4000.
            auto cut = bytes.substr(0, bytes.size() * i / 41);
            auto answer = read_run_file(cut);
            // Damage may miss what the reader looks at, so a successful read is accepted too. Only
            // a refusal has something to check: it must have both a text and a code.
            if (!answer) {
                EXPECT_FALSE(answer.error().text.empty()) << name << " cut " << i;
                EXPECT_FALSE(answer.error().code.empty()) << answer.error().text;
            }
            auto scrambled = bytes;
            // Up to 64 bytes change per copy, as positions can repeat. The right side of an
            // assignment is evaluated first, so the value is drawn before the position; splitting
            // the line in the other order would change the sequence.
            for (int k = 0; k < 64; ++k)
                scrambled[next() % scrambled.size()] = static_cast<char>(next() & 0xFF);
            auto other = read_run_file(scrambled);
            if (!other) {
                EXPECT_FALSE(other.error().text.empty()) << name << " scramble " << i;
                EXPECT_FALSE(other.error().code.empty()) << other.error().text;
            }
        }
    }
}

TEST(BacktestImport, RefusesAnAccountHistoryReport) {
    // The page is proper HTML with a table, so it is refused for its content and not for its
    // format.
    const std::string page =
        "<html><body><table><tr><td>Trade History Report</td></tr><tr><td>Name:</td>"
        "<td>Demo</td></tr></table></body></html>";
    auto file = read_run_file(page);
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error().text, "The file is not a Strategy Tester report.");
    EXPECT_EQ(file.error().code, "backtest.file.not_tester_report");
}

TEST(BacktestText, DecodesWhatTheTerminalsWrite) {
    // The literal is split after \xFE because a hex escape would otherwise take in the following A
    // as another digit. The explicit length keeps the zero bytes, which would end a plain C
    // string: two bytes of mark and two for each character.
    EXPECT_EQ(to_utf8(std::string("\xFF\xFE"
                                  "A\0\xE9\0",
                                  6)),
              "A\xC3\xA9");
    EXPECT_EQ(to_utf8(std::string("\xFE\xFF\0A", 4)), "A");
    EXPECT_EQ(to_utf8("\xEF\xBB\xBFok"), "ok");
    // Without a byte order mark, \xE9 followed by a space is not valid UTF-8, so the single-byte
    // code page applies: E9 becomes é and 80 becomes the euro sign.
    EXPECT_EQ(to_utf8("caf\xE9 \x80"), "caf\xC3\xA9 \xE2\x82\xAC");          // Windows-1252
    // The bytes 3D D8 form the little-endian unit D83D, the first half of a pair. With no second
    // half it becomes the replacement character U+FFFD.
    EXPECT_EQ(to_utf8(std::string("\xFF\xFE\x3D\xD8", 4)), "\xEF\xBF\xBD");  // lone surrogate
}

TEST(BacktestUpload, FindsTheFilePart) {
    // The wanted part comes second, so the reader has to step over the note field. No boundary is
    // passed in, so it has to be found in the body itself.
    const std::string body =
        "--XyZ\r\nContent-Disposition: form-data; name=\"note\"\r\n\r\nhello\r\n"
        "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"run.json\"\r\n"
        "Content-Type: application/json\r\n\r\n{\"a\":1}\r\n--XyZ--\r\n";
    auto file = multipart_file(body, "file");
    ASSERT_TRUE(file) << file.error().text;
    EXPECT_EQ(file->name, "run.json");
    // The line break before the closing boundary belongs to the delimiter and must not end up in
    // the file's bytes.
    EXPECT_EQ(file->bytes, "{\"a\":1}");
    // The first has no boundary line at all; the second opens a part that has no file name and is
    // never closed.
    for (std::string_view bad :
         {"{\"a\":1}", "--XyZ\r\nContent-Disposition: form-data; name=\"file\"\r\n\r\nno end"}) {
        auto refused = multipart_file(bad, "file");
        ASSERT_FALSE(refused) << bad;
        EXPECT_EQ(refused.error().text, "The upload is not a multipart form with a file.");
        EXPECT_EQ(refused.error().code, "upload.not_multipart");
    }
}

TEST(BacktestSetFile, NamesAndValues) {
    // Numbers take their shortest form, so 5 and 5.0 give the same text, and a nested object is
    // written as compact JSON.
    EXPECT_EQ(parameter_text(boost::json::value(0.10000000)), "0.1");
    EXPECT_EQ(parameter_text(boost::json::value(5)), "5");
    EXPECT_EQ(parameter_text(boost::json::value(5.0)), "5");
    EXPECT_EQ(parameter_text(boost::json::object{{"a", 1}}), "{\"a\":1}");
    // The extension is added only when missing. It is recognized in any case and kept as typed, so
    // Base.SET stays as it is.
    EXPECT_EQ(*checked_set_name("alpha"), "alpha.set");
    EXPECT_EQ(*checked_set_name("Base.SET"), "Base.SET");
    // Separators, a drive prefix, a parent reference and a leading dot share one code, while an
    // empty name has its own.
    const std::pair<const char*, const char*> refused[] = {
        {"../x.set", "backtest.set_name_not_plain"},    {"a/b.set", "backtest.set_name_not_plain"},
        {"C:\\x.set", "backtest.set_name_not_plain"},   {"..", "backtest.set_name_not_plain"},
        {".hidden.set", "backtest.set_name_not_plain"}, {"", "backtest.set_name_empty"}};
    for (auto [bad, code] : refused) {
        auto checked = checked_set_name(bad);
        ASSERT_FALSE(checked) << bad;
        EXPECT_EQ(checked.error().code, code) << bad;
    }
    EXPECT_EQ(checked_set_name(std::string(201, 'a')).error().code, "backtest.set_name_too_long");
    boost::json::object run{{"id", 12}, {"symbol", "US100"}, {"timeframe", "H4"}};
    // Without a setFile, the name is built from symbol, timeframe and id.
    EXPECT_EQ(default_set_name(run), "US100_H4_run12.set");
    run["setFile"] = "C:\\MQL5\\Profiles\\Tester\\base.SET";
    // With a setFile, the Windows folders are dropped and the extension comes out in lower case,
    // unlike in checked_set_name.
    EXPECT_EQ(default_set_name(run), "base.set");
    // The line feed grows to a carriage return and line feed, so two characters become three: 2
    // bytes of mark plus 3 times 2 make 8. The literal is split because a is a hex digit too.
    EXPECT_EQ(utf16le_with_bom("a\n"), std::string("\xFF\xFE"
                                                   "a\0\r\0\n\0",
                                                   8));
}

}  // namespace
}  // namespace brevant::engine::backtest
