#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "statements/statement.hpp"

namespace brevant::engine::statements {

constexpr int kDefaultDuplicateWindowDays = 7;

// A transaction already in the ledger, as far as duplicate matching needs it.
struct LedgerEntry {
    std::int64_t id = 0;
    std::string account;
    CalendarDate booked_on{};
    Decimal amount;
    std::string payee;
    std::string bank_id;  // empty when it was not imported with one
};

enum class DuplicateReason { SameBankId, SameAmountNearDate };

struct DuplicateCandidate {
    std::int64_t ledger_id = 0;
    DuplicateReason reason = DuplicateReason::SameAmountNearDate;
    int days_apart = 0;
    bool same_payee = false;
};

// The sentence the preview shows beside a possible duplicate.
std::string duplicate_reason_text(const DuplicateCandidate& candidate);

// An in-memory index of the ledger for matching a preview against it. Matching never merges or
// drops anything: it names candidates and why, and the user decides.
class LedgerIndex {
  public:
    explicit LedgerIndex(std::vector<LedgerEntry> entries);

    // The bank's id first: a ledger row of the same account with the same id is the duplicate.
    // Else rows of the same account and exact amount within ±window days, nearest date first,
    // the same payee first among equals; rows with a different bank id are other transactions.
    std::vector<DuplicateCandidate> candidates(const StatementRow& row, std::string_view account,
                                               int window_days = kDefaultDuplicateWindowDays) const;

    std::size_t size() const { return entries_.size(); }

  private:
    struct AmountKey {
        std::uint32_t account;
        std::int64_t micros;
        bool operator==(const AmountKey&) const = default;
    };
    struct AmountKeyHash {
        std::size_t operator()(const AmountKey& k) const noexcept;
    };
    struct Dated {
        int day;
        std::uint32_t entry;
    };

    std::vector<LedgerEntry> entries_;
    std::unordered_map<std::string, std::uint32_t> accounts_;
    std::unordered_map<std::string, std::vector<std::uint32_t>> by_bank_id_;
    std::unordered_map<AmountKey, std::vector<Dated>, AmountKeyHash> by_amount_;  // sorted by day
};

}  // namespace brevant::engine::statements
