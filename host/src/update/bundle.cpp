/*
 * Inflates a gzip-compressed tar archive held in memory and writes its files under one folder,
 * reading strictly forward in 512-byte blocks. unpack_bundle runs the loop: it pulls a header
 * through GzipReader, checks it, and for a file or an extension header consumes the payload
 * rounded up to whole blocks, because the next header starts there. Long-name and pax headers
 * write no file; they leave a name for the entry that follows. Errors are returned as message
 * strings.
 */
#include "update/bundle.hpp"

#include <fmt/format.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "platform/files.hpp"

namespace brevant::update {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kBlock = 512;

// Pulls exact amounts of inflated bytes out of an in-memory gzip stream.
class GzipReader {
  public:
    explicit GzipReader(std::span<const std::uint8_t> input) {
        // zlib declares next_in as non-const, but inflate only reads from it. The input is not
        // copied, so the bundle must outlive the reader.
        stream_.next_in = const_cast<Bytef*>(input.data());
        stream_.avail_in = static_cast<uInt>(input.size());
        ok_ = inflateInit2(&stream_, MAX_WBITS + 16) == Z_OK;  // gzip wrapper only
    }
    ~GzipReader() {
        if (ok_) inflateEnd(&stream_);
    }
    // zlib's internal state points back at this z_stream, and a copy would also end the same state
    // twice.
    GzipReader(const GzipReader&) = delete;
    GzipReader& operator=(const GzipReader&) = delete;

    // Fills `out` completely, or answers why not.
    std::expected<void, std::string> read(std::span<std::uint8_t> out) {
        if (!ok_) return std::unexpected("the package is not gzip-compressed");
        stream_.next_out = out.data();
        stream_.avail_out = static_cast<uInt>(out.size());
        while (stream_.avail_out > 0) {
            // A stream that ends just as `out` is full is fine; only a read that still needs bytes
            // fails here.
            if (ended_) return std::unexpected("the archive ends early");
            const int rc = inflate(&stream_, Z_NO_FLUSH);
            if (rc == Z_STREAM_END) {
                ended_ = true;
            } else if (rc != Z_OK) {
                // Input that stops in the middle of the stream also lands here, because inflate
                // then answers Z_BUF_ERROR.
                return std::unexpected(fmt::format("the package is not valid gzip data ({})",
                                                   stream_.msg ? stream_.msg : "inflate failed"));
            }
        }
        return {};
    }

  private:
    z_stream stream_{};
    bool ok_ = false;
    bool ended_ = false;
};

// Parses an octal header field padded with spaces or NULs: "0000644" gives 420. A blank field
// counts as 0, while any other byte, such as the high-bit marker of tar's binary number form,
// gives nullopt.
std::optional<std::uint64_t> octal(const std::uint8_t* field, std::size_t width) {
    std::uint64_t value = 0;
    std::size_t i = 0;
    while (i < width && field[i] == ' ') ++i;
    bool any = false;
    for (; i < width && field[i] >= '0' && field[i] <= '7'; ++i) {
        value = value * 8 + (field[i] - '0');
        any = true;
    }
    for (; i < width; ++i) {
        if (field[i] != ' ' && field[i] != '\0') return std::nullopt;
    }
    return any ? std::optional(value) : std::optional<std::uint64_t>(0);
}

// Text that fills the whole field has no terminating NUL, so the width bounds both the search and
// the length.
std::string field_text(const std::uint8_t* field, std::size_t width) {
    const auto* end = static_cast<const std::uint8_t*>(std::memchr(field, 0, width));
    return std::string(reinterpret_cast<const char*>(field), end ? end - field : width);
}

// The sum covers all 512 bytes, with the checksum field itself counted as eight spaces, which add
// 8 × 32 = 256. An all-zero block would therefore fail (0 stored, 256 computed), so unpack_bundle
// tests for zero blocks first.
bool checksum_ok(const std::array<std::uint8_t, kBlock>& h) {
    const auto stored = octal(h.data() + 148, 8);
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < kBlock; ++i) sum += (i >= 148 && i < 156) ? ' ' : h[i];
    return stored && *stored == sum;
}

// The archive path as a relative path inside the destination, or nullopt when it climbs out.
std::optional<fs::path> safe_relative(std::string name) {
    while (name.starts_with("./")) name.erase(0, 2);
    while (name.ends_with('/')) name.pop_back();
    // The archive's root, such as "./", becomes an empty path: accepted for a folder entry,
    // refused by unpack_bundle for a file.
    if (name.empty() || name == ".") return fs::path();
    // Comes after the prefix is stripped, so ".//etc/x" has become "/etc/x" by now and is refused
    // too.
    if (name.starts_with('/')) return std::nullopt;
    fs::path relative;
    for (const auto& part : fs::path(name)) {
        // A ".." is refused even where it would stay inside, as in "a/../b".
        if (part == ".." || part.empty()) return std::nullopt;
        if (part == ".") continue;
        relative /= part;
    }
    return relative;
}

// A pax extended header: "LEN key=value\n" records; only the path matters to us.
std::optional<std::string> pax_path(const std::string& records) {
    std::size_t pos = 0;
    while (pos < records.size()) {
        const auto space = records.find(' ', pos);
        if (space == std::string::npos) return std::nullopt;
        std::size_t length = 0;
        const auto [end, ec] =
            std::from_chars(records.data() + pos, records.data() + space, length);
        if (ec != std::errc{} || end != records.data() + space) return std::nullopt;
        if (length == 0 || pos + length > records.size()) return std::nullopt;
        // The length counts the whole record, including its own digits, the space and the newline.
        // For "20 path=bin/brevant\n" the space is at 2, so the text is 16 characters from
        // position 3, and the next record starts at 20.
        const std::string record = records.substr(space + 1, pos + length - space - 2);
        if (record.starts_with("path=")) return record.substr(5);
        pos += length;
    }
    return std::nullopt;
}

// Reads an extension header's payload into memory, at most 1 MiB. The read is rounded up to whole
// blocks to land on the next header, and the returned string is cut back to `size`.
std::expected<std::string, std::string> read_payload(GzipReader& in, std::uint64_t size) {
    if (size > (1u << 20)) return std::unexpected("an archive header is too large");
    std::vector<std::uint8_t> data((size + kBlock - 1) / kBlock * kBlock);
    BREVANT_TRY(in.read(data));
    return std::string(reinterpret_cast<const char*>(data.data()), size);
}

std::expected<void, std::string> write_file(GzipReader& in, const fs::path& path,
                                            std::uint64_t size, mode_t mode) {
    std::error_code ec;
    // The archive need not list a folder before the files in it.
    fs::create_directories(path.parent_path(), ec);
    if (ec)
        return std::unexpected(
            fmt::format("could not create {}: {}", path.parent_path().string(), ec.message()));
    auto file = platform::NewFile::create(path, mode);
    if (!file)
        return std::unexpected(fmt::format("could not create {}: {}", path.string(), file.error()));
    const auto write_failed = [&](const std::string& why) {
        return std::unexpected(fmt::format("could not write {}: {}", path.string(), why));
    };
    std::array<std::uint8_t, 64 * 1024> buffer{};
    // `left` counts padded bytes to read, `payload` real bytes to write. With size 700, one pass
    // reads 1024 bytes, writes 700 and drops 324 of padding; with size 0 the loop is skipped and
    // the file stays empty.
    std::uint64_t left = (size + kBlock - 1) / kBlock * kBlock;
    std::uint64_t payload = size;
    while (left > 0) {
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
        BREVANT_TRY(in.read(std::span(buffer.data(), n)));
        const std::size_t keep = static_cast<std::size_t>(std::min<std::uint64_t>(payload, n));
        if (auto written = file->write(std::span(buffer.data(), keep)); !written)
            return write_failed(written.error());
        payload -= keep;
        left -= n;
    }
    if (auto synced = file->sync(); !synced) return write_failed(synced.error());
    return {};
}

}  // namespace

std::expected<void, std::string> unpack_bundle(std::span<const std::uint8_t> bundle,
                                               const fs::path& destination) {
    GzipReader in(bundle);
    // Name from an 'L' or 'x' header, waiting for the entry it belongs to.
    std::optional<std::string> long_name;
    int zero_blocks = 0;
    bool any_entry = false;
    while (true) {
        std::array<std::uint8_t, kBlock> header{};
        if (auto r = in.read(header); !r) {
            // GNU tar and others may stop after a single zero block at the very end.
            if (any_entry && zero_blocks > 0) break;
            return std::unexpected(r.error());
        }
        if (std::all_of(header.begin(), header.end(), [](std::uint8_t b) { return b == 0; })) {
            if (++zero_blocks == 2) break;
            continue;
        }
        // Two zero blocks end the archive only when they are adjacent.
        zero_blocks = 0;
        if (!checksum_ok(header)) return std::unexpected("the package is not a tar archive");
        const auto size = octal(header.data() + 124, 12);
        const auto mode = octal(header.data() + 100, 8);
        if (!size || !mode) return std::unexpected("the archive has a broken entry header");
        const char type = static_cast<char>(header[156]);

        if (type == 'L' || type == 'x') {
            const std::string payload = BREVANT_TRY(read_payload(in, *size));
            if (type == 'L')
                long_name = field_text(reinterpret_cast<const std::uint8_t*>(payload.data()),
                                       payload.size());
            else if (auto p = pax_path(payload))
                long_name = *p;
            continue;
        }
        // A global pax header's content is ignored, but it still has to be read to reach the next
        // header.
        if (type == 'g') {
            if (auto skipped = read_payload(in, *size); !skipped)
                return std::unexpected(skipped.error());
            continue;
        }

        std::string name = field_text(header.data(), 100);
        // The ustar format splits long paths: the prefix field at 345 goes in front, so prefix
        // "a/b" and name "c" give "a/b/c".
        if (std::memcmp(header.data() + 257, "ustar", 5) == 0 && header[345] != 0) {
            name = field_text(header.data() + 345, 155) + "/" + name;
        }
        // Overrides the header's own name and is cleared at once, so it cannot carry over to a
        // later entry.
        if (long_name) name = *std::exchange(long_name, std::nullopt);
        const auto relative = safe_relative(name);
        if (!relative)
            return std::unexpected(
                fmt::format("the archive entry {} points outside the bundle", name));
        any_entry = true;

        if (type == '5') {
            std::error_code ec;
            if (!relative->empty()) fs::create_directories(destination / *relative, ec);
            if (ec)
                return std::unexpected(fmt::format("could not create {}: {}", name, ec.message()));
            continue;
        }
        // '\0' is the old spelling of '0', and '7', a contiguous file, is read like a plain one.
        if (type != '0' && type != '\0' && type != '7') {
            return std::unexpected(
                fmt::format("the archive entry {} is a link or special file", name));
        }
        if (relative->empty())
            return std::unexpected("the archive has a file entry without a name");
        // Drops the set-id and sticky bits and write access for group and others, and grants the
        // owner read and write: 04777 becomes 0755, 0444 becomes 0644.
        const mode_t file_mode = static_cast<mode_t>((*mode & 0755) | 0600);
        if (auto written = write_file(in, destination / *relative, *size, file_mode); !written) {
            return std::unexpected(written.error());
        }
    }
    if (!any_entry) return std::unexpected("the archive is empty");
    return {};
}

}  // namespace brevant::update
