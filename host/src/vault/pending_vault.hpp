#pragma once
// Vault file hand-off: the one-slot mailbox `PendingVault` that the web UI empties with
// `take_pending_vault_file`, and the rule that picks the vault argument from a command line.
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "bridge/events.hpp"

namespace brevant {

class PendingVault {
  public:
    // Stores a path, replacing one that was not taken.
    void put(std::string path);
    // Returns the path and empties the slot; nullopt when empty.
    std::optional<std::string> take();

  private:
    std::mutex mutex_;
    std::optional<std::string> path_;
};

// The first argument after the program path whose lower-cased text ends with ".brvdb" or
// ".sqlite"; later arguments are ignored.
std::optional<std::string> pick_vault_argument(const std::vector<std::string>& argv);

// The canonical absolute path (links followed, relative to `working_dir`) when it resolves,
// else the argument unchanged; either as text, invalid UTF-8 replaced by U+FFFD.
std::string canonical_vault_path(const std::string& argument,
                                 const std::filesystem::path& working_dir);

// Start-up: stores the vault argument of the host's own command line, quietly.
void store_startup_vault(PendingVault& pending, const std::vector<std::string>& argv);

// A second launch's arguments on the running instance: stores the vault argument, logs it and
// sends "open-vault-file". A relative argument is resolved against the second launch's own
// working directory, where the user typed it. Returns whether one was found.
bool receive_second_launch_vault(PendingVault& pending, EventSink& events,
                                 const std::vector<std::string>& argv,
                                 const std::filesystem::path& working_dir);

}  // namespace brevant
