/*
 * Stores float swaps in the float_swap table and reads them back. An insert writes the row as the
 * caller built it and returns its Id, which later progress updates use to find the swap again. The
 * two list queries share one column list and one row reader, so a change to either must fit the
 * other. Polling works as a rotation: the in-flight query puts the longest unchecked swaps first,
 * and an update stamps the check time, which moves that swap to the back.
 */
#include "float/swap_store.hpp"

#include "float/swap_status.hpp"

namespace brevant::engine::float_wallet {

namespace {

// An absent value is bound as SQL NULL, not as empty text. The IS NOT NULL test in swaps_in_flight
// and the COALESCE in update_swap_progress depend on that difference.
vault::SqlValue nullable(const std::optional<std::string>& v) {
    return v ? vault::SqlValue(*v) : vault::SqlValue(nullptr);
}

// NULL, or a column holding something other than text, reads as nullopt; empty text stays a
// present value.
std::optional<std::string> optional_text(const vault::Statement& st, int i) {
    const auto v = st.column(i);
    if (const auto* s = std::get_if<std::string>(&v)) return *s;
    return std::nullopt;
}

// read_rows picks these by position, Id at 0 through UsdValue at 17, so a column added or moved
// here must be moved there too. A NULL Venue reads as 0.
constexpr std::string_view kColumns =
    "Id, CreatedAt, FromAsset, ToAsset, AmountIn, OutAmount, ExpectedOut, Status, Message, "
    "NetworkFee, NetworkFeeAsset, FeesUsd, COALESCE(Venue, 0), InboundTxHash, InboundAddress, "
    "Memo, ExpiresAt, UsdValue";

std::expected<std::vector<SwapRow>, std::string> read_rows(vault::Statement& st) {
    std::vector<SwapRow> out;
    for (;;) {
        auto more = st.step();
        // An error partway drops the rows already read: the caller gets the whole list or none of
        // it.
        if (!more) return std::unexpected(more.error());
        if (!*more) break;
        SwapRow r;
        r.id = st.column_int(0);
        r.created_at = st.column_text(1);
        r.from_asset = st.column_text(2);
        r.to_asset = st.column_text(3);
        r.amount_in = st.column_text(4);
        r.out_amount = optional_text(st, 5);
        r.expected_out = optional_text(st, 6);
        r.status = static_cast<int>(st.column_int(7));
        r.message = optional_text(st, 8);
        r.network_fee = optional_text(st, 9);
        r.network_fee_asset = optional_text(st, 10);
        r.fees_usd = optional_text(st, 11);
        r.venue = static_cast<int>(st.column_int(12));
        r.inbound_tx_hash = optional_text(st, 13);
        r.inbound_address = optional_text(st, 14);
        r.memo = optional_text(st, 15);
        r.expires_at = optional_text(st, 16);
        r.usd_value = optional_text(st, 17);
        out.push_back(std::move(r));
    }
    return out;
}

}  // namespace

// row.id is ignored, since the database assigns the Id. CheckedAt is not written here;
// update_swap_progress sets it.
std::expected<std::int64_t, std::string> insert_swap(vault::Database& db, const SwapRow& row) {
    auto r = db.run(
        "INSERT INTO float_swap (CreatedAt, FromAsset, ToAsset, AmountIn, OutAmount, ExpectedOut, "
        "Status, Message, NetworkFee, NetworkFeeAsset, FeesUsd, Venue, InboundTxHash, "
        "InboundAddress, Memo, ExpiresAt, UsdValue) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, "
        "?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17)",
        {row.created_at, row.from_asset, row.to_asset, row.amount_in, nullable(row.out_amount),
         nullable(row.expected_out), std::int64_t{row.status}, nullable(row.message),
         nullable(row.network_fee), nullable(row.network_fee_asset), nullable(row.fees_usd),
         std::int64_t{row.venue}, nullable(row.inbound_tx_hash), nullable(row.inbound_address),
         nullable(row.memo), nullable(row.expires_at), nullable(row.usd_value)});
    if (!r) return std::unexpected(r.error());
    // The rowid belongs to the connection's latest insert, so no other insert may come between the
    // two statements.
    auto id = db.scalar("SELECT last_insert_rowid()");
    if (!id || !*id) return std::unexpected(std::string("no id"));
    return std::get<std::int64_t>(**id);
}

std::expected<std::vector<SwapRow>, std::string> load_swaps(vault::Database& db,
                                                            std::int64_t count) {
    // Id settles the order of swaps that share a CreatedAt, so the list does not shuffle between
    // loads.
    auto st = db.prepare(std::string("SELECT ") + std::string(kColumns) +
                         " FROM float_swap ORDER BY CreatedAt DESC, Id DESC LIMIT ?1");
    if (!st) return std::unexpected(st.error());
    if (auto b = st->bind({count}); !b) return std::unexpected(b.error());
    return read_rows(*st);
}

std::expected<std::vector<SwapRow>, std::string> swaps_in_flight(vault::Database& db, int venue,
                                                                 std::int64_t most) {
    // The three bound statuses must stay the same set as in swap_in_flight(). A swap never checked
    // has no CheckedAt, becomes '' and sorts ahead of every timestamp. Without an inbound hash
    // there is nothing to ask the venue about, so such rows are left out.
    auto st = db.prepare(std::string("SELECT ") + std::string(kColumns) +
                         " FROM float_swap WHERE Venue = ?1 AND Status IN (?2, ?3, ?4) AND "
                         "InboundTxHash IS NOT NULL ORDER BY COALESCE(CheckedAt, '') ASC, Id ASC "
                         "LIMIT ?5");
    if (!st) return std::unexpected(st.error());
    if (auto b = st->bind({std::int64_t{venue}, std::int64_t{kSwapBroadcast},
                           std::int64_t{kSwapPending}, std::int64_t{kSwapStreaming}, most});
        !b)
        return std::unexpected(b.error());
    return read_rows(*st);
}

std::expected<void, std::string> update_swap_progress(vault::Database& db, std::int64_t id,
                                                      int status,
                                                      const std::optional<std::string>& out_amount,
                                                      const std::string& message,
                                                      const std::string& checked_at) {
    // Status and message are overwritten whatever they were before, so the caller decides whether
    // a swap may still change.
    return db.run(
        "UPDATE float_swap SET Status = ?2, OutAmount = COALESCE(?3, OutAmount), Message = ?4, "
        "CheckedAt = ?5 WHERE Id = ?1",
        {id, std::int64_t{status}, nullable(out_amount), message, checked_at});
}

std::expected<std::vector<std::string>, std::string> swap_values_since(vault::Database& db,
                                                                       const std::string& since) {
    // The comparison is between texts, so `since` must have the same format as CreatedAt. A swap
    // without a dollar value still yields an entry, as empty text.
    return db.texts("SELECT COALESCE(UsdValue, '') FROM float_swap WHERE CreatedAt >= ?1", {since});
}

}  // namespace brevant::engine::float_wallet
