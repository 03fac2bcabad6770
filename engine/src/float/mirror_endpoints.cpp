/*
 * Answers the mirror's state from the open vault's settings, its wallet row and the shared
 * MirrorSession. note_keys_loaded feeds that session, and get_mirror reads it back through
 * locked_for, so a path noted there shows as unlocked in the next answer.
 */
#include "float/mirror_endpoints.hpp"

#include "settings/settings_store.hpp"

namespace brevant::engine::float_wallet {

using boost::asio::awaitable;
using server::Request;
using server::Response;

namespace {

awaitable<Response> get_mirror(FloatContext& ctx, Request&) {
    auto db = float_db(ctx);
    if (!db) co_return db.error();
    auto wallet = load_wallet(**db);
    if (!wallet) co_return vault_read_failure();
    const auto* open = ctx.s.vaults.current();
    MirrorView view;
    view.setting_on = setting_is_true(**db, kMirrorEnabledKey);
    auto timeframes = settings::effective_value(**db, kMirrorTimeframesKey);
    if (timeframes) view.timeframes = mirror_timeframes(*timeframes);
    view.float_exists = wallet->has_value();
    // With no vault open the test stops at the null pointer and reports locked, before open->path
    // is read.
    view.locked = !open || ctx.mirror->locked_for(open->path);
    co_return server::json_response(mirror_answer(view));
}

}  // namespace

void note_keys_loaded(FloatContext& ctx) {
    // Without an open vault there is no path to note, and the session stays as it was.
    if (const auto* open = ctx.s.vaults.current()) ctx.mirror->keys_loaded(open->path);
}

std::expected<void, std::string> register_mirror_endpoints(
    server::Router& router, const std::shared_ptr<FloatContext>& ctx) {
    return router.add(server::http::verb::get, "/api/float/mirror", server::Access::Token,
                      [ctx](Request& req) { return get_mirror(*ctx, req); });
}

}  // namespace brevant::engine::float_wallet
