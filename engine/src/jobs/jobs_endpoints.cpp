/*
 * Puts the scheduler behind HTTP routes and starts it. The POST routes share one handler: it
 * checks the write right, reads Group and Name from the body, and passes both the scheduler and
 * the parsed request to the command for that route. Commands turn scheduler errors into problem
 * responses through job_problem. The two GET routes return the scheduler's JSON as it is.
 */
#include "jobs/jobs_endpoints.hpp"

#include <fmt/format.h>

#include <boost/json.hpp>
#include <memory>

#include "entities/request_support.hpp"
#include "jobs/scheduler.hpp"

namespace brevant::engine::jobs {

namespace json = boost::json;
using boost::asio::awaitable;
using server::Access;
using server::Request;
using server::Response;
using server::http::status;
using server::http::verb;

namespace {

// BadRequest leaves the switch and shares the final return, so a kind without a case of its own
// would also be answered as a bad request.
Response job_problem(const JobError& e) {
    switch (e.kind) {
        case JobError::Kind::NotFound:
            return server::problem(status::not_found, e.message);
        case JobError::Kind::Conflict:
            return server::problem(status::conflict, e.message);
        case JobError::Kind::BadRequest:
            break;
    }
    return server::problem(status::bad_request, e.message);
}

// The whole body travels along, because some commands read further members from it, such as
// Disabled or Schedule.
struct JobRequest {
    std::string group;
    std::string name;
    json::object body;
};

// The body names a job by its Group and Name.
std::expected<JobRequest, Response> job_request(const Request& req) {
    // Failures come back as finished responses, which the handler sends unchanged. The members
    // have two layers: an error when reading fails, and an empty optional that is answered below
    // with a hint to name the job.
    auto body = server::parse_object_body(req);
    if (!body) return std::unexpected(body.error());
    auto group = server::text_member(*body, "Group");
    if (!group) return std::unexpected(group.error());
    auto name = server::text_member(*body, "Name");
    if (!name) return std::unexpected(name.error());
    if (!*group || !*name)
        return std::unexpected(
            server::problem(status::bad_request, "Name the job by its Group and Name."));
    return JobRequest{**group, **name, std::move(*body)};
}

}  // namespace

std::expected<void, std::string> register_jobs_endpoints(server::Router& router, Services& s) {
    // Shared, because the route handlers outlive this function and keep the scheduler alive. Its
    // clock and runs hold only a plain pointer to it, so it must not go away while they are
    // pending.
    auto scheduler = std::make_shared<Scheduler>(s, engine_jobs());
    const std::pair<std::string, std::function<Response(Scheduler&, JobRequest&)>> commands[] = {
        {"/api/jobs/Post",
         [](Scheduler& sch, JobRequest& j) {
             if (auto r = sch.run_now(j.group, j.name); !r) return job_problem(r.error());
             return server::text_response(fmt::format("Job {}:{} started", j.group, j.name));
         }},
        {"/api/jobs/Stop",
         [](Scheduler& sch, JobRequest& j) {
             // Success means that the stop flag was set. The job itself ends when it next looks at
             // the flag, and is listed as running until then.
             if (auto r = sch.stop(j.group, j.name); !r) return job_problem(r.error());
             return server::text_response(fmt::format("Job {}:{} stopped", j.group, j.name));
         }},
        {"/api/jobs/UpdateDisabled",
         [](Scheduler& sch, JobRequest& j) {
             auto disabled = server::bool_member(j.body, "Disabled", false);
             if (!disabled) return disabled.error();
             // bool_member falls back to false, so without this test a body that lacks Disabled
             // would switch the job on.
             if (!j.body.contains("Disabled"))
                 return server::problem(status::bad_request, "Disabled must be true or false.");
             if (auto r = sch.set_disabled(j.group, j.name, *disabled); !r)
                 return job_problem(r.error());
             return server::text_response(
                 fmt::format("Job {} {}", j.name, *disabled ? "disabled" : "enabled"));
         }},
        {"/api/jobs/UpdateSchedule",
         [](Scheduler& sch, JobRequest& j) {
             auto schedule = server::text_member(j.body, "Schedule");
             if (!schedule) return schedule.error();
             if (!*schedule)
                 return server::problem(status::bad_request, "Give the job a schedule.");
             if (auto r = sch.set_schedule(j.group, j.name, **schedule); !r)
                 return job_problem(r.error());
             return server::text_response("Job updated successfully");
         }},
    };
    // command is captured by value because the commands array is gone once registration returns.
    // The right is checked before the body is parsed, so a refused caller learns nothing about the
    // job named.
    for (const auto& [route, command] : commands)
        if (auto r = router.add(verb::post, route, Access::Token,
                                [scheduler, command](Request& req) -> awaitable<Response> {
                                    if (auto refused =
                                            entities::refuse_unless(req, entities::Right::Write))
                                        co_return *refused;
                                    auto job = job_request(req);
                                    if (!job) co_return job.error();
                                    co_return command(*scheduler, *job);
                                });
            !r)
            return r;
    if (auto r = router.add(verb::get, "/api/jobs", Access::Token,
                            [scheduler](Request&) -> awaitable<Response> {
                                co_return server::json_response(scheduler->list());
                            });
        !r)
        return r;
    if (auto r = router.add(verb::get, "/api/jobs/GetRunning", Access::Token,
                            [scheduler](Request&) -> awaitable<Response> {
                                co_return server::json_response(scheduler->running());
                            });
        !r)
        return r;
    // Started last, so a route that could not be added returns its error before any job can fire.
    scheduler->start();
    return {};
}

}  // namespace brevant::engine::jobs
