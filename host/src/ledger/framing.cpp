/*
 * Cuts an APDU into numbered fixed-size packets and rebuilds a response from packets of the same
 * layout. Both directions put a two-byte length ahead of the data, which tells real bytes from
 * padding. An assembler serves a single response, since its sequence number and length are never
 * reset.
 */
#include "ledger/framing.hpp"

#include <algorithm>

namespace brevant::ledger {

namespace {

// The caller must have checked that at + 1 is inside the packet.
std::uint16_t big_endian_at(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint16_t>((bytes[at] << 8) | bytes[at + 1]);
}

}  // namespace

std::expected<std::vector<Packet>, std::string> frame_apdu(std::span<const std::uint8_t> apdu) {
    if (apdu.size() > kMaxApduLength) return std::unexpected(std::string(kApduTooLong));

    std::vector<std::uint8_t> stream;
    stream.reserve(apdu.size() + 2);
    stream.push_back(static_cast<std::uint8_t>(apdu.size() >> 8));
    stream.push_back(static_cast<std::uint8_t>(apdu.size() & 0xFF));
    stream.insert(stream.end(), apdu.begin(), apdu.end());

    // Rounds up: a 100-byte APDU makes a 102-byte stream and two packets, the second carrying 43
    // bytes. An empty APDU still sends its length in one packet.
    const std::size_t count = (stream.size() + kPayloadPerPacket - 1) / kPayloadPerPacket;
    std::vector<Packet> packets(count);
    for (std::size_t n = 0; n < count; ++n) {
        Packet& p = packets[n];
        p.fill(0);
        p[0] = static_cast<std::uint8_t>(kChannel >> 8);
        p[1] = static_cast<std::uint8_t>(kChannel & 0xFF);
        p[2] = kTag;
        p[3] = static_cast<std::uint8_t>(n >> 8);
        p[4] = static_cast<std::uint8_t>(n & 0xFF);
        const std::size_t from = n * kPayloadPerPacket;
        const std::size_t take = std::min(kPayloadPerPacket, stream.size() - from);
        std::copy_n(stream.begin() + static_cast<std::ptrdiff_t>(from), take,
                    p.begin() + kHeaderSize);
    }
    return packets;
}

std::expected<bool, std::string> ResponseAssembler::feed(std::span<const std::uint8_t> packet) {
    if (packet.size() < kHeaderSize) return std::unexpected(std::string(kShortPacket));
    if (big_endian_at(packet, 0) != kChannel || packet[2] != kTag) {
        return std::unexpected(std::string(kUnexpectedPacket));
    }
    if (big_endian_at(packet, 3) != expected_sequence_) {
        return std::unexpected(std::string(kOutOfSequence));
    }
    std::size_t data_from = kHeaderSize;
    if (expected_sequence_ == 0) {
        // The first packet must also hold the length field, so it needs at least 7 bytes.
        if (packet.size() < kHeaderSize + 2) return std::unexpected(std::string(kShortPacket));
        announced_length_ = big_endian_at(packet, kHeaderSize);
        data_from = kHeaderSize + 2;
    }
    // Whatever follows the announced length is padding.
    const std::size_t room = announced_length_ - response_.size();
    const auto data = packet.subspan(data_from);
    // Capping at room keeps the response within the announced length, so the subtraction above
    // cannot wrap. With 60 bytes announced, a full first packet gives 57 and the second only 3.
    const std::size_t take = std::min(room, data.size());
    response_.insert(response_.end(), data.begin(),
                     data.begin() + static_cast<std::ptrdiff_t>(take));
    ++expected_sequence_;
    return response_.size() == announced_length_;
}

}  // namespace brevant::ledger
