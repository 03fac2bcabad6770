#pragma once
// A JSON array of flat row objects written straight into one string: statement previews, deal
// and position lists run to a hundred thousand rows, where building a document tree first costs
// more than the work that made the rows.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevant::engine::contract {

class JsonRows {
  public:
    // A bare array: finish() gives "[...]".
    explicit JsonRows(std::size_t bytes_expected = std::size_t{1} << 20);
    // The array as the first member `name` of an object: finish_object() gives
    // {"name":[...], ...the other members}.
    static JsonRows member_of_object(std::string_view name, std::size_t bytes_expected);

    void begin_row();
    void end_row() { out_ += '}'; }
    void text(std::string_view key, std::string_view value);
    // Empty text is written as null, for rows that carry absent texts that way.
    void text_or_null(std::string_view key, std::string_view value);
    void integer(std::string_view key, std::int64_t value);
    void integer_or_null(std::string_view key, std::optional<std::int64_t> value);
    void boolean(std::string_view key, bool value);
    void null(std::string_view key);
    // Millionths as decimal text with at least two decimals, as the answers write amounts.
    void amount(std::string_view key, std::int64_t micros);
    void amount(std::string_view key, std::optional<std::int64_t> micros);

    // Adds the rows another writer wrote, after this one's.
    void append(JsonRows&& later);
    // The rows of all `pieces` in their order, in the first one, grown once.
    static JsonRows join(std::vector<JsonRows>&& pieces);
    std::string finish() &&;
    // `others` is a serialized JSON object whose members follow the rows.
    std::string finish_object(std::string_view others) &&;

  private:
    JsonRows(std::string opening, std::size_t bytes_expected);
    void key(std::string_view k);
    std::string out_;
    std::size_t opening_ = 0;  // bytes before the first row
    bool first_row_ = true;
    bool first_field_ = true;
};

}  // namespace brevant::engine::contract
