#pragma once
// The market-sentiment figures the rebalancing plan reads: the crypto fear-and-greed index and the
// alt-season index, each a daily value from 0 to 100 served by a public index source whose base
// address is a setting. Reading an answer is pure; fetching is blocking, for the pool.
#include <chrono>
#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace brevant::engine::portfolio {

inline constexpr std::string_view kFearGreedUrlKey = "Portfolio.FearGreedBaseUrl";
inline constexpr std::string_view kAltSeasonUrlKey = "Portfolio.AltSeasonBaseUrl";

// Days asked for: enough for the longest smoothing and the season's history before it.
inline constexpr int kIndexDays = 60;
// Points beyond this many in one answer are ignored, so a runaway source stays bounded.
inline constexpr std::size_t kMaxIndexPoints = 1000;
inline constexpr std::size_t kMaxIndexAnswerBytes = 1 << 20;
inline constexpr std::chrono::seconds kIndexTimeout{10};
// The indices move once a day; a reading is kept this long before the source is asked again.
inline constexpr std::chrono::minutes kIndexKept{15};

enum class IndexKind { FearGreed, AltSeason };

struct IndexPoint {
    int value = 0;          // 0 to 100
    std::int64_t time = 0;  // seconds since 1970 UTC
};

// Newest first, with the address it came from.
struct IndexSeries {
    std::vector<IndexPoint> points;
    std::string source;
};

// The address asked for `days` days: "{base}/fng/?limit=N" for fear and greed,
// "{base}/altseason/?limit=N" for alt season; `base` without a trailing slash.
std::string index_url(IndexKind kind, std::string_view base, int days);

// {"data":[{"value":"..","timestamp":".."}, ...]}; values and times as text or numbers. Points
// outside 0 to 100 or without a time are skipped; an answer without any is refused.
std::expected<std::vector<IndexPoint>, std::string> parse_index_answer(std::string_view body);

// Asks the source over HTTP(S) with certificates checked, bounded in time and size.
std::expected<IndexSeries, std::string> fetch_index(const std::string& url,
                                                    const std::string& ca_file);

// Readings by address, kept for kIndexKept. Used from the engine's one thread only.
class IndexCache {
  public:
    const IndexSeries* find(const std::string& url,
                            std::chrono::steady_clock::time_point now) const;
    void store(const std::string& url, IndexSeries series,
               std::chrono::steady_clock::time_point now);

  private:
    struct Entry {
        IndexSeries series;
        std::chrono::steady_clock::time_point at;
    };
    std::map<std::string, Entry> entries_;
};

}  // namespace brevant::engine::portfolio
