#include "wallets/wallets_endpoints.hpp"

#include "vault/records.hpp"

namespace brevant::engine::wallets {

using boost::asio::awaitable;
using server::Request;
using server::Response;
using server::http::status;
using server::http::verb;

std::expected<void, std::string> register_wallets_endpoints(server::Router& router, Services& s) {
    // The value of one settings row, as text.
    return router.add(verb::get, "/api/wallets/GetGlobalProp/{name}", server::Access::Token,
                      [&s](Request& req) -> awaitable<Response> {
                          const auto& name = req.params.at("name");
                          auto value = vault::find_setting(s.vaults.current()->db, name);
                          if (!value)
                              co_return server::problem(status::internal_server_error,
                                                        "The vault could not be read.");
                          if (!*value)
                              co_return server::problem(status::not_found,
                                                        "There is no setting named " + name + ".");
                          co_return server::text_response(**value);
                      });
}

}  // namespace brevant::engine::wallets
