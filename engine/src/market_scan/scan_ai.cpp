/*
 * Chooses which scanned coins deserve a comment, builds the chat messages that ask for them, and
 * reads the model's reply back into plain texts. The same coin list should go into
 * comment_messages and read_ai_answer, since the first names the coins in the prompt and the
 * second drops comments on others. Both the scan rows and the reply are read leniently: a missing
 * or mistyped member is skipped or shown as "n/a" instead of raising an error.
 */
#include "market_scan/scan_ai.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <boost/json.hpp>

namespace brevant::engine::market_scan {

namespace json = boost::json;

namespace {

std::string trimmed(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    // Text of nothing but whitespace ends here; going on would pass npos to substr, which throws.
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(" \t\r\n");
    return std::string(s.substr(first, last - first + 1));
}

// Cut at a character boundary, so a cut never leaves half a UTF-8 sequence.
std::string cut(std::string text, std::size_t most) {
    if (text.size() <= most) return text;
    // text[end] is the first byte to be dropped. While it is a continuation byte (10xxxxxx), the
    // cut would split a character, so it moves back. For "aé" (61 C3 A9) with a limit of 2,
    // text[2] is A9, so end becomes 1 and only "a" is kept.
    std::size_t end = most;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
    // The ellipsis comes on top of the limit, so a cut text can be a few bytes longer than `most`.
    return text + "…";
}

// The scale turns fractions into percentages: 0.053 with scale 100 and one decimal gives "5.3". A
// missing or null figure reads "n/a", so the model doesn't take it for zero.
std::string figure(const json::object& r, std::string_view key, double scale, int decimals) {
    const auto* v = r.if_contains(key);
    if (!v || !v->is_number()) return "n/a";
    return fmt::format("{:.{}f}", v->to_number<double>() * scale, decimals);
}

std::string text_of(const json::object& r, std::string_view key) {
    const auto* v = r.if_contains(key);
    return v && v->is_string() ? std::string(v->get_string()) : std::string();
}

}  // namespace

// Collects pointers into `rows`, sorts those and copies only the symbols out, so no row is copied.
std::vector<std::string> coins_for_comment(const json::array& rows, const ScanOptions& o) {
    std::vector<const json::object*> picked;
    for (const auto& v : rows) {
        if (!v.is_object()) continue;
        const auto& r = v.get_object();
        const auto phase = text_of(r, "phase");
        const auto* score = r.if_contains("score");
        // Only scores held as int64 are let through. The sort below reads them with at() and
        // get_int64() and relies on this check.
        if ((phase == "A" || phase == "B") && score && score->is_int64() &&
            score->get_int64() >= o.ai_min_score)
            picked.push_back(&r);
    }
    // The stable sort leaves coins with equal scores in the order of the rows.
    std::stable_sort(picked.begin(), picked.end(), [](const auto* a, const auto* b) {
        return a->at("score").get_int64() > b->at("score").get_int64();
    });
    std::vector<std::string> out;
    // A negative limit counts as zero; cast directly to size_t it would become a huge number and
    // let every coin through.
    for (const auto* r : picked)
        if (out.size() < static_cast<std::size_t>(std::max(o.ai_max_coins, 0)))
            out.push_back(text_of(*r, "symbol"));
    return out;
}

// The table holds every row, not just the chosen coins, because the background is about the whole
// scan. `coins` only limits which of them get a comment.
std::vector<brain::ChatMessage> comment_messages(const json::array& rows,
                                                 const std::vector<std::string>& coins) {
    std::string table =
        "Symbol | Phase | Score | 24h % | 7d % | Vol ratio | Squeeze pct | Funding 8h % | "
        "Signals\n";
    for (const auto& v : rows) {
        if (!v.is_object()) continue;
        const auto& r = v.get_object();
        std::string signals;
        if (const auto* s = r.if_contains("signals"); s && s->is_array())
            for (const auto& sig : s->get_array())
                if (sig.is_string())
                    signals += (signals.empty() ? "" : ", ") + std::string(sig.get_string());
        const auto phase = text_of(r, "phase");
        // Price changes and funding are stored as fractions and shown in percent, so a funding
        // rate of 0.0001 appears as "0.010".
        table += fmt::format("{} | {} | {} | {} | {} | {} | {} | {} | {}\n", text_of(r, "symbol"),
                             phase.empty() ? "-" : phase, figure(r, "score", 1, 0),
                             figure(r, "change24h", 100, 1), figure(r, "change7d", 100, 1),
                             figure(r, "volRatio", 1, 2), figure(r, "squeezePct", 1, 0),
                             figure(r, "funding", 100, 3), signals);
    }
    std::string asked;
    for (const auto& c : coins) asked += (asked.empty() ? "" : ", ") + c;
    std::string user =
        "Market scan of the most traded spot coins. Phases: A = accumulation (tight range, rising "
        "volume, buying pressure), B = ignition (volume spike and range breakout), C = late / "
        "distribution, - = not in play.\n\n" +
        table +
        "\nAnswer with one JSON object and nothing else: {\"background\": \"two or three sentences "
        "on the market as this scan shows it\", \"comments\": {\"SYMBOL\": \"one sentence\"}}. ";
    user += coins.empty() ? std::string("Leave \"comments\" empty.")
                          : "Comment on these coins only: " + asked + ".";
    return {{"system",
             "You are a cautious crypto market analyst. You judge only from the figures given and "
             "never invent prices or news."},
            {"user", std::move(user)}};
}

AiReading read_ai_answer(std::string_view content, const std::vector<std::string>& coins) {
    AiReading out;
    auto text = trimmed(content);
    // Models like to fence JSON even when told not to.
    if (text.starts_with("```")) {
        // The search for the line end also skips a language tag after the opening fence. With no
        // closing fence, rfind finds the opening one at 0, `close > open` fails, and the text
        // stays as it is.
        const auto open = text.find('\n');
        const auto close = text.rfind("```");
        if (open != std::string::npos && close != std::string::npos && close > open)
            text = trimmed(std::string_view(text).substr(open + 1, close - open - 1));
    }
    // With an error code passed in, malformed JSON is reported through it instead of by an
    // exception.
    boost::system::error_code ec;
    const auto parsed = json::parse(text, ec);
    if (ec || !parsed.is_object()) {
        // Valid JSON that is not an object, such as an array, also ends up here, and its text
        // becomes the background.
        out.background = cut(text, kMaxBackground);
        return out;
    }
    const auto& o = parsed.get_object();
    if (const auto* b = o.if_contains("background"); b && b->is_string())
        out.background = cut(trimmed(b->get_string()), kMaxBackground);
    if (const auto* c = o.if_contains("comments"); c && c->is_object())
        for (const auto& [key, value] : c->get_object()) {
            const std::string symbol(key);
            // Symbols must match exactly, case included, so a comment under "sol" is dropped when
            // "SOL" was asked for.
            if (!value.is_string() || std::find(coins.begin(), coins.end(), symbol) == coins.end())
                continue;
            auto comment = cut(trimmed(value.get_string()), kMaxComment);
            // Blank comments are left out, so a symbol found in the map has some text.
            if (!comment.empty()) out.comments[symbol] = std::move(comment);
        }
    return out;
}

}  // namespace brevant::engine::market_scan
