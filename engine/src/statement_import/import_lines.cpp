/*
 * Converts amounts between statement and ledger precision, derives a key for each statement line,
 * and words the duplicate marks. Lines without a bank id are keyed in three passes: texts and
 * their digests are built in parts, equal digests are counted in file order, and the final keys
 * are made in parts again. The passes share vectors indexed by line, and each part writes only its
 * own range. The remaining functions shorten UTF-8 text at code point boundaries.
 */
#include "statement_import/import_lines.hpp"

#include <fmt/format.h>
#include <sodium.h>

#include <array>
#include <cstring>
#include <iterator>
#include <unordered_map>

#include "statements/in_parts.hpp"

namespace brevant::engine::statement_import {

namespace {
// Statement millionths per ledger ten-thousandth.
constexpr std::int64_t kMicrosPerUnit = statements::Decimal::kUnit / spending::kMoneyScale;
// Lines below this many are keyed on the caller's thread alone.
constexpr std::size_t kLinesPerPart = 20'000;
}  // namespace

Units units_from_statement(statements::Decimal amount) {
    return static_cast<Units>(spending::divide_half_even(amount.micros(), kMicrosPerUnit));
}

// Exact in this direction, but decimals rounded away on the way in do not come back.
statements::Decimal statement_from_units(Units units) {
    return statements::Decimal::from_micros(units * kMicrosPerUnit);
}

// The prefix keeps bank ids apart from the "line:" keys, so an id that looks like a digest cannot
// match one.
std::string bank_line_key(std::string_view bank_id) {
    std::string key = "id:";
    key += bank_id;
    return key;
}

// `line_at` may be called from several threads at once and is asked for the same index in each
// pass, so it must allow concurrent calls and give the same line each time.
std::vector<std::string> line_keys(std::size_t count,
                                   const std::function<const ImportLine&(std::size_t)>& line_at) {
    using Digest = std::array<unsigned char, 16>;
    // Digest bytes are already well spread, so the leading ones serve as the hash. Equality still
    // compares all 16.
    struct DigestHash {
        std::size_t operator()(const Digest& d) const {
            std::size_t h;
            std::memcpy(&h, d.data(), sizeof h);
            return h;
        }
    };
    // No key is passed, so equal text gives an equal digest in every run.
    const auto digest = [](std::string_view text, Digest& out) {
        crypto_generichash(out.data(), out.size(),
                           reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                           nullptr, 0);
    };
    std::vector<std::string> keys(count);
    // Each line's text, and its digest, which stands for the text when equal lines are counted.
    std::vector<Digest> text_digests(count);
    const std::size_t parts = statements::parts_for(count, kLinesPerPart);
    statements::in_parts(count, parts, [&](std::size_t, std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            const ImportLine& line = line_at(i);
            // The text digest stays unset here; the later passes skip these lines by the same
            // test.
            if (!line.bank_id.empty()) {
                keys[i] = bank_line_key(line.bank_id);
                continue;
            }
            // The separators stop neighbouring fields from running together: payee "AB" with memo
            // "C" differs from "A" with "BC". The text waits in `keys` until the last pass extends
            // it.
            keys[i] = fmt::format("{}\x1f{}\x1f{}\x1f{}", spending::format_day(line.day),
                                  line.amount, line.payee, line.memo);
            digest(keys[i], text_digests[i]);
        }
    });
    std::vector<int> before(count, 0);
    {
        std::unordered_map<Digest, int, DigestHash> seen;
        seen.reserve(count);
        // The increment comes after the read, so three equal lines get 0, 1 and 2. The result
        // depends on file order, which is why this loop is not split.
        for (std::size_t i = 0; i < count; ++i)
            if (line_at(i).bank_id.empty()) before[i] = seen[text_digests[i]]++;
    }
    statements::in_parts(count, parts, [&](std::size_t, std::size_t from, std::size_t to) {
        Digest d;
        // Two hex digits per byte and the closing zero: 33 characters for 16 bytes.
        char hex[2 * sizeof d + 1];
        for (std::size_t i = from; i < to; ++i) {
            if (!line_at(i).bank_id.empty()) continue;
            std::string& text = keys[i];
            // Adding the count makes otherwise equal lines differ before the final digest.
            // Changing this text or the field order changes the keys, so lines keyed earlier would
            // no longer match.
            fmt::format_to(std::back_inserter(text), "\x1f{}", before[i]);
            digest(text, d);
            sodium_bin2hex(hex, sizeof hex, d.data(), d.size());
            text.assign("line:").append(hex);
        }
    });
    return keys;
}

std::string_view duplicate_code(DuplicateMark mark) {
    switch (mark) {
        case DuplicateMark::None:
            return "";
        case DuplicateMark::Imported:
            return "imported";
        case DuplicateMark::SameBankId:
            return "bank_id";
        case DuplicateMark::Possible:
            return "amount_date";
    }
    return "";
}

std::string duplicate_text(const DuplicateInfo& info) {
    switch (info.mark) {
        case DuplicateMark::None:
            return "";
        case DuplicateMark::Imported:
            return "Imported before from a statement";
        case DuplicateMark::SameBankId:
            return "Same bank transaction id";
        case DuplicateMark::Possible:
            // Only this mark needs the ledger id and the distance in days; the other texts are
            // fixed.
            return statements::duplicate_reason_text(
                {info.ledger_id, statements::DuplicateReason::SameAmountNearDate, info.days_apart,
                 false});
    }
    return "";
}

// Any reason other than an equal bank id counts as merely possible. Imported never results from a
// candidate.
DuplicateInfo from_candidate(const statements::DuplicateCandidate& c) {
    return {c.reason == statements::DuplicateReason::SameBankId ? DuplicateMark::SameBankId
                                                                : DuplicateMark::Possible,
            c.ledger_id, c.days_apart};
}

namespace {

// Bytes of the first `max_chars` code points of `text`.
std::size_t utf8_prefix_bytes(std::string_view text, std::size_t max_chars) {
    // Fewer bytes than allowed code points: nothing to cut.
    if (text.size() <= max_chars) return text.size();
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Bytes of the form 10xxxxxx continue a code point and are not counted. For "aéb" and a
        // limit of 2, the cut falls at byte 3, where "b" would start a third.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (chars == max_chars) return i;
            ++chars;
        }
    }
    // Reached when the bytes exceed the limit but the code points do not, as with "éé" and a limit
    // of 2.
    return text.size();
}

}  // namespace

std::string cut_utf8(std::string_view text, std::size_t max_chars) {
    return std::string(text.substr(0, utf8_prefix_bytes(text, max_chars)));
}

void cut_utf8_in_place(std::string& text, std::size_t max_chars) {
    // The prefix is never longer than the text, so this only shrinks it.
    text.resize(utf8_prefix_bytes(text, max_chars));
}

}  // namespace brevant::engine::statement_import
