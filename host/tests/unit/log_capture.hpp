#pragma once
// Collects what the logger writes to standard output while it lives.
#include <gtest/gtest.h>

#include <string>

namespace brevant::testing {

class LogCapture {
public:
    LogCapture() { ::testing::internal::CaptureStdout(); }
    ~LogCapture() { text(); }
    const std::string& text() {
        if (!taken_) {
            text_ = ::testing::internal::GetCapturedStdout();
            taken_ = true;
        }
        return text_;
    }

private:
    bool taken_ = false;
    std::string text_;
};

}  // namespace brevant::testing
