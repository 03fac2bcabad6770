#pragma once
// Event types and events of the calendar, read from request bodies with a sentence for every
// refusal, and kept in the open vault.
#include <boost/json/object.hpp>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "server/http.hpp"
#include "vault/database.hpp"

namespace brevant::engine::events {

template <class T>
using Answer = std::expected<T, server::Response>;

inline constexpr std::size_t kMaxNameChars = 200;
inline constexpr std::size_t kMaxDescriptionChars = 2000;
inline constexpr std::size_t kMaxParamsChars = 8000;
// Types the calendar offers while the vault has no active one of its own; stored types are
// numbered after them.
inline constexpr std::int64_t kDefaultType = 0;
inline constexpr std::int64_t kNewsType = 1;

struct EventType {
    std::int64_t id = 0;
    std::string name;
    std::string color;
    std::string description;
    bool retired = false;
};

struct Event {
    std::int64_t id = 0;
    std::string name;
    std::string happentime;  // "YYYY-MM-DDTHH:MM:SSZ"
    std::int64_t typ = kDefaultType;
    std::int64_t importance = 1;
    bool raised = false;
    std::string params;
};

// The members of a body; `Id` is read too (0 when absent).
Answer<EventType> event_type_from(const boost::json::object& body);
Answer<Event> event_from(const boost::json::object& body);
boost::json::object to_json(const EventType& t);
boost::json::object to_json(const Event& e);

struct EventQuery {
    std::int64_t typ = 0;  // 0: every type
    std::optional<std::string> from, to;
};

// ---- the vault ----
using Stored = std::expected<void, std::string>;
std::expected<std::vector<EventType>, std::string> list_types(vault::Database& db,
                                                              bool show_retired);
std::expected<std::optional<EventType>, std::string> find_type(vault::Database& db,
                                                               std::int64_t id);
std::expected<std::int64_t, std::string> insert_type(vault::Database& db, const EventType& t);
Stored update_type(vault::Database& db, const EventType& t);
Stored delete_type(vault::Database& db, std::int64_t id);
std::expected<std::int64_t, std::string> events_of_type(vault::Database& db, std::int64_t id);

std::expected<std::vector<Event>, std::string> list_events(vault::Database& db,
                                                           const EventQuery& q);
std::expected<std::optional<Event>, std::string> find_event(vault::Database& db, std::int64_t id);
std::expected<std::int64_t, std::string> insert_event(vault::Database& db, const Event& e);
Stored update_event(vault::Database& db, const Event& e);
Stored delete_event(vault::Database& db, std::int64_t id);

}  // namespace brevant::engine::events
