// HID access through hidapi's hidraw backend.
#include <hidapi/hidapi.h>

#include <algorithm>
#include <climits>
#include <mutex>

#include "platform/hid.hpp"

namespace brevant::platform {

namespace {

// hidapi hands out wchar_t texts (UTF-32 here); the host speaks UTF-8.
std::string to_utf8(const wchar_t* wide) {
    std::string out;
    // A null text, as for a missing error message, becomes an empty string.
    if (!wide) return out;
    for (; *wide; ++wide) {
        auto c = static_cast<std::uint32_t>(*wide);
        // Surrogates and values above 0x10FFFF have no valid UTF-8 form, so they become the
        // replacement character U+FFFD.
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            // Three bytes carry 4, 6 and 6 bits: U+20AC gives 0xE2, 0x82, 0xAC.
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string last_error(hid_device* device) {
    // With a null device hidapi returns its global error, which is what applies when a call
    // produced no handle.
    return to_utf8(hid_error(device));
}

// Owns the handle from construction to hid_close; copying is deleted because two owners would
// close it twice.
class HidapiDevice final : public HidDevice {
  public:
    explicit HidapiDevice(hid_device* device) : device_(device) {}
    ~HidapiDevice() override { hid_close(device_); }
    HidapiDevice(const HidapiDevice&) = delete;
    HidapiDevice& operator=(const HidapiDevice&) = delete;

    std::expected<void, std::string> write(std::span<const std::uint8_t> report) override {
        // hidapi returns the number of bytes written, or -1 on failure; any count that is not
        // negative passes as success.
        if (hid_write(device_, report.data(), report.size()) < 0) {
            return std::unexpected(last_error(device_));
        }
        return {};
    }

    std::expected<std::size_t, std::string> read(std::span<std::uint8_t> buffer,
                                                 std::chrono::milliseconds timeout) override {
        // hidapi takes the time-out as an int. Clamping turns 3000000000 ms into 2147483647 rather
        // than a negative number, which hidapi reads as "wait for ever". A negative timeout passes
        // through unchanged and so blocks.
        const auto ms =
            static_cast<int>(std::min<std::chrono::milliseconds::rep>(timeout.count(), INT_MAX));
        const int n = hid_read_timeout(device_, buffer.data(), buffer.size(), ms);
        if (n < 0) return std::unexpected(last_error(device_));
        // A time-out gives n = 0, which is returned as a success with no bytes, not as an error.
        return static_cast<std::size_t>(n);
    }

  private:
    hid_device* device_;
};

// Shared end of both open calls: takes ownership of a handle, or turns null into the global error
// text, since a failed open leaves no device to ask.
std::expected<std::unique_ptr<HidDevice>, std::string> wrap(hid_device* device) {
    if (!device) return std::unexpected(last_error(nullptr));
    return std::make_unique<HidapiDevice>(device);
}

class Hidapi final : public HidLibrary {
  public:
    std::expected<std::vector<HidDeviceInfo>, std::string> enumerate() override {
        // Zero for both ids matches any vendor and any product.
        hid_device_info* first = hid_enumerate(0, 0);
        std::vector<HidDeviceInfo> devices;
        if (!first) {
            // hidapi answers an empty bus and a failure alike; only its text tells them apart.
            const std::string why = last_error(nullptr);
            // Either text means that nothing is attached, so the caller gets an empty list instead
            // of an error.
            if (why.starts_with("No HID devices") || why == "Success") return devices;
            return std::unexpected(why);
        }
        // The texts are copied because the list is freed below, and null ones are replaced first,
        // since a string cannot be built from a null pointer.
        for (const hid_device_info* d = first; d; d = d->next) {
            devices.push_back(HidDeviceInfo{
                .path = d->path ? d->path : "",
                .vendor_id = d->vendor_id,
                .product_id = d->product_id,
                .serial_number = d->serial_number ? d->serial_number : L"",
                .usage_page = d->usage_page,
                .interface_number = d->interface_number,
            });
        }
        hid_free_enumeration(first);
        return devices;
    }

    std::expected<std::unique_ptr<HidDevice>, std::string> open_path(
        const std::string& path) override {
        return wrap(hid_open_path(path.c_str()));
    }

    std::expected<std::unique_ptr<HidDevice>, std::string> open(
        std::uint16_t vendor_id, std::uint16_t product_id,
        const std::wstring& serial_number) override {
        // The serial pointer is never null, so hidapi compares serial numbers instead of taking
        // the first device with these ids.
        return wrap(hid_open(vendor_id, product_id, serial_number.c_str()));
    }
};

}  // namespace

std::expected<std::unique_ptr<HidLibrary>, std::string> open_hid_library() {
    // The mutex guards the flag, so concurrent first calls run hid_init one after the other. After
    // a failure the flag stays false and the next call tries again; after a success later calls
    // skip hid_init.
    static std::mutex mutex;
    static bool initialised = false;
    std::lock_guard lock(mutex);
    if (!initialised) {
        if (hid_init() != 0) return std::unexpected(last_error(nullptr));
        initialised = true;
    }
    return std::make_unique<Hidapi>();
}

}  // namespace brevant::platform
