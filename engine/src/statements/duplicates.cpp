/*
 * Finds ledger entries that a statement row may repeat. The constructor numbers the accounts and
 * files each entry's position under its amount and, where it has one, its bank id; candidates then
 * looks up the id first and the amount within a date window second. The lookup tables hold
 * positions into entries_, so that vector must not be reordered or shortened once the index is
 * built.
 */
#include "statements/duplicates.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "statements/text_match.hpp"

namespace brevant::engine::statements {
namespace {

// Counting days from 1970-01-01 makes date distance plain subtraction, also across months: in that
// year 31 January is 30 and 2 February is 32.
int day_number(CalendarDate d) {
    return static_cast<int>(std::chrono::sys_days(d).time_since_epoch().count());
}

std::string bank_key(std::uint32_t account, std::string_view bank_id) {
    // The separator keeps number and id apart: account 1 with id "23" and account 12 with id "3"
    // would otherwise share the key "123".
    return fmt::format("{}\x1f{}", account, bank_id);
}

}  // namespace

std::string duplicate_reason_text(const DuplicateCandidate& c) {
    if (c.reason == DuplicateReason::SameBankId) return "Same bank transaction id";
    if (c.days_apart == 0) return "Same amount on the same day";
    return fmt::format("Same amount {} day{} apart", c.days_apart, c.days_apart == 1 ? "" : "s");
}

std::size_t LedgerIndex::AmountKeyHash::operator()(const AmountKey& k) const noexcept {
    return std::hash<std::int64_t>{}(k.micros) ^
           (static_cast<std::size_t>(k.account) * 0x9E3779B97F4A7C15ull);
}

LedgerIndex::LedgerIndex(std::vector<LedgerEntry> entries) : entries_(std::move(entries)) {
    for (std::uint32_t i = 0; i < entries_.size(); ++i) {
        const auto& e = entries_[i];
        // The map's size before insertion is the next free number, so accounts A, B, A become 0,
        // 1, 0.
        auto [it, added] =
            accounts_.try_emplace(e.account, static_cast<std::uint32_t>(accounts_.size()));
        std::uint32_t account = it->second;
        if (!e.bank_id.empty()) by_bank_id_[bank_key(account, e.bank_id)].push_back(i);
        by_amount_[{account, e.amount.micros()}].push_back({day_number(e.booked_on), i});
    }
    for (auto& [key, list] : by_amount_) {
        std::sort(list.begin(), list.end(),
                  [](const Dated& a, const Dated& b) { return a.day < b.day; });
    }
}

std::vector<DuplicateCandidate> LedgerIndex::candidates(const StatementRow& row,
                                                        std::string_view account,
                                                        int window_days) const {
    std::vector<DuplicateCandidate> out;
    auto acc = accounts_.find(std::string(account));
    if (acc == accounts_.end()) return out;
    if (!row.bank_id.empty()) {
        if (auto hit = by_bank_id_.find(bank_key(acc->second, row.bank_id));
            hit != by_bank_id_.end()) {
            for (auto i : hit->second) {
                const auto& e = entries_[i];
                out.push_back({e.id, DuplicateReason::SameBankId,
                               std::abs(day_number(e.booked_on) - day_number(row.booked_on)),
                               same_text_ignoring_case(e.payee, row.payee)});
            }
            // An id match ends the search, whatever the dates; the window applies to amount
            // matches only.
            return out;
        }
    }
    auto list = by_amount_.find({acc->second, row.amount.micros()});
    if (list == by_amount_.end()) return out;
    int day = day_number(row.booked_on);
    window_days = std::max(0, window_days);
    // Needs the day order set up by the constructor. For day 100 and a window of 7 it starts at
    // the first entry from day 93 on, and the loop stops past 107.
    auto from = std::lower_bound(list->second.begin(), list->second.end(), day - window_days,
                                 [](const Dated& d, int v) { return d.day < v; });
    for (auto it = from; it != list->second.end() && it->day <= day + window_days; ++it) {
        const auto& e = entries_[it->entry];
        // An equal id would already have returned above.
        if (!row.bank_id.empty() && !e.bank_id.empty())
            continue;  // both carry ids, and they differ
        out.push_back({e.id, DuplicateReason::SameAmountNearDate, std::abs(it->day - day),
                       same_text_ignoring_case(e.payee, row.payee)});
    }
    std::sort(out.begin(), out.end(), [](const DuplicateCandidate& a, const DuplicateCandidate& b) {
        if (a.days_apart != b.days_apart) return a.days_apart < b.days_apart;
        if (a.same_payee != b.same_payee) return a.same_payee;
        return a.ledger_id < b.ledger_id;
    });
    return out;
}

}  // namespace brevant::engine::statements
