#pragma once
// The host's side of the engine host interface: real processes, the loopback health probe, the
// port reclaim and lock file, and the events to the web UI.
#include <boost/asio/any_io_executor.hpp>
#include <filesystem>

#include "bridge/events.hpp"
#include "engine_link/health.hpp"
#include "supervisor/engine_host.hpp"

namespace brevant {

// Test builds point these elsewhere; the defaults are the product's.
struct EngineHostOptions {
    std::filesystem::path program;   // empty: Brevant beside the host executable
    std::filesystem::path data_dir;  // empty: the host data folder
    HealthEndpoint health;
};

class LinkedEngineHost : public EngineHost {
  public:
    LinkedEngineHost(EventSink& events, boost::asio::any_io_executor io,
                     EngineHostOptions options = {});

    std::expected<EngineCommand, std::string> build_engine_command() override;
    std::optional<std::string> reclaim_port() override;
    std::optional<std::string> describe_port_holders() override;
    boost::asio::awaitable<bool> probe_health() override;
    void publish_status(const EngineStatus& status) override;
    void announce_readiness(bool ready) override;
    void announce_termination(std::optional<int> exit_code) override;
    void write_lock(std::uint32_t pid) override;
    void clear_lock() override;
    [[nodiscard]] std::expected<std::unique_ptr<EngineProcess>, std::string> spawn(
        const EngineCommand& command, EngineOutput output) override;

  private:
    EventSink& events_;
    boost::asio::any_io_executor io_;
    EngineHostOptions options_;
};

}  // namespace brevant
