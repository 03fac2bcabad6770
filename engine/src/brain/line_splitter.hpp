#pragma once
// Cuts a streamed answer into whole lines, however its pieces fall. Pure.
#include <string>
#include <string_view>
#include <vector>

namespace brevant::engine::brain {

class LineSplitter {
  public:
    // The lines `piece` completes, without their line breaks (a carriage return before one goes
    // too).
    std::vector<std::string> take(std::string_view piece);
    // What came after the last line break, taken out.
    std::string rest();
    // What came after the last line break, left in.
    const std::string& pending() const { return partial_; }

  private:
    std::string partial_;
};

}  // namespace brevant::engine::brain
