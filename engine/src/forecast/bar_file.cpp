/*
 * Turns the raw bytes of a bar file into sorted bars plus a list of the rows that were refused.
 * The bytes are first brought to UTF-8, then a header line fixes the delimiter and the position of
 * each column, and after that every data row goes through the same steps: split, parse the time,
 * parse the prices, check them, store by time. A bad row costs that row alone, while an empty
 * file, an unusable header or a file without one good row sets the error for the whole. Fields are
 * views into the input or its converted copy, so that text has to outlive the parsing.
 */
#include "forecast/bar_file.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <map>
#include <optional>

namespace brevant::engine::forecast {

namespace {

// Works on one 16-bit unit at a time, low byte first, and drops an odd byte at the end. The bytes
// E9 00 give the unit 0xE9, which is written as the two bytes C3 A9.
std::string utf16le_to_utf8(std::string_view b) {
    std::string out;
    out.reserve(b.size() / 2);
    for (std::size_t i = 0; i + 1 < b.size(); i += 2) {
        const unsigned c =
            static_cast<unsigned char>(b[i]) | (static_cast<unsigned char>(b[i + 1]) << 8);
        if (c < 0x80)
            out += static_cast<char>(c);
        else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            // Surrogates and other wide characters never appear in a bar file's fields.
            out += '?';
        }
    }
    return out;
}

// Brings header spellings to one form for the column lookup: "<TICKVOL>" becomes "tickvol" and
// "Tick Volume" becomes "tickvolume".
std::string lower_name(std::string_view s) {
    std::string out;
    for (char c : s)
        if (c != '<' && c != '>' && c != '"' && !std::isspace(static_cast<unsigned char>(c)))
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Empty fields are kept so that positions still match the header: "a,,b" gives three fields, and
// an empty line gives one empty field. The results point into the line and copy nothing.
std::vector<std::string_view> split(std::string_view line, char delim) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (;;) {
        const auto pos = line.find(delim, start);
        auto field = line.substr(start, pos == std::string_view::npos ? pos : pos - start);
        if (field.size() >= 2 && field.front() == '"' && field.back() == '"')
            field = field.substr(1, field.size() - 2);
        out.push_back(field);
        if (pos == std::string_view::npos) break;
        start = pos + 1;
    }
    return out;
}

// The length check comes first, so callers may ask for positions past the end of a short text and
// get no value instead of an invalid read.
std::optional<int> digits(std::string_view s, std::size_t pos, std::size_t len) {
    if (pos + len > s.size()) return std::nullopt;
    int v = 0;
    for (std::size_t i = pos; i < pos + len; ++i) {
        if (s[i] < '0' || s[i] > '9') return std::nullopt;
        v = v * 10 + (s[i] - '0');
    }
    return v;
}

// Counts years from March, which puts the leap day at the end of the year, and works in eras of
// 400 years or 146097 days. For 1970-01-01 the year becomes 1969, era 4, year of era 369, day of
// year 306 and day of era 135080; 4 * 146097 + 135080 - 719468 is 0.
std::int64_t days_from_civil(int y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return static_cast<std::int64_t>(era) * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// "2024-01-02", "2024.01.02" or "2024/01/02", optionally followed by a blank or "T" and
// "HH:MM[:SS]"; or seconds (or milliseconds) since 1970.
std::optional<std::int64_t> parse_time(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    if (!s.empty() && std::ranges::all_of(s, [](char c) { return c >= '0' && c <= '9'; })) {
        // Length decides the unit: 9 to 11 digits are seconds, 12 or 13 are milliseconds. A
        // compact date such as 20240102 has 8 digits and is refused here instead of being taken
        // for a moment in 1970.
        if (s.size() < 9 || s.size() > 13) return std::nullopt;
        std::int64_t v = 0;
        std::from_chars(s.data(), s.data() + s.size(), v);
        return s.size() >= 12 ? v / 1000 : v;
    }
    auto y = digits(s, 0, 4), mo = digits(s, 5, 2), d = digits(s, 8, 2);
    if (!y || !mo || !d || s.size() < 10) return std::nullopt;
    const char sep = s[4];
    if ((sep != '-' && sep != '.' && sep != '/') || s[7] != sep) return std::nullopt;
    if (*mo < 1 || *mo > 12 || *d < 1 || *d > 31) return std::nullopt;
    std::int64_t t = days_from_civil(*y, *mo, *d) * 86'400;
    // A date alone stands for midnight at the start of that day.
    if (s.size() == 10) return t;
    if (s[10] != ' ' && s[10] != 'T') return std::nullopt;
    auto h = digits(s, 11, 2), mi = digits(s, 14, 2);
    if (!h || !mi || s.size() < 16 || s[13] != ':' || *h > 23 || *mi > 59) return std::nullopt;
    int sec = 0;
    if (s.size() > 16) {
        auto ss = digits(s, 17, 2);
        if (s[16] != ':' || !ss || *ss > 59) return std::nullopt;
        sec = *ss;
        // Fractions of a second and a trailing "Z" are ignored.
    }
    return t + *h * 3600 + *mi * 60 + sec;
}

}  // namespace

BarFile read_bar_file(std::string_view bytes) {
    BarFile out;
    std::string converted;
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        // The converted text lives in a variable of the whole function because bytes, and every
        // line and field cut from it, point into it from here on.
        converted = utf16le_to_utf8(bytes.substr(2));
        bytes = converted;
    } else if (bytes.starts_with("\xEF\xBB\xBF")) {
        bytes.remove_prefix(3);
    }
    std::size_t pos = 0, line_no = 0;
    // Blank lines are counted too, so a reported line number matches what a text editor shows. A
    // newline at the very end does not produce an extra empty line.
    auto next_line = [&]() -> std::optional<std::string_view> {
        if (pos >= bytes.size()) return std::nullopt;
        auto end = bytes.find('\n', pos);
        if (end == std::string_view::npos) end = bytes.size();
        auto line = bytes.substr(pos, end - pos);
        pos = end + 1;
        ++line_no;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        return line;
    };
    std::optional<std::string_view> header;
    while ((header = next_line()) && header->find_first_not_of(" \t") == std::string_view::npos) {
    }
    if (!header) {
        out.error = "The file is empty.";
        return out;
    }
    char delim = ',';
    // The first of tab, semicolon and comma found in the header wins, so a header holding both
    // tabs and commas is split at the tabs.
    for (char c : {'\t', ';', ','})
        if (header->find(c) != std::string_view::npos) {
            delim = c;
            break;
        }
    std::map<std::string, std::size_t> col;
    const auto names = split(*header, delim);
    // emplace keeps the first column when two headers reduce to the same name.
    for (std::size_t i = 0; i < names.size(); ++i) col.emplace(lower_name(names[i]), i);
    auto find = [&](std::initializer_list<const char*> options) -> std::optional<std::size_t> {
        for (const char* o : options)
            if (auto it = col.find(o); it != col.end()) return it->second;
        return std::nullopt;
    };
    // Names are tried in the order listed, not in file order. For the volume this means that a
    // file with both "tickvol" and "vol" columns uses "tickvol".
    const auto c_time = find({"time", "datetime", "timestamp", "date_time"});
    const auto c_date = find({"date", "day"});
    const auto c_open = find({"open", "o"}), c_high = find({"high", "h"}),
               c_low = find({"low", "l"}), c_close = find({"close", "c"});
    const auto c_vol = find({"tickvol", "tick_volume", "tickvolume", "volume", "vol", "v"});
    if ((!c_time && !c_date) || !c_open || !c_high || !c_low || !c_close) {
        out.error =
            "The first line must name the columns: a time (or date and time), open, high, low and "
            "close.";
        return out;
    }
    // Keyed by time, which both sorts the bars and leaves one bar per time, whatever the order of
    // the rows.
    std::map<std::int64_t, StoredBar> by_time;
    auto problem = [&](std::string message) {
        // Once the list is full further messages are dropped, but the bad rows are still skipped.
        if (out.problems.size() < kMaxProblemsListed)
            out.problems.push_back({line_no, std::move(message)});
    };
    while (auto line = next_line()) {
        if (line->find_first_not_of(" \t") == std::string_view::npos) continue;
        const auto f = split(*line, delim);
        // An absent column or a row with too few fields reads as empty text. An empty time or
        // price then fails to parse and the row is reported.
        auto field = [&](std::optional<std::size_t> c) -> std::string_view {
            return c && *c < f.size() ? f[*c] : std::string_view{};
        };
        std::optional<std::int64_t> t;
        if (c_date && c_time && *c_date != *c_time) {
            // The single blank puts the time at position 11, where parse_time expects it:
            // "2024.01.02" and "00:05" become "2024.01.02 00:05".
            const std::string joined = fmt::format("{} {}", field(c_date), field(c_time));
            t = parse_time(joined);
        } else {
            t = parse_time(field(c_time ? c_time : c_date));
        }
        if (!t) {
            problem("The time is not a date and time this importer reads.");
            continue;
        }
        const auto o = parse_price(field(c_open)), h = parse_price(field(c_high)),
                   l = parse_price(field(c_low)), c = parse_price(field(c_close));
        if (!o || !h || !l || !c) {
            problem("A price is not a decimal number.");
            continue;
        }
        if (*l > *h || *o > *h || *o < *l || *c > *h || *c < *l || *l <= 0) {
            problem("The prices do not form a bar (low ≤ open, close ≤ high, all above 0).");
            continue;
        }
        std::int64_t volume = 0;
        // A missing or empty volume is accepted and stored as 0.
        if (const auto v = field(c_vol); !v.empty()) {
            const auto parsed = parse_price(v);
            if (!parsed || *parsed < 0) {
                problem("The volume is not a number.");
                continue;
            }
            // parse_price returns scaled units, so dividing by the scale gives whole ticks and
            // cuts off a fraction: 12.7 becomes 12.
            volume = *parsed / kPriceScale;
        }
        by_time[*t] = {*t, *o, *h, *l, *c, volume};
    }
    for (auto& [t, b] : by_time) out.bars.push_back(b);
    if (out.bars.empty() && out.error.empty())
        out.error = "The file holds no bar this importer could read.";
    return out;
}

}  // namespace brevant::engine::forecast
