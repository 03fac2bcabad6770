/*
 * Parses text in the formats Linux uses under /proc; callers pass in the contents, so nothing here
 * opens a file. Malformed numbers and records give nullopt, and bad rows of a socket table are
 * skipped. Inodes from listening_inodes can be compared with those socket_inode takes from
 * descriptor links, which ties a listening port to a process. The other functions extract a
 * process's id, name, state, parent, group, user and executable.
 */
#include "platform/linux/proc_text.hpp"

#include <charconv>

namespace brevant::platform::proc {

namespace {

// The whole text must be one number that fits T: "12a" in base 10, an empty text, a leading blank
// or 70000 for a 16-bit type all give nullopt.
template <typename T>
std::optional<T> parse_number(std::string_view text, int base = 10) {
    T value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (ec != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

// The white-space separated fields of one line.
std::vector<std::string_view> fields_of(std::string_view line) {
    // The fields are views into the caller's text and are valid only as long as it is.
    std::vector<std::string_view> fields;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        // Trailing blanks leave start at the end of the line, and this check keeps them from
        // adding an empty field.
        if (i > start) fields.push_back(line.substr(start, i - start));
    }
    return fields;
}

}  // namespace

std::optional<TcpRow> parse_tcp_row(std::string_view line) {
    // "sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode"
    const auto fields = fields_of(line);
    // The heading row starts with "sl", which has no colon, so it is rejected here along with
    // short rows.
    if (fields.size() < 10 || fields[0].empty() || fields[0].back() != ':') return std::nullopt;
    const std::string_view local = fields[1];
    const std::size_t colon = local.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    // Ports are in hexadecimal: "0100007F:1F90" gives 0x1F90, which is 8080. The inode below is
    // decimal.
    const auto port = parse_number<std::uint16_t>(local.substr(colon + 1), 16);
    const auto state = parse_number<std::uint8_t>(fields[3], 16);
    const auto inode = parse_number<std::uint64_t>(fields[9]);
    if (!port || !state || !inode) return std::nullopt;
    return TcpRow{.local_port = *port, .state = *state, .inode = *inode};
}

std::vector<std::uint64_t> listening_inodes(std::string_view table, std::uint16_t port) {
    std::vector<std::uint64_t> inodes;
    while (!table.empty()) {
        const std::size_t end = table.find('\n');
        const auto row = parse_tcp_row(table.substr(0, end));
        // Inode 0 identifies no socket, so such a row could not be matched to a descriptor.
        if (row && row->state == kTcpListen && row->local_port == port && row->inode != 0) {
            inodes.push_back(row->inode);
        }
        // A last line without a newline has already been taken whole by substr, so emptying the
        // table ends the loop.
        table = end == std::string_view::npos ? std::string_view{} : table.substr(end + 1);
    }
    return inodes;
}

std::optional<std::uint64_t> socket_inode(std::string_view link_target) {
    constexpr std::string_view kPrefix = "socket:[";
    if (!link_target.starts_with(kPrefix) || !link_target.ends_with(']')) return std::nullopt;
    // "socket:[12345]" has 14 characters; less 8 for the prefix and 1 for the bracket, the 5
    // digits remain. "socket:[]" leaves an empty text, which parse_number refuses.
    return parse_number<std::uint64_t>(
        link_target.substr(kPrefix.size(), link_target.size() - kPrefix.size() - 1));
}

std::optional<StatFields> parse_stat(std::string_view stat) {
    // "pid (name) state ppid ..."; the name may itself hold spaces and parentheses.
    const std::size_t open = stat.find('(');
    // Searching from the end finds the bracket that closes the name: "42 (a) b) S 7 42" gives the
    // name "a) b" and the fields S, 7 and 42.
    const std::size_t close = stat.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
        return std::nullopt;
    }
    const auto rest = fields_of(stat.substr(close + 1));
    if (rest.size() < 2 || rest[0].size() != 1) return std::nullopt;
    const auto parent = parse_number<std::uint32_t>(rest[1]);
    if (!parent) return std::nullopt;
    // The process group is optional: if it is absent or not an unsigned number, the other fields
    // are still returned.
    return StatFields{
        .name = std::string(stat.substr(open + 1, close - open - 1)),
        .state = rest[0][0],
        .parent_pid = *parent,
        .process_group = rest.size() > 2 ? parse_number<std::uint32_t>(rest[2]) : std::nullopt};
}

std::optional<std::uint32_t> parse_real_uid(std::string_view status) {
    constexpr std::string_view kKey = "Uid:";
    std::size_t at = 0;
    while (at < status.size()) {
        const std::size_t end = status.find('\n', at);
        const std::string_view line =
            status.substr(at, end == std::string_view::npos ? end : end - at);
        // The key counts only at the start of a line, and the first such line decides the result.
        if (line.starts_with(kKey)) {
            const auto fields = fields_of(line.substr(kKey.size()));
            if (fields.empty()) return std::nullopt;
            // The line lists the real, effective, saved and file-system ids in that order, so the
            // first field is the real one.
            return parse_number<std::uint32_t>(fields[0]);
        }
        if (end == std::string_view::npos) break;
        at = end + 1;
    }
    return std::nullopt;
}

std::string executable_from_link(std::string_view link_target) {
    constexpr std::string_view kDeleted = " (deleted)";
    // The kernel adds this suffix once the running file has been unlinked, as when an update
    // replaces it: "/opt/x (deleted)" becomes "/opt/x".
    if (link_target.ends_with(kDeleted)) link_target.remove_suffix(kDeleted.size());
    return std::string(link_target);
}

std::optional<std::uint32_t> pid_from_name(std::string_view name) {
    // Folder names such as "self" or "net" are not numbers and give nullopt, while "1234" gives
    // 1234.
    return parse_number<std::uint32_t>(name);
}

}  // namespace brevant::platform::proc
