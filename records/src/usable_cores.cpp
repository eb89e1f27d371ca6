#include <lucen/records/usable_cores.h>

#include <lucen/store/platform.h>

namespace lucen::records {

unsigned UsableCores() {
    // hardware_concurrency counts every core of the machine, not the ones this process is
    // allowed on (taskset, a container's cpuset).
    return platform::UsableCores();
}

}  // namespace lucen::records
