#pragma once
// The engine's parts, built once at start and handed to every area that registers endpoints.
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>

#include "auth/login_throttle.hpp"
#include "contract/settings.hpp"
#include "hub/hub.hpp"
#include "vault/vault_store.hpp"
#include "web/static_site.hpp"

namespace brevant::engine {

struct Services {
    boost::asio::io_context& io;     // the one thread that owns all state below
    boost::asio::thread_pool& pool;  // slow pure work (password hashing) only
    const EngineSettings& settings;
    vault::VaultStore& vaults;
    auth::LoginThrottle& throttle;
    hub::Hub& hub;
    const web::StaticSite& site;
};

}  // namespace brevant::engine
