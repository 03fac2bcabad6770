/*
 * Recognises what kind of history file it was given by name and content, has the matching parser
 * read it, and gathers the result in one ReadHistory. Workbooks are refused first, then
 * spreadsheet XML and HTML are looked for, and what remains is tried as CSV. Reports also yield a
 * login, a balance and an equity, which the CSV path leaves unset. check_account is a separate
 * step that compares the login with the account record.
 */
#include "trading/history_import.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "statements/statement.hpp"
#include "statements/text_encoding.hpp"
#include "trading_history/deals_csv.hpp"
#include "trading_history/html_report.hpp"
#include "trading_history/spreadsheet_report.hpp"

namespace brevant::engine::trading {

using trading_history::Decimal;

namespace {

bool ends_with_ci(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() &&
           statements::iequals(s.substr(s.size() - suffix.size()), suffix);
}

std::string lower(std::string_view s) {
    std::string out(s);
    std::ranges::transform(out, out.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    return out;
}

// The terminal closes every report it writes; a file cut off on the way has no end tag.
bool html_is_complete(std::string_view bytes) {
    // Decoded first because a UTF-16 file has a zero byte beside each ASCII letter and a plain
    // byte search would miss the tag.
    const auto text = statements::decode_text(bytes).utf8;
    // The last 4096 bytes are enough to find the end tag and leave some room for text after it;
    // shorter files are searched whole.
    const auto tail =
        lower(std::string_view(text).substr(text.size() > 4096 ? text.size() - 4096 : 0));
    return tail.find("</html>") != std::string::npos;
}

bool looks_like_html(std::string_view bytes) {
    // Cutting at 4096 bytes may split a UTF-8 character, which makes decode_text read the head as
    // Windows-1252. The markers are ASCII and come out the same either way. The even length keeps
    // UTF-16 units whole.
    const auto head = lower(statements::decode_text(bytes.substr(0, 4096)).utf8);
    return head.find("<html") != std::string::npos ||
           head.find("<!doctype html") != std::string::npos ||
           head.find("<table") != std::string::npos;
}

bool looks_like_workbook(std::string_view name, std::string_view bytes) {
    // PK 03 04 opens a zip archive, which is what an .xlsx file is, so a renamed workbook is
    // caught too.
    return ends_with_ci(name, ".xlsx") || bytes.starts_with("PK\x03\x04");
}

bool looks_like_spreadsheet_xml(std::string_view bytes) {
    const auto head = lower(statements::decode_text(bytes.substr(0, 4096)).utf8);
    return head.find("urn:schemas-microsoft-com:office:spreadsheet") != std::string::npos;
}

// Balance after the last deal that states one, and equity with what is still open on top.
void account_state_from(ReadHistory& out, const trading_history::HistoryReport& report) {
    const auto& deals = report.deals;
    // Searched from the back, as later deals may carry no balance. If none has one, the batch
    // keeps its state fields untouched.
    auto last = std::find_if(deals.rbegin(), deals.rend(),
                             [](const auto& d) { return d.balance.has_value(); });
    if (last == deals.rend()) return;
    // Equity starts from the balance and takes in each open position's profit and swap: balance
    // 1000, profit -50 and swap -2 give 948.
    Decimal equity = *last->balance;
    for (const auto& o : report.open_positions) {
        if (auto s = statements::checked_add(equity, o.profit)) equity = *s;
        if (auto s = statements::checked_add(equity, o.swap)) equity = *s;
    }
    out.batch.balance = *last->balance;
    out.batch.equity = equity;
    out.batch.state_time =
        report.account.report_time.empty() ? last->time : report.account.report_time;
    // Sixteen characters are a time that ends at the minutes; the seconds are added so that it has
    // the same form as a full one.
    if (out.batch.state_time.size() == 16) out.batch.state_time += ":00";
}

}  // namespace

std::expected<ReadHistory, trading_history::Refusal> read_history_file(std::string_view name,
                                                                       std::string_view bytes) {
    if (bytes.empty()) return std::unexpected(trading_history::empty_file());
    if (looks_like_workbook(name, bytes))
        return std::unexpected(trading_history::Refusal{
            "Excel workbooks cannot be imported; save the history as an HTML or XML report, or "
            "export it as CSV.",
            "trading.history.unreadable.workbook",
            {}});
    ReadHistory out;
    // Tested before HTML and given priority: a file that shows both kinds of marker goes to the
    // spreadsheet parser.
    const bool spreadsheet = looks_like_spreadsheet_xml(bytes);
    if (spreadsheet || looks_like_html(bytes)) {
        auto report = spreadsheet ? trading_history::parse_history_spreadsheet(bytes)
                                  : trading_history::parse_history_html(bytes);
        if (!report) return std::unexpected(report.error());
        // Checked after parsing, so a parser's own refusal is reported first. Spreadsheet XML has
        // no html end tag and is exempt.
        if (!spreadsheet && !html_is_complete(bytes))
            return std::unexpected(
                trading_history::Refusal{"The report ends early; the file is incomplete.",
                                         "trading.history.unreadable.incomplete",
                                         {}});
        // Must run before the moves below, which empty the deals and open positions it reads.
        account_state_from(out, *report);
        out.login = report->account.login;
        out.batch.account_text = report->account.login;
        out.batch.broker_text = report->account.company;
        out.batch.positions = std::move(report->positions);
        out.batch.deals = std::move(report->deals);
        out.batch.orders = std::move(report->orders);
        out.batch.open_positions = std::move(report->open_positions);
        out.problems = std::move(report->problems);
        out.rows_skipped = report->rows_skipped;
        return out;
    }
    // The fallback for anything not recognised above, so unrelated files also arrive here and
    // depend on the parser or the check below to be refused.
    auto csv = trading_history::parse_deals_csv(bytes);
    if (!csv) return std::unexpected(csv.error());
    out.batch.positions = std::move(csv->positions);
    out.batch.deals = std::move(csv->deals);
    out.problems = std::move(csv->problems);
    out.rows_skipped = csv->rows_skipped;
    // Lines may have been skipped one by one until nothing is left; that is refused instead of
    // returned as an empty import.
    if (out.batch.positions.empty() && out.batch.deals.empty())
        return std::unexpected(
            trading_history::Refusal{"The file has no positions or deals that could be read.",
                                     "trading.history.unreadable.nothing_read",
                                     {}});
    return out;
}

std::expected<void, std::string> check_account(const ReadHistory& read,
                                               const TradingAccount& account) {
    // Without a number on the record or a login in the file, as with CSV, there is nothing to
    // compare and the file passes.
    if (account.number == 0 || read.login.empty()) return {};
    // Compared as text, so the login must be the plain decimal number: "5012" matches 5012,
    // "05012" does not.
    if (read.login == std::to_string(account.number)) return {};
    return std::unexpected(fmt::format("The report is for account {}, not for account {}.",
                                       read.login, account.number));
}

}  // namespace brevant::engine::trading
