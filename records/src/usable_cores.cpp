#include <lucen/records/usable_cores.h>

#include <sched.h>

#include <algorithm>
#include <thread>

namespace lucen::records {

unsigned UsableCores() {
    // hardware_concurrency counts every core of the machine, not the ones this process is
    // allowed on (taskset, a container's cpuset).
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        return std::max(1, CPU_COUNT(&set));
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace lucen::records
