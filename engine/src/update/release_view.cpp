/*
 * Turns release manifests, the remembered update record and settings requests into typed values
 * and back into JSON, without network or file access. A manifest body becomes a Release through
 * parse_release_manifest, and status_object compares that release with the running version to
 * decide whether an update is offered. record_to_json stores the last release in the shape of a
 * manifest, so record_from_json can send it through the same parser and its checks. Failures
 * travel as UpdateFault values, which both the status and the stored record carry.
 */
#include "update/release_view.hpp"

#include <boost/json.hpp>
#include <vector>

#include "release.hpp"

namespace brevant::engine::update {

namespace json = boost::json;

namespace {

// A missing key, a value that is not a string and an empty string all give nullopt, so callers
// have one case for "nothing there".
std::optional<std::string> text_of(const json::object& o, std::string_view key) {
    const auto* v = o.if_contains(key);
    if (!v || !v->is_string() || v->get_string().empty()) return std::nullopt;
    return std::string(v->get_string());
}

// Absent text becomes an explicit JSON null, so the key stays present in the object.
json::value or_null(const std::optional<std::string>& text) {
    return text ? json::value(*text) : json::value(nullptr);
}

std::string file_name_of(std::string_view url) {
    const auto end = url.find_first_of("?#");
    const auto path = url.substr(0, end);
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// An empty code counts as no code. record_from_json produces one when the stored error has a
// sentence but no code.
json::value fault_code(const std::optional<UpdateFault>& fault) {
    return fault && !fault->code.empty() ? json::value(fault->code) : json::value(nullptr);
}

json::object release_object(const Release& r) {
    return {{"Version", r.version},
            {"Release", or_null(r.release)},
            {"PubDate", or_null(r.pub_date)},
            {"Notes", or_null(r.notes)}};
}

// No package gives null as a whole; a package with an unknown size or hash keeps those keys with
// null values.
json::value package_value(const std::optional<Package>& p) {
    if (!p) return nullptr;
    return json::object{{"Url", p->url},
                        {"Name", p->name},
                        {"Size", p->size ? json::value(*p->size) : json::value(nullptr)},
                        {"Sha256", or_null(p->sha256)}};
}

}  // namespace

std::expected<Release, UpdateFault> parse_release_manifest(
    std::string_view body, const std::vector<std::string>& platform_keys) {
    auto manifest = release::parse_manifest(body);
    if (!manifest) {
        // The kind of failure is told from the parser's message text, so these two tests depend on
        // its wording. The prefix is tested first: a message that matches both is reported as
        // invalid JSON.
        if (manifest.error().starts_with("the manifest is not"))
            return std::unexpected(UpdateFault{
                "update.manifest_invalid", "The release manifest is not valid JSON.", {}});
        if (manifest.error().find("version") != std::string::npos)
            return std::unexpected(UpdateFault{
                "update.manifest_no_version", "The release manifest names no valid version.", {}});
        // Other messages go into the sentence word for word, since the code alone would not tell
        // them from broken JSON.
        return std::unexpected(
            UpdateFault{"update.manifest_invalid",
                        "The release manifest is not valid: " + manifest.error() + ".",
                        {}});
    }
    // The text fields are moved out here; the manifest itself is still needed below to look up the
    // platform entry.
    Release r{.version = std::move(manifest->version),
              .release = std::move(manifest->release),
              .pub_date = std::move(manifest->pub_date),
              .notes = std::move(manifest->notes),
              .download = std::nullopt};
    // An entry without a url offers nothing to download, so the release stays without a package.
    // The url is copied and not moved, because the file name is taken from it right after.
    if (auto entry = manifest->entry_for(platform_keys); entry && entry->url)
        r.download = Package{.url = *entry->url,
                             .name = file_name_of(*entry->url),
                             .size = entry->size,
                             .sha256 = std::move(entry->sha256)};
    return r;
}

// Wraps the single key in a list. record_from_json comes in this way with the key "stored".
std::expected<Release, UpdateFault> parse_release_manifest(std::string_view body,
                                                           std::string_view platform) {
    return parse_release_manifest(body, std::vector<std::string>{std::string(platform)});
}

std::optional<std::strong_ordering> compare_versions(std::string_view a, std::string_view b) {
    return release::compare_versions(a, b);
}

json::object status_object(const InstallFacts& facts, const UpdateRecord& record) {
    // No order exists before the first successful check, nor when one of the two versions cannot
    // be read as a version.
    const auto order =
        record.latest ? compare_versions(facts.current, record.latest->version) : std::nullopt;
    const bool comparable = order.has_value();
    // Only a strictly newer release counts: current 1.2.0 against latest 1.3.0 is less, so
    // available. Equal versions, or a running version ahead of the release, are comparable but not
    // available.
    const bool available = comparable && *order == std::strong_ordering::less;
    // Stale means the last check failed while an earlier answer is still being shown. Download may
    // read record.latest without a test of its own, because available is true only when a latest
    // release exists.
    return {
        {"Mode", facts.mode},
        {"Current", facts.current},
        {"CurrentSource", facts.current_source},
        {"Platform", facts.platform},
        {"Latest",
         record.latest ? json::value(release_object(*record.latest)) : json::value(nullptr)},
        {"CheckedAt", or_null(record.checked_at)},
        {"Available", available},
        {"Comparable", comparable},
        {"Stale", record.error.has_value() && record.latest.has_value()},
        {"Error", record.error ? json::value(record.error->sentence) : json::value(nullptr)},
        {"ErrorCode", fault_code(record.error)},
        {"ErrorParams", record.error ? json::value(record.error->params) : json::value(nullptr)},
        {"Download", available ? package_value(record.latest->download) : json::value(nullptr)},
        {"CheckEnabled", record.settings.check_enabled},
        {"IntervalHours", record.settings.interval_hours},
        {"ManifestUrl", facts.manifest_url}};
}

// The keys here must match those record_from_json reads; they differ from the PascalCase keys of
// the status object.
json::object record_to_json(const UpdateRecord& record) {
    json::object out{
        {"checkEnabled", record.settings.check_enabled},
        {"intervalHours", record.settings.interval_hours},
        {"checkedAt", or_null(record.checked_at)},
        {"error", record.error ? json::value(record.error->sentence) : json::value(nullptr)},
        {"errorCode", fault_code(record.error)},
        {"errorParams", record.error ? json::value(record.error->params) : json::value(nullptr)}};
    if (record.latest) {
        const auto& r = *record.latest;
        // These keys follow the manifest format, hence "pub_date" among camelCase neighbours: the
        // object is read back by parse_release_manifest.
        json::object latest{{"version", r.version},
                            {"release", or_null(r.release)},
                            {"pub_date", or_null(r.pub_date)},
                            {"notes", or_null(r.notes)}};
        if (r.download) {
            // The package's file name is not stored, since parsing derives it from the url again.
            json::object entry{{"url", r.download->url}, {"sha256", or_null(r.download->sha256)}};
            // An unknown size is left out and not written as null.
            if (r.download->size) entry["size"] = *r.download->size;
            // "stored" stands where a manifest has its platform key. record_from_json asks for the
            // same word, so the two must change together.
            latest["platforms"] = json::object{{"stored", std::move(entry)}};
        }
        out["latest"] = std::move(latest);
    }
    return out;
}

// Each member is read on its own, so one bad value costs only itself and the rest of the record
// survives.
UpdateRecord record_from_json(const json::value& value) {
    UpdateRecord record;
    if (!value.is_object()) return record;
    const auto& o = value.get_object();
    if (const auto* v = o.if_contains("checkEnabled"); v && v->is_bool())
        record.settings.check_enabled = v->get_bool();
    // A value outside the range, such as 0 or 721, or one written as 24.0, which parses as a
    // double, leaves the default interval in place.
    if (const auto* v = o.if_contains("intervalHours");
        v && v->is_int64() && v->get_int64() >= 1 && v->get_int64() <= kMaxIntervalHours)
        record.settings.interval_hours = static_cast<int>(v->get_int64());
    record.checked_at = text_of(o, "checkedAt");
    // The sentence decides whether there is an error at all; a code or parameters without it are
    // ignored.
    if (auto sentence = text_of(o, "error")) {
        // A record from before codes keeps its sentence alone.
        record.error = UpdateFault{text_of(o, "errorCode").value_or(""), *sentence, {}};
        if (const auto* p = o.if_contains("errorParams"); p && p->is_object())
            record.error->params = p->get_object();
    }
    if (const auto* latest = o.if_contains("latest"); latest && latest->is_object()) {
        // A record written without a package has no "platforms"; it is still a release.
        json::object stored = latest->get_object();
        if (!stored.contains("platforms")) stored["platforms"] = json::object{};
        // A stored release that no longer parses is dropped without a report, and the settings
        // read above stay.
        if (auto r = parse_release_manifest(json::serialize(stored), "stored"))
            record.latest = std::move(*r);
    }
    return record;
}

std::expected<UpdateSettings, UpdateFault> settings_from_body(const json::object& body,
                                                              const UpdateSettings& current) {
    // Changes go to a copy, so a request with one good and one bad member changes nothing. A null
    // member counts as absent.
    UpdateSettings out = current;
    if (const auto* v = body.if_contains("enabled"); v && !v->is_null()) {
        if (!v->is_bool())
            return std::unexpected(
                UpdateFault{"update.enabled_flag", "\"enabled\" must be true or false.", {}});
        out.check_enabled = v->get_bool();
    }
    if (const auto* v = body.if_contains("intervalHours"); v && !v->is_null()) {
        // JSON clients may send 12.0 for 12, so a double without a fraction passes: 12.0 survives
        // the round trip through an integer, while 12.5 becomes 12 and is refused.
        const bool whole =
            v->is_int64() || v->is_uint64() ||
            (v->is_double() &&
             v->get_double() == static_cast<double>(static_cast<long long>(v->get_double())));
        // Every numeric kind is brought to double for one range check. Boost.JSON uses uint64 for
        // integers too large for int64, and those then fail the upper bound. Other types become 0
        // and are refused as well.
        const double hours = v->is_int64()    ? static_cast<double>(v->get_int64())
                             : v->is_uint64() ? static_cast<double>(v->get_uint64())
                             : v->is_double() ? v->get_double()
                                              : 0;
        // The sentence spells out 720 while the check uses kMaxIntervalHours (24 * 30), so a new
        // limit must be written in both places.
        if (!whole || hours < 1 || hours > kMaxIntervalHours)
            return std::unexpected(
                UpdateFault{"update.interval",
                            "The check interval must be a whole number of hours from 1 to 720.",
                            {{"max", kMaxIntervalHours}}});
        out.interval_hours = static_cast<int>(hours);
    }
    return out;
}

}  // namespace brevant::engine::update
