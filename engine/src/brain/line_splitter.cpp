/*
 * Collects pieces of text and gives back each line once its line feed has arrived.
 */
#include "brain/line_splitter.hpp"

#include <utility>

namespace brevant::engine::brain {

std::vector<std::string> LineSplitter::take(std::string_view piece) {
    partial_ += piece;
    std::vector<std::string> out;
    std::size_t start = 0;
    for (auto nl = partial_.find('\n'); nl != std::string::npos; nl = partial_.find('\n', start)) {
        std::string line = partial_.substr(start, nl - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out.push_back(std::move(line));
        start = nl + 1;
    }
    // Keeps the unfinished end: "ab\ncd" returns "ab", then "e\n" returns "cde". A trailing
    // carriage return waits here for its line feed.
    partial_.erase(0, start);
    return out;
}

std::string LineSplitter::rest() {
    return std::exchange(partial_, {});
}

}  // namespace brevant::engine::brain
