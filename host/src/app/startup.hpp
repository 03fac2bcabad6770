#pragma once
// The host's run function: assembles the application, runs the event loop, and exits from it.
#include <vector>

#include "shell/embedded_ui.hpp"

namespace brevant {

[[noreturn]] void run(int argc, char** argv, std::vector<EmbeddedFile> (*embedded_files)());

}  // namespace brevant
