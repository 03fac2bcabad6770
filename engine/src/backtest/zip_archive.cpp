/*
 * Unpacks named entries from a zip archive held in memory. open finds the end record at the tail,
 * walks the central directory it points to and keeps one Entry per record; read then looks an
 * entry up, locates its data through the local header, copies or inflates it and checks the CRC.
 * The size limit applies in both steps: open adds up what the directory declares, and read counts
 * what it has handed out in unpacked_so_far_.
 */
#include "backtest/zip_archive.hpp"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace brevant::engine::backtest {

namespace {

// The signatures as little-endian numbers: 0x04034b50 is the bytes 50 4B 03 04, "PK" followed by 3
// and 4. The sizes below cover the fixed part of each record, before its name, extra field or
// comment.
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kCentralSize = 46;
constexpr std::size_t kLocalSize = 30;
constexpr std::size_t kMaxComment = 0xFFFF;

Refusal damaged() {
    return file_refusal("The workbook is damaged (its zip structure could not be read).",
                        "workbook_damaged");
}

Refusal too_large_unpacked() {
    return file_refusal("The workbook unpacks to more than 64 MB.", "workbook_unpacks_too_large",
                        {{"size", 64}});
}

// Little-endian whatever the host's byte order; the unsigned char casts keep bytes above 0x7F from
// sign-extending into the upper half. The caller must have checked that at + 1 lies inside the
// view.
std::uint16_t u16(std::string_view b, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                      (static_cast<unsigned char>(b[at + 1]) << 8));
}

std::uint32_t u32(std::string_view b, std::size_t at) {
    return static_cast<std::uint32_t>(u16(b, at)) |
           (static_cast<std::uint32_t>(u16(b, at + 2)) << 16);
}

std::expected<std::string, Refusal> inflate_raw(std::string_view packed, std::uint32_t size) {
    std::string out(size, '\0');
    // The negative window bits below select raw deflate, since zip entries carry no zlib header or
    // trailer.
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
        return std::unexpected(
            file_refusal("The workbook could not be unpacked.", "workbook_unpack"));
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
    z.avail_in = static_cast<uInt>(packed.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    // Anything short of the stream's end within the declared size (a longer stream included)
    // is refused, so a lying header never makes it unpack further.
    const int rc = inflate(&z, Z_FINISH);
    const auto produced = z.total_out;
    inflateEnd(&z);
    if (rc != Z_STREAM_END || produced != size)
        return std::unexpected(
            file_refusal("The workbook is damaged (an entry does not unpack to its size).",
                         "workbook_entry_size"));
    return out;
}

}  // namespace

std::expected<ZipArchive, Refusal> ZipArchive::open(std::string_view bytes) {
    if (bytes.size() < kEndSize || bytes.size() > std::numeric_limits<std::uint32_t>::max())
        return std::unexpected(damaged());
    // The end record sits in the last 22 bytes plus at most a 64 KiB comment.
    std::size_t end = std::string_view::npos;
    // For a 70000-byte file the search goes down to 70000 - 22 - 65535 = 4443; a file too small
    // for the longest comment is searched down to 0.
    const std::size_t lowest =
        bytes.size() > kEndSize + kMaxComment ? bytes.size() - kEndSize - kMaxComment : 0;
    // Runs backwards from size - 22, as at is decremented right after the comparison, so the match
    // nearest the end wins. The comment length must also reach exactly to the last byte, or a
    // signature occurring inside other data would be taken for the record.
    for (std::size_t at = bytes.size() - kEndSize + 1; at-- > lowest;)
        if (u32(bytes, at) == kEndSignature &&
            at + kEndSize + u16(bytes, at + 20) == bytes.size()) {
            end = at;
            break;
        }
    if (end == std::string_view::npos) return std::unexpected(damaged());
    const std::size_t count = u16(bytes, end + 10);
    const std::uint64_t dir_size = u32(bytes, end + 12);
    const std::uint64_t dir_offset = u32(bytes, end + 16);
    if (u16(bytes, end + 4) != 0 || u16(bytes, end + 6) != 0 || u16(bytes, end + 8) != count)
        return std::unexpected(
            file_refusal("Workbooks split over several files are not read.", "workbook_split"));
    // Fields filled with ones mean that the real values stand in a zip64 record. Tested before the
    // entry limit, which would otherwise refuse a count of 65535 with the wrong reason.
    if (count == 0xFFFF || dir_offset == 0xFFFFFFFF)
        return std::unexpected(
            file_refusal("Workbooks in the zip64 format are not read.", "workbook_zip64"));
    if (count > kMaxEntries)
        return std::unexpected(
            file_refusal("The workbook holds too many entries.", "workbook_entries"));
    // Added in 64 bits, so two large 32-bit fields cannot wrap around to a small sum.
    if (dir_offset + dir_size > end) return std::unexpected(damaged());

    ZipArchive archive(bytes);
    archive.entries_.reserve(count);
    std::uint64_t declared = 0;
    std::size_t at = static_cast<std::size_t>(dir_offset);
    const std::size_t dir_end = static_cast<std::size_t>(dir_offset + dir_size);
    for (std::size_t i = 0; i < count; ++i) {
        if (at + kCentralSize > dir_end || u32(bytes, at) != kCentralSignature)
            return std::unexpected(damaged());
        Entry e;
        e.flags = u16(bytes, at + 8);
        e.method = u16(bytes, at + 10);
        e.crc = u32(bytes, at + 16);
        e.packed = u32(bytes, at + 20);
        e.unpacked = u32(bytes, at + 24);
        const std::size_t name_len = u16(bytes, at + 28);
        const std::size_t extra_len = u16(bytes, at + 30);
        const std::size_t comment_len = u16(bytes, at + 32);
        e.local_offset = u32(bytes, at + 42);
        const std::size_t next = at + kCentralSize + name_len + extra_len + comment_len;
        // With next inside the directory the name lies inside it too, so the substr below stays in
        // range.
        if (next > dir_end) return std::unexpected(damaged());
        e.name.assign(bytes.substr(at + kCentralSize, name_len));
        declared += e.unpacked;
        if (declared > kMaxUnpackedBytes) return std::unexpected(too_large_unpacked());
        archive.entries_.push_back(std::move(e));
        at = next;
    }
    return archive;
}

// The match is exact and case-sensitive, and the first of two equal names wins. The pointer leads
// into entries_, which is not changed once open has returned.
const ZipArchive::Entry* ZipArchive::find(std::string_view name) const {
    const auto it = std::find_if(entries_.begin(), entries_.end(),
                                 [&](const Entry& e) { return e.name == name; });
    return it == entries_.end() ? nullptr : &*it;
}

bool ZipArchive::contains(std::string_view name) const {
    return find(name) != nullptr;
}

std::expected<std::string, Refusal> ZipArchive::read(std::string_view name) {
    const Entry* e = find(name);
    if (!e)
        return std::unexpected(file_refusal("The workbook has no " + std::string(name) + ".",
                                            "workbook_part_missing", {{"part", name}}));
    if (e->flags & 1)
        return std::unexpected(
            file_refusal("Encrypted workbooks are not read.", "workbook_encrypted"));
    // Earlier reads count as well: when a 40 MB entry is read twice, the second call finds 40 + 40
    // above 64 and is refused before memory is taken.
    if (unpacked_so_far_ + e->unpacked > kMaxUnpackedBytes)
        return std::unexpected(too_large_unpacked());
    const std::size_t local = e->local_offset;
    if (local + kLocalSize > bytes_.size() || u32(bytes_, local) != kLocalSignature)
        return std::unexpected(damaged());
    // The lengths come from the local header, because its extra field may differ in length from
    // the one in the central directory.
    const std::size_t data = local + kLocalSize + u16(bytes_, local + 26) + u16(bytes_, local + 28);
    // The first test keeps the subtraction in the second from wrapping below zero.
    if (data > bytes_.size() || e->packed > bytes_.size() - data) return std::unexpected(damaged());
    const auto packed = bytes_.substr(data, e->packed);
    std::string out;
    if (e->method == 0) {
        if (e->packed != e->unpacked) return std::unexpected(damaged());
        out.assign(packed);
    } else if (e->method == 8) {
        auto inflated = inflate_raw(packed, e->unpacked);
        if (!inflated) return std::unexpected(inflated.error());
        out = std::move(*inflated);
    } else {
        return std::unexpected(file_refusal(
            "The workbook uses a compression method that is not read.", "workbook_compression"));
    }
    const auto crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(out.data()),
                           static_cast<uInt>(out.size()));
    if (crc != e->crc)
        return std::unexpected(file_refusal(
            "The workbook is damaged (an entry fails its checksum).", "workbook_checksum"));
    unpacked_so_far_ += out.size();
    return out;
}

}  // namespace brevant::engine::backtest
