#pragma once
// A JSON array of flat row objects written straight into one string: the deal and position lists
// run to tens of thousands of rows, where building a document tree first costs more than the query.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brevant::engine::trading {

class JsonRows {
  public:
    JsonRows() {
        out_.reserve(1 << 20);
        out_ += '[';
    }
    void begin_row();
    void end_row() { out_ += '}'; }
    void text(std::string_view key, std::string_view value);
    void integer(std::string_view key, std::int64_t value);
    void null(std::string_view key);
    // Millionths as decimal text with at least two decimals, as the answers write amounts.
    void amount(std::string_view key, std::int64_t micros);
    void amount(std::string_view key, std::optional<std::int64_t> micros);
    std::string finish() &&;

  private:
    void key(std::string_view k);
    std::string out_;
    bool first_row_ = true;
    bool first_field_ = true;
};

}  // namespace brevant::engine::trading
