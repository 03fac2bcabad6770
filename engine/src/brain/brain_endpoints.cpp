#include "brain/brain_endpoints.hpp"

#include <fmt/format.h>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/json.hpp>
#include <memory>

#include "bots/bots_store.hpp"
#include "brain/brain_requests.hpp"
#include "brain/chat_client.hpp"
#include "brain/conversations.hpp"
#include "brain/model_settings.hpp"
#include "brain/prompt_log.hpp"
#include "contract/off_thread.hpp"
#include "engine_build_info.hpp"
#include "entities/request_support.hpp"
#include "log/log.hpp"

namespace brevant::engine::brain {

namespace asio = boost::asio;
namespace json = boost::json;
using server::Request;
using server::Response;
using server::http::status;
using server::http::verb;

namespace {

// Model calls may take many minutes; they get threads of their own so the engine's pool stays
// free for its short work.
constexpr std::size_t kModelThreads = 4;

// A failure as the problem answer the UI translates, with the brain answer's members beside it
// for callers that read only those.
Response failure(const BrainFault& f) {
    Response r = server::problem(static_cast<status>(f.status), f.detail, f.code, f.params);
    boost::system::error_code ec;
    auto body = json::parse(r.body, ec);
    if (!ec && body.is_object()) {
        for (auto& [k, v] : brain_answer(true, f.detail, 0)) body.as_object()[k] = v;
        r.body = json::serialize(body);
    }
    return r;
}

struct Asked {
    std::expected<ChatAnswer, BrainFault> answer;
    std::string model;
    std::chrono::milliseconds took;
};

// The answer, logged without the prompt, the answer's text or the key.
std::expected<ChatAnswer, BrainFault> logged(Asked asked) {
    if (asked.answer)
        log::info("[Brain] {} answered {} characters in {} ms", asked.model,
                  asked.answer->content.size(), asked.took.count());
    else
        log::warn("[Brain] {} gave no answer after {} ms: {}", asked.model, asked.took.count(),
                  asked.answer.error().detail);
    return std::move(asked.answer);
}

class Brain {
  public:
    explicit Brain(Services& s) : s_(s), pool_(kModelThreads) {}

    // The model the open vault's settings name, if both its address and name are set.
    std::expected<ModelConnection, Response> connection() {
        auto db = entities::open_db(s_);
        if (!db) return std::unexpected(db.error());
        auto c = model_connection(**db);
        if (!c) {
            if (c.error().code.empty())
                return std::unexpected(
                    server::problem(status::internal_server_error, c.error().detail));
            return std::unexpected(failure(c.error()));
        }
        return std::move(*c);
    }

    // Not a coroutine itself: g++ 12 frees coroutine parameters that a lambda took over twice.
    auto ask(ModelConnection c, ChatRequest request) {
        auto job = [c = std::move(c), request = std::move(request),
                    started = std::chrono::steady_clock::now()] {
            Asked asked{ask_model(c, request), c.model,
                        std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - started)};
            return asked;
        };
        return off_thread(pool_, std::move(job));
    }

    // Streams the answer of a prompt routed to a bot into that bot's custom log as it arrives.
    std::shared_ptr<PromptLog> prompt_log(const Prompt& prompt, ChatRequest& request) {
        if (!is_custom_stream(prompt.symbol_key)) return nullptr;
        auto stream = std::make_shared<PromptLog>(s_, prompt.symbol_key);
        stream->begin(prompt.text);
        request.on_text = [stream, &io = s_.io](std::string_view piece) {
            asio::post(io, [stream, p = std::string(piece)] { stream->take(p); });
        };
        return stream;
    }

    // Drops the conversations of the bot the query's `botId` names, or of every bot without one.
    std::expected<std::size_t, Response> reset_sessions(const Request& req) {
        std::string prefix = "bots:";
        if (req.query.contains("botId")) {
            auto id = entities::path_number(req, "botId");
            if (!id) return std::unexpected(id.error());
            auto db = entities::open_db(s_);
            if (!db) return std::unexpected(db.error());
            auto bot = bots::find_bot(**db, *id);
            if (!bot) {
                log::error("[Brain] The bot could not be read: {}", bot.error());
                return std::unexpected(server::problem(status::internal_server_error,
                                                       "The vault could not be read.",
                                                       "vault.read_failed"));
            }
            if (!*bot)
                return std::unexpected(server::problem(status::not_found, "There is no such bot.",
                                                       "bots.unknown_bot"));
            prefix += (*bot)->symbol + ":";
        } else if (auto db = entities::open_db(s_); !db) {
            return std::unexpected(db.error());
        }
        return conversations.clear_prefix(symbol_conversation(prefix));
    }

    Conversations conversations;

  private:
    Services& s_;
    asio::thread_pool pool_;
};

}  // namespace

std::expected<void, std::string> register_brain_endpoints(server::Router& router, Services& s) {
    auto brain = std::make_shared<Brain>(s);
    const auto tok = server::Access::Token;

    if (auto r = router.add(
            verb::post, "/api/brain/CheckSignal", tok,
            [brain](Request& req) -> asio::awaitable<Response> {
                auto signal = read_signal(req.body);
                if (!signal) co_return failure(signal.error());
                auto c = brain->connection();
                if (!c) co_return c.error();
                ChatRequest request{.messages = signal_check_messages(*signal)};
                auto answer = logged(co_await brain->ask(std::move(*c), std::move(request)));
                if (!answer) co_return failure(answer.error());
                co_return server::json_response(brain_answer(false, answer->content, 1));
            });
        !r)
        return r;

    // The deal check answers the verdict as text, which the screens show as it is.
    if (auto r = router.add(verb::post, "/api/brain/CheckDeal", tok,
                            [brain](Request& req) -> asio::awaitable<Response> {
                                auto deal = read_deal(req.body);
                                if (!deal) co_return failure(deal.error());
                                auto c = brain->connection();
                                if (!c) co_return c.error();
                                ChatRequest request{.messages = deal_check_messages(*deal)};
                                auto answer =
                                    logged(co_await brain->ask(std::move(*c), std::move(request)));
                                if (!answer) co_return failure(answer.error());
                                co_return server::text_response(answer->content);
                            });
        !r)
        return r;

    if (auto r = router.add(
            verb::post, "/api/brain/Send", tok,
            [brain](Request& req) -> asio::awaitable<Response> {
                auto prompt = read_prompt(req.body);
                if (!prompt) co_return failure(prompt.error());
                auto c = brain->connection();
                if (!c) co_return c.error();
                auto messages = brain->conversations.history(prompt->conversation);
                messages.push_back({"user", prompt->text});
                // Streamed, so a long answer keeps the line busy and a silent server is noticed.
                ChatRequest request{.messages = std::move(messages),
                                    .stream = true,
                                    .activity_timeout = prompt->activity_timeout};
                auto stream = brain->prompt_log(*prompt, request);
                auto answer = logged(co_await brain->ask(std::move(*c), std::move(request)));
                if (stream) stream->finish(answer);
                if (!answer) co_return failure(answer.error());
                const int turns = brain->conversations.record(
                    prompt->conversation, {"user", prompt->text}, {"assistant", answer->content});
                co_return server::json_response(brain_answer(false, answer->content, turns));
            });
        !r)
        return r;

    if (auto r = router.add(
            verb::post, "/api/brain/RestartBrain", tok,
            [brain](Request&) -> asio::awaitable<Response> {
                // The model keeps no state of ours; what restarts is our memory
                // of the conversations.
                const std::size_t dropped = brain->conversations.clear();
                log::info("[Brain] Restarted; {} conversation(s) dropped", dropped);
                auto c = brain->connection();
                if (!c) co_return c.error();
                co_return server::json_response(brain_answer(
                    false, fmt::format("Brain restarted; {} conversation(s) dropped.", dropped),
                    0));
            });
        !r)
        return r;

    // The bots' AI memory is the brain's conversations on their stream keys.
    if (auto r =
            router.add(verb::post, "/api/bots/ResetSessions", tok,
                       [brain](Request& req) -> asio::awaitable<Response> {
                           auto dropped = brain->reset_sessions(req);
                           if (!dropped) co_return dropped.error();
                           log::info("[Brain] {} bot conversation(s) dropped", *dropped);
                           co_return server::json_response(static_cast<std::int64_t>(*dropped));
                       });
        !r)
        return r;

    return router.add(
        verb::get, "/api/crypto/Health", tok, [](Request&) -> asio::awaitable<Response> {
            // The analytics the companion would offer are the engine's own.
            co_return server::json_response(json::object{{"status", "online"},
                                                         {"name", "Brevant engine analytics"},
                                                         {"version", build_info::kVersion}});
        });
}

}  // namespace brevant::engine::brain
