#pragma once
// The engine's job scheduler: jobs with six-field schedules, run on the engine's I/O thread when
// due or on request, stoppable, each with its log. Schedules and switches live in the open vault;
// without a vault nothing runs.
#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <boost/json/array.hpp>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "contract/services.hpp"
#include "jobs/cron.hpp"

namespace brevant::engine::jobs {

// What a running job may do: write to its log and see whether it was asked to stop.
class JobContext {
  public:
    JobContext(Services& services, std::function<void(std::string_view)> log,
               std::shared_ptr<std::atomic<bool>> stop)
        : services(services), log_(std::move(log)), stop_(std::move(stop)) {}
    Services& services;
    void log(std::string_view line) const { log_(line); }
    bool stop_requested() const { return stop_->load(); }

  private:
    std::function<void(std::string_view)> log_;
    std::shared_ptr<std::atomic<bool>> stop_;
};

// The sentence a finished run ends its log with, or why it failed.
using JobOutcome = std::expected<std::string, std::string>;
using JobAction = std::function<boost::asio::awaitable<JobOutcome>(JobContext&)>;

struct JobDefinition {
    std::string group;
    std::string name;
    std::string schedule;  // the default
    std::string description;
    JobAction action;
};

struct JobError {
    enum class Kind { NotFound, Conflict, BadRequest };
    Kind kind;
    std::string message;
};

class Scheduler {
  public:
    Scheduler(Services& services, std::vector<JobDefinition> jobs);

    // Starts the clock that fires due jobs.
    void start();

    boost::json::array list();
    boost::json::array running();
    std::expected<void, JobError> run_now(std::string_view group, std::string_view name);
    std::expected<void, JobError> stop(std::string_view group, std::string_view name);
    std::expected<void, JobError> set_disabled(std::string_view group, std::string_view name,
                                               bool disabled);
    std::expected<void, JobError> set_schedule(std::string_view group, std::string_view name,
                                               std::string_view schedule);

  private:
    struct Job {
        JobDefinition def;
        std::string schedule;
        std::optional<CronSchedule> parsed;
        bool disabled = false;
        std::optional<std::time_t> prev;
        std::optional<std::time_t> next;
        bool running = false;
        std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
    };

    std::expected<Job*, JobError> find(std::string_view group, std::string_view name);
    bool sync_with_vault();
    void plan(Job& job, std::time_t now);
    void persist(const Job& job);
    void write_log(const Job& job, std::string_view line);
    std::string last_log(const Job& job);
    void launch(Job& job, bool on_request);
    boost::asio::awaitable<void> run(Job& job, std::uint64_t generation);
    boost::asio::awaitable<void> clock();

    Services& services_;
    std::vector<std::unique_ptr<Job>> jobs_;
    std::optional<std::uint64_t> loaded_generation_;
    std::string zone_;  // the time zone setting the next runs were planned in
};

// The engine's own jobs.
std::vector<JobDefinition> engine_jobs();

}  // namespace brevant::engine::jobs
