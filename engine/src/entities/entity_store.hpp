#pragma once
// Reads and writes records of the kinds in the entity table. Each call runs inside the caller's
// transaction; a failure is a sentence with the kind of answer it deserves.
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "entities/entity_types.hpp"
#include "vault/database.hpp"

namespace brevant::engine::entities {

struct StoreError {
    enum class Kind { BadRequest, NotFound, Conflict, Internal };
    Kind kind;
    std::string message;
};

template <typename T>
using StoreResult = std::expected<T, StoreError>;

struct ChildFilter {
    const ParentLink* link;
    std::int64_t parent_id;
};

StoreResult<boost::json::array> list_records(vault::Database& db, const EntityTable& table,
                                             std::optional<ChildFilter> parent, bool show_retired);
StoreResult<boost::json::object> read_record(vault::Database& db, const EntityTable& table,
                                             std::int64_t id);
StoreResult<bool> record_exists(vault::Database& db, const EntityTable& table, std::int64_t id);

// `now` is the time written for fields that default to the time of the write.
StoreResult<std::int64_t> insert_record(vault::Database& db, const EntityTable& table,
                                        const boost::json::object& body, const std::string& now);
StoreResult<void> update_record(vault::Database& db, const EntityTable& table, std::int64_t id,
                                const boost::json::object& body, const std::string& now);
StoreResult<void> delete_record(vault::Database& db, const EntityTable& table, std::int64_t id);

}  // namespace brevant::engine::entities
