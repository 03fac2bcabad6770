/*
 * Runs jobs by their schedules and keeps their state in the open vault. A clock coroutine ticks
 * about once a second, loads the stored state when the vault's generation has changed, launches
 * jobs that are due and plans their next time. The jobs and the commands from outside work on the
 * same Job records: launch marks one as running, run awaits its action and clears the mark, and
 * plan computes its next time. Schedules are wall-clock times in the vault's zone, while stored
 * and compared times are UTC.
 */
#include "jobs/scheduler.hpp"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/json.hpp>

#include "jobs/zone_clock.hpp"
#include "log/log.hpp"
#include "settings/settings_schema.hpp"
#include "settings/settings_store.hpp"

namespace brevant::engine::jobs {

namespace asio = boost::asio;
namespace json = boost::json;

namespace {

constexpr std::chrono::seconds kTick{1};
// Lines kept per job in the vault; older ones are dropped as new ones come.
constexpr int kLogLinesKept = 500;
// Lines of the job's log shown with the job.
constexpr int kLogLinesShown = 40;

std::string iso_utc(std::time_t t) {
    return fmt::format("{:%Y-%m-%dT%H:%M:%SZ}", fmt::gmtime(t));
}

// Reads the first 19 characters and ignores what follows, such as the Z. An empty text, which
// persist writes for a job that has not run, gives nullopt.
std::optional<std::time_t> parse_iso_utc(const std::string& s) {
    std::tm tm{};
    if (s.size() < 19 || !strptime(s.c_str(), "%Y-%m-%dT%H:%M:%S", &tm)) return std::nullopt;
    return timegm(&tm);
}

json::value date_or_null(const std::optional<std::time_t>& t) {
    return t ? json::value(iso_utc(*t)) : json::value(nullptr);
}

bool same(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

Scheduler::Scheduler(Services& services, std::vector<JobDefinition> jobs) : services_(services) {
    for (auto& def : jobs) {
        auto job = std::make_unique<Job>();
        job->schedule = def.schedule;
        // Parsed before def is moved from in the next line. A schedule that does not parse leaves
        // parsed empty, and plan then sets no next time.
        if (auto p = parse_cron(def.schedule)) job->parsed = *p;
        job->def = std::move(def);
        jobs_.push_back(std::move(job));
    }
}

void Scheduler::start() {
    // The clock has no end of its own, so a second call would put two clocks on the same jobs.
    asio::co_spawn(services_.io, clock(), [](std::exception_ptr e) {
        if (e) log::error("[Jobs] The scheduler stopped unexpectedly");
    });
}

std::expected<Scheduler::Job*, JobError> Scheduler::find(std::string_view group,
                                                         std::string_view name) {
    // Commands may arrive before the clock has noticed a new vault; loading first makes them act
    // on its stored schedules, not on those of the last one.
    sync_with_vault();
    for (auto& j : jobs_)
        if (same(j->def.group, group) && same(j->def.name, name)) return j.get();
    return std::unexpected(
        JobError{JobError::Kind::NotFound, fmt::format("There is no job {}:{}.", group, name)});
}

// Loads schedules and switches when another vault was opened; false while none is open.
bool Scheduler::sync_with_vault() {
    auto* open = services_.vaults.current();
    if (!open) {
        loaded_generation_.reset();
        return false;
    }
    if (loaded_generation_ == services_.vaults.generation()) return true;
    loaded_generation_ = services_.vaults.generation();
    const auto now = std::time(nullptr);
    for (auto& job : jobs_) {
        // Back to the defaults first, so nothing of the previous vault carries over. running is
        // left alone, since a run begun under that vault may still be under way.
        job->schedule = job->def.schedule;
        job->disabled = false;
        job->prev.reset();
        auto stmt = open->db.prepare(
            "SELECT Schedule, Disabled, PrevDate FROM job WHERE Grp = ?1 AND Name = ?2");
        if (stmt && stmt->bind({job->def.group, job->def.name}) && stmt->step().value_or(false)) {
            job->schedule = stmt->column_text(0);
            job->disabled = stmt->column_int(1) != 0;
            job->prev = parse_iso_utc(stmt->column_text(2));
        } else {
            persist(*job);
        }
        auto parsed = parse_cron(job->schedule);
        job->parsed = parsed ? std::optional<CronSchedule>(*parsed) : std::nullopt;
        plan(*job, now);
    }
    return true;
}

// Plans from now and not from the last run, so firings missed while no vault was open are not made
// up: with a daily 03:00 and a vault opened at 09:00, the next run is tomorrow at 03:00.
void Scheduler::plan(Job& job, std::time_t now) {
    job.next.reset();
    if (job.disabled || !job.parsed || !services_.vaults.current()) return;
    const ZoneClock zone = ZoneClock::for_vault(services_.vaults.current()->db);
    auto after = zone.to_civil(now);
    for (int tries = 0; tries < 3; ++tries) {
        auto civil = next_fire(*job.parsed, after);
        if (!civil) return;
        const auto at = zone.to_utc(*civil);
        // A wall-clock time skipped by a clock change can map before now: look further on.
        if (at > now) {
            job.next = at;
            return;
        }
        // Searching on from the rejected time leads to a later match; from the old value next_fire
        // would return the same one again.
        after = *civil;
    }
}

// The upsert relies on (Grp, Name) being unique in the job table. A failed write is only logged,
// and the state in memory stays in force until a vault is loaded again.
void Scheduler::persist(const Job& job) {
    auto* open = services_.vaults.current();
    if (!open) return;
    if (auto r = open->db.run(
            "INSERT INTO job (Grp, Name, Schedule, Disabled, PrevDate) VALUES (?1, ?2, ?3, ?4, ?5) "
            "ON CONFLICT (Grp, Name) DO UPDATE SET Schedule = excluded.Schedule, Disabled = "
            "excluded.Disabled, PrevDate = excluded.PrevDate",
            {job.def.group, job.def.name, job.schedule, std::int64_t{job.disabled ? 1 : 0},
             job.prev ? iso_utc(*job.prev) : std::string()});
        !r)
        log::warn("[Jobs] The schedule of {}:{} could not be stored: {}", job.def.group,
                  job.def.name, r.error());
}

void Scheduler::write_log(const Job& job, std::string_view line) {
    log::info("[Jobs] {}:{}: {}", job.def.group, job.def.name, line);
    auto* open = services_.vaults.current();
    if (!open) return;
    // After the insert, OFFSET 500 finds the 501st newest line, and it goes together with those
    // older than it. With 500 lines or fewer the subquery is NULL, the comparison is not true and
    // nothing is deleted.
    auto& db = open->db;
    (void)db.run("INSERT INTO job_log (Grp, Name, At, Line) VALUES (?1, ?2, ?3, ?4)",
                 {job.def.group, job.def.name, iso_utc(std::time(nullptr)), std::string(line)});
    (void)db.run(
        "DELETE FROM job_log WHERE Grp = ?1 AND Name = ?2 AND Id <= (SELECT Id FROM job_log "
        "WHERE Grp = ?1 AND Name = ?2 ORDER BY Id DESC LIMIT 1 OFFSET ?3)",
        {job.def.group, job.def.name, std::int64_t{kLogLinesKept}});
}

std::string Scheduler::last_log(const Job& job) {
    auto* open = services_.vaults.current();
    if (!open) return {};
    // The inner query picks the newest lines, and the outer one puts them back in the order they
    // were written.
    auto stmt = open->db.prepare(
        "SELECT At, Line FROM (SELECT Id, At, Line FROM job_log WHERE Grp = ?1 AND Name = ?2 "
        "ORDER BY Id DESC LIMIT ?3) ORDER BY Id");
    if (!stmt || !stmt->bind({job.def.group, job.def.name, std::int64_t{kLogLinesShown}}))
        return {};
    std::string out;
    while (stmt->step().value_or(false))
        out += fmt::format("{}[{}] {}", out.empty() ? "" : "\n", stmt->column_text(0),
                           stmt->column_text(1));
    return out;
}

// running is set before the coroutine is spawned, so a further request or tick already sees the
// job as busy. The stop flag is cleared, or a stop from an earlier run would end this one too.
// prev records the start of the run, not its end.
void Scheduler::launch(Job& job, bool on_request) {
    job.running = true;
    job.stop->store(false);
    job.prev = std::time(nullptr);
    persist(job);
    write_log(job, on_request ? "Started on request" : "Started on schedule");
    asio::co_spawn(services_.io, run(job, services_.vaults.generation()),
                   [name = job.def.name](std::exception_ptr e) {
                       if (e) log::error("[Jobs] {} ended with an error", name);
                   });
}

asio::awaitable<void> Scheduler::run(Job& job, std::uint64_t generation) {
    JobContext context(
        services_,
        [this, &job, generation](std::string_view line) {
            // Lines of a run whose vault was closed meanwhile go only to the engine log.
            if (services_.vaults.generation() == generation)
                write_log(job, line);
            else
                log::info("[Jobs] {}:{}: {}", job.def.group, job.def.name, line);
        },
        job.stop);
    JobOutcome outcome = std::unexpected(std::string("The job ended unexpectedly."));
    try {
        outcome = co_await job.def.action(context);
    } catch (const std::exception& e) {
        outcome = std::unexpected(std::string(e.what()));
    }
    // A stop request counts only if the job did not succeed; one that finished anyway logs its
    // normal result.
    if (job.stop->load() && !outcome)
        context.log("Stopped on request");
    else if (outcome)
        context.log(*outcome);
    else
        context.log("Failed: " + outcome.error());
    job.running = false;
    // Under another vault this run's end must not touch the plan, which sync_with_vault makes from
    // that vault's stored schedule.
    if (services_.vaults.generation() == generation) plan(job, std::time(nullptr));
}

asio::awaitable<void> Scheduler::clock() {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    for (;;) {
        if (sync_with_vault()) {
            const auto now = std::time(nullptr);
            // A changed time zone moves every next run.
            auto zone =
                settings::effective_value(services_.vaults.current()->db, settings::kTimeZoneKey);
            if (zone && *zone != zone_) {
                zone_ = *zone;
                for (auto& job : jobs_) plan(*job, now);
            }
            for (auto& job : jobs_) {
                // Due means at or before now, not exactly now, so a firing is not lost when a tick
                // comes late.
                if (!job->next || *job->next > now) continue;
                if (job->running) {
                    // Still busy from the last firing: skip this one, keep the schedule.
                    plan(*job, now);
                    continue;
                }
                launch(*job, false);
                // Moves next past now; otherwise the same firing would still be due at the next
                // tick.
                plan(*job, now);
            }
        }
        timer.expires_after(kTick);
        co_await timer.async_wait(asio::use_awaitable);
    }
}

json::array Scheduler::list() {
    sync_with_vault();
    json::array out;
    for (auto& j : jobs_)
        out.push_back(json::object{{"Group", j->def.group},
                                   {"Name", j->def.name},
                                   {"Description", j->def.description},
                                   {"Schedule", j->schedule},
                                   {"PrevDate", date_or_null(j->prev)},
                                   {"NextDate", date_or_null(j->next)},
                                   {"Disabled", j->disabled},
                                   {"IsRunning", j->running},
                                   {"Log", last_log(*j)}});
    return out;
}

// Reads only the flags in memory, so it also names runs that began under a vault closed since.
json::array Scheduler::running() {
    json::array out;
    for (auto& j : jobs_)
        if (j->running) out.push_back(json::object{{"Group", j->def.group}, {"Name", j->def.name}});
    return out;
}

std::expected<void, JobError> Scheduler::run_now(std::string_view group, std::string_view name) {
    auto job = find(group, name);
    if (!job) return std::unexpected(job.error());
    // find succeeds without a vault, so this needs its own test. disabled is not asked: a job that
    // is switched off can still be started by hand.
    if (!services_.vaults.current())
        return std::unexpected(JobError{JobError::Kind::Conflict, "No vault is open."});
    if ((*job)->running)
        return std::unexpected(JobError{
            JobError::Kind::Conflict,
            fmt::format("Job {}:{} is already running.", (*job)->def.group, (*job)->def.name)});
    launch(**job, true);
    return {};
}

// Stopping is cooperative: the flag is shared with the run's JobContext, and running stays true
// until the action returns.
std::expected<void, JobError> Scheduler::stop(std::string_view group, std::string_view name) {
    auto job = find(group, name);
    if (!job) return std::unexpected(job.error());
    if (!(*job)->running)
        return std::unexpected(JobError{
            JobError::Kind::Conflict,
            fmt::format("Job {}:{} is not running.", (*job)->def.group, (*job)->def.name)});
    (*job)->stop->store(true);
    write_log(**job, "Stop requested");
    return {};
}

std::expected<void, JobError> Scheduler::set_disabled(std::string_view group, std::string_view name,
                                                      bool disabled) {
    auto job = find(group, name);
    if (!job) return std::unexpected(job.error());
    (*job)->disabled = disabled;
    // For a disabled job plan just clears next. A run already under way is not stopped. Without an
    // open vault the change stays in memory and is replaced when a vault is loaded.
    plan(**job, std::time(nullptr));
    persist(**job);
    return {};
}

std::expected<void, JobError> Scheduler::set_schedule(std::string_view group, std::string_view name,
                                                      std::string_view schedule) {
    auto job = find(group, name);
    if (!job) return std::unexpected(job.error());
    // Parsed before the job is touched, so a bad schedule leaves the old one in force and its
    // error sentence goes back to the caller.
    auto parsed = parse_cron(schedule);
    if (!parsed) return std::unexpected(JobError{JobError::Kind::BadRequest, parsed.error()});
    (*job)->schedule = std::string(schedule);
    (*job)->parsed = *parsed;
    plan(**job, std::time(nullptr));
    persist(**job);
    return {};
}

}  // namespace brevant::engine::jobs
