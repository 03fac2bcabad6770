#pragma once
// The host's run function: assembles the application, runs the event loop, and exits from it.
namespace brevant {

[[noreturn]] void run(int argc, char** argv);

}  // namespace brevant
