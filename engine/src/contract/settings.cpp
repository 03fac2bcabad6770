/*
 * Turns the environment and the command line into one EngineSettings value, or into a message
 * saying what was wrong. The environment is read first and the options after it, so --web-root
 * replaces the folder taken from the environment, and a repeated option keeps its last value. The
 * first bad number or option ends the load, and the caller gets no partial settings.
 */
#include "contract/settings.hpp"

#include <charconv>

namespace brevant::engine {

namespace {

template <typename T>
std::optional<T> parse_number(std::string_view text) {
    T value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The number must take up the whole text: "500" passes, "500ms" and an empty text do not.
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

constexpr std::string_view kUsage = "usage: Brevant [--web-root DIR] [--vault PATH]";

}  // namespace

std::filesystem::path EngineSettings::web_vault() const {
    // vault_dir() is the parent of this path, so --vault also moves the folder where vault files
    // are listed and created.
    if (vault) return *vault;
    return data_dir / "vaults" / "brevant.sqlite";
}

std::expected<EngineSettings, std::string> load_settings(
    std::span<const std::string_view> args, const EnvLookup& env,
    const std::filesystem::path& default_web_root) {
    EngineSettings s;
    // A variable that is set but empty counts as unset and falls back to the default.
    auto non_empty = [&](std::string_view name) -> std::optional<std::string> {
        auto v = env(name);
        if (v && v->empty()) return std::nullopt;
        return v;
    };
    s.data_dir = non_empty(contract::kEnvDataDir)
                     .transform([](auto v) { return std::filesystem::path(v); })
                     .value_or(contract::default_data_dir(env));
    s.resource_dir = non_empty(contract::kEnvResourceDir).value_or("");
    s.environment = non_empty(contract::kEnvEnvironment)
                        .value_or(std::string(contract::kProductionEnvironment));
    s.web_root = non_empty("BREVANT_WEB_ROOT")
                     .transform([](auto v) { return std::filesystem::path(v); })
                     .value_or(default_web_root);
    if (auto pid = non_empty(contract::kEnvParentPid)) {
        auto parsed = parse_number<pid_t>(*pid);
        if (!parsed || *parsed <= 0)
            return std::unexpected("BREVANT_PARENT_PID is not a process id: " + *pid);
        s.parent_pid = *parsed;
    }
    if (auto ms = non_empty("BREVANT_HUB_HEARTBEAT_MS")) {
        auto parsed = parse_number<long>(*ms);
        if (!parsed || *parsed <= 0)
            return std::unexpected("BREVANT_HUB_HEARTBEAT_MS is not a positive number: " + *ms);
        s.hub_heartbeat = std::chrono::milliseconds(*parsed);
    }
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        const auto eq = arg.find('=');
        // Without '=' the find gives npos, and substr then returns the whole argument as the name.
        const std::string_view name = arg.substr(0, eq);
        if (name != "--web-root" && name != "--vault")
            return std::unexpected("Unknown option: " + std::string(arg) + " (" +
                                   std::string(kUsage) + ")");
        std::string value;
        if (eq != std::string_view::npos) {
            // Only the first '=' splits, so --vault=/a/b=c.sqlite keeps "/a/b=c.sqlite" as its
            // value.
            value = std::string(arg.substr(eq + 1));
        } else {
            if (i + 1 == args.size())
                return std::unexpected(std::string(name) +
                                       (name == "--vault" ? " needs a file" : " needs a folder"));
            // Stepping i here consumes the value, so the loop does not read it as an option.
            // Whatever comes next is taken, even if it starts with dashes.
            value = std::string(args[++i]);
        }
        if (value.empty()) return std::unexpected(std::string(name) + " needs a value");
        if (name == "--web-root") {
            s.web_root = std::filesystem::path(value);
        } else {
            // Made absolute now: the vault store only takes full paths.
            s.vault = std::filesystem::absolute(std::filesystem::path(value)).lexically_normal();
        }
    }
    return s;
}

}  // namespace brevant::engine
