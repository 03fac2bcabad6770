/*
 * Answers the HTTP calls on stored backtest runs, walk-forward studies, .set files, Monte Carlo
 * simulations and run file imports. Apart from two that refuse at once, the handlers first ask for
 * the open vault, then check the request, call the store and turn each kind of failure into its
 * own status. Folder scans, parsing and simulations run on the pool without touching the vault;
 * its generation is noted before that wait and compared after it, because another vault may be
 * open by then. Imported files are stored in one transaction each, and a stored study is also
 * announced on the hub.
 */
#include "backtest/backtest_endpoints.hpp"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <algorithm>
#include <boost/json/serialize.hpp>
#include <charconv>
#include <chrono>
#include <cmath>
#include <fstream>
#include <iterator>
#include <system_error>

#include "backtest/deals.hpp"
#include "backtest/import_folders.hpp"
#include "backtest/monte_carlo.hpp"
#include "backtest/multipart.hpp"
#include "backtest/run_file.hpp"
#include "backtest/run_store.hpp"
#include "backtest/set_file.hpp"
#include "contract/off_thread.hpp"
#include "hub/hub.hpp"
#include "log/log.hpp"

namespace brevant::engine::backtest {

namespace json = boost::json;
namespace fs = std::filesystem;
using boost::asio::awaitable;
using server::Request;
using server::Response;
using server::http::status;
using server::http::verb;

// Slow work goes to the pool as a named job: g++ 12 mishandles temporaries with state inside
// co_await.
namespace {

// Counts the matching files of one folder, not of the whole scan. Past it the walk stops, and
// since sorting comes later, which files were taken depends on the directory's own order.
constexpr std::size_t kMaxScanFiles = 5000;
constexpr std::string_view kNoTester = "No Strategy Tester is reachable from this installation.";

// Floored to whole seconds so that the clock's finer ticks cannot show up as a fraction after the
// seconds.
std::string now_utc() {
    return fmt::format("{:%Y-%m-%dT%H:%M:%SZ}",
                       std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
}

Response refused(status code, const Refusal& why) {
    return server::problem(code, why.text, why.code, why.params);
}

// A run file the readers refuse, named in the sentence and in the values.
Response file_refused(const std::string& file, Refusal why) {
    why.params["file"] = file;
    return server::problem(status::bad_request, fmt::format("{}: {}", file, why.text), why.code,
                           std::move(why.params));
}

// The store's error text goes to the log only; the client gets a fixed sentence with status 500.
Response vault_failure(const std::string& error) {
    log::error("[Backtest] {}", error);
    return server::problem(status::internal_server_error,
                           "The vault could not be read or written.");
}

Response unknown_run(std::int64_t id) {
    return server::problem(status::not_found, fmt::format("There is no run #{}.", id),
                           "backtest.run_unknown", {{"id", id}});
}

// A .set file the tester profiles folder did not take.
Response set_not_written(const std::string& file) {
    return server::problem(status::internal_server_error,
                           fmt::format("{} could not be written.", file),
                           "backtest.set_not_written", {{"file", file}});
}

// Accepts the path's id only if the whole text is a number of 1 or more. "42" gives 42; "42x"
// leaves a character unread, "+5" and "" do not parse, a number beyond 64 bits reports a range
// error, and "0" or "-3" fails the last test. Needs a route with {id} in its path, since at()
// throws without it.
std::expected<std::int64_t, Response> run_id(const Request& req) {
    const auto& text = req.params.at("id");
    std::int64_t id = 0;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
    if (ec != std::errc() || p != text.data() + text.size() || id < 1)
        return std::unexpected(
            server::problem(status::bad_request, "The run id must be a positive whole number."));
    return id;
}

// Holds either the parsed content or the reason it was refused, so one bad file travels along with
// the others and is counted later instead of ending the scan.
struct ParsedFile {
    std::string name;
    std::expected<RunFile, Refusal> file;
};

// Reads and parses every run file of the folders; runs on the pool, touches no vault.
std::vector<ParsedFile> scan_folders(const std::vector<fs::path>& folders) {
    std::vector<ParsedFile> out;
    for (const auto& folder : folders) {
        std::error_code ec;
        // A missing folder is no error here; the import answer reports it as not existing.
        if (!fs::is_directory(folder, ec)) continue;
        std::vector<fs::path> files;
        // The error_code overloads keep a file system error from throwing on the pool. An error on
        // a single entry just skips it, because increment resets ec before the loop tests it; an
        // error of the walk itself ends the loop, and the files found so far are still read.
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            if (files.size() >= kMaxScanFiles) break;
            if (it->is_regular_file(ec) && is_run_file_name(it->path().filename().string()))
                files.push_back(it->path());
        }
        // Directory order is unspecified; sorting makes the order of storing and of the reported
        // errors repeatable within a folder.
        std::sort(files.begin(), files.end());
        for (const auto& path : files) {
            const auto name = path.filename().string();
            // The size is asked before the file is opened, so one that is too large is refused
            // without being loaded into memory.
            const auto size = fs::file_size(path, ec);
            if (ec) {
                out.push_back({name, std::unexpected(run_file_unreadable())});
                continue;
            }
            if (size > kMaxRunFileBytes) {
                out.push_back({name, std::unexpected(run_file_too_large())});
                continue;
            }
            std::ifstream in(path, std::ios::binary);
            std::string bytes((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
            // A file that could not be opened has its fail bit set, which is neither good nor at
            // its end, and is reported as unreadable instead of being parsed as empty text.
            if (!in.good() && !in.eof()) {
                out.push_back({name, std::unexpected(run_file_unreadable())});
                continue;
            }
            out.push_back({name, read_run_file(bytes)});
        }
    }
    return out;
}

// The tally an import answers with. Each scanned file ends in exactly one of inserted, updated or
// failed, so those three add up to scanned.
struct ImportCounts {
    int inserted = 0, updated = 0, failed = 0, scanned = 0;
    json::array errors;
    // The same refusals with their codes and values, for the screen to say in the user's language.
    json::array problems;
    // Adds to failed but not to scanned, which the caller counts. The plain error line is built
    // first, because why.text is moved away into the problem entry afterwards.
    void refuse(const std::string& file, Refusal why) {
        ++failed;
        errors.push_back(json::string(fmt::format("{}: {}", file, why.text)));
        why.params["file"] = file;
        problems.push_back(json::object{{"File", file},
                                        {"Reason", std::move(why.text)},
                                        {"Code", std::move(why.code)},
                                        {"Params", std::move(why.params)}});
    }
    json::object to_json() const {
        return {{"inserted", inserted}, {"updated", updated}, {"failed", failed},
                {"scanned", scanned},   {"errors", errors},   {"problems", problems}};
    }
};

// The hub frame that tells an open walk-forward screen its study changed: only the figures it
// shows live, the plan and summary are fetched again.
constexpr int kStudyPush = 15;

// A key the study's status lacks is left out of the frame instead of being sent as null, so a
// receiver must cope with a frame that holds only wfId.
void push_study(hub::Hub& hub, const StudyRecord& study) {
    json::object frame{{"wfId", study.wf_id}};
    for (const char* key : {"status", "progress", "message"})
        if (const auto* v = study.status.if_contains(key)) frame[key] = *v;
    hub.broadcast(kStudyPush, json::serialize(frame));
}

// Stores one parsed file in its own transaction, so a failure leaves nothing of it behind.
std::expected<Upserted, std::string> store_file(vault::Database& db, hub::Hub& hub,
                                                const ParsedFile& file, const std::string& now) {
    auto tx = vault::Transaction::begin(db);
    if (!tx) return std::unexpected(tx.error());
    std::expected<Upserted, std::string> done =
        std::holds_alternative<RunRecord>(*file.file)
            ? upsert_run(db, std::get<RunRecord>(*file.file), file.name, now)
            : upsert_study(db, std::get<StudyRecord>(*file.file), now);
    // Returning here skips the commit, so a failed upsert is not made permanent.
    if (!done) return done;
    if (auto r = tx->commit(); !r) return std::unexpected(r.error());
    // Sent only after the commit: a screen that reacts by fetching the study again then finds the
    // new state, and a failed store announces nothing.
    if (const auto* study = std::get_if<StudyRecord>(&*file.file)) push_study(hub, *study);
    return done;
}

// Handles one file of a folder import. Neither a refused file nor a failed store stops the import;
// both are noted in counts and the caller goes on with the next file.
void count(ImportCounts& counts, const ParsedFile& file, vault::Database& db, hub::Hub& hub,
           const std::string& now) {
    ++counts.scanned;
    if (!file.file) {
        counts.refuse(file.name, file.file.error());
        return;
    }
    auto stored = store_file(db, hub, file, now);
    if (!stored) {
        log::error("[Backtest] Storing {} failed: {}", file.name, stored.error());
        // The client gets a general reason under the code not_stored, while the store's own error
        // stays in the log line above.
        counts.refuse(file.name, file_refusal("the vault could not be written.", "not_stored"));
        return;
    }
    // The conditional yields the counter itself, not a copy, so the increment lands in counts.
    ++(*stored == Upserted::Inserted ? counts.inserted : counts.updated);
}

struct McInput {
    McRequest request;
};

// Reads the simulation settings from the body. A member that is missing or null keeps McRequest's
// own default, one of the wrong type is refused with its own code, and the ranges are left to
// check_request at the end.
std::expected<McRequest, Response> mc_request(const json::object& body) {
    auto bad = [](std::string_view s, std::string_view code) {
        return std::unexpected(server::problem(status::bad_request, s, code));
    };
    const auto not_whole = [&] {
        return bad("nSims must be a whole number.", "backtest.mc.simulations_whole");
    };
    McRequest r;
    if (const auto* v = body.if_contains("nSims"); v && !v->is_null()) {
        if (!v->is_number()) return not_whole();
        // Read as a double so that 250.0 passes as 250 while 2.5 is refused. A value below 1, such
        // as -3, becomes 0, and one above the maximum becomes the maximum plus one, which keeps
        // both out of range.
        const double d = v->to_number<double>();
        if (!std::isfinite(d) || std::floor(d) != d) return not_whole();
        // Out of range is check_request's refusal; clamped so the cast below stays defined.
        r.n_sims = d < 1 ? 0 : d > kMaxSimulations ? kMaxSimulations + 1 : static_cast<int>(d);
    }
    if (const auto* v = body.if_contains("method"); v && !v->is_null()) {
        if (v->is_string() && v->get_string() == "shuffle")
            r.method = McMethod::Shuffle;
        else if (v->is_string() && v->get_string() == "bootstrap")
            r.method = McMethod::Bootstrap;
        else
            return bad("The method must be shuffle or bootstrap.", "backtest.mc.method");
    }
    if (const auto* v = body.if_contains("ruinDrawdown"); v && !v->is_null()) {
        if (!v->is_number())
            return bad("The ruin drawdown must be a number.", "backtest.mc.ruin_number");
        r.ruin_drawdown = v->to_number<double>();
    }
    if (const auto* v = body.if_contains("seed"); v && !v->is_null()) {
        // Boost.JSON parses a whole number as int64 when it fits and as uint64 only above that, so
        // both kinds are needed to cover the full seed range. A negative number or one written as
        // 1.0 matches neither.
        if (v->is_int64() && v->get_int64() >= 0)
            r.seed = static_cast<std::uint64_t>(v->get_int64());
        else if (v->is_uint64())
            r.seed = v->get_uint64();
        else
            return bad("The seed must be a whole number of 0 or more.", "backtest.mc.seed");
    }
    if (auto ok = check_request(r); !ok)
        return std::unexpected(refused(status::bad_request, ok.error()));
    return r;
}

// Prefers the deposit inside the results and falls back to the run's own field when that figure is
// absent or not finite. The fallback is returned untested, so the caller must pass it through
// check_inputs.
double run_deposit(const json::object& run) {
    if (const auto* res = run.if_contains("results"); res && res->is_object()) {
        const double d = number_of(res->get_object().if_contains("Deposit"));
        if (std::isfinite(d)) return d;
    }
    return number_of(run.if_contains("deposit"));
}

}  // namespace

// Collects the routes in a table and adds them to the router in one loop at the end. The handlers
// copy the small helpers, but db and the handlers that name s hold a reference to it, so the
// services must outlive the router.
std::expected<void, std::string> register_backtest_endpoints(server::Router& router, Services& s) {
    // Looks the vault up anew on each call. The pointer must not be kept across a co_await, after
    // which another vault or none may be open; handlers that wait call it again.
    auto db = [&s]() -> vault::Database* {
        auto* v = s.vaults.current();
        return v ? &v->db : nullptr;
    };
    const auto no_vault = [] {
        return server::problem(status::conflict, "No vault is open.", "vault.none_open");
    };
    struct Route {
        verb method;
        const char* path;
        server::Handler handler;
    };
    std::vector<Route> routes;

    routes.push_back({verb::get, "/api/backtest/runs", [=](Request& req) -> awaitable<Response> {
                          auto* d = db();
                          if (!d) co_return no_vault();
                          // A query that cannot be understood is the client's fault and answers
                          // 400, whereas a failing read of the page below answers 500.
                          auto query = runs_query(req.query);
                          if (!query) co_return server::problem(status::bad_request, query.error());
                          auto page = runs_page(*d, *query);
                          if (!page) co_return vault_failure(page.error());
                          co_return server::json_response(*page);
                      }});

    routes.push_back(
        {verb::get, "/api/backtest/runs/{id}", [=](Request& req) -> awaitable<Response> {
             auto* d = db();
             if (!d) co_return no_vault();
             auto id = run_id(req);
             if (!id) co_return id.error();
             auto run = find_run(*d, *id);
             // The result has two levels: a failed outer one means the vault could not be read and
             // answers 500, an empty inner one means there is no such run and answers 404.
             if (!run) co_return vault_failure(run.error());
             if (!*run) co_return unknown_run(*id);
             co_return server::json_response(**run);
         }});

    routes.push_back(
        {verb::get, "/api/backtest/runs/{id}/set", [=](Request& req) -> awaitable<Response> {
             auto* d = db();
             if (!d) co_return no_vault();
             auto id = run_id(req);
             if (!id) co_return id.error();
             auto run = find_run(*d, *id);
             if (!run) co_return vault_failure(run.error());
             if (!*run) co_return unknown_run(*id);
             // Answered as ordinary text; save-set below converts the same text to UTF-16LE with a
             // byte order mark before writing it.
             co_return server::text_response(set_text(**run));
         }});

    routes.push_back(
        {verb::post, "/api/backtest/runs/{id}/save-set", [=](Request& req) -> awaitable<Response> {
             auto* d = db();
             if (!d) co_return no_vault();
             auto id = run_id(req);
             if (!id) co_return id.error();
             // An empty body counts as an empty object, so a bare POST saves under the default
             // name and does not overwrite.
             auto body = req.body.empty() ? std::expected<json::object, Response>(json::object{})
                                          : server::parse_object_body(req);
             if (!body) co_return body.error();
             auto asked = server::text_member(*body, "fileName");
             if (!asked) co_return asked.error();
             auto overwrite = server::bool_member(*body, "overwrite", false);
             if (!overwrite) co_return overwrite.error();
             auto run = find_run(*d, *id);
             if (!run) co_return vault_failure(run.error());
             if (!*run) co_return unknown_run(*id);
             std::string trimmed_name;
             if (*asked) {
                 trimmed_name = **asked;
                 // Trailing white space of any kind goes, but at the front only spaces and tabs: "
                 // a.set \n" becomes "a.set". The cast is needed because isspace is undefined for
                 // negative char values. A name of nothing but blanks is already empty after the
                 // loop, so the erase below does no harm.
                 while (!trimmed_name.empty() &&
                        std::isspace(static_cast<unsigned char>(trimmed_name.back())))
                     trimmed_name.pop_back();
                 trimmed_name.erase(0, trimmed_name.find_first_not_of(" \t"));
             }
             // A blank name is treated like a missing one and gets the run's default; a name from
             // the client has to pass checked_set_name before it becomes part of a path.
             auto name = trimmed_name.empty()
                             ? std::expected<std::string, Refusal>(default_set_name(**run))
                             : checked_set_name(trimmed_name);
             if (!name) co_return refused(status::bad_request, name.error());
             const auto folder = tester_profiles_folder();
             if (!folder)
                 co_return server::problem(
                     status::conflict,
                     "No MQL tester profiles folder is configured for this installation.",
                     "backtest.no_profiles_folder");
             std::error_code ec;
             if (!fs::is_directory(*folder, ec))
                 co_return server::problem(
                     status::conflict,
                     fmt::format("The tester profiles folder {} does not exist.", folder->string()),
                     "backtest.profiles_folder_missing", {{"folder", folder->string()}});
             const auto target = *folder / *name;
             // Checked before anything is written, so a refused overwrite leaves the existing file
             // as it was.
             if (fs::exists(target, ec) && !*overwrite)
                 co_return server::problem(
                     status::conflict,
                     fmt::format("{} already exists in the tester profiles folder.", *name),
                     "backtest.set_exists", {{"file", *name}});
             // Written beside the target and renamed, so a failed write never leaves half a file.
             const auto temp = *folder / ("." + *name + ".tmp");
             {
                 std::ofstream out(temp, std::ios::binary | std::ios::trunc);
                 out << utf16le_with_bom(set_text(**run));
                 // Closed before the test because buffered bytes may reach the disk only now; a
                 // full disk would otherwise go unnoticed and the short file would be renamed into
                 // place.
                 out.close();
                 if (!out) {
                     fs::remove(temp, ec);
                     co_return set_not_written(*name);
                 }
             }
             // Replaces an existing target, which is how overwrite takes effect. If it fails, the
             // temporary file is removed and the target is not touched.
             fs::rename(temp, target, ec);
             if (ec) {
                 fs::remove(temp, ec);
                 co_return set_not_written(*name);
             }
             log::info("[Backtest] Saved {} for run #{}", target.string(), *id);
             co_return server::json_response(
                 json::object{{"fileName", *name},
                              {"paramCount", parameter_count(**run)},
                              {"savedPaths", json::array{json::string(target.string())}}});
         }});

    routes.push_back(
        {verb::delete_, "/api/backtest/runs/{id}", [=](Request& req) -> awaitable<Response> {
             auto* d = db();
             if (!d) co_return no_vault();
             auto id = run_id(req);
             if (!id) co_return id.error();
             auto gone = delete_run(*d, *id);
             if (!gone) co_return vault_failure(gone.error());
             // False means that no run had this id, which answers 404 and not 204.
             if (!*gone) co_return unknown_run(*id);
             co_return Response{.status = status::no_content,
                                .content_type = "text/plain",
                                .body = {},
                                .headers = {}};
         }});

    routes.push_back({verb::post, "/api/backtest/runs/{id}/montecarlo",
                      [=, &s](Request& req) -> awaitable<Response> {
                          auto* d = db();
                          if (!d) co_return no_vault();
                          auto id = run_id(req);
                          if (!id) co_return id.error();
                          auto body = server::parse_object_body(req);
                          if (!body) co_return body.error();
                          // The settings are checked before the run is read, so a bad request
                          // costs no vault access.
                          auto request = mc_request(*body);
                          if (!request) co_return request.error();
                          auto run = find_run(*d, *id);
                          if (!run) co_return vault_failure(run.error());
                          if (!*run) co_return unknown_run(*id);
                          const auto& results = (**run)["results"].as_object();
                          const auto* deals = results.if_contains("Deals");
                          // A run without a list of deals gives an empty vector, and check_inputs
                          // decides what to answer for it.
                          std::vector<double> trades =
                              deals && deals->is_array() ? closed_trade_results(deals->get_array())
                                                         : std::vector<double>{};
                          const double deposit = run_deposit(**run);
                          if (auto ok = check_inputs(trades, deposit); !ok)
                              co_return refused(status::unprocessable_entity, ok.error());
                          const auto generation = s.vaults.generation();
                          // The job owns the trades and its settings, so the pool thread needs
                          // neither the vault nor the request.
                          auto job = [trades = std::move(trades), deposit, r = *request] {
                              return run_monte_carlo(trades, deposit, r);
                          };
                          auto result = co_await off_thread(s.pool, std::move(job));
                          if (!result)
                              co_return server::problem(status::unprocessable_entity,
                                                        result.error());
                          auto answer = to_json(*result);
                          // The vault may have changed while the simulation ran; then the result is
                          // only answered.
                          if (s.vaults.generation() == generation)
                              if (auto* now = db())
                                  if (auto stored = store_monte_carlo(*now, *id, answer); !stored)
                                      co_return vault_failure(stored.error());
                          co_return server::json_response(answer);
                      }});

    routes.push_back(
        {verb::post, "/api/backtest/import", [=, &s](Request& req) -> awaitable<Response> {
             // Only an early refusal before the slow scan; the pointer is not kept, and db is
             // asked again after the wait.
             if (!db()) co_return no_vault();
             auto body = req.body.empty() ? std::expected<json::object, Response>(json::object{})
                                          : server::parse_object_body(req);
             if (!body) co_return body.error();
             auto folder = server::text_member(*body, "folder");
             if (!folder) co_return folder.error();
             std::vector<fs::path> folders;
             // A folder named by the client must exist, or the answer is 400. The default folders
             // may be missing, since the scan skips those that are.
             if (*folder) {
                 std::error_code ec;
                 if (!fs::is_directory(**folder, ec))
                     co_return server::problem(
                         status::bad_request,
                         fmt::format("The folder {} does not exist.", **folder),
                         "backtest.folder_missing", {{"folder", **folder}});
                 folders.emplace_back(**folder);
             } else {
                 folders = default_import_folders(s.settings);
             }
             const auto generation = s.vaults.generation();
             // Copied, not moved, because the list of folders is needed again below for the
             // answer.
             auto job = [folders] { return scan_folders(folders); };
             auto parsed = co_await off_thread(s.pool, std::move(job));
             // If the vault was closed or switched during the scan, nothing is stored and the
             // answer is 409, so files meant for one vault do not land in another.
             auto* d = db();
             if (!d || s.vaults.generation() != generation)
                 co_return refused(status::conflict, vault_changed_during_import());
             ImportCounts counts;
             // Where the engine looked, so an empty scan says why.
             json::array scanned_folders;
             for (const auto& folder : folders) {
                 std::error_code ec;
                 const bool exists = fs::is_directory(folder, ec);
                 scanned_folders.push_back(
                     json::object{{"path", folder.string()}, {"exists", exists}});
             }
             // Taken once, so the files of one import share the same time stamp.
             const auto now = now_utc();
             // There is no co_await between the generation check and the last store, so the
             // handler is not suspended while it uses d.
             for (const auto& file : parsed) count(counts, file, *d, s.hub, now);
             log::info("[Backtest] Import: {} new, {} updated, {} failed ({} scanned)",
                       counts.inserted, counts.updated, counts.failed, counts.scanned);
             auto answer = counts.to_json();
             answer["folders"] = std::move(scanned_folders);
             co_return server::json_response(answer);
         }});

    routes.push_back(
        {verb::post, "/api/backtest/import/file", [=, &s](Request& req) -> awaitable<Response> {
             if (!db()) co_return no_vault();
             auto upload = multipart_file(req.body, "file");
             if (!upload) co_return refused(status::bad_request, upload.error());
             const auto generation = s.vaults.generation();
             // Parses a copy of the uploaded bytes, so the job does not depend on the request's
             // body while it runs on the pool.
             auto job = [bytes = std::string(upload->bytes)] { return read_run_file(bytes); };
             auto parsed = co_await off_thread(s.pool, std::move(job));
             // Unlike a folder import, which counts a refused file and carries on, a single upload
             // answers 400 for it.
             if (!parsed) co_return file_refused(upload->name, std::move(parsed.error()));
             auto* d = db();
             if (!d || s.vaults.generation() != generation)
                 co_return refused(status::conflict, vault_changed_during_import());
             // The error case has returned above, so the file holds parsed content, as store_file
             // requires.
             const ParsedFile file{upload->name, std::move(parsed)};
             auto stored = store_file(*d, s.hub, file, now_utc());
             if (!stored) co_return vault_failure(stored.error());
             // Answers in the same shape as a folder import, without its list of folders: scanned
             // is 1, and either inserted or updated is 1.
             ImportCounts counts;
             counts.scanned = 1;
             ++(*stored == Upserted::Inserted ? counts.inserted : counts.updated);
             co_return server::json_response(counts.to_json());
         }});

    routes.push_back({verb::get, "/api/backtest/engines", [=](Request&) -> awaitable<Response> {
                          auto* d = db();
                          if (!d) co_return no_vault();
                          auto list = strategy_engines(*d);
                          if (!list) co_return vault_failure(list.error());
                          co_return server::json_response(*list);
                      }});

    routes.push_back(
        {verb::get, "/api/backtest/decisions", [=](Request& req) -> awaitable<Response> {
             auto* d = db();
             if (!d) co_return no_vault();
             auto list = decision_counts(*d, req.query);
             if (!list) co_return vault_failure(list.error());
             co_return server::json_response(json::object{{"items", std::move(*list)}});
         }});

    // Refuses at once with 409, without looking at the body or the vault; the POST to walkforward
    // below does the same.
    routes.push_back({verb::post, "/api/backtest/prewarm", [](Request&) -> awaitable<Response> {
                          co_return server::problem(status::conflict, kNoTester);
                      }});

    routes.push_back({verb::post, "/api/backtest/walkforward", [](Request&) -> awaitable<Response> {
                          co_return server::problem(status::conflict, kNoTester);
                      }});

    routes.push_back({verb::get, "/api/backtest/walkforward", [=](Request&) -> awaitable<Response> {
                          auto* d = db();
                          if (!d) co_return no_vault();
                          auto list = list_studies(*d);
                          if (!list) co_return vault_failure(list.error());
                          co_return server::json_response(*list);
                      }});

    routes.push_back(
        {verb::get, "/api/backtest/walkforward/{wfId}", [=](Request& req) -> awaitable<Response> {
             auto* d = db();
             if (!d) co_return no_vault();
             // The study id is used as text with no check of its form; one that matches nothing
             // ends in the 404 below.
             const auto& wf = req.params.at("wfId");
             auto study = find_study(*d, wf);
             if (!study) co_return vault_failure(study.error());
             if (!*study)
                 co_return server::problem(status::not_found,
                                           fmt::format("There is no walk-forward study {}.", wf));
             co_return server::json_response(**study);
         }});

    // These routes are added with Token access, unlike the public sign-in ones. The first that
    // cannot be added ends the loop with its error, and those after it are not registered.
    for (auto& r : routes)
        if (auto ok = router.add(r.method, r.path, server::Access::Token, std::move(r.handler));
            !ok)
            return ok;
    return {};
}

}  // namespace brevant::engine::backtest
