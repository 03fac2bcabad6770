#pragma once
// The preview's rows written straight into the answer text: a 10 MB statement has about 100,000
// rows of fifteen members each, where building a document tree first costs more than reading it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brevant::engine::statement_import {

class PreviewRowsJson {
  public:
    explicit PreviewRowsJson(std::size_t rows_expected);
    void begin_row();
    void end_row() { out_ += '}'; }
    void text(std::string_view key, std::string_view value);
    // Empty text is written as null, as the rows carry absent payees, memos and ids.
    void text_or_null(std::string_view key, std::string_view value);
    void integer(std::string_view key, std::int64_t value);
    void integer_or_null(std::string_view key, std::optional<std::int64_t> value);
    void boolean(std::string_view key, bool value);
    // Adds the rows another writer wrote, after this one's.
    void append(PreviewRowsJson&& later);
    // The answer: an object whose "Rows" are the rows written, followed by the members of
    // `others` (a serialized JSON object).
    std::string finish(std::string_view others) &&;

  private:
    static constexpr std::string_view kOpening = "{\"Rows\":[";
    void key(std::string_view k);
    std::string out_;
    bool first_row_ = true;
    bool first_field_ = true;
};

}  // namespace brevant::engine::statement_import
