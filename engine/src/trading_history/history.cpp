/*
 * Shared readers for the words, times and numbers found in trading history files, along with
 * common refusals and the skip count of a report. The text readers return an empty optional for
 * input they don't recognise, leaving the caller to decide whether the row fails. Deal types and
 * entries may be given as a number or a name, and times are brought to one fixed form.
 */
#include "trading_history/history.hpp"

#include <array>

namespace brevant::engine::trading_history {

namespace {

struct TypeName {
    std::string_view name;
    DealType type;
};

// Names must be in the form normalised gives, lower case with spaces, or they can never match. The
// size must equal the number of rows: a spare element would have an empty name and match empty
// text.
constexpr std::array<TypeName, 18> kDealTypeNames = {{
    {"buy", DealType::Buy},
    {"sell", DealType::Sell},
    {"balance", DealType::Balance},
    {"credit", DealType::Credit},
    {"charge", DealType::Charge},
    {"correction", DealType::Correction},
    {"bonus", DealType::Bonus},
    {"commission", DealType::Commission},
    {"commission daily", DealType::CommissionDaily},
    {"commission monthly", DealType::CommissionMonthly},
    {"agent daily", DealType::AgentDaily},
    {"agent monthly", DealType::AgentMonthly},
    {"interest", DealType::Interest},
    {"buy canceled", DealType::BuyCanceled},
    {"sell canceled", DealType::SellCanceled},
    {"dividend", DealType::Dividend},
    {"dividend franked", DealType::DividendFranked},
    {"tax", DealType::Tax},
}};

// Makes "BUY_CANCELED" and "Buy canceled" equal. Inner runs of spaces are kept as they are.
std::string normalised(std::string_view text) {
    std::string out;
    for (char c : statements::trim(text)) {
        if (c == '_') c = ' ';
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        out += c;
    }
    return out;
}

// Accepts one to three digits and nothing else, so a sign or a decimal point is refused and the
// value can't pass 999 or overflow.
std::optional<int> small_number(std::string_view s) {
    s = statements::trim(s);
    if (s.empty() || s.size() > 3) return std::nullopt;
    int v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return v;
}

}  // namespace

// Tries a bare number, then "type 6", then a name with or without "deal type " in front.
// "DEAL_TYPE_BALANCE" becomes "deal type balance", then "balance", which is in the table. Numbers
// are cast directly, so the enumerators' values from 0 to 17 matter; anything above is refused.
std::optional<DealType> deal_type_from(std::string_view text) {
    if (auto n = small_number(text); n && *n <= 17) return static_cast<DealType>(*n);
    std::string t = normalised(text);
    if (t.starts_with("type ")) {
        if (auto n = small_number(std::string_view(t).substr(5)); n && *n <= 17)
            return static_cast<DealType>(*n);
    }
    if (t.starts_with("deal type ")) t = t.substr(10);
    for (const auto& [name, type] : kDealTypeNames) {
        if (t == name) return type;
    }
    return std::nullopt;
}

// Works as deal_type_from does, with numbers 0 to 3. "ENTRY_OUT_BY" becomes "entry out by" and
// then "out by".
std::optional<DealEntry> deal_entry_from(std::string_view text) {
    if (auto n = small_number(text); n && *n <= 3) return static_cast<DealEntry>(*n);
    std::string t = normalised(text);
    if (t.starts_with("entry ")) t = t.substr(6);
    if (t == "in") return DealEntry::In;
    if (t == "out") return DealEntry::Out;
    if (t == "in/out" || t == "inout" || t == "in out") return DealEntry::InOut;
    if (t == "out by" || t == "outby") return DealEntry::OutBy;
    return std::nullopt;
}

// Defined by exclusion: a type added to DealType counts as a balance operation unless it is listed
// here. Commission, interest, dividends and tax count as well.
bool is_balance_operation(DealType type) {
    return type != DealType::Buy && type != DealType::Sell && type != DealType::BuyCanceled &&
           type != DealType::SellCanceled;
}

void HistoryReport::skip(std::size_t line, Reason why) {
    ++rows_skipped;
    if (problems.size() < statements::kMaxProblemsKept) problems.emplace_back(line, std::move(why));
}

Refusal report_too_large() {
    return {"The report is larger than 64 MB.",
            "trading.history.unreadable.report_too_large",
            {{"size", kMaxReportBytes / (1024 * 1024)}}};
}

Refusal tester_report() {
    return {"The file is a strategy tester report, not an account history report.",
            "trading.history.unreadable.tester",
            {}};
}

Refusal empty_file() {
    return {"The file is empty.", "trading.history.unreadable.empty", {}};
}

// Gives "yyyy-MM-ddTHH:mm:ss", so "2024.03.05 14:30" becomes "2024-03-05T14:30:00". The fixed
// width and order of parts make comparing the texts the same as comparing the times.
std::optional<std::string> report_time(std::string_view text) {
    text = statements::trim(text);
    // yyyy?MM?dd[ T]HH:mm[:ss][.fff][Z]
    if (text.size() < 16) return std::nullopt;
    // Checks the bounds itself, so a text cut off inside the seconds, such as "14:30:5", is
    // refused without reading past the end.
    auto digits = [&](std::size_t at, std::size_t n) {
        for (std::size_t k = at; k < at + n; ++k) {
            if (k >= text.size() || text[k] < '0' || text[k] > '9') return false;
        }
        return true;
    };
    auto sep_ok = [&](std::size_t at, std::string_view allowed) {
        return at < text.size() && allowed.find(text[at]) != std::string_view::npos;
    };
    if (!digits(0, 4) || !sep_ok(4, ".-/") || !digits(5, 2) || !sep_ok(7, ".-/") || !digits(8, 2) ||
        !sep_ok(10, " T") || !digits(11, 2) || !sep_ok(13, ":") || !digits(14, 2)) {
        return std::nullopt;
    }
    std::string seconds = "00";
    std::size_t end = 16;
    if (text.size() > 16 && text[16] == ':') {
        if (!digits(17, 2)) return std::nullopt;
        seconds = std::string(text.substr(17, 2));
        end = 19;
    }
    // Fractions are cut, not rounded: "14:30:59.999" keeps 59 seconds. A closing Z is accepted and
    // dropped without shifting the time; other trailing text, such as "+02:00", is refused.
    auto rest = text.substr(end);
    if (!rest.empty() && rest[0] == '.') {
        std::size_t k = 1;
        while (k < rest.size() && rest[k] >= '0' && rest[k] <= '9') ++k;
        rest = rest.substr(k);
    }
    if (!rest.empty() && rest != "Z") return std::nullopt;
    // The digit checks above guarantee that stoi gets only digits, two or four at a time, so it
    // can't throw.
    int y = std::stoi(std::string(text.substr(0, 4)));
    int mo = std::stoi(std::string(text.substr(5, 2)));
    int d = std::stoi(std::string(text.substr(8, 2)));
    int h = std::stoi(std::string(text.substr(11, 2)));
    int mi = std::stoi(std::string(text.substr(14, 2)));
    int s = std::stoi(seconds);
    // The shape alone would let "2024.02.30" or hour 24 through, so the values are checked here.
    if (!statements::make_date(y, mo, d) || h > 23 || mi > 59 || s > 59) return std::nullopt;
    return std::string(text.substr(0, 4)) + "-" + std::string(text.substr(5, 2)) + "-" +
           std::string(text.substr(8, 2)) + "T" + std::string(text.substr(11, 2)) + ":" +
           std::string(text.substr(14, 2)) + ":" + seconds;
}

// Uses the same settings as the CSV reader's numbers, but blank text is handed to parse_amount
// too, not answered beforehand.
std::optional<Decimal> report_number(std::string_view text) {
    return statements::parse_amount(text, {.decimal_separator = '.', .allow_grouping = true});
}

}  // namespace brevant::engine::trading_history
