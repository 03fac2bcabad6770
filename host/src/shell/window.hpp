#pragma once
// The desktop shell: the main window with its web view, the custom scheme serving the embedded
// UI, the script bridge, file dialogs, events to the page, and the close path.
#include <boost/json/value.hpp>
#include <functional>
#include <memory>
#include <string>

#include "bridge/bridge.hpp"
#include "bridge/events.hpp"
#include "shell/assets.hpp"

namespace brevant {

struct ShellOptions {
    const AssetTable* assets = nullptr;
    std::string start_url;
    bool automation = false;  // WebKit automation for WebDriver; off unless asked for
};

class Shell final : public EventSink {
  public:
    // A bridge call already parsed and origin-checked; `reply` settles the page's promise.
    using InvokeHandler = std::function<void(const bridge::InvokeRequest&, Reply reply)>;
    // Runs before the window goes (close button, close request, SIGTERM/SIGINT); may block.
    using ExitHandler = std::function<void()>;

    explicit Shell(ShellOptions options);
    ~Shell() override;

    void set_invoke_handler(InvokeHandler handler);
    void set_exit_handler(ExitHandler handler);

    // Creates the window labelled "main" and loads the start page.
    void create_main_window();
    // Brings the main window to the front with the keyboard focus; nothing when it is gone.
    void focus_main_window();
    // Runs the exit handler once, then ends the event loop.
    void request_exit();
    // Runs the GTK event loop until the exit.
    void run();

    // EventSink: safe from any thread; delivered on the main loop.
    void emit(std::string_view event, boost::json::value payload) override;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace brevant
