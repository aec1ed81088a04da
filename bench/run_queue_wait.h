#pragma once

// The time the calling thread has waited for a processor since it began (the kernel's
// schedstat, run queue), in nanoseconds; -1 when the kernel does not say. The start-up
// benchmark's children write it beside each moment they report, so the wait the machine's
// other work made can be told from the program's own time.

#include <cstdio>

namespace bench {

inline long long runQueueWaitNs() {
    std::FILE* file = std::fopen("/proc/thread-self/schedstat", "r");
    if (!file)
        return -1;
    long long run = 0;
    long long wait = -1;
    if (std::fscanf(file, "%lld %lld", &run, &wait) != 2)
        wait = -1;
    std::fclose(file);
    return wait;
}

} // namespace bench
