#pragma once
// The engine's start-up line protocol on its standard output, and how raw output becomes lines.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace brevant {

struct ReadyLine {
    bool operator==(const ReadyLine&) const = default;
};
struct PhaseLine {
    std::string name;
    bool operator==(const PhaseLine&) const = default;
};
struct ListeningLine {
    std::uint16_t port = 0;
    bool operator==(const ListeningLine&) const = default;
};
using ProtocolLine = std::variant<ReadyLine, PhaseLine, ListeningLine>;

// "BREVANT_READY", "BREVANT_PHASE <name>" or "BREVANT_LISTENING port=<n>" after trimming; nullopt
// for anything else, including protocol lines that break their form.
std::optional<ProtocolLine> parse_protocol_line(std::string_view line);

// Leading and trailing Unicode white space removed (the text is valid UTF-8).
std::string_view trim_unicode(std::string_view text);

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
