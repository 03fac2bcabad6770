#pragma once
// A large statement's per-row work is shared among a few threads, each taking one contiguous part
// of the rows so results stay in file order; a small statement stays on the calling thread.
#include <algorithm>
#include <cstddef>
#include <thread>
#include <vector>

namespace brevant::engine::statements {

// A statement is shared among at most this many threads.
inline constexpr std::size_t kMaxParts = 8;

// How many parts `rows` rows are cut into when each part should hold at least `rows_per_part`.
inline std::size_t parts_for(std::size_t rows, std::size_t rows_per_part) {
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    return std::clamp(rows / rows_per_part, std::size_t{1}, std::min(kMaxParts, cores));
}

// Calls work(k, from, to) for each part k of the rows [0, count), part 0 on this thread, and
// returns when all are done. `work` must not throw; a part reports its failure in its own slot.
template <class Work>
void in_parts(std::size_t count, std::size_t parts, Work&& work) {
    const auto bound = [&](std::size_t k) { return count * k / parts; };
    std::vector<std::jthread> workers;
    workers.reserve(parts - 1);
    for (std::size_t k = 1; k < parts; ++k)
        workers.emplace_back([&, k] { work(k, bound(k), bound(k + 1)); });
    work(std::size_t{0}, bound(0), bound(1));
}

}  // namespace brevant::engine::statements
