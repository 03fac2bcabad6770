/*
 * Runs work on a pthread with a chosen stack size, and names threads.
 */
#include "platform/threads.hpp"

#include <pthread.h>

#include <string>

namespace brevant::platform {

bool run_with_stack(std::size_t stack_bytes, const std::function<void()>& work) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, stack_bytes);
    pthread_t thread;
    // The new thread gets only a pointer to the caller's `work`, without a copy; this holds
    // because the join below keeps the caller here until it finishes.
    const int started = pthread_create(
        &thread, &attr,
        [](void* raw) -> void* {
            (*static_cast<const std::function<void()>*>(raw))();
            return nullptr;
        },
        const_cast<std::function<void()>*>(&work));
    pthread_attr_destroy(&attr);
    if (started != 0) return false;
    pthread_join(thread, nullptr);
    return true;
}

void name_this_thread(std::string_view name) {
    // Linux allows 16 bytes including the terminating zero and rejects longer names outright,
    // hence the cut to 15.
    const std::string kept(name.substr(0, 15));
    pthread_setname_np(pthread_self(), kept.c_str());
}

}  // namespace brevant::platform
