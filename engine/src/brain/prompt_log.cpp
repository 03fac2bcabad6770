/*
 * Writes one prompt and its answer to a log, live over the hub and then into the vault. The calls
 * come in order: begin once, take for each streamed piece, finish once with the outcome. Each
 * passes its lines through emit, which sends them and also gathers them in text_, the text that
 * finish stores.
 */
#include "brain/prompt_log.hpp"

#include <fmt/format.h>

#include "bots/bots_store.hpp"
#include "entities/request_support.hpp"
#include "hub/envelope.hpp"
#include "log/log.hpp"

namespace brevant::engine::brain {

namespace {

constexpr std::string_view kStreamPrefix = "bots:";
constexpr std::string_view kCustomSuffix = ":custom";

}  // namespace

// The symbol must be non-empty and hold no colon. In "bots:ABC:custom" the first colon after the
// prefix is at 8, which is 15 - 7, so it fits; in "bots:A:B:custom" it is at 6 and the key is
// refused.
bool is_custom_stream(std::string_view key) {
    return key.size() > kStreamPrefix.size() + kCustomSuffix.size() &&
           key.starts_with(kStreamPrefix) && key.ends_with(kCustomSuffix) &&
           key.find(':', kStreamPrefix.size()) == key.size() - kCustomSuffix.size();
}

// Remembers which vault generation was current, so finish can tell whether it changed during the
// call.
PromptLog::PromptLog(Services& s, std::string key)
    : s_(s), key_(std::move(key)), generation_(s.vaults.generation()) {}

void PromptLog::emit(std::string line) {
    text_ += line;
    text_ += '\n';
    s_.hub.broadcast_keyed(hub::message_type::kLogLine, key_, line);
}

void PromptLog::begin(std::string_view prompt) {
    started_at_ = entities::utc_now_text();
    emit(fmt::format("=== prompt {} ===", started_at_));
    // A splitter of its own keeps the prompt's last, unfinished line out of the answer's first
    // line.
    LineSplitter split;
    for (auto& line : split.take(prompt)) emit("> " + line);
    if (auto last = split.rest(); !last.empty()) emit("> " + last);
}

void PromptLog::take(std::string_view piece) {
    streamed_ += piece.size();
    for (auto& line : lines_.take(piece)) emit(std::move(line));
}

void PromptLog::finish(const std::expected<ChatAnswer, BrainFault>& answer) {
    // An answer rarely ends in a line break, so its last line is still waiting and must go out
    // before the outcome.
    if (auto last = lines_.rest(); !last.empty()) emit(std::move(last));
    if (!answer) {
        emit("✗ ERROR " + answer.error().detail);
    } else {
        // A server that does not stream answers whole; its text goes into the log now.
        if (streamed_ == 0 && !answer->content.empty()) {
            LineSplitter whole;
            for (auto& line : whole.take(answer->content)) emit(std::move(line));
            if (auto last = whole.rest(); !last.empty()) emit(std::move(last));
        }
        emit("✓ OK");
    }
    // The lines have already gone out live; only storing is skipped, so the exchange does not land
    // in a different vault.
    if (s_.vaults.generation() != generation_) return;
    auto db = entities::open_db(s_);
    if (!db) return;
    auto stored = entities::in_transaction(**db, [&] {
        auto before = bots::load_log(**db, key_);
        if (!before)
            return server::problem(server::http::status::internal_server_error, before.error());
        if (auto r = bots::save_log(**db, key_, bots::log_tail(*before + text_)); !r)
            return server::problem(server::http::status::internal_server_error, r.error());
        // Relies on a key that is_custom_stream accepts, as a shorter one would make the length
        // wrap around. For "bots:ABC:custom" it is 15 - 5 - 7 = 3, giving "ABC".
        const std::string symbol(key_.substr(
            kStreamPrefix.size(), key_.size() - kStreamPrefix.size() - kCustomSuffix.size()));
        if (auto r = bots::record_prompt_run(
                **db, symbol, answer.has_value(),
                started_at_.empty() ? entities::utc_now_text() : started_at_,
                entities::utc_now_text());
            !r)
            return server::problem(server::http::status::internal_server_error, r.error());
        return server::text_response("");
    });
    // A failure to store is only logged; the caller still has its answer.
    if (static_cast<int>(stored.status) >= 300)
        log::error("[Brain] The prompt's log could not be kept: {}", stored.body);
}

}  // namespace brevant::engine::brain
