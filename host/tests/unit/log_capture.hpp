#pragma once
// Collects what the logger writes to standard output while it lives, and writes it out again
// afterwards so that failure messages printed meanwhile stay visible.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace brevant::testing {

class LogCapture {
  public:
    LogCapture() { ::testing::internal::CaptureStdout(); }
    ~LogCapture() { std::fputs(text().c_str(), stdout); }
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
