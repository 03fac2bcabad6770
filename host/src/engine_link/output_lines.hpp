#pragma once
// How the engine's raw output becomes lines; the start-up lines themselves are the contract's.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "engine_contract.hpp"

namespace brevant {

// One output line as the engine wrote it, without its trailing CR/LF and with invalid UTF-8
// replaced.
std::string clean_output_line(std::string_view raw);

// Only lines that may be protocol lines reach the supervisor.
bool is_protocol_candidate(std::string_view line);

// Splits a byte stream at line feeds; a last line without one comes out on finish().
class OutputLineSplitter {
  public:
    using OnLine = std::function<void(std::string_view raw)>;
    void feed(std::string_view chunk, const OnLine& on_line);
    void finish(const OnLine& on_line);

  private:
    std::string pending_;
};

}  // namespace brevant
