// The demo vault: how long the engine takes to make it (the owner's password hash, made before, is
// not counted) and how large the file is. Prints one line for each.
//   engine_demo_vault_bench [RUNS]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "demo/demo_file.hpp"

using namespace brevant::engine;

int main(int argc, char** argv) {
    // Without an argument there are 3 runs. Text that is not a number reads as 0 and is raised to
    // 1, as are negative counts, so ms below has at least one entry.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const auto dir = std::filesystem::temp_directory_path() /
                     ("brevant-demo-bench-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    // Made once before the loop, so all runs get the same seed, day and credential even if
    // midnight passes in between.
    const demo::DemoOptions options{
        .seed = demo::kDemoSeed, .today = spending::today_local(), .owner_credential = "hash"};
    std::vector<double> ms;
    std::uintmax_t bytes = 0;
    for (int i = 0; i < runs; ++i) {
        const auto path = dir / ("demo-" + std::to_string(i) + ".sqlite");
        const auto start = std::chrono::steady_clock::now();
        auto built = demo::build_demo_vault(path, dir / "pending", options);
        // The clock stops before the error check and the size query, so neither is counted.
        const auto end = std::chrono::steady_clock::now();
        if (!built) {
            std::fprintf(stderr, "generation failed: %s\n", built.error().reason.c_str());
            return 1;
        }
        ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        // Overwritten on each run; the size printed is that of the last file.
        bytes = std::filesystem::file_size(path);
    }
    // The median is read by position: index 1 of 3 runs, and with 4 runs index 2, the upper of the
    // two middle values.
    std::ranges::sort(ms);
    std::printf("demo vault generation: median %.0f ms, fastest %.0f ms (%d runs)\n",
                ms[ms.size() / 2], ms.front(), runs);
    std::printf("demo vault size: %ju bytes (%.1f MiB)\n", bytes,
                static_cast<double>(bytes) / (1024.0 * 1024.0));
    std::filesystem::remove_all(dir);
    return 0;
}
