/*
 * Builds the address of a sentiment index, downloads it, and turns the JSON answer into a checked
 * list of points, newest first. The fetch passes a 200 answer's body to the parser and hands back
 * the points with the address they came from. The cache is separate: the fetch neither consults
 * nor fills it, so the caller looks there first and stores the result afterwards. Time is passed
 * into the cache rather than read inside it.
 */
#include "portfolio/sentiment_index.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <boost/json.hpp>
#include <charconv>

#include "exchange/exchange_http.hpp"

namespace brevant::engine::portfolio {

namespace json = boost::json;

namespace {

// Accepts JSON integers and integer text, but not fractions. Text must be digits to its end, with
// an optional leading minus: "42" gives 42, while "42.5", "42 " and "" give nothing.
std::optional<std::int64_t> whole_number(const json::value& v) {
    if (v.is_int64()) return v.as_int64();
    if (v.is_uint64() && v.as_uint64() < (1ULL << 62))
        return static_cast<std::int64_t>(v.as_uint64());
    if (!v.is_string()) return std::nullopt;
    const auto& s = v.get_string();
    std::int64_t n = 0;
    const auto* end = s.data() + s.size();
    auto [p, ec] = std::from_chars(s.data(), end, n);
    if (ec != std::errc{} || p != end) return std::nullopt;
    return n;
}

}  // namespace

std::string index_url(IndexKind kind, std::string_view base, int days) {
    while (!base.empty() && base.back() == '/') base.remove_suffix(1);
    return fmt::format("{}/{}/?limit={}", base, kind == IndexKind::FearGreed ? "fng" : "altseason",
                       days);
}

std::expected<std::vector<IndexPoint>, std::string> parse_index_answer(std::string_view body) {
    // Checked before parsing, so an oversized body never costs a JSON tree.
    if (body.size() > kMaxIndexAnswerBytes) return std::unexpected("the answer is too large");
    boost::system::error_code ec;
    const auto doc = json::parse(body, ec);
    if (ec || !doc.is_object()) return std::unexpected("the answer is not a JSON object");
    const auto* data = doc.get_object().if_contains("data");
    if (!data || !data->is_array()) return std::unexpected("the answer has no data list");
    std::vector<IndexPoint> points;
    for (const auto& item : data->get_array()) {
        // The cap counts accepted points, not list items, so skipped entries do not use it up.
        if (points.size() >= kMaxIndexPoints) break;
        if (!item.is_object()) continue;
        const auto* value = item.get_object().if_contains("value");
        const auto* time = item.get_object().if_contains("timestamp");
        if (!value || !time) continue;
        const auto v = whole_number(*value);
        const auto t = whole_number(*time);
        if (!v || !t || *v < 0 || *v > 100 || *t <= 0) continue;
        points.push_back({static_cast<int>(*v), *t});
    }
    if (points.empty()) return std::unexpected("the answer holds no index values");
    // Points sharing a timestamp keep the order the source gave them.
    std::stable_sort(points.begin(), points.end(),
                     [](const IndexPoint& a, const IndexPoint& b) { return a.time > b.time; });
    return points;
}

std::expected<IndexSeries, std::string> fetch_index(const std::string& url,
                                                    const std::string& ca_file) {
    exchange::PreparedRequest request{
        .method = "GET", .url = url, .headers = {"Accept: application/json"}, .body = {}};
    exchange::HttpOptions options;
    options.timeout = kIndexTimeout;
    options.ca_file = ca_file;
    auto answer = exchange::send_request(request, options);
    if (!answer) return std::unexpected(answer.error());
    if (answer->status != 200) return std::unexpected(fmt::format("HTTP {}", answer->status));
    auto points = parse_index_answer(answer->body);
    if (!points) return std::unexpected(points.error());
    return IndexSeries{std::move(*points), url};
}

const IndexSeries* IndexCache::find(const std::string& url,
                                    std::chrono::steady_clock::time_point now) const {
    const auto it = entries_.find(url);
    // A reading exactly kIndexKept old already counts as stale.
    if (it == entries_.end() || now - it->second.at >= kIndexKept) return nullptr;
    // Points into the map, so it holds only until a later store replaces or drops this entry.
    return &it->second.series;
}

void IndexCache::store(const std::string& url, IndexSeries series,
                       std::chrono::steady_clock::time_point now) {
    // Few addresses are ever set; dropping the stale ones keeps the map small.
    std::erase_if(entries_, [&](const auto& e) { return now - e.second.at >= kIndexKept; });
    entries_[url] = Entry{std::move(series), now};
}

}  // namespace brevant::engine::portfolio
