#pragma once
// USB HID access for the Ledger bridge: enumerate devices, open one, write output reports, read
// input reports with a time-out. Errors are the HID library's own texts.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace brevant::platform {

// One enumerated HID interface, in the library's enumeration order.
struct HidDeviceInfo {
    std::string path;  // empty where the platform gives none
    std::uint16_t vendor_id = 0;
    std::uint16_t product_id = 0;
    std::wstring serial_number;  // empty when the device reports none
    std::uint16_t usage_page = 0;
    int interface_number = -1;
};

// An open device; destroying it closes it.
class HidDevice {
  public:
    virtual ~HidDevice() = default;
    // Writes one output report (first byte: the report id).
    virtual std::expected<void, std::string> write(std::span<const std::uint8_t> report) = 0;
    // Reads one input report into `buffer`; 0 bytes when none arrived within `timeout`.
    [[nodiscard]] virtual std::expected<std::size_t, std::string> read(
        std::span<std::uint8_t> buffer, std::chrono::milliseconds timeout) = 0;
};

class HidLibrary {
  public:
    virtual ~HidLibrary() = default;
    // Every HID interface present, with no vendor or product filter.
    virtual std::expected<std::vector<HidDeviceInfo>, std::string> enumerate() = 0;
    [[nodiscard]] virtual std::expected<std::unique_ptr<HidDevice>, std::string> open_path(
        const std::string& path) = 0;
    [[nodiscard]] virtual std::expected<std::unique_ptr<HidDevice>, std::string> open(
        std::uint16_t vendor_id, std::uint16_t product_id, const std::wstring& serial_number) = 0;
};

// The system's HID library (initialised once per process).
[[nodiscard]] std::expected<std::unique_ptr<HidLibrary>, std::string> open_hid_library();

}  // namespace brevant::platform
