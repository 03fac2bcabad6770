/*
 * Checks how the router registers endpoints and looks them up by method and path. Literal parts of
 * a path ignore case, and a part in braces captures whatever stands in its place.
 */
#include "server/router.hpp"

#include <gtest/gtest.h>

namespace brevant::engine::server {
namespace {

// A placeholder handler: the tests only register and find routes, so it is never awaited.
boost::asio::awaitable<Response> nothing(Request&) {
    co_return Response{};
}

TEST(Router, RefusesTheSameEndpointTwiceWhateverTheSpelling) {
    Router r;
    ASSERT_TRUE(r.add(http::verb::get, "/api/vault/BuildVersion", Access::Public, nothing));
    EXPECT_FALSE(r.add(http::verb::get, "/api/vault/buildversion", Access::Public, nothing));
    EXPECT_TRUE(r.add(http::verb::post, "/api/vault/BuildVersion", Access::Public, nothing));
    ASSERT_TRUE(r.add(http::verb::get, "/api/x/{id}", Access::Token, nothing));
    // Parameter names do not tell routes apart, since a request could match either.
    EXPECT_FALSE(r.add(http::verb::get, "/api/X/{other}", Access::Token, nothing));
}

TEST(Router, MatchesLiteralsIgnoringCaseAndCapturesParameters) {
    Router r;
    ASSERT_TRUE(
        r.add(http::verb::get, "/api/wallets/GetGlobalProp/{name}", Access::Token, nothing));
    auto m = r.find(http::verb::get, "/api/WALLETS/getglobalprop/VERSION");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->access, Access::Token);
    // The captured value keeps the spelling of the request.
    EXPECT_EQ(m->params.at("name"), "VERSION");
    EXPECT_EQ(r.find(http::verb::get, "/api/wallets/GetGlobalProp").error(),
              Router::Miss::NotFound);
    // The path exists under another method, which is reported differently from an unknown path.
    EXPECT_EQ(r.find(http::verb::post, "/api/wallets/GetGlobalProp/x").error(),
              Router::Miss::MethodNotAllowed);
}

}  // namespace
}  // namespace brevant::engine::server
