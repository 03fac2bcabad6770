#pragma once
// The record kinds the generic object endpoints serve, as data: each kind's table, its fields with
// their kinds, defaults and references, how it hangs below a parent, and what refers to it. SQL
// is built only from the names in this table; values travel as bound parameters.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevant::engine::entities {

enum class FieldKind {
    Integer,
    Bool,
    Text,
    Decimal,     // exact decimal text
    Date,        // ISO date or date and time; "" for none
    Secret,      // kept for the engine's own use, answered masked
    Credential,  // a sign-in password: written as its hash, never answered
};

inline constexpr std::string_view kMask = "********";
// A default that stands for the time of the write.
inline constexpr std::string_view kNow = "{now}";

struct Field {
    std::string wire{};    // the name in JSON
    std::string column{};  // the column, or empty for a computed field
    FieldKind kind = FieldKind::Text;
    std::string default_value{};     // text form of the default for a new record; empty = column's
    bool required = false;           // must not be blank
    bool read_only = false;          // computed or set by the engine
    int references = 0;              // entity type this field points at (0: none)
    bool zero_means_none = false;    // a reference that may be 0 or -1
    std::string expression{};        // SQL of a computed field, over the table's own row
    std::optional<long long> min{};  // bounds of a whole number (choices of a list)
    std::optional<long long> max{};
};

struct ParentLink {
    int parent_type;
    std::string where{};  // condition with ?1 for the parent id
};

struct Reference {
    std::string what{};       // plural words for the message, e.g. "accounts"
    std::string count_sql{};  // counts the referring rows with ?1 the id
};

struct EntityTable {
    int type = 0;
    std::string label{};  // "wallet": used in sentences
    std::string table{};
    std::vector<Field> fields{};  // "Id" first
    std::vector<ParentLink> parents{};
    std::vector<Reference> referenced_by{};
    std::vector<std::string> owned_deletes{};  // rows deleted with the record, ?1 the id
    std::string after_insert_sql{};            // ?1 the new id, ?2 the current time
    bool has_retired = false;
    std::string stamp_field{};  // set to the time of any write that does not set it itself
};

inline constexpr int kAccount = 1;
inline constexpr int kSettings = 2;
inline constexpr int kAdviser = 3;
inline constexpr int kMetaSymbol = 4;
inline constexpr int kSymbol = 5;
inline constexpr int kTerminal = 6;
inline constexpr int kWallet = 10;
inline constexpr int kAccountState = 11;
inline constexpr int kRates = 12;
inline constexpr int kCurrency = 14;
inline constexpr int kPerson = 16;
inline constexpr int kPortfolio = 26;

const std::vector<EntityTable>& entity_tables();
const EntityTable* find_entity(int type);
const Field* find_field(const EntityTable& table, std::string_view wire);  // ignoring case

}  // namespace brevant::engine::entities
