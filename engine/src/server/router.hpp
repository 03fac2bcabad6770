#pragma once
// The endpoint registry: every endpoint is registered once under its method and route; a second
// registration of the same name is refused, so two areas can never silently shadow each other.
#include <boost/asio/awaitable.hpp>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "server/http.hpp"

namespace brevant::engine::server {

enum class Access { Public, Token };

using Handler = std::function<boost::asio::awaitable<Response>(Request&)>;

class Router {
  public:
    // `route` is a path whose segments are literals (matched ignoring case) or "{name}".
    std::expected<void, std::string> add(http::verb method, std::string route, Access access,
                                         Handler handler);

    struct Match {
        const Handler* handler = nullptr;
        Access access = Access::Token;
        std::map<std::string, std::string> params;
    };
    enum class Miss { NotFound, MethodNotAllowed };
    std::expected<Match, Miss> find(http::verb method, std::string_view path) const;

    std::vector<std::string> names() const;

  private:
    struct Endpoint {
        http::verb method;
        std::string route;
        std::vector<std::string> segments;
        Access access;
        Handler handler;
    };
    std::vector<Endpoint> endpoints_;
};

}  // namespace brevant::engine::server
