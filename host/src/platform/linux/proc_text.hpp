#pragma once
// Readers of the text files under /proc, kept apart from the file reading so they are tested
// with literal rows.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevant::platform::proc {

inline constexpr std::uint8_t kTcpListen = 0x0A;

// One row of /proc/net/tcp or /proc/net/tcp6.
struct TcpRow {
    std::uint16_t local_port = 0;
    std::uint8_t state = 0;
    std::uint64_t inode = 0;
};

// A data row of the table; nullopt for the header and anything malformed.
std::optional<TcpRow> parse_tcp_row(std::string_view line);

// The socket inodes of the table's rows listening on `port`, in table order.
std::vector<std::uint64_t> listening_inodes(std::string_view table, std::uint16_t port);

// The inode of an fd link target "socket:[12345]"; nullopt for every other target.
std::optional<std::uint64_t> socket_inode(std::string_view link_target);

// The fields of /proc/<pid>/stat the snapshot needs.
struct StatFields {
    std::string name;  // the short name between the parentheses
    char state = '?';
    std::uint32_t parent_pid = 0;
    std::optional<std::uint32_t> process_group{};  // when the row goes on that far
};
std::optional<StatFields> parse_stat(std::string_view stat);

// The real uid from the "Uid:" line of /proc/<pid>/status.
std::optional<std::uint32_t> parse_real_uid(std::string_view status);

// The executable link target without the " (deleted)" mark of a replaced program file.
std::string executable_from_link(std::string_view link_target);

// A decimal pid from a /proc directory name; nullopt for every other name.
std::optional<std::uint32_t> pid_from_name(std::string_view name);

}  // namespace brevant::platform::proc
