/*
 * Remembers for which vault a passphrase last loaded the keys, and turns the mirror's settings
 * into its JSON answer. MirrorSession guards its one path with a mutex. The two free functions
 * hold no state: mirror_timeframes cleans the setting's text, and mirror_answer combines the
 * result with the other flags of a MirrorView.
 */
#include "float/mirror.hpp"

#include <algorithm>
#include <array>
#include <boost/json/array.hpp>

namespace brevant::engine::float_wallet {

namespace json = boost::json;

namespace {
constexpr std::array<std::string_view, 3> kTimeframes = {"H1", "H4", "D1"};
}

void MirrorSession::keys_loaded(const std::filesystem::path& vault) {
    std::lock_guard lock(mutex_);
    // One path is kept, so loading a second vault's keys makes the first count as locked again.
    loaded_for_ = vault;
}

bool MirrorSession::locked_for(const std::filesystem::path& vault) const {
    std::lock_guard lock(mutex_);
    return !loaded_for_ || *loaded_for_ != vault;
}

std::vector<std::string> mirror_timeframes(std::string_view text) {
    std::vector<std::string_view> named;
    while (!text.empty()) {
        const auto comma = text.find(',');
        auto part = text.substr(0, comma);
        while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
        while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
        named.push_back(part);
        text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
    }
    std::vector<std::string> out;
    // Walking the fixed list rather than the typed one gives order and uniqueness: "D1, H1,H1"
    // becomes H1, D1.
    for (auto tf : kTimeframes)
        if (std::find(named.begin(), named.end(), tf) != named.end()) out.emplace_back(tf);
    return out;
}

json::object mirror_answer(const MirrorView& view) {
    json::array timeframes;
    for (const auto& tf : view.timeframes) timeframes.emplace_back(tf);
    const bool effective = view.setting_on && view.float_exists && !view.timeframes.empty();
    return json::object{{"EffectiveEnabled", effective},
                        {"AllowedTimeframes", std::move(timeframes)},
                        {"Locked", view.locked},
                        {"Assets", json::array{}}};
}

}  // namespace brevant::engine::float_wallet
