#pragma once
// Statement import against the open vault: the preview of a file (rows, skipped lines, rule
// categories, duplicate marks against the ledger), the commit of the chosen rows as one batch,
// the batch history and its undo, and the delimited-text profile kept per account.
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <string>

#include "spending/ledger.hpp"

namespace brevant::engine::statement_import {

using spending::Database;
using spending::Result;

// Rows of one commit; a 10 MB statement has about 100,000.
inline constexpr std::size_t kMaxCommitRows = 250'000;
inline constexpr std::size_t kMaxFileNameChars = 260;
inline constexpr std::size_t kMaxBankIdChars = 200;
inline constexpr std::size_t kMaxBatchesListed = 500;
inline constexpr std::string_view kDuplicateWindowKey = "Spending.DuplicateWindowDays";

// The preview answer as JSON text.
Result<std::string> preview_statement(Database& db, const boost::json::object& body);

struct CommitResult {
    boost::json::object answer;  // RowsImported, RowsTotal, RowsDuplicate, BatchId
    boost::json::array alerts;   // budget thresholds the booked rows crossed
};
Result<CommitResult> commit_statement(Database& db, const boost::json::object& body);

Result<boost::json::array> list_batches(Database& db);
Result<void> undo_batch(Database& db, std::int64_t batch_id);

// The stored profile of an account with its `AccountId`, or null when none was kept.
Result<boost::json::value> stored_profile(Database& db, std::int64_t account_id);

}  // namespace brevant::engine::statement_import
