/*
 * Registers two GET routes that need a token: one lists the logs, the other returns the last lines
 * of one of them. Both build the list anew for each request, so it follows the files on disk and
 * the settings of the open vault. The content route matches the requested name against that list
 * and passes the entry's path to tail_lines. The live UI log is listed without a path and refused
 * by the content route.
 */
#include "logs/logs_endpoints.hpp"

#include <fmt/format.h>

#include <boost/json.hpp>
#include <cstdlib>

#include "entities/request_support.hpp"
#include "logs/log_tail.hpp"
#include "settings/settings_schema.hpp"
#include "settings/settings_store.hpp"

namespace brevant::engine::logs {

namespace json = boost::json;
using boost::asio::awaitable;
using server::Access;
using server::Request;
using server::Response;
using server::http::status;
using server::http::verb;

namespace {

constexpr std::size_t kDefaultLines = 500;
constexpr std::size_t kMaxLines = 20000;
constexpr std::string_view kLiveName = "ui";

struct LogEntry {
    std::string name;
    std::string title;
    std::string type;
    std::filesystem::path path;  // empty for the live stream
};

// Where the desktop host writes its log unless the settings say otherwise.
std::filesystem::path default_host_log() {
    std::filesystem::path state;
    if (const char* x = std::getenv("XDG_STATE_HOME"); x && *x)
        state = x;
    else if (const char* home = std::getenv("HOME"); home && *home)
        state = std::filesystem::path(home) / ".local" / "state";
    // An empty state folder is returned as it is, since appending to it would give a path relative
    // to the working directory. With only HOME set to /home/u, the result is
    // /home/u/.local/state/com.brevant.desktop/logs/Brevant.log.
    return state.empty() ? state : state / "com.brevant.desktop" / "logs" / "Brevant.log";
}

std::vector<LogEntry> log_entries(Services& s) {
    const auto engine_log = s.settings.data_dir / "logs" / "engine.log";
    // These two entries are listed unconditionally, even when engine.log does not exist; those
    // added below need a regular file.
    std::vector<LogEntry> out{{std::string(kLiveName), "UI", "ui", {}},
                              {"engine", "Engine", "server", engine_log}};
    std::error_code ec;
    // The logger's rotation gives the older file this suffix, so the two have to match.
    const auto previous = std::filesystem::path(engine_log.string() + ".1");
    if (std::filesystem::is_regular_file(previous, ec))
        out.push_back({"engine-previous", "Engine (previous)", "server", previous});
    std::filesystem::path host;
    // The setting can only be read from an open vault, and an empty value counts as unset. A
    // configured path that is not a regular file does not fall back to the default; the host entry
    // is then left out.
    if (auto* open = s.vaults.current())
        if (auto v = settings::effective_value(open->db, settings::kHostLogKey); v && !v->empty())
            host = *v;
    if (host.empty()) host = default_host_log();
    if (!host.empty() && std::filesystem::is_regular_file(host, ec))
        out.push_back({"host", "Desktop host", "system", host});
    return out;
}

}  // namespace

std::expected<void, std::string> register_logs_endpoints(server::Router& router, Services& s) {
    // The handlers keep a reference to the services, which must outlive the router's use of them.
    // If this registration fails, its error is returned and the second route is not added.
    if (auto r = router.add(verb::get, "/api/wallets/LogList", Access::Token,
                            [&s](Request&) -> awaitable<Response> {
                                json::array out;
                                for (const auto& e : log_entries(s))
                                    out.push_back(json::object{
                                        {"Name", e.name},
                                        {"TabTitle", e.title},
                                        {"LogType", e.type},
                                        {"Path", e.path.string()},
                                        {"DataSource", e.path.empty() ? "hub" : "file"},
                                        {"Retired", false}});
                                co_return server::json_response(out);
                            });
        !r)
        return r;
    return router.add(
        verb::get, "/api/wallets/GetLogContent", Access::Token,
        [&s](Request& req) -> awaitable<Response> {
            const auto name = req.query.find("logName");
            if (name == req.query.end() || name->second.empty())
                co_return server::problem(status::bad_request, "Name the log with logName.");
            std::size_t lines = kDefaultLines;
            if (req.query.contains("size")) {
                auto n = entities::path_number(req, "size");
                if (!n) co_return n.error();
                // Testing for less than 1 first keeps a negative number from becoming a huge
                // unsigned one in the cast. 20000 is accepted, 20001 refused.
                if (*n < 1 || static_cast<std::size_t>(*n) > kMaxLines)
                    co_return server::problem(
                        status::bad_request,
                        fmt::format("size must be between 1 and {} lines.", kMaxLines));
                lines = static_cast<std::size_t>(*n);
            }
            // Only names from the list reach the file system, never a path from the request.
            for (const auto& e : log_entries(s)) {
                if (e.name != name->second) continue;
                // This must come before the existence check, which would answer an empty path with
                // empty text, as if the UI log had no lines.
                if (e.path.empty())
                    co_return server::problem(
                        status::bad_request,
                        "The UI log is a live stream; it is read through the hub.");
                std::error_code ec;
                // A listed log may have no file, as with engine.log when it could not be opened;
                // that gives empty text instead of an error.
                if (!std::filesystem::exists(e.path, ec)) co_return server::text_response("");
                // The default byte limit of tail_lines applies as well, so very long lines can
                // bring back fewer than the requested number.
                auto text = tail_lines(e.path, lines);
                if (!text) co_return server::problem(status::internal_server_error, text.error());
                auto answer = server::text_response(std::move(*text));
                answer.content_type = "text/plain; charset=utf-8";
                co_return answer;
            }
            // Also reached for "engine-previous" before a first rotation and for "host" when no
            // host log is found, because neither is in the list then.
            co_return server::problem(status::not_found,
                                      fmt::format("There is no log named {}.", name->second));
        });
}

}  // namespace brevant::engine::logs
