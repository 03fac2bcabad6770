#pragma once
// Ledger's HID transport framing: an APDU cut into 64-byte packets, and a response put back
// together from them. Pure; no I/O.
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace brevant::ledger {

inline constexpr std::uint16_t kChannel = 0x0101;
inline constexpr std::uint8_t kTag = 0x05;
inline constexpr std::size_t kPacketSize = 64;
inline constexpr std::size_t kHeaderSize = 5;  // channel, tag, sequence
inline constexpr std::size_t kPayloadPerPacket = kPacketSize - kHeaderSize;
inline constexpr std::size_t kMaxApduLength = 0xFFFF;  // the length field has two bytes

inline constexpr std::string_view kApduTooLong = "Ledger: APDU too long";
inline constexpr std::string_view kShortPacket = "Ledger: short HID packet";
inline constexpr std::string_view kUnexpectedPacket = "Ledger: unexpected HID packet";
inline constexpr std::string_view kOutOfSequence = "Ledger: HID packet out of sequence";

using Packet = std::array<std::uint8_t, kPacketSize>;

// The packets carrying `apdu` (its 2-byte big-endian length first, the last packet zero-padded;
// at least one packet).
[[nodiscard]] std::expected<std::vector<Packet>, std::string> frame_apdu(
    std::span<const std::uint8_t> apdu);

// Collects one response from the packets read after a request, checking each in turn.
class ResponseAssembler {
  public:
    // Takes one packet as read (n bytes). True once the announced length is held; an error text
    // when the packet is malformed or out of order.
    [[nodiscard]] std::expected<bool, std::string> feed(std::span<const std::uint8_t> packet);

    // The response so far: exactly the announced bytes once complete.
    const std::vector<std::uint8_t>& response() const { return response_; }

  private:
    std::uint16_t expected_sequence_ = 0;
    std::size_t announced_length_ = 0;
    std::vector<std::uint8_t> response_;
};

}  // namespace brevant::ledger
