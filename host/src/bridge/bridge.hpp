#pragma once
// The command and event bridge between the page and the host: the script the page gets, the
// messages it posts, and the answers and events the host sends back. Pure text in and out; the
// shell moves it through the web view.
#include <boost/json/value.hpp>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "bridge/command_result.hpp"

namespace brevant::bridge {

// Injected at document start into the host's own pages. It offers
//   window.__BREVANT__.invoke(name, args) -> Promise (rejects with a plain text)
//   window.__BREVANT__.listen(event, handler) -> unlisten function
//   window.__BREVANT__.dialog.open(options) / .save(options) -> Promise<path | null>
extern const std::string_view kPageScript;

// The name of the script message handler the page posts to.
inline constexpr std::string_view kHandlerName = "brevant";

struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;
};

struct DialogOptions {
    std::string title;
    std::string default_path;  // save dialogs: the proposed file name
    std::vector<FileFilter> filters;
};

struct InvokeRequest {
    std::string command;
    boost::json::value args;
};
struct OpenDialogRequest {
    DialogOptions options;
};
struct SaveDialogRequest {
    DialogOptions options;
};
using Request = std::variant<InvokeRequest, OpenDialogRequest, SaveDialogRequest>;

// Parses one posted message; the error is the bridge's own rejection text.
[[nodiscard]] std::expected<Request, std::string> parse_message(std::string_view text);

// The answer the page's promise settles with.
std::string encode_answer(const CommandResult& result);

// The script that hands one event to the page's listeners.
std::string event_script(std::string_view event, const boost::json::value& payload);

}  // namespace brevant::bridge
