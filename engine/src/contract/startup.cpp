/*
 * Takes the engine from its arguments to a serving process and back down again. run_engine claims
 * the port, opens a vault, builds the shared parts, registers the endpoints and then runs one I/O
 * loop on the calling thread until something asks it to stop. Handlers refer to locals of
 * run_engine, which stay alive because the loop runs inside that function. Failures on the way up
 * return an exit code, while a run that has served ends the process itself. Protocol lines mark
 * the progress along the way.
 */
#include "contract/startup.hpp"

#include <sodium.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/json.hpp>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "analytics/analytics_endpoints.hpp"
#include "auth/login_throttle.hpp"
#include "auth/token_endpoints.hpp"
#include "backtest/backtest_endpoints.hpp"
#include "bots/alert_lines.hpp"
#include "bots/bots_endpoints.hpp"
#include "bots/portfolio_runs.hpp"
#include "brain/brain_endpoints.hpp"
#include "config/runtime_config.hpp"
#include "contract/lifetime.hpp"
#include "contract/services.hpp"
#include "contract/settings.hpp"
#include "demo/demo_endpoints.hpp"
#include "engine_build_info.hpp"
#include "entities/adviser_endpoints.hpp"
#include "entities/entity_endpoints.hpp"
#include "events/events_endpoints.hpp"
#include "exchange/exchange_endpoints.hpp"
#include "float/float_endpoints.hpp"
#include "forecast/forecast_endpoints.hpp"
#include "hub/hub.hpp"
#include "jobs/jobs_endpoints.hpp"
#include "log/log.hpp"
#include "logs/logs_endpoints.hpp"
#include "market_scan/market_scan_endpoints.hpp"
#include "portfolio/portfolio_endpoints.hpp"
#include "portfolio/rebalance_endpoints.hpp"
#include "props/props_endpoints.hpp"
#include "server/listener.hpp"
#include "server/router.hpp"
#include "settings/settings_endpoints.hpp"
#include "spending/spending_endpoints.hpp"
#include "statement_import/statement_import_endpoints.hpp"
#include "support/support_endpoints.hpp"
#include "trading/trading_endpoints.hpp"
#include "update/update_endpoints.hpp"
#include "vault/vault_endpoints.hpp"
#include "vault/vault_store.hpp"
#include "wallets/wallets_endpoints.hpp"
#include "web/static_site.hpp"

namespace brevant::engine {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

constexpr int kPoolThreads = 2;

// Also handed to the vault store as the callback of open, so names reported from there come out as
// the same kind of protocol line.
void phase(std::string_view name) {
    log::protocol_line(contract::phase_line(name));
}

std::expected<void, std::string> register_health(server::Router& router) {
    return router.add(
        server::http::verb::get, std::string(contract::kEngineHealthPath), server::Access::Public,
        [](server::Request&) -> asio::awaitable<server::Response> {
            co_return server::json_response(boost::json::object{{"status", "Healthy"}});
        });
}

// Runs the registrations in list order and stops at the first that fails, which leaves the router
// partly filled. run_engine exits in that case, so such a router never serves.
std::expected<void, std::string> register_all(server::Router& router, Services& s) {
    // The plus turns the lambda into a plain function pointer. The braced list needs one common
    // element type, and a lambda beside function pointers would not give it.
    for (auto step : {+[](server::Router&r, Services&) { return register_health(r); },
                      &vault::register_vault_endpoints,
                      &auth::register_token_endpoints,
                      &config::register_config_endpoints,
                      &wallets::register_wallets_endpoints,
                      &update::register_update_endpoints,
                      &entities::register_entity_endpoints,
                      &entities::register_adviser_endpoints,
                      &props::register_props_endpoints,
                      &settings::register_settings_endpoints,
                      &jobs::register_jobs_endpoints,
                      &logs::register_logs_endpoints,
                      &support::register_support_endpoints,
                      &spending::register_spending_endpoints,
                      &forecast::register_forecast_endpoints,
                      &backtest::register_backtest_endpoints,
                      &demo::register_demo_endpoints,
                      &events::register_events_endpoints,
                      &brain::register_brain_endpoints,
                      &statement_import::register_statement_import_endpoints,
                      &exchange::register_exchange_endpoints,
                      &trading::register_trading_endpoints,
                      &float_wallet::register_float_endpoints,
                      &portfolio::register_portfolio_endpoints,
                      &portfolio::register_rebalance_endpoints,
                      &market_scan::register_market_scan_endpoints,
                      &bots::register_bots_endpoints,
                      &bots::register_portfolio_run_endpoints,
                      &bots::register_alert_line_endpoints,
                      &analytics::register_analytics_endpoints})
        if (auto r = step(router, s); !r) return r;
    return {};
}

// Binds 127.0.0.1:2020; the error code tells a taken port from other failures.
boost::system::error_code bind_listener(tcp::acceptor& acceptor) {
    // Each later step runs only while ec is still clear, so the caller gets the error of the first
    // step that failed.
    boost::system::error_code ec;
    const tcp::endpoint endpoint(asio::ip::make_address(kListenAddress), kPort);
    acceptor.open(endpoint.protocol(), ec);
    // Lets a restarted engine bind while the old one's connections linger in TIME_WAIT; a live
    // listener still refuses the bind.
    if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) acceptor.bind(endpoint, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    return ec;
}

// Inside the host: the vault opened last, unless it is secured (its password comes with the UI).
std::expected<void, vault::VaultError> reopen_recent_vault(vault::VaultStore& vaults) {
    const auto recent = vaults.recent();
    if (!recent) return {};
    const auto secured = vault::is_secured_name(*recent);
    if (secured && *secured) {
        log::info("[Vault] The recent vault is secured; it opens when its password is given");
        return {};
    }
    // When the name cannot be classified, nothing is opened and the start goes on as if there were
    // no recent vault.
    if (!secured) return {};
    auto opened = vaults.open(*recent, std::nullopt, phase);
    // A failed migration is not logged here because run_engine logs it as an error and exits.
    // Other failures are only warned about, and the engine goes on without this vault open.
    if (!opened && opened.error().kind != vault::VaultError::Kind::MigrationFailed)
        log::warn("[Vault] The recent vault was not reopened: {}", opened.error().message);
    if (!opened) return std::unexpected(opened.error());
    return {};
}

// Web mode is a server install: it opens its one vault at start, made empty on first start, so a
// browser lands on registration or sign-in.
std::expected<void, vault::VaultError> open_web_vault(vault::VaultStore& vaults,
                                                      const std::filesystem::path& path) {
    std::error_code ec;
    // With an error code this does not throw. A check that fails counts as "not there" and leads
    // to the create branch.
    const bool exists = std::filesystem::exists(path, ec);
    const auto secured = vault::is_secured_name(path);
    // Unlike reopen_recent_vault, a name that cannot be classified does not end the function here;
    // the vault is still created or opened below.
    if (secured && *secured) {
        log::info(
            "[Vault] {} is secured; it opens when its password is given in the vault selector",
            path.filename().string());
        return {};
    }
    // Starts out as success, and only a failed create or open replaces it.
    std::expected<void, vault::VaultError> done;
    if (!exists) {
        std::filesystem::create_directories(path.parent_path(), ec);
        if (auto made = vaults.create(vault::NewVault{.path = path,
                                                      .secured = false,
                                                      .email = std::nullopt,
                                                      .password = std::nullopt,
                                                      .credential_hash = std::nullopt});
            !made)
            done = std::unexpected(made.error());
    } else if (auto opened = vaults.open(path, std::nullopt, phase); !opened) {
        done = std::unexpected(opened.error());
    }
    // The same split as for the recent vault: run_engine reports a failed migration, anything else
    // is warned about here.
    if (!done && done.error().kind != vault::VaultError::Kind::MigrationFailed)
        log::warn("[Vault] {} was not opened: {}", path.string(), done.error().message);
    return done;
}

}  // namespace

int run_engine(std::span<const std::string_view> args) {
    // A reader of our output that went away must not kill us mid-write; stdin tells us to stop.
    std::signal(SIGPIPE, SIG_IGN);
    phase("config");
    if (sodium_init() < 0) {
        log::error("The crypto library could not start");
        return kExitFailure;
    }
    auto loaded = load_settings(
        args,
        [](std::string_view name) -> std::optional<std::string> {
            // A string_view need not end in a zero byte, which getenv requires, so the name is
            // copied into a string first.
            const char* v = std::getenv(std::string(name).c_str());
            return v ? std::optional<std::string>(v) : std::nullopt;
        },
        std::filesystem::path(std::string(build_info::kDefaultWebRoot)));
    if (!loaded) {
        std::cerr << loaded.error() << '\n';
        return kExitUsage;
    }
    const EngineSettings settings = std::move(*loaded);
    // A configured parent pid is what marks a start by the host. The same value starts
    // watch_parent further down. This has to come before anything that could start a process, so
    // that orphans are already handed to the engine.
    adopt_descendants(settings.parent_pid.has_value());
    log::init(settings.data_dir / "logs");
    log::info("Brevant engine {} starting (environment {}, data {})", build_info::kVersion,
              settings.environment, settings.data_dir.string());

    // The hint of 1 says that a single thread runs the loop. Other threads still reach it through
    // post, as the stdin reader does.
    asio::io_context io(1);
    tcp::acceptor acceptor(io);
    // The port is claimed before a vault is opened, so a second engine leaves with kExitPortTaken
    // without touching the vault files. The socket already listens from here on, and early
    // connections wait in its backlog until accept_loop takes them.
    if (auto ec = bind_listener(acceptor)) {
        if (ec == asio::error::address_in_use) {
            log::error("Port {} is already in use", kPort);
            return kExitPortTaken;
        }
        log::error("Could not listen on {}:{}: {}", kListenAddress, kPort, ec.message());
        return kExitFailure;
    }
    log::protocol_line(contract::listening_line(kPort));

    vault::VaultStore vaults(settings.data_dir);
    // Only a failed migration ends the start. After other errors the engine still serves, so a
    // vault can be opened later through the UI.
    if (auto opened = settings.web_mode() ? open_web_vault(vaults, settings.web_vault())
                                          : reopen_recent_vault(vaults);
        !opened && opened.error().kind == vault::VaultError::Kind::MigrationFailed) {
        log::error("[Vault] {}", opened.error().message);
        return kExitMigrationFailed;
    }

    phase("init");
    asio::thread_pool pool(kPoolThreads);
    auth::LoginThrottle throttle;
    hub::Hub hub(settings.hub_heartbeat);
    const web::StaticSite site(settings.web_root);
    // Holds references only, so the objects named here must outlive every handler that uses them.
    // They do, as io.run() returns before this scope ends.
    Services services{io, pool, settings, vaults, throttle, hub, site};
    server::Router router;
    if (auto r = register_all(router, services); !r) {
        log::error("{}", r.error());
        return kExitFailure;
    }
    // The line is copied because the handler runs later, when the reference may no longer be
    // valid. Posting also keeps the hub on the one I/O thread that owns it, whichever thread wrote
    // the line.
    log::set_observer([&io, &hub](const std::string& line) {
        asio::post(io, [&hub, line] { hub.publish_log(line); });
    });

    phase("scheduler");
    int exit_code = kExitOk;
    // Runs on the I/O thread in all three uses: the stdin watcher posts it, and the signal handler
    // and parent watch are run by io. io.stop() lets the current handler finish and makes io.run()
    // return without running those still queued.
    auto stop = [&](std::string_view why) {
        log::info("Stopping: {}", why);
        boost::system::error_code ignored;
        acceptor.close(ignored);
        io.stop();
    };
    watch_stdin(io, [&] { stop("standard input closed"); });
    // Ctrl+C in a terminal (web mode) or a service manager's SIGTERM: the same orderly stop.
    asio::signal_set signals(io, SIGINT, SIGTERM);
    // ec is set when the wait is cancelled rather than ended by a signal, and that must not count
    // as a request to stop.
    signals.async_wait([&](const boost::system::error_code& ec, int) {
        if (!ec) stop("signal received");
    });
    if (settings.parent_pid)
        asio::co_spawn(
            io, watch_parent(*settings.parent_pid, [&] { stop("the parent process is gone"); }),
            asio::detached);
    // The completion handler is there to make an exception from the loop visible; with detached,
    // as used for the parent watch, it would be dropped silently. It only logs, so io keeps
    // running and the stop triggers still work.
    asio::co_spawn(io, server::accept_loop(acceptor, router, services), [](std::exception_ptr e) {
        if (e) log::error("The listener stopped unexpectedly");
    });
    log::info("Serving on http://{}:{}/ (web UI from {})", kListenAddress, kPort,
              settings.web_root.string());
    // The accept loop is only queued at this point. A client that connects on seeing this line
    // waits in the backlog until io.run() starts below.
    log::protocol_line(std::string(contract::kReadyLine));

    io.run();

    // Between two handlers of the one I/O thread no transaction is open, so closing the vault
    // here finishes every write; the unfinished connections are simply dropped with the process.
    log::set_observer({});
    // Comes before end_descendants, whose waits for killed children can block, so the vault does
    // not stay open meanwhile.
    vaults.close();
    if (const std::size_t ended = end_descendants(); ended > 0)
        log::info("Ended {} process(es) the engine had started", ended);
    log::info("Stopped");
    // _Exit does not promise to flush stdio buffers, so the last output has to be pushed out here.
    std::fflush(stdout);
    // Ends the process without running destructors. The detached stdin thread may still be blocked
    // in read with its reference to io, and destroying the pool would wait for a job still in
    // progress.
    std::_Exit(exit_code);
}

}  // namespace brevant::engine
