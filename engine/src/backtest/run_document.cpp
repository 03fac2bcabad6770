/*
 * Converts an exported JSON file into either a walk-forward study or a single run, chosen by its
 * kind. The text is parsed under a depth limit and scanned for non-finite numbers before either
 * path reads it. A run is then spread over two objects, a summary and the detailed results, with
 * some values stored in both under different names. Optional members of the wrong kind are mostly
 * dropped, while a missing symbol, a non-numeric deposit or unusable deals refuse the file.
 */
#include "backtest/run_document.hpp"

#include <boost/json/parse.hpp>
#include <cmath>

#include "backtest/deals.hpp"

namespace brevant::engine::backtest {

namespace json = boost::json;

namespace {

constexpr std::size_t kMaxDepth = 48;

// Walks arrays and objects recursively. The parser's depth limit also bounds this recursion, so it
// must run on a document parsed under that limit.
bool all_finite(const json::value& v) {
    switch (v.kind()) {
        case json::kind::double_:
            return std::isfinite(v.get_double());
        case json::kind::array:
            for (const auto& x : v.get_array())
                if (!all_finite(x)) return false;
            return true;
        case json::kind::object:
            for (const auto& [k, x] : v.get_object())
                if (!all_finite(x)) return false;
            return true;
        default:
            return true;
    }
}

// A missing member and one of another kind both give null, which the copy helpers accept, so
// callers can pass the result on untested. The pointer refers into the parsed document.
const json::object* object_member(const json::object& o, std::string_view key) {
    const auto* v = o.if_contains(key);
    return v && v->is_object() ? &v->get_object() : nullptr;
}

// Copies a member when it has the expected kind; absent and null members are left out.
void copy_text(const json::object* from, std::string_view key, json::object& to,
               std::string_view as) {
    if (!from) return;
    if (const auto* v = from->if_contains(key); v && v->is_string() && !v->get_string().empty())
        to[as] = *v;
}
// No conversion takes place: a number written as text, such as "5", is left out.
void copy_number(const json::object* from, std::string_view key, json::object& to,
                 std::string_view as) {
    if (!from) return;
    if (const auto* v = from->if_contains(key); v && v->is_number()) to[as] = *v;
}
void copy_any(const json::object* from, std::string_view key, json::object& to,
              std::string_view as) {
    if (!from) return;
    if (const auto* v = from->if_contains(key); v && !v->is_null()) to[as] = *v;
}

// Builds the status of a study from its document, with defaults for a finished one: without a text
// status it is Completed, and without a numeric progress it is 1.0. Members absent from the
// document stay absent from the status. No symbol or deals are required here, unlike for a run.
StudyRecord read_study(const json::object& doc, std::string wf_id) {
    StudyRecord study{std::move(wf_id), {}};
    auto& s = study.status;
    s["wfId"] = study.wf_id;
    s["status"] = doc.contains("status") && doc.at("status").is_string() ? doc.at("status")
                                                                         : json::value("Completed");
    copy_number(&doc, "progress", s, "progress");
    if (!s.contains("progress")) s["progress"] = 1.0;
    copy_text(&doc, "message", s, "message");
    copy_text(&doc, "symbol", s, "symbol");
    copy_number(&doc, "summaryRunId", s, "summaryRunId");
    if (const auto* p = doc.if_contains("plan"); p && p->is_array()) s["plan"] = *p;
    if (const auto* p = object_member(doc, "summary")) s["summary"] = *p;
    return study;
}

}  // namespace

std::expected<RunFile, Refusal> read_run_document(std::string_view text) {
    json::parse_options options;
    options.max_depth = kMaxDepth;
    boost::system::error_code ec;
    json::value parsed = json::parse(text, ec, {}, options);
    if (ec)
        return std::unexpected(file_refusal("The file is not valid JSON (" + ec.message() + ").",
                                            "not_json", {{"reason", ec.message()}}));
    if (!parsed.is_object())
        return std::unexpected(file_refusal("The file must hold one JSON object.", "not_object"));
    // Checking the whole tree once, before the study and run paths part, means later copies need
    // no test of their own.
    if (!all_finite(parsed))
        return std::unexpected(file_refusal(
            "The file holds a number that is not finite (NaN or infinity).", "not_finite"));
    const auto& doc = parsed.get_object();

    // A document whose kind is missing or different is read as a run. A study needs its own id
    // because there is no fallback key for it.
    if (const auto* kind = doc.if_contains("kind");
        kind && kind->is_string() && kind->get_string() == "walkforward") {
        const auto* id = doc.if_contains("wfId");
        if (!id || !id->is_string() || id->get_string().empty())
            return std::unexpected(file_refusal("The walk-forward study has no wfId.", "no_wf_id"));
        return read_study(doc, std::string(id->get_string()));
    }

    RunRecord run;
    auto& sum = run.summary;
    auto& res = run.results;
    for (auto key : {"runName", "symbol", "timeframe", "from", "to", "mode", "strategy", "setFile",
                     "taskFile", "engineVersion", "verdict"})
        copy_text(&doc, key, sum, key);
    if (!sum.contains("symbol"))
        return std::unexpected(file_refusal("The run does not name its symbol.", "no_symbol"));
    // The id is stored twice, as walkForwardId in the summary and wfId in the results, and the
    // whole object is kept as Segment next to the picked fields.
    if (const auto* wf = object_member(doc, "walkForward")) {
        copy_text(wf, "id", sum, "walkForwardId");
        copy_text(wf, "segmentKind", sum, "segmentKind");
        copy_number(wf, "segmentIndex", sum, "segmentIndex");
        copy_text(wf, "id", res, "wfId");
        res["Segment"] = *wf;
    }
    const auto* summary = object_member(doc, "summary");
    for (auto key : {"netProfit", "profitFactor", "recoveryFactor", "maxDrawdown", "maxDrawdownPct",
                     "sharpe", "trades", "winRate", "expectedPayoff", "onTester", "deposit"})
        copy_number(summary, key, sum, key);
    copy_text(summary, "currency", res, "Currency");
    // copy_number would drop a deposit of the wrong kind silently, so it is refused here by name.
    // A null deposit is refused too, while an absent one passes this check.
    if (summary && summary->contains("deposit") && !summary->at("deposit").is_number())
        return std::unexpected(
            file_refusal("The run's deposit must be a number.", "deposit_number"));

    const auto* deals = doc.if_contains("deals");
    if (!deals || !deals->is_array() || deals->get_array().empty())
        return std::unexpected(no_deals());
    // One deal of another kind refuses the whole file, so the stored list is complete rather than
    // partly skipped.
    for (const auto& d : deals->get_array())
        if (!d.is_object())
            return std::unexpected(
                file_refusal("Every deal must be a JSON object.", "deal_object"));
    res["Deals"] = *deals;
    if (const auto* eq = doc.if_contains("equity"); eq && eq->is_array()) res["Equity"] = *eq;
    copy_any(&doc, "testerStats", res, "TesterStats");
    if (const auto* a = doc.if_contains("algo"); a && a->is_array()) res["Algo"] = *a;

    if (const auto* params = object_member(doc, "parameters")) {
        if (const auto* values = object_member(*params, "values")) {
            res["setParams"] = *values;
            // The count covers the values object alone, so 12 values with 3 overrides give 12.
            sum["paramCount"] = static_cast<std::int64_t>(values->size());
        }
        if (const auto* over = object_member(*params, "overrides")) res["setOverrides"] = *over;
        copy_text(params, "setContent", res, "setContent");
    }
    if (const auto* diag = object_member(doc, "diagnostics")) {
        copy_number(diag, "decisionTimeouts", sum, "decisionTimeouts");
        copy_number(diag, "decisionErrors", sum, "decisionErrors");
        // Pairs the document's names with the results' names. Timeouts and errors appear here as
        // well as in the summary, so both objects carry them.
        static constexpr std::pair<const char*, const char*> kCounts[] = {
            {"decisionRequests", "DecisionRequests"},
            {"decisionTradeSlots", "DecisionTradeSlots"},
            {"decisionStandDownSlots", "DecisionStandDownSlots"},
            {"decisionTimeouts", "DecisionTimeouts"},
            {"decisionErrors", "DecisionErrors"},
            {"tradeChecks", "TradeChecks"},
            {"tradeCheckAdjusted", "TradeCheckAdjusted"},
            {"tradeCheckDenied", "TradeCheckDenied"},
        };
        for (auto [from, to] : kCounts) copy_number(diag, from, res, to);
    }
    // Gathers descriptive extras from the top level, the diagnostics and the journal. It is
    // attached when at least one was found, so a run without them has no output member.
    json::object output;
    copy_text(&doc, "runName", output, "runName");
    copy_text(&doc, "verdict", output, "verdict");
    if (const auto* diag = object_member(doc, "diagnostics")) {
        copy_text(diag, "modelName", output, "modelName");
        copy_number(diag, "elapsedSec", output, "elapsedSec");
        if (const auto* f = diag->if_contains("findings"); f && f->is_array())
            output["findings"] = *f;
        copy_text(diag, "brokerRange", output, "brokerRange");
    }
    if (const auto* journal = object_member(doc, "journal")) {
        if (const auto* t = journal->if_contains("tail"); t && t->is_array())
            output["journalTail"] = *t;
        if (const auto* p = journal->if_contains("problems"); p && p->is_array())
            output["journalProblems"] = *p;
    }
    if (!output.empty()) res["output"] = std::move(output);
    static constexpr std::pair<const char*, const char*> kSettings[] = {
        {"mode", "Mode"},
        {"strategy", "Strategy"},
        {"taskFile", "TaskFile"},
        {"setFile", "SetFile"},
        {"from", "From"},
        {"to", "To"},
        {"engineVersion", "EngineVersion"},
    };
    for (auto [from, to] : kSettings) copy_text(&doc, from, res, to);
    // Read back from the results, so the summary has overrides exactly when the results do.
    if (const auto* over = res.if_contains("setOverrides")) sum["setOverrides"] = *over;

    // A non-empty runKey in the file is used as it stands. Otherwise the key is made from the raw
    // text, not the parsed document, so the file's own characters are what go into it.
    if (const auto* key = doc.if_contains("runKey");
        key && key->is_string() && !key->get_string().empty())
        run.run_key = std::string(key->get_string());
    else
        run.run_key = content_key("json", text);
    // This comes last because it works on the assembled run, with its summary, results and key
    // already filled in; a refusal from it rejects the file.
    if (auto ok = complete_and_check(run); !ok) return std::unexpected(ok.error());
    return run;
}

// Same reading for callers that need just the sentence: the refusal's code and parameters are
// dropped.
std::expected<RunFile, std::string> parse_run_document(std::string_view text) {
    auto file = read_run_document(text);
    if (!file) return std::unexpected(std::move(file.error().text));
    return std::move(*file);
}

}  // namespace brevant::engine::backtest
