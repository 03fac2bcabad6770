#pragma once
// Thread facilities the standard library leaves out.
#include <cstddef>
#include <functional>
#include <string_view>

namespace brevant::platform {

// Runs `work` on a new thread with a stack of `stack_bytes` and waits for it; false when the
// thread could not be started (then `work` did not run).
bool run_with_stack(std::size_t stack_bytes, const std::function<void()>& work);

// Names the calling thread for debuggers and process listings (at most 15 bytes kept).
void name_this_thread(std::string_view name);

}  // namespace brevant::platform
