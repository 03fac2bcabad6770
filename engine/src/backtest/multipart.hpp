#pragma once
// The one file of a multipart/form-data upload.
#include <expected>
#include <string>
#include <string_view>

#include "backtest/refusal.hpp"

namespace brevant::engine::backtest {

struct UploadedFile {
    std::string name;        // the file name the browser sent, for messages only
    std::string_view bytes;  // a view into the request body
};

// Finds the part named `field`. The boundary is read from the body's first line, which every
// multipart body starts with.
std::expected<UploadedFile, Refusal> multipart_file(std::string_view body, std::string_view field);

}  // namespace brevant::engine::backtest
