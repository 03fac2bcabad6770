/*
 * Builds the text, name and bytes under which a stored run's parameters are exported. set_text
 * prefers the text kept under results and otherwise writes setParams line by line through
 * parameter_text. default_set_name holds its candidate to the rules checked_set_name applies to a
 * client's name, and utf16le_with_bom encodes finished text. The functions share no state, and a
 * missing or wrongly typed results, setParams or text member reads as empty.
 */
#include "backtest/set_file.hpp"

#include <fmt/format.h>

#include <boost/json/serialize.hpp>
#include <cmath>
#include <cstdint>

namespace brevant::engine::backtest {

namespace json = boost::json;

namespace {

// The pointer refers into run, so it lasts as long as run is neither changed nor destroyed. Null
// covers both an absent and a non-object results.
const json::object* results_of(const json::object& run) {
    const auto* r = run.if_contains("results");
    return r && r->is_object() ? &r->get_object() : nullptr;
}

std::string text_of(const json::object& o, std::string_view key) {
    const auto* v = o.if_contains(key);
    return v && v->is_string() ? std::string(v->get_string()) : std::string();
}

std::string lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

std::string parameter_text(const json::value& v) {
    switch (v.kind()) {
        case json::kind::null:
            return {};
        case json::kind::bool_:
            return v.get_bool() ? "true" : "false";
        case json::kind::int64:
            return std::to_string(v.get_int64());
        case json::kind::uint64:
            return std::to_string(v.get_uint64());
        case json::kind::double_: {
            const double d = v.get_double();
            // A whole double goes through int64 so that 3.0 is written as 3. The 1e15 bound keeps
            // the cast well inside the int64 range.
            if (std::floor(d) == d && std::fabs(d) < 1e15)
                return fmt::format("{}", static_cast<std::int64_t>(d));
            // 0.1 is formatted as 0.10000000 and cut back to 0.1. A value too small for eight
            // decimals loses its zeros and then the point, leaving 0.
            auto s = fmt::format("{:.8f}", d);
            while (!s.empty() && s.back() == '0') s.pop_back();
            if (!s.empty() && s.back() == '.') s.pop_back();
            return s;
        }
        case json::kind::string:
            return std::string(v.get_string());
        default:
            return json::serialize(v);
    }
}

std::string set_text(const json::object& run) {
    const auto* res = results_of(run);
    if (res) {
        const auto content = text_of(*res, "setContent");
        if (!content.empty()) return content;
    }
    std::string out = fmt::format("; Brevant Strategy Tester Set — {} {}\n[TesterInputs]\n",
                                  text_of(run, "symbol"), text_of(run, "timeframe"));
    if (res)
        if (const auto* p = res->if_contains("setParams"); p && p->is_object())
            for (const auto& [k, v] : p->get_object())
                out += fmt::format("{}={}\n", std::string_view(k), parameter_text(v));
    return out;
}

std::size_t parameter_count(const json::object& run) {
    const auto* res = results_of(run);
    if (!res) return 0;
    const auto* p = res->if_contains("setParams");
    return p && p->is_object() ? p->get_object().size() : 0;
}

std::string default_set_name(const json::object& run) {
    auto base = text_of(run, "setFile");
    if (!base.empty()) {
        // Only the file's own name, whatever folder the expert reported.
        if (const auto slash = base.find_last_of("/\\"); slash != std::string::npos)
            base = base.substr(slash + 1);
        // The suffix is removed here because the return adds it again: "sets/Foo.SET" becomes
        // "Foo" and then "Foo.set".
        if (lower(base).ends_with(".set")) base.resize(base.size() - 4);
    }
    // The check serves only as a yes or no; its returned name is dropped. A base such as ".."
    // therefore falls back to a form like EURUSD_H4_run7, with 0 for a run without an id.
    if (base.empty() || !checked_set_name(base))
        base = fmt::format("{}_{}_run{}", text_of(run, "symbol"), text_of(run, "timeframe"),
                           run.contains("id") ? run.at("id").as_int64() : 0);
    return base + ".set";
}

std::expected<std::string, Refusal> checked_set_name(std::string_view name) {
    const Refusal not_plain{
        "The file name must be a plain name without folders.", "backtest.set_name_not_plain", {}};
    std::string out(name);
    if (out.empty())
        return std::unexpected(Refusal{"The file name is empty.", "backtest.set_name_empty", {}});
    if (out.size() > 200)
        return std::unexpected(
            Refusal{"The file name is too long.", "backtest.set_name_too_long", {}});
    // Bytes are compared unsigned, so UTF-8 letters at 0x80 and above pass instead of looking like
    // negative control characters.
    for (unsigned char c : out)
        if (c < 0x20 || c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' ||
            c == '<' || c == '>' || c == '|')
            return std::unexpected(not_plain);
    if (out == "." || out == ".." || out.front() == '.' || out.find("..") != std::string::npos)
        return std::unexpected(not_plain);
    // Case is ignored, so "Foo.SET" stays as it is. The 200-byte limit was applied before this
    // suffix is added.
    if (!lower(out).ends_with(".set")) out += ".set";
    return out;
}

std::string utf16le_with_bom(std::string_view utf8) {
    std::string out = "\xFF\xFE";
    auto unit = [&](std::uint32_t u) {
        out.push_back(static_cast<char>(u & 0xFF));
        out.push_back(static_cast<char>(u >> 8));
    };
    for (std::size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        std::uint32_t cp = c;
        std::size_t len = 1;
        // The lead byte selects the length, and the index tests keep the continuation reads inside
        // the input. For example, C3 A9 gives (3 << 6) | 0x29 = 0xE9.
        if (c >= 0xF0 && i + 3 < utf8.size()) {
            cp = ((c & 7u) << 18) | ((utf8[i + 1] & 0x3Fu) << 12) | ((utf8[i + 2] & 0x3Fu) << 6) |
                 (utf8[i + 3] & 0x3Fu);
            len = 4;
        } else if (c >= 0xE0 && i + 2 < utf8.size()) {
            cp = ((c & 0xFu) << 12) | ((utf8[i + 1] & 0x3Fu) << 6) | (utf8[i + 2] & 0x3Fu);
            len = 3;
        } else if (c >= 0xC0 && i + 1 < utf8.size()) {
            cp = ((c & 0x1Fu) << 6) | (utf8[i + 1] & 0x3Fu);
            len = 2;
        }
        if (cp == '\n' && (out.size() < 4 || out[out.size() - 2] != '\r')) unit('\r');
        if (cp >= 0x10000) {
            // Code points past 16 bits need a surrogate pair: U+1F600 leaves 0xF600, which splits
            // into D83D and DE00.
            cp -= 0x10000;
            unit(0xD800 + (cp >> 10));
            unit(0xDC00 + (cp & 0x3FF));
        } else {
            unit(cp);
        }
        i += len;
    }
    return out;
}

}  // namespace brevant::engine::backtest
