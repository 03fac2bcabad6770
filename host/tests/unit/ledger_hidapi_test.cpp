#include <gtest/gtest.h>

#include "platform/hid.hpp"

using namespace brevant;

// The real hidapi backend, as far as a machine without a Ledger can show it.
TEST(HidapiBackend, EnumeratesAndReportsOpenFailuresWithTheLibrarysText) {
    auto hid = platform::open_hid_library();
    ASSERT_TRUE(hid.has_value()) << hid.error();
    // An empty bus is a list, not a failure.
    auto devices = (*hid)->enumerate();
    ASSERT_TRUE(devices.has_value()) << devices.error();

    auto missing = (*hid)->open_path("/dev/hidraw-brevant-missing");
    ASSERT_FALSE(missing.has_value());
    EXPECT_NE(missing.error().find("/dev/hidraw-brevant-missing"), std::string::npos)
        << missing.error();
}
