/*
 * Checks the host's packet framing in both directions against byte layouts written out here and
 * against the fake device's own packet maker. Requests go through frame_apdu, and the tests join
 * the packets again to compare length, data and padding. Responses go through ResponseAssembler
 * one packet at a time, where feed gives an error, false for "more to come" or true for
 * "complete". The parameterised suites take their sizes and malformed packets from the tables that
 * follow them.
 */
#include <gtest/gtest.h>

#include "ledger/framing.hpp"
#include "ledger_fake_hid.hpp"

using namespace brevant::ledger;
using brevant::fake::Bytes;
using brevant::fake::device_packets;

namespace {

// The step of 7 is odd, so values repeat only after 256 bytes. Swapped, lost or shifted chunks
// therefore change the comparison, which a constant fill would hide.
Bytes counting_bytes(std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + 1);
    return b;
}

// The expected count is the APDU plus its 2 length bytes, divided by 59 and rounded up.
struct FramingCase {
    std::size_t apdu_length;
    std::size_t packets;
};

class FrameApdu : public ::testing::TestWithParam<FramingCase> {};

}  // namespace

TEST_P(FrameApdu, CutsLengthAndApduIntoSequencedZeroPaddedPackets) {
    const auto [length, expected_packets] = GetParam();
    const Bytes apdu = counting_bytes(length);
    auto packets = frame_apdu(apdu);
    ASSERT_TRUE(packets.has_value());
    // Fatal on mismatch, because the code below indexes the joined stream and needs at least one
    // packet.
    ASSERT_EQ(packets->size(), expected_packets);

    Bytes stream;
    for (std::size_t n = 0; n < packets->size(); ++n) {
        const Packet& p = (*packets)[n];
        EXPECT_EQ(p[0], 0x01);
        EXPECT_EQ(p[1], 0x01);
        EXPECT_EQ(p[2], 0x05);
        EXPECT_EQ((p[3] << 8) | p[4], static_cast<int>(n));
        stream.insert(stream.end(), p.begin() + 5, p.end());
    }
    EXPECT_EQ((stream[0] << 8) | stream[1], static_cast<int>(length));
    EXPECT_TRUE(std::equal(apdu.begin(), apdu.end(), stream.begin() + 2));
    EXPECT_TRUE(std::all_of(stream.begin() + 2 + static_cast<std::ptrdiff_t>(length), stream.end(),
                            [](std::uint8_t b) { return b == 0; }));
}

// The sizes sit on both sides of each packet boundary: 57 + 2 fills one packet and 58 + 2 spills
// into a second, while 116 + 2 fills two and 117 + 2 needs a third. The largest gives 65,537
// stream bytes, which is 1,110 full packets and a partial one.
INSTANTIATE_TEST_SUITE_P(Lengths, FrameApdu,
                         ::testing::Values(FramingCase{0, 1}, FramingCase{57, 1},
                                           FramingCase{58, 2}, FramingCase{59 + 57, 2},
                                           FramingCase{59 + 58, 3}, FramingCase{65'535, 1111}));

TEST(FrameApdu, FiftyEightBytesLeaveOneByteThenPaddingInTheSecondPacket) {
    const Bytes apdu = counting_bytes(58);
    auto packets = frame_apdu(apdu);
    ASSERT_TRUE(packets.has_value());
    ASSERT_EQ(packets->size(), 2u);
    const Packet& second = (*packets)[1];
    // The first packet holds the length and APDU bytes 0 to 56. Byte 57 has the value 0x90, so it
    // cannot be mistaken for padding.
    EXPECT_EQ(second[5], apdu[57]);
    EXPECT_TRUE(
        std::all_of(second.begin() + 6, second.end(), [](std::uint8_t b) { return b == 0; }));
}

TEST(FrameApdu, EmptyApduIsALengthOfZero) {
    auto packets = frame_apdu({});
    ASSERT_TRUE(packets.has_value());
    const Packet& p = packets->front();
    const Packet expected{0x01, 0x01, 0x05, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(p, expected);
}

TEST(FrameApdu, LargestApduCarriesLengthFFFFAndOneByteMoreIsRefused) {
    auto largest = frame_apdu(counting_bytes(65'535));
    ASSERT_TRUE(largest.has_value());
    EXPECT_EQ(largest->front()[5], 0xFF);
    EXPECT_EQ(largest->front()[6], 0xFF);
    EXPECT_EQ(largest->back()[3], 0x04);  // packet 1110
    EXPECT_EQ(largest->back()[4], 0x56);

    // 65,536 does not fit the 16-bit length and would wrap to 0, so it has to be an error.
    auto too_long = frame_apdu(counting_bytes(65'536));
    ASSERT_FALSE(too_long.has_value());
    EXPECT_EQ(too_long.error(), "Ledger: APDU too long");
}

TEST(ResponseAssembler, BareStatusWordCompletesFromOnePacket) {
    ResponseAssembler assembler;
    const auto packets = device_packets({0x69, 0x85});
    ASSERT_EQ(packets.size(), 1u);
    auto done = assembler.feed(packets[0]);
    ASSERT_TRUE(done.has_value());
    EXPECT_TRUE(*done);
    EXPECT_EQ(assembler.response(), (Bytes{0x69, 0x85}));
}

// The four packets carry 236 stream bytes for a 202-byte stream, so the assembler must stop at the
// announced length and drop 34 zeros. The first three feeds must succeed yet report false.
TEST(ResponseAssembler, MultiPacketResponseKeepsExactlyTheAnnouncedBytes) {
    const Bytes response = counting_bytes(200);
    const auto packets = device_packets(response);
    ASSERT_EQ(packets.size(), 4u);
    ResponseAssembler assembler;
    for (std::size_t i = 0; i < packets.size(); ++i) {
        auto done = assembler.feed(packets[i]);
        ASSERT_TRUE(done.has_value());
        EXPECT_EQ(*done, i + 1 == packets.size());
    }
    EXPECT_EQ(assembler.response(), response);
}

TEST(ResponseAssembler, ZeroLengthCompletesAtOnce) {
    ResponseAssembler assembler;
    // Seven bytes are the least a first packet can have: header and length. It is accepted without
    // being padded to 64.
    auto done = assembler.feed(Bytes{0x01, 0x01, 0x05, 0x00, 0x00, 0x00, 0x00});
    ASSERT_TRUE(done.has_value());
    EXPECT_TRUE(*done);
    EXPECT_TRUE(assembler.response().empty());
}

namespace {

struct BadPacketCase {
    const char* name;
    std::vector<Bytes> packets;  // fed in order; the last one fails
    const char* error;
};

class ResponseAssemblerRejects : public ::testing::TestWithParam<BadPacketCase> {};

// 100 bytes and the length make 102, hence exactly two packets, numbered 0 and 1.
const Bytes kFirstOfTwo = device_packets(counting_bytes(100))[0];
const Bytes kSecondOfTwo = device_packets(counting_bytes(100))[1];

}  // namespace

TEST_P(ResponseAssemblerRejects, MalformedOrMisorderedPackets) {
    const auto& c = GetParam();
    ResponseAssembler assembler;
    // Tests only that feed gave no error; a contained false, meaning incomplete, passes. With a
    // single packet the loop does not run.
    for (std::size_t i = 0; i + 1 < c.packets.size(); ++i)
        ASSERT_TRUE(assembler.feed(c.packets[i]));
    auto result = assembler.feed(c.packets.back());
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.error);
}

INSTANTIATE_TEST_SUITE_P(
    Packets, ResponseAssemblerRejects,
    ::testing::Values(
        BadPacketCase{"Empty", {Bytes{}}, "Ledger: short HID packet"},
        BadPacketCase{"FourBytes", {Bytes{0x01, 0x01, 0x05, 0x00}}, "Ledger: short HID packet"},
        BadPacketCase{"FirstWithoutLength",
                      {Bytes{0x01, 0x01, 0x05, 0x00, 0x00, 0x00}},
                      "Ledger: short HID packet"},
        BadPacketCase{"WrongChannel",
                      {Bytes{0x01, 0x02, 0x05, 0x00, 0x00, 0x00, 0x02, 0x90, 0x00}},
                      "Ledger: unexpected HID packet"},
        BadPacketCase{"WrongTag",
                      {Bytes{0x01, 0x01, 0x02, 0x00, 0x00, 0x00, 0x02, 0x90, 0x00}},
                      "Ledger: unexpected HID packet"},
        // The channel is checked before the sequence: a foreign packet is "unexpected".
        BadPacketCase{"WrongChannelAndSequence",
                      {Bytes{0x00, 0x00, 0x05, 0x00, 0x09, 0, 0}},
                      "Ledger: unexpected HID packet"},
        BadPacketCase{"StartsAtOne", {kSecondOfTwo}, "Ledger: HID packet out of sequence"},
        BadPacketCase{
            "RepeatsZero", {kFirstOfTwo, kFirstOfTwo}, "Ledger: HID packet out of sequence"},
        BadPacketCase{"LaterPacketShort",
                      {kFirstOfTwo, Bytes{0x01, 0x01, 0x05, 0x00}},
                      "Ledger: short HID packet"}),
    [](const auto& info) { return std::string(info.param.name); });
