#pragma once
// The Signal Mirror as this engine holds it: whether the settings turn it on, the timeframes they
// allow, and whether a passphrase has loaded the float's keys since the engine started. No key
// and no passphrase is kept here, only the fact that one was given for a vault.
#include <boost/json/object.hpp>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevant::engine::float_wallet {

inline constexpr std::string_view kMirrorEnabledKey = "FloatWallet.SignalMirror";
inline constexpr std::string_view kMirrorTimeframesKey = "FloatWallet.SignalMirrorTimeframes";

class MirrorSession {
  public:
    // A withdrawal or swap opened the seed of this vault's float with its passphrase.
    void keys_loaded(const std::filesystem::path& vault);
    // True until that happened for `vault` in this run of the engine.
    bool locked_for(const std::filesystem::path& vault) const;

  private:
    mutable std::mutex mutex_;
    std::optional<std::filesystem::path> loaded_for_;
};

// The timeframes a setting names, in the mirror's own order (H1, H4, D1), each once; anything
// else in the text is ignored.
std::vector<std::string> mirror_timeframes(std::string_view text);

struct MirrorView {
    bool setting_on = false;
    std::vector<std::string> timeframes;
    bool float_exists = false;
    bool locked = true;
};

// The answer of GET /api/float/mirror. It mirrors only with a float and at least one timeframe;
// no asset is listed since this engine has mirrored nothing.
boost::json::object mirror_answer(const MirrorView& view);

}  // namespace brevant::engine::float_wallet
