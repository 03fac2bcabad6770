#pragma once
// The one market scan of the engine: started in the background over the shared exchange
// connector, at most one at a time, its progress and last result kept in memory for the open
// vault (which coins are held belongs to the vault, so another vault starts with none).
// Touched only on the engine's own thread.
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <cstdint>
#include <set>
#include <string>

#include "contract/services.hpp"
#include "exchange/kucoin_connector.hpp"
#include "market_scan/scan_options.hpp"

namespace brevant::engine::market_scan {

inline constexpr std::string_view kSource = "Kucoin";

struct StartReply {
    bool queued = false;
    bool running = false;
    std::string message;
};

// Starts a scan unless one is running.
StartReply start_scan(Services& s, const exchange::ConnectorConfig& config,
                      const ScanOptions& options, std::set<std::string> held);

// The scan as the screen reads it: status, progress, the options' defaults and bounds, the rows.
boost::json::object scan_json(Services& s);

// The model's comments on the last scan's coins: `Base` and `Comment` each.
boost::json::array scan_comments(Services& s);

}  // namespace brevant::engine::market_scan
