#pragma once
// What binds the host and the engine: where the engine listens, how it is started, what it says
// on its standard output while starting, how it ends, and which origins the web UI has. Both
// programs include this one definition so they cannot drift apart.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace brevant::contract {

// ---- Where the engine listens ----
inline constexpr std::uint16_t kEnginePort = 2020;
inline constexpr std::string_view kEngineAddress = "127.0.0.1";
inline constexpr std::string_view kEngineHealthPath = "/api/health";
// The Host header values the engine accepts (its own loopback names).
inline constexpr std::array<std::string_view, 2> kEngineHostNames = {"127.0.0.1:2020",
                                                                     "localhost:2020"};

// ---- Origins of the web UI ----
// The custom scheme that serves the embedded UI inside the host, and its origin.
inline constexpr std::string_view kAssetScheme = "brevant";
inline constexpr std::string_view kAssetOrigin = "brevant://app";
// The engine's own origins, used when it serves the UI to a browser.
inline constexpr std::array<std::string_view, 2> kEngineOrigins = {"http://127.0.0.1:2020",
                                                                   "http://localhost:2020"};
// The web development server.
inline constexpr std::string_view kDevServerOrigin = "http://localhost:4200";

// ---- How the host starts the engine ----
inline constexpr std::string_view kEnvEnvironment = "ASPNETCORE_ENVIRONMENT";
inline constexpr std::string_view kEnvDataDir = "BREVANT_DATA_DIR";
inline constexpr std::string_view kEnvResourceDir = "BREVANT_RESOURCE_DIR";
inline constexpr std::string_view kEnvParentPid = "BREVANT_PARENT_PID";
// The environment name the host gives; the engine alone defaults to production.
inline constexpr std::string_view kDesktopEnvironment = "Desktop";
inline constexpr std::string_view kProductionEnvironment = "Production";

// ---- How the engine ends ----
inline constexpr int kExitPortTaken = 10;
inline constexpr int kExitMigrationFailed = 11;

// ---- The data folder ----
// The host data folder: the engine's data and sidecar.lock. `lookup` reads an environment
// variable (nullopt when unset). An XDG base counts only when absolute; without any home the
// folder is relative to the working directory.
inline constexpr std::string_view kProductFolder = "Brevant";

template <typename Lookup>
std::filesystem::path default_data_dir(const Lookup& lookup) {
    namespace fs = std::filesystem;
    const std::optional<std::string> xdg = lookup("XDG_DATA_HOME");
    if (xdg && !xdg->empty() && fs::path(*xdg).is_absolute())
        return fs::path(*xdg) / kProductFolder;
    const std::optional<std::string> home = lookup("HOME");
    if (home && !home->empty()) return fs::path(*home) / ".local" / "share" / kProductFolder;
    return fs::path(".") / kProductFolder;
}

// ---- The start-up lines on the engine's standard output ----
inline constexpr std::string_view kReadyLine = "BREVANT_READY";
inline constexpr std::string_view kPhasePrefix = "BREVANT_PHASE ";
inline constexpr std::string_view kListeningPrefix = "BREVANT_LISTENING";
// Every start-up line starts with this; other output is only logged.
inline constexpr std::string_view kLinePrefix = "BREVANT_";

inline std::string phase_line(std::string_view name) {
    return std::string(kPhasePrefix) + std::string(name);
}
inline std::string listening_line(std::uint16_t port) {
    return std::string(kListeningPrefix) + " port=" + std::to_string(port);
}

struct ReadyLine {
    bool operator==(const ReadyLine&) const = default;
};
struct PhaseLine {
    std::string name;
    bool operator==(const PhaseLine&) const = default;
};
struct ListeningLine {
    std::uint16_t port = 0;
    bool operator==(const ListeningLine&) const = default;
};
using StartupLine = std::variant<ReadyLine, PhaseLine, ListeningLine>;

namespace detail {

inline bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// Decodes the code point starting at `i` of valid UTF-8; returns its length.
inline std::size_t decode_at(std::string_view s, std::size_t i, char32_t& out) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    if (i + len > s.size()) len = 1;
    char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    for (std::size_t k = 1; k < len; ++k)
        c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out = c;
    return len;
}

// Digits only with an optional leading "+", at most 65535.
inline std::optional<std::uint16_t> parse_port(std::string_view digits) {
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    unsigned value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
        if (value > 65535) return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

}  // namespace detail

// Leading and trailing Unicode white space removed (the text is valid UTF-8).
inline std::string_view trim_unicode(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        char32_t c = 0;
        const std::size_t len = detail::decode_at(text, begin, c);
        if (!detail::is_unicode_space(c)) break;
        begin += len;
    }
    std::size_t end = text.size();
    while (end > begin) {
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        char32_t c = 0;
        detail::decode_at(text, start, c);
        if (!detail::is_unicode_space(c)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

// "BREVANT_READY", "BREVANT_PHASE <name>" or "BREVANT_LISTENING port=<n>" after trimming; nullopt
// for anything else, including start-up lines that break their form.
[[nodiscard]] inline std::optional<StartupLine> parse_startup_line(std::string_view line) {
    const std::string_view t = trim_unicode(line);
    if (t == kReadyLine) return ReadyLine{};
    if (t.size() <= kReadyLine.size()) return std::nullopt;
    if (t.starts_with(kPhasePrefix)) {
        const std::string_view name = trim_unicode(t.substr(kPhasePrefix.size()));
        if (name.empty()) return std::nullopt;
        return PhaseLine{std::string(name)};
    }
    if (t.starts_with(kListeningPrefix)) {
        std::string_view rest = trim_unicode(t.substr(kListeningPrefix.size()));
        if (!rest.starts_with("port=")) return std::nullopt;
        rest.remove_prefix(5);
        if (auto port = detail::parse_port(rest)) return ListeningLine{*port};
    }
    return std::nullopt;
}

}  // namespace brevant::contract
