/*
 * Keeps the list of endpoints and finds the one for a request. Routes and request paths are cut
 * into segments by the same function, so they compare piece by piece. add() stores literals
 * lower-cased, and find() relies on that when it folds only the request's side. Registration has
 * to be complete before the first find(), because a match points into the list.
 */
#include "server/router.hpp"

#include <fmt/format.h>

#include "server/url.hpp"

namespace brevant::engine::server {

namespace {

// Empty pieces are dropped: "/a//b/" gives "a" and "b", and "/" gives nothing. With string_view as
// Piece the results point into path, which must outlive them.
template <typename Piece>
std::vector<Piece> split_into(std::string_view path) {
    std::vector<Piece> out;
    std::size_t start = 0;
    while (start <= path.size()) {
        const auto slash = path.find('/', start);
        const auto end = slash == std::string_view::npos ? path.size() : slash;
        if (end > start) out.emplace_back(path.substr(start, end - start));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return out;
}

std::vector<std::string> split_path(std::string_view path) {
    return split_into<std::string>(path);
}

// Literal segments are kept lower-cased, so matching a request costs no allocation.
bool same_ignoring_case(std::string_view lower, std::string_view text) {
    if (lower.size() != text.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != lower[i]) return false;
    }
    return true;
}

// The length check makes "{}" a literal, since it names no parameter.
bool is_param(std::string_view segment) {
    return segment.size() > 2 && segment.front() == '{' && segment.back() == '}';
}

// A name that ignores the spelling of literals and the names of parameters, so "/a/{x}" and
// "/A/{y}" are the same endpoint.
std::string canonical(http::verb method, const std::vector<std::string>& segments) {
    std::string key(http::to_string(method));
    key += ' ';
    for (const auto& s : segments) key += "/" + (is_param(s) ? std::string("{}") : ascii_lower(s));
    return key;
}

}  // namespace

// The duplicate check comes before any change, so a refused route leaves the list as it was.
std::expected<void, std::string> Router::add(http::verb method, std::string route, Access access,
                                             Handler handler) {
    auto segments = split_path(route);
    const auto key = canonical(method, segments);
    for (const auto& e : endpoints_)
        if (canonical(e.method, e.segments) == key)
            return std::unexpected(
                fmt::format("Endpoint {} {} is registered twice", http::to_string(method), route));
    // Parameter names keep their case because they become the keys of Match::params.
    for (auto& segment : segments)
        if (!is_param(segment)) segment = ascii_lower(segment);
    // Growing the list can move its elements, which makes handler pointers from earlier matches
    // invalid.
    endpoints_.push_back(
        Endpoint{method, std::move(route), std::move(segments), access, std::move(handler)});
    return {};
}

// Endpoints are tried in the order they were added, and the first match wins: "/a/{x}" added
// before "/a/b" also takes "/a/b" for the same method.
std::expected<Router::Match, Router::Miss> Router::find(http::verb method,
                                                        std::string_view path) const {
    const auto parts = split_into<std::string_view>(path);
    bool path_known = false;
    for (const auto& e : endpoints_) {
        if (e.segments.size() != parts.size()) continue;
        std::map<std::string, std::string> params;
        bool matched = true;
        for (std::size_t i = 0; i < parts.size() && matched; ++i) {
            const auto& seg = e.segments[i];
            if (is_param(seg))
                params[seg.substr(1, seg.size() - 2)] = std::string(parts[i]);
            else
                matched = same_ignoring_case(seg, parts[i]);
        }
        if (!matched) continue;
        // The search goes on after a wrong method, since the same path may be listed again under
        // another one. Only when none fits does this turn NotFound into MethodNotAllowed.
        path_known = true;
        if (e.method == method) return Match{&e.handler, e.access, std::move(params)};
    }
    return std::unexpected(path_known ? Miss::MethodNotAllowed : Miss::NotFound);
}

std::vector<std::string> Router::names() const {
    std::vector<std::string> out;
    for (const auto& e : endpoints_)
        out.push_back(std::string(http::to_string(e.method)) + " " + e.route);
    return out;
}

}  // namespace brevant::engine::server
